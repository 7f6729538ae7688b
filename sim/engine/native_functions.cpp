#include "sim/engine/native_functions.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "sim/engine/engine.h"
#include "sim/image/image.h"
#include "sim/image/services.h"

namespace sim {
namespace {

constexpr std::uint32_t kArgStackMark = 0x4B415453;  // "STAK"
// Values of an earlier call that lie before a call's own on the stack.
constexpr std::uint32_t kValuesBeforeFrame = 3;
constexpr std::int32_t kOtherCallsValue = 0x0BADF00D;

struct NativeBooks {
  std::mutex lock;
  std::unordered_set<const void*> constructed;
  long constructions = 0;
  long destructions = 0;
  std::uint32_t nextStackId = 1;
};
NativeBooks& Books() {
  static NativeBooks* books = new NativeBooks;
  return *books;
}

// A call that reached one of the routines the slots forward to.
struct RoutineCall {
  const char* routine;  // "GetParam", "Invoke", "Unk10", "Unk12"
  const void* self;
  std::uint32_t first, second;
};

// The calls of those routines made on one thread while a check of that
// thread watches: a check opens a watch, calls the native's slots (which
// reach the routines on the same thread) and reads what the watch saw. The
// watch ends with the check, so a run of any length holds no more than one
// check's few calls per thread, and a call on another thread never counts
// for this one.
class RoutineWatch {
 public:
  RoutineWatch() : outer_(current_) { current_ = this; }
  ~RoutineWatch() { current_ = outer_; }
  RoutineWatch(const RoutineWatch&) = delete;
  RoutineWatch& operator=(const RoutineWatch&) = delete;

  // Whether the routine was called on this object (with these two
  // arguments, when `withArguments`).
  bool Saw(const char* routine, const void* self, std::uint32_t first = 0, std::uint32_t second = 0,
           bool withArguments = false) const {
    for (const RoutineCall& c : calls_)
      if (std::strcmp(c.routine, routine) == 0 && c.self == self &&
          (!withArguments || (c.first == first && c.second == second)))
        return true;
    return false;
  }

  static void Note(const RoutineCall& call) {
    if (current_) current_->calls_.push_back(call);
  }

 private:
  static thread_local RoutineWatch* current_;
  RoutineWatch* outer_;
  std::vector<RoutineCall> calls_;
};
thread_local RoutineWatch* RoutineWatch::current_ = nullptr;

void Note(const char* routine, const void* self, std::uint32_t first = 0, std::uint32_t second = 0) {
  RoutineWatch::Note({routine, self, first, second});
}

// The table the game's constructor installs: the plug-in puts its own in
// place at once, so the engine reaching one of these is a fault it does not
// survive.
template <std::size_t N>
void __thiscall GameTableSlot(void*) {
  Stop(StopCode::GameNativeTable,
       "slot %u of a native-function object still holding the game constructor's table was called",
       static_cast<unsigned>(N));
}
template <std::size_t... N>
void FillGameTable(void** table, std::index_sequence<N...>) {
  ((table[N] = reinterpret_cast<void*>(&GameTableSlot<N>)), ...);
}
void* g_gameNativeTable[native_slot::Count];
[[maybe_unused]] const bool g_gameTableMade =
    (FillGameTable(g_gameNativeTable, std::make_index_sequence<native_slot::Count>()), true);

bool Constructed(const void* object) {
  NativeBooks& b = Books();
  std::lock_guard<std::mutex> hold(b.lock);
  return b.constructed.count(object) != 0;
}

// thiscall native->Construct(name, className, isStatic, numParams): the
// strings, the parameter entries (unnamed, of type 0) and the rest of the
// game part. What the game writes into the names and the words from +0x20
// on is not known; the stand-in keeps the static mark at +0x20 and leaves
// the rest 0.
NativeFunctionObject* __thiscall ConstructNative(NativeFunctionObject* self, const char* name, const char* className,
                                                 std::uint32_t isStatic, std::uint32_t numParams) {
  std::memset(static_cast<void*>(self), 0, sizeof(NativeFunctionObject));
  self->vtable = g_gameNativeTable;
  self->name.data = AcquireText(name);
  self->className.data = AcquireText(className);
  std::uint16_t count = static_cast<std::uint16_t>(numParams);
  if (numParams > 0xFFFF) Fault("a native was made with %u parameters", static_cast<unsigned>(numParams));
  self->params = count ? static_cast<NativeParamEntry*>(StandInBlock(count * sizeof(NativeParamEntry))) : nullptr;
  self->numParams = count;
  self->numParams2 = count;
  self->unk20 = (isStatic & 0xFF) ? 1 : 0;
  NativeBooks& b = Books();
  std::lock_guard<std::mutex> hold(b.lock);
  b.constructed.insert(self);
  ++b.constructions;
  return self;
}
SIM_ROUTINE(gaddr::ConstructNativeFunction, ConstructNative);

// thiscall native->Destruct(): gives back the strings and the entries.
void __thiscall DestructNative(NativeFunctionObject* self) {
  bool known;
  {
    NativeBooks& b = Books();
    std::lock_guard<std::mutex> hold(b.lock);
    known = b.constructed.erase(self) != 0;
    if (known) ++b.destructions;
  }
  if (!known) {
    Fault(
        "the game's native-function destructor ran on %p, which its constructor did not make (or that it "
        "ended already)",
        static_cast<void*>(self));
    return;
  }
  for (GameString* s : {&self->name, &self->className, &self->str10, &self->str28}) {
    ReleaseText(s->data);
    s->data = nullptr;
  }
  for (std::uint16_t i = 0; self->params && i < self->numParams; ++i) ReleaseText(self->params[i].name.data);
  if (self->params) FreeStandInBlock(self->params);
  self->params = nullptr;
}
SIM_ROUTINE(gaddr::DestroyNativeFunction, DestructNative);

// thiscall native->GetParam(index, nameOut, typeOut): false for an index
// past the parameters (outputs untouched).
bool __thiscall NativeGetParam(NativeFunctionObject* self, std::uint32_t index, GameString* nameOut,
                               std::uint32_t* typeOut) {
  Note("GetParam", self, index);
  if (!Constructed(self) || index >= self->numParams || !self->params) return false;
  if (nameOut) {
    const char* old = nameOut->data;
    nameOut->data = self->params[index].name.data;
    if (nameOut->data) AddTextRef(nameOut->data);
    if (old) ReleaseText(old);
  }
  if (typeOut) *typeOut = self->params[index].type;
  return true;
}
SIM_ROUTINE(gaddr::NativeFunctionGetParam, NativeGetParam);

using HasCallbackFn = bool(__thiscall*)(void*);
using RunFn = bool(__thiscall*)(void*, ScriptValue* base, void* registry, std::uint32_t stackId, ScriptValue* result,
                                StackFrame* frame);

// thiscall native->Invoke(frame, result, registry, stackId), as the
// stand-in's engine calls slot 15 and the native forwards it: asks slot 21,
// then runs slot 22 with a None base (every native here is static). The
// game's slot 15 takes four words whose meaning is not known beyond the
// registry's; the stand-in gives the first two the frame and the result.
// That the game's engine runs a native through slot 15 and this routine,
// rather than calling slot 22 itself, is inferred.
std::uint32_t __thiscall InvokeNative(void* self, std::uint32_t frameWord, std::uint32_t resultWord, void* registry,
                                      std::uint32_t stackId) {
  Note("Invoke", self, frameWord, resultWord);
  auto* frame = reinterpret_cast<StackFrame*>(frameWord);
  auto* result = reinterpret_cast<ScriptValue*>(resultWord);
  if (!frame || !frame->argList || frame->argList->mark != kArgStackMark || !result) {
    Fault("the game's Invoke routine was reached with arguments that are not the engine's frame and result");
    return 0;
  }
  if (!Slot<HasCallbackFn>(self, native_slot::HasCallback)(self)) return 0;
  ScriptValue base = value::None();
  bool done = Slot<RunFn>(self, native_slot::Run)(self, &base, registry, stackId, result, frame);
  DestroyValue(&base);
  return done ? 1 : 0;
}
SIM_ROUTINE(gaddr::NativeFunctionInvoke, InvokeNative);

// What slots 16 and 18 reach: the game's meaning is not known; the stand-in
// notes the call and answers 0.
std::uint32_t __thiscall NativeUnk10(void* self) {
  Note("Unk10", self);
  return 0;
}
SIM_ROUTINE(gaddr::NativeFunctionSlot16, NativeUnk10);

std::uint32_t __thiscall NativeUnk12(void* self, std::uint32_t index, std::uint32_t word) {
  Note("Unk12", self, index, word);
  return 0;
}
SIM_ROUTINE(gaddr::NativeFunctionSlot18, NativeUnk12);

// thiscall args->GetOffset(frame): where the frame's values begin.
std::uint32_t __thiscall StackArgumentOffset(ArgStack* self, StackFrame* frame) {
  if (!self || self->mark != kArgStackMark || !frame || frame->argList != self) {
    Fault("the argument offset was asked of an object that is not the frame's argument list");
    return 0;
  }
  return self->frameOffset;
}
SIM_ROUTINE(gaddr::StackArgumentOffset, StackArgumentOffset);

// thiscall args->Get(frame, index, offset): the index-th value of the frame.
ScriptValue* __thiscall StackArgument(ArgStack* self, StackFrame* frame, std::uint32_t index, std::uint32_t offset) {
  if (!self || self->mark != kArgStackMark || !frame || frame->argList != self) {
    Fault("an argument was asked of an object that is not the frame's argument list");
    return nullptr;
  }
  if (index >= frame->numArgs) {
    Fault("argument %u of a call with %u arguments was asked for", static_cast<unsigned>(index),
          static_cast<unsigned>(frame->numArgs));
    return nullptr;
  }
  if (offset != self->frameOffset)
    Fault("an argument was asked for at offset %u; the frame's values begin at %u", static_cast<unsigned>(offset),
          static_cast<unsigned>(self->frameOffset));
  std::uint32_t at = offset + index;
  return at < self->count ? &self->values[at] : nullptr;
}
SIM_ROUTINE(gaddr::StackArgument, StackArgument);

std::string TextAt(const GameString* s) { return s && s->data && IsCachedText(s->data) ? s->data : ""; }

}  // namespace

bool IsGameConstructedNative(const void* object) { return Constructed(object); }

long NativeConstructions() {
  NativeBooks& b = Books();
  std::lock_guard<std::mutex> hold(b.lock);
  return b.constructions;
}

long NativeDestructions() {
  NativeBooks& b = Books();
  std::lock_guard<std::mutex> hold(b.lock);
  return b.destructions;
}

NativeRun RunNative(void* native, const std::vector<ScriptValue>& args) {
  NativeRun run;
  std::vector<ScriptValue> stack(kValuesBeforeFrame + args.size(), value::None());
  for (std::uint32_t i = 0; i < kValuesBeforeFrame; ++i) stack[i] = value::Int(kOtherCallsValue);
  for (std::size_t i = 0; i < args.size(); ++i) CopyValue(&stack[kValuesBeforeFrame + i], &args[i]);
  ArgStack list{kArgStackMark, stack.data(), static_cast<std::uint32_t>(stack.size()), kValuesBeforeFrame};
  StackFrame frame{};
  frame.argList = &list;
  frame.numArgs = static_cast<std::uint32_t>(args.size());
  ScriptValue result = value::None();
  std::uint32_t stackId;
  {
    NativeBooks& b = Books();
    std::lock_guard<std::mutex> hold(b.lock);
    stackId = b.nextStackId++;
  }

  RoutineWatch watch;
  using InvokeFn = std::uint32_t(__thiscall*)(void*, std::uint32_t, std::uint32_t, void*, std::uint32_t);
  std::uint32_t answer = Slot<InvokeFn>(native, native_slot::Invoke)(
      native, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&frame)),
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&result)), ScriptEngine::Get().Registry(), stackId);
  run.invoked = watch.Saw("Invoke", native);
  run.hadCallback = Slot<HasCallbackFn>(native, native_slot::HasCallback)(native);
  run.completed = run.invoked && answer != 0;
  run.result = result;
  run.seen = Describe(result);
  DestroyValue(&result);
  for (ScriptValue& v : stack) DestroyValue(&v);
  return run;
}

NativeView ViewNative(void* native) {
  NativeView v;
  auto* object = static_cast<NativeFunctionObject*>(native);
  auto at = [native](const void* p) { return static_cast<const char*>(p) - static_cast<const char*>(native); };
  using StringSlotFn = const GameString*(__thiscall*)(void*);
  const GameString* s = Slot<StringSlotFn>(native, native_slot::GetName)(native);
  v.name = TextAt(s), v.nameAt = at(s);
  s = Slot<StringSlotFn>(native, native_slot::GetScriptClassName)(native);
  v.className = TextAt(s), v.classNameAt = at(s);
  s = Slot<StringSlotFn>(native, native_slot::GetText10)(native);
  v.str10 = TextAt(s), v.str10At = at(s);
  s = Slot<StringSlotFn>(native, native_slot::GetText28)(native);
  v.str28 = TextAt(s), v.str28At = at(s);

  std::uint32_t type = 0xFFFFFFFF;
  const std::uint32_t* answered =
      Slot<std::uint32_t*(__thiscall*)(void*, std::uint32_t*)>(native, native_slot::GetReturnType)(native, &type);
  v.returnType = type;
  v.returnTypeAnswersDst = answered == &type;

  using WordSlotFn = std::uint32_t(__thiscall*)(void*);
  using BoolSlotFn = bool(__thiscall*)(void*);
  using ByteSlotFn = std::uint8_t(__thiscall*)(void*);
  v.numParams = Slot<WordSlotFn>(native, native_slot::GetParamCount)(native);
  v.numParams2 = Slot<WordSlotFn>(native, native_slot::GetParamCount2)(native);

  v.getParamReachedGame = true;
  for (std::uint32_t i = 0; i < v.numParams && i < 16; ++i) {
    RoutineWatch watch;
    GameString name{nullptr};
    std::uint32_t paramType = 0xFFFFFFFF;
    Slot<void(__thiscall*)(void*, std::uint32_t, GameString*, std::uint32_t*)>(native, native_slot::GetParam)(
        native, i, &name, &paramType);
    v.getParamReachedGame = v.getParamReachedGame && watch.Saw("GetParam", native, i, 0, true);
    NativeParamSeen p;
    p.named = name.data != nullptr;
    p.name = TextAt(&name);
    p.type = paramType;
    v.params.push_back(p);
    ReleaseText(name.data);
  }

  v.isNative = Slot<BoolSlotFn>(native, native_slot::IsNative)(native);
  v.unk20 = Slot<ByteSlotFn>(native, native_slot::GetByte20)(native);
  v.unk0A = Slot<BoolSlotFn>(native, native_slot::Slot10)(native);
  v.unk0B = Slot<WordSlotFn>(native, native_slot::Slot11)(native);
  v.unk24 = Slot<WordSlotFn>(native, native_slot::GetWord24)(native);

  std::uint8_t before[sizeof(NativeFunctionObject)];
  std::memcpy(before, native, sizeof before);
  Slot<void(__thiscall*)(void*, std::uint32_t)>(native, native_slot::Slot14)(native, 0x5A5A5A5A);
  v.unk0EChangesNothing = std::memcmp(before, native, sizeof before) == 0;

  {
    RoutineWatch watch;
    Slot<WordSlotFn>(native, native_slot::Slot16)(native);
    v.unk10ReachedGame = watch.Saw("Unk10", native);
  }

  std::uint32_t out = 0xFFFFFFFF;
  v.unk11Answer =
      Slot<bool(__thiscall*)(void*, std::uint32_t, std::uint32_t*)>(native, native_slot::Slot17)(native, 7, &out);
  v.unk11Out = out;

  {
    RoutineWatch watch;
    Slot<std::uint32_t(__thiscall*)(void*, std::uint32_t, std::uint32_t)>(native, native_slot::Slot18)(native, 1,
                                                                                                       0x1234);
    v.unk12ReachedGame = watch.Saw("Unk12", native, 1, 0x1234, true);
  }

  v.unk21 = Slot<ByteSlotFn>(native, native_slot::GetByte21)(native);
  auto setUnk21 = Slot<void(__thiscall*)(void*, std::uint8_t)>(native, native_slot::SetByte21);
  setUnk21(native, static_cast<std::uint8_t>(v.unk21 ^ 1));
  v.setUnk21Works =
      Slot<ByteSlotFn>(native, native_slot::GetByte21)(native) == (v.unk21 ^ 1) && object->unk21 == (v.unk21 ^ 1);
  setUnk21(native, v.unk21);

  v.hasCallback = Slot<BoolSlotFn>(native, native_slot::HasCallback)(native);

  v.fieldReturnType = object->returnType;
  v.fieldNumParams = object->numParams;
  v.fieldNumParams2 = object->numParams2;
  v.fieldIsLatent = object->isLatent;
  v.callback = object->callback;
  v.vtable = object->vtable;
  return v;
}

}  // namespace sim
