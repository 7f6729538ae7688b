/*
 * Reaches the game's script engine for the rest of the plug-in. Calls leave by two routes: through
 * a numbered virtual slot of the registry or handle policy, or straight to a fixed address with
 * the object passed as this. Beyond forwarding, the code manages two kinds of lifetime: script
 * classes carry a plain interlocked count, while script objects carry one word that holds both a
 * count and a lock bit. Changes to that word go through interlocked operations, and whoever finds
 * the bit set waits and reads the word again.
 */
#include "host/script_engine.h"

#include "host/game_memory.h"
#include "host/game_runtime.h"

#include <windows.h>

namespace game {

namespace {

// Virtual slots of the class registry.
constexpr unsigned kRegistrySlotLookupFormTypeScriptClass = 10;
constexpr unsigned kRegistrySlotGetScriptClassTypeId = 13;
constexpr unsigned kRegistrySlotCreateScriptObject = 20;
constexpr unsigned kRegistrySlotRegisterNativeFunction = 23;
constexpr unsigned kRegistrySlotSetNativeFunctionFlags = 25;
constexpr unsigned kRegistrySlotFindScriptObject = 27;
constexpr unsigned kRegistrySlotSendScriptEvent = 35;
constexpr unsigned kRegistrySlotGetObjectHandlePolicy = 44;
constexpr unsigned kRegistrySlotGetObjectBindPolicy = 46;

// Virtual slots of the object-handle policy.
constexpr unsigned kPolicySlotHandleIsType = 1;
constexpr unsigned kPolicySlotHandleIsValid = 2;
constexpr unsigned kPolicySlotGetInvalidHandle = 3;
constexpr unsigned kPolicySlotCreateObjectHandle = 4;
constexpr unsigned kPolicySlotResolveObjectHandle = 8;
constexpr unsigned kPolicySlotAddRefObjectHandle = 9;
constexpr unsigned kPolicySlotReleaseObjectHandle = 10;

using LookupFormTypeScriptClassFn = bool(__thiscall*)(ScriptRegistry*, std::uint32_t, ScriptClass**);
using GetScriptClassTypeIdFn = bool(__thiscall*)(ScriptRegistry*, const GameString*, std::uint32_t*);
using CreateScriptObjectFn = bool(__thiscall*)(ScriptRegistry*, const GameString*, ScriptObject**);
using RegisterNativeFunctionFn = void(__thiscall*)(ScriptRegistry*, NativeFunctionBase*);
using SetNativeFunctionFlagsFn = void(__thiscall*)(ScriptRegistry*, const char*, const char*, std::uint32_t);
using FindScriptObjectFn = bool(__thiscall*)(ScriptRegistry*, std::uint64_t, const char*, ScriptObject**);
using SendScriptEventFn = void(__thiscall*)(ScriptRegistry*, std::uint64_t, const GameString*, IFunctionArguments*);
using GetObjectHandlePolicyFn = ObjectHandlePolicy*(__thiscall*)(ScriptRegistry*);
using GetObjectBindPolicyFn = ObjectBindPolicy*(__thiscall*)(ScriptRegistry*);

using HandleIsTypeFn = bool(__thiscall*)(ObjectHandlePolicy*, std::uint32_t, std::uint64_t);
using HandleIsValidFn = bool(__thiscall*)(ObjectHandlePolicy*, std::uint64_t);
using GetInvalidHandleFn = std::uint64_t(__thiscall*)(ObjectHandlePolicy*);
using CreateObjectHandleFn = std::uint64_t(__thiscall*)(ObjectHandlePolicy*, std::uint32_t, const void*);
using ResolveObjectHandleFn = void*(__thiscall*)(ObjectHandlePolicy*, std::uint32_t, std::uint64_t);
using HandleRefFn = void(__thiscall*)(ObjectHandlePolicy*, std::uint64_t);

using BindScriptObjectFn = void(__thiscall*)(ObjectBindPolicy*, ScriptObject**, std::uint64_t);
using DestroyScriptObjectFn = void(__thiscall*)(ScriptObject*);
using DestroyScriptValueFn = void(__thiscall*)(ScriptValue*);
using CopyScriptValueFn = void(__thiscall*)(ScriptValue*, const ScriptValue*);
using DestroyScriptClassFn = void(__thiscall*)(ScriptClass*);
using StackArgumentOffsetFn = std::uint32_t(__thiscall*)(StackArguments*, StackFrame*);
using StackArgumentFn = ScriptValue*(__thiscall*)(StackArguments*, StackFrame*, std::uint32_t, std::uint32_t);
using ConstructNativeFunctionFn = NativeFunctionBase*(__thiscall*)(NativeFunctionBase*, const char*, const char*,
                                                                   std::uint32_t, std::uint32_t);
using DestroyNativeFunctionFn = void(__thiscall*)(NativeFunctionBase*);

// The script object's lock word: wait while another thread holds bit 31,
// yielding as the engine's own waits do.
void WaitForScriptObjectLock(std::uint32_t& tries) {
  // The counter belongs to the caller, so it spans one whole attempt to get the lock. Calls 1 to
  // 10000 use Sleep(0), which gives up the rest of the time slice; from call 10001 on, Sleep(1)
  // really suspends the thread, so a long wait stops using up a processor.
  ++tries;
  Sleep(tries <= 10000 ? 0 : 1);
}

// Takes the lock bit; returns the word as it was (bit 31 clear).
long LockScriptObject(ScriptObject* object) {
  std::uint32_t tries = 0;
  for (;;) {
    // This copy is the value the exchange below compares against. If another thread changes the
    // count or takes the bit in between, the exchange fails and the loop starts again from a new
    // copy.
    long word = object->lock;
    if ((word & kScriptObjectLockBit) == 0 &&
        InterlockedCompareExchange(&object->lock, word | kScriptObjectLockBit, word) == word)
      return word;
    WaitForScriptObjectLock(tries);
  }
}

}  // namespace

// Two reads in a row: the global gives the engine object, and the registry pointer lies inside it.
// Reading the global as a byte pointer makes the offset count in bytes. The result is null while
// the global is null, and the second pointer is returned untested, so callers must check the
// result before using a wrapper that takes a registry.
ScriptRegistry* GetScriptRegistry() {
  auto* vm = ReadGlobalPointer<std::uint8_t>(addr::kScriptVMPtr);
  return vm ? *reinterpret_cast<ScriptRegistry* const*>(vm + addr::kScriptRegistryPtrOffset) : nullptr;
}

// The global is read afresh on each call and may still hold null, which StepScriptObjectLock
// allows for.
ObjectHandlePolicy* GetResolvePolicy() { return ReadGlobalPointer<ObjectHandlePolicy>(addr::kResolvePolicyPtr); }

// The registry appears twice in this call and in the slot wrappers that follow: VirtualSlot reads
// the function from its vtable, then the same pointer is passed as this. A null registry would
// therefore fault on the vtable read, before the engine is entered.
bool LookupFormTypeScriptClass(ScriptRegistry* registry, std::uint32_t formType, ScriptClass** out) {
  return VirtualSlot<LookupFormTypeScriptClassFn>(registry, kRegistrySlotLookupFormTypeScriptClass)(registry, formType,
                                                                                                    out);
}

bool GetScriptClassTypeId(ScriptRegistry* registry, const GameString* className, std::uint32_t* out) {
  return VirtualSlot<GetScriptClassTypeIdFn>(registry, kRegistrySlotGetScriptClassTypeId)(registry, className, out);
}

bool CreateScriptObject(ScriptRegistry* registry, const GameString* className, ScriptObject** out) {
  return VirtualSlot<CreateScriptObjectFn>(registry, kRegistrySlotCreateScriptObject)(registry, className, out);
}

void RegisterNativeFunction(ScriptRegistry* registry, NativeFunctionBase* function) {
  VirtualSlot<RegisterNativeFunctionFn>(registry, kRegistrySlotRegisterNativeFunction)(registry, function);
}

void SetNativeFunctionFlags(ScriptRegistry* registry, const char* className, const char* functionName,
                            std::uint32_t flags) {
  VirtualSlot<SetNativeFunctionFlagsFn>(registry, kRegistrySlotSetNativeFunctionFlags)(registry, className,
                                                                                       functionName, flags);
}

void SendScriptEvent(ScriptRegistry* registry, std::uint64_t handle, const GameString* eventName,
                     IFunctionArguments* arguments) {
  VirtualSlot<SendScriptEventFn>(registry, kRegistrySlotSendScriptEvent)(registry, handle, eventName, arguments);
}

bool FindScriptObject(ScriptRegistry* registry, std::uint64_t handle, const char* className, ScriptObject** out) {
  return VirtualSlot<FindScriptObjectFn>(registry, kRegistrySlotFindScriptObject)(registry, handle, className, out);
}

ObjectHandlePolicy* GetObjectHandlePolicy(ScriptRegistry* registry) {
  return VirtualSlot<GetObjectHandlePolicyFn>(registry, kRegistrySlotGetObjectHandlePolicy)(registry);
}

ObjectBindPolicy* GetObjectBindPolicy(ScriptRegistry* registry) {
  return VirtualSlot<GetObjectBindPolicyFn>(registry, kRegistrySlotGetObjectBindPolicy)(registry);
}

bool HandleIsType(ObjectHandlePolicy* policy, std::uint32_t typeId, std::uint64_t handle) {
  return VirtualSlot<HandleIsTypeFn>(policy, kPolicySlotHandleIsType)(policy, typeId, handle);
}

bool HandleIsValid(ObjectHandlePolicy* policy, std::uint64_t handle) {
  return VirtualSlot<HandleIsValidFn>(policy, kPolicySlotHandleIsValid)(policy, handle);
}

std::uint64_t GetInvalidHandle(ObjectHandlePolicy* policy) {
  return VirtualSlot<GetInvalidHandleFn>(policy, kPolicySlotGetInvalidHandle)(policy);
}

std::uint64_t CreateObjectHandle(ObjectHandlePolicy* policy, std::uint32_t typeId, const void* form) {
  return VirtualSlot<CreateObjectHandleFn>(policy, kPolicySlotCreateObjectHandle)(policy, typeId, form);
}

void* ResolveObjectHandle(ObjectHandlePolicy* policy, std::uint32_t typeId, std::uint64_t handle) {
  return VirtualSlot<ResolveObjectHandleFn>(policy, kPolicySlotResolveObjectHandle)(policy, typeId, handle);
}

// Pairs with ReleaseObjectHandle. StepScriptObjectLock makes this call when an object's count goes
// from 1 to 2, and the release when it comes back from 2 to 1.
void AddRefObjectHandle(ObjectHandlePolicy* policy, std::uint64_t handle) {
  VirtualSlot<HandleRefFn>(policy, kPolicySlotAddRefObjectHandle)(policy, handle);
}

void ReleaseObjectHandle(ObjectHandlePolicy* policy, std::uint64_t handle) {
  VirtualSlot<HandleRefFn>(policy, kPolicySlotReleaseObjectHandle)(policy, handle);
}

// Called at a fixed address, not through a slot of the policy. The object goes in as the address
// of the caller's pointer, so that variable must stay alive for the call.
void BindScriptObject(ObjectBindPolicy* policy, ScriptObject** object, std::uint64_t handle) {
  reinterpret_cast<BindScriptObjectFn>(addr::kBindScriptObject)(policy, object, handle);
}

void DestroyScriptValue(ScriptValue* value) {
  reinterpret_cast<DestroyScriptValueFn>(addr::kDestroyScriptValue)(value);
}

void CopyScriptValue(ScriptValue* self, const ScriptValue* source) {
  reinterpret_cast<CopyScriptValueFn>(addr::kCopyScriptValue)(self, source);
}

void AddRefScriptClass(ScriptClass* scriptClass) { InterlockedIncrement(&scriptClass->refCount); }

// The interlocked decrement lets exactly one caller see zero. With a count of 3, two releases
// return early and the third destroys the class and then hands its memory back to the game's heap.
// A caller must not touch the class after giving up its reference.
void ReleaseScriptClass(ScriptClass* scriptClass) {
  if (InterlockedDecrement(&scriptClass->refCount) != 0) return;
  reinterpret_cast<DestroyScriptClassFn>(addr::kDestroyScriptClass)(scriptClass);
  FreeGameHeap(scriptClass);
}

namespace {

// One step (+1 or -1) of the object's lock count. The step between one and
// two, the first count beyond the engine's own, is taken with the lock bit
// held and pins or unpins the object's handle through the policy.
long StepScriptObjectLock(ScriptObject* object, long step) {
  // Going up, the crossing is 1 to 2; going down, it is 2 to 1. Using the same pair of counts both
  // ways matches each pin with one unpin.
  const long crossingFrom = step > 0 ? 1 : 2;  // the count the crossing step starts from
  std::uint32_t tries = 0;
  for (;;) {
    long word = object->lock;
    if (word & kScriptObjectLockBit) {
      WaitForScriptObjectLock(tries);
      continue;
    }
    // The lock bit is known to be clear here, so the whole word is the count and can be compared
    // directly.
    if (word == crossingFrom) {
      // A failed exchange means the word moved after it was read. The count may no longer be at
      // the crossing, so the choice of path has to be made again from a new read.
      if (InterlockedCompareExchange(&object->lock, word | kScriptObjectLockBit, word) != word) continue;
      // Without a policy the handle is left alone, but the count still moves and the lock bit is
      // still cleared below.
      if (ObjectHandlePolicy* policy = GetResolvePolicy()) {
        if (step > 0)
          AddRefObjectHandle(policy, object->handle);
        else
          ReleaseObjectHandle(policy, object->handle);
      }
      // One store publishes the new count and drops the lock, because word was read with bit 31
      // clear. Going up from 1, the word runs 1, 0x80000001, 2. No compare is needed, since the
      // other steps and LockScriptObject wait while the bit is set.
      InterlockedExchange(&object->lock, word + step);
      return word + step;
    }
    // Away from the crossing, such as 2 to 3 or 1 to 0, no handle work is due and a single
    // exchange is enough. It also fails if another thread has just set the lock bit, and the next
    // pass then waits.
    if (InterlockedCompareExchange(&object->lock, word + step, word) == word) return word + step;
  }
}

}  // namespace

void IncrementScriptObjectLock(ScriptObject* object) { StepScriptObjectLock(object, +1); }

// Returns the count after the step. Zero tells the caller that it held the last one and must
// destroy the object, as ReleaseScriptObjectLock does.
long DecrementScriptObjectLock(ScriptObject* object) { return StepScriptObjectLock(object, -1); }

// From a count of 2, the first release unpins the handle and returns with 1 left; the second
// reaches 0, runs the engine's destroy routine and then frees the memory. The order matters, as
// the destroy routine needs the object's memory intact.
void ReleaseScriptObjectLock(ScriptObject* object) {
  if (DecrementScriptObjectLock(object) != 0) return;
  reinterpret_cast<DestroyScriptObjectFn>(addr::kDestroyScriptObject)(object);
  FreeGameHeap(object);
}

// In a 32-bit process the 64-bit handle is read in two halves, so the lock bit is held to keep a
// thread that honours it from changing the handle between them.
std::uint64_t ReadScriptObjectHandle(ScriptObject* object) {
  long word = LockScriptObject(object);
  std::uint64_t handle = object->handle;
  // Writing back the saved word clears the lock bit and leaves the count as it was. No step can be
  // lost, because the count does not move while the bit is held.
  InterlockedExchange(&object->lock, word);
  return handle;
}

bool ResizeArgumentList(ArgumentList* list, std::uint32_t count) {
  using Fn = bool(__thiscall*)(ArgumentList*, std::uint32_t);
  return reinterpret_cast<Fn>(addr::kResizeArgumentList)(list, count);
}

std::uint32_t StackArgumentOffset(StackFrame* frame) {
  return reinterpret_cast<StackArgumentOffsetFn>(addr::kStackArgumentOffset)(frame->arguments, frame);
}

// The offset is taken as given and not worked out here. As in StackArgumentOffset, the frame
// supplies the object the routine runs on and is also passed as an argument, so its arguments
// pointer must be set.
ScriptValue* StackArgument(StackFrame* frame, std::uint32_t index, std::uint32_t offset) {
  return reinterpret_cast<StackArgumentFn>(addr::kStackArgument)(frame->arguments, frame, index, offset);
}

// Builds the function object in place, so self must already point to enough storage. The flag is
// widened to a full 32-bit 1 or 0 to match the routine's parameter.
void ConstructNativeFunction(NativeFunctionBase* self, const char* name, const char* className, bool isStatic,
                             std::uint32_t paramCount) {
  reinterpret_cast<ConstructNativeFunctionFn>(addr::kConstructNativeFunction)(self, name, className, isStatic ? 1u : 0u,
                                                                              paramCount);
}

// Runs the destroy routine alone. Unlike ReleaseScriptClass, no FreeGameHeap follows, so the
// storage is left to the caller.
void DestroyNativeFunction(NativeFunctionBase* self) {
  reinterpret_cast<DestroyNativeFunctionFn>(addr::kDestroyNativeFunction)(self);
}

// Goes to the engine's routine by address and not through the vtable of self. A vtable slot that
// forwards here therefore does not end up calling itself. The same holds for the three wrappers
// below.
std::uint32_t NativeFunctionGetParam(NativeFunctionBase* self, std::uint32_t index, GameString* nameOut,
                                     std::uint32_t* typeOut) {
  return reinterpret_cast<NativeGetParamFn>(addr::kNativeFunctionGetParam)(self, index, nameOut, typeOut);
}

std::uint32_t NativeFunctionInvoke(NativeFunctionBase* self, std::uint32_t a, std::uint32_t b, ScriptRegistry* registry,
                                   std::uint32_t d) {
  return reinterpret_cast<NativeInvokeFn>(addr::kNativeFunctionInvoke)(self, a, b, registry, d);
}

std::uint32_t NativeFunctionSlot16(NativeFunctionBase* self) {
  return reinterpret_cast<NativeSlot16Fn>(addr::kNativeFunctionSlot16)(self);
}

// The last argument travels as a plain 32-bit number and is passed on unread.
std::uint32_t NativeFunctionSlot18(NativeFunctionBase* self, std::uint32_t index, std::uint32_t out) {
  return reinterpret_cast<NativeSlot18Fn>(addr::kNativeFunctionSlot18)(self, index, out);
}

}  // namespace game
