// The game's script engine as the plug-in meets it: script values, script
// classes and script objects, the class registry and its object-handle
// policy, argument lists, event sinks and argument sources, and the native
// function object the registry runs.
//
// These are the game's own layouts: the engine reads and writes them, so
// every offset the plug-in relies on is asserted. Member routines and
// virtual slots are __thiscall; 64-bit arguments travel as two words and
// 64-bit results come back in EDX:EAX.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/game_memory.h"

namespace game {

// ------------------------------------------------------------- addresses

namespace addr {
inline constexpr std::uintptr_t kBindScriptObject = 0xC2BCD0;
inline constexpr std::uintptr_t kDestroyScriptObject = 0xC30E90;
inline constexpr std::uintptr_t kDestroyScriptValue = 0xC328E0;
inline constexpr std::uintptr_t kCopyScriptValue = 0xC329E0;
inline constexpr std::uintptr_t kDestroyScriptClass = 0xC34ED0;
inline constexpr std::uintptr_t kStackArgumentOffset = 0xC3A620;
inline constexpr std::uintptr_t kStackArgument = 0xC3AC40;
inline constexpr std::uintptr_t kDestroyNativeFunction = 0xC46AD0;
inline constexpr std::uintptr_t kNativeFunctionSlot16 = 0xC46B10;
inline constexpr std::uintptr_t kConstructNativeFunction = 0xC46C00;
inline constexpr std::uintptr_t kNativeFunctionInvoke = 0xC46CB0;
inline constexpr std::uintptr_t kNativeFunctionGetParam = 0xC46F50;
inline constexpr std::uintptr_t kNativeFunctionSlot18 = 0xC46F60;

// The script machine holds a pointer to the class registry here.
inline constexpr std::uintptr_t kScriptRegistryPtrOffset = 0x100;
}  // namespace addr

// ------------------------------------------------------------- values

// Script value type codes. A type word above kLastScriptTypeCode is a
// ScriptClass pointer: even for an object of that class, odd for an array of
// such objects.
inline constexpr std::uint32_t kScriptTypeNone = 0;
inline constexpr std::uint32_t kScriptTypeObject = 1;
inline constexpr std::uint32_t kScriptTypeString = 2;
inline constexpr std::uint32_t kScriptTypeInt = 3;
inline constexpr std::uint32_t kScriptTypeFloat = 4;
inline constexpr std::uint32_t kScriptTypeBool = 5;
inline constexpr std::uint32_t kLastScriptTypeCode = 0x0F;

struct ScriptClass;
struct ScriptObject;

// 8 bytes: the type word and one data word. A String value owns one
// reference to its interned text; an object value one lock count of its
// script object.
struct ScriptValue {
  std::uint32_t type;  // 00
  union Data {
    std::int32_t i;
    float f;
    std::uint32_t word;    // Bool: the low byte
    const char* text;      // String: interned text
    ScriptObject* object;  // object
  } data;                  // 04
};
static_assert(sizeof(ScriptValue) == 8);
static_assert(offsetof(ScriptValue, data) == 0x04);

inline bool IsObjectType(std::uint32_t type) {
  return type <= kLastScriptTypeCode ? type == kScriptTypeObject : (type & 1u) == 0;
}

// A script class: counted, named.
struct ScriptClass {
  volatile long refCount;  // 00
  GameString name;         // 04
  ScriptClass* parent;     // 08
};
static_assert(offsetof(ScriptClass, name) == 0x04);
static_assert(offsetof(ScriptClass, parent) == 0x08);

// A script object: of a class, bound to a handle. The lock word holds the
// count that the registry's lookups and script values take, in its low
// bits; bit 31 locks it. The word at +0 is the engine's own count, which
// nothing here reads or changes.
struct ScriptObject {
  volatile long engineCount;  // 00
  ScriptClass* scriptClass;   // 04
  std::uint8_t pad08[0x10 - 0x08];
  std::uint64_t handle;  // 10
  volatile long lock;    // 18
};
static_assert(offsetof(ScriptObject, scriptClass) == 0x04);
static_assert(offsetof(ScriptObject, handle) == 0x10);
static_assert(offsetof(ScriptObject, lock) == 0x18);
inline constexpr long kScriptObjectLockBit = static_cast<long>(0x80000000u);

// The list an argument source fills: the engine's values and their number.
struct ArgumentList {
  std::uint32_t unknown00;  // 00
  ScriptValue* data;        // 04
  std::uint32_t unknown08;  // 08
  std::uint32_t size;       // 0C
};
static_assert(offsetof(ArgumentList, data) == 0x04);
static_assert(offsetof(ArgumentList, size) == 0x0C);

// The frame a native runs in: the stack's argument accessor and the number
// of arguments.
struct StackArguments;
struct StackFrame {
  StackArguments* arguments;  // 00
  std::uint8_t pad04[0x1C - 0x04];
  std::uint32_t argumentCount;  // 1C
};
static_assert(offsetof(StackFrame, argumentCount) == 0x1C);

// ------------------------------------------------------------- registry

struct ScriptRegistry;
struct ObjectHandlePolicy;
struct ObjectBindPolicy;

// Native function flag: the native runs on a script-engine thread without
// waiting for the game's main thread.
inline constexpr std::uint32_t kNativeFlagNoWait = 1;

// The game's base of event sinks: slot 0 the destructor (one slot taking a
// flags word, as the game's compiler lays it out), slot 1 ReceiveEvent,
// which answers 0 to go on with the next sink.
template <typename Event>
class BSTEventSink {
 public:
  virtual void* DestructorSlot(std::uint32_t) { return this; }                          // 0
  virtual std::uint32_t ReceiveEvent(const Event* event, EventDispatcher* source) = 0;  // 1
};

// The source of a script call's arguments: slot 0 the destructor, slot 1
// Copy, which fills the engine's argument list.
class IFunctionArguments {
 public:
  virtual void* DestructorSlot(std::uint32_t) { return this; }  // 0
  virtual bool Copy(ArgumentList* out) = 0;                     // 1
};

// ------------------------------------------------------------- native functions

// One declared parameter: its name and its type (a type code, or the script
// class of an object parameter).
struct NativeParam {
  GameString name;     // 00
  std::uint32_t type;  // 04
};
static_assert(sizeof(NativeParam) == 8);

// 0x30 bytes: the game's native function. The game's constructor fills the
// names and allocates the parameter entries; the binding installs its own
// table of the 23 slots and fills in the types and the callback.
struct NativeFunctionBase {
  const void* const* vtable;         // 00
  volatile long refCount;            // 04
  GameString name;                   // 08
  GameString className;              // 0C
  GameString text10;                 // 10
  std::uint32_t returnType;          // 14
  NativeParam* params;               // 18
  std::uint16_t paramCount;          // 1C
  std::uint16_t paramCountReported;  // 1E
  std::uint8_t byte20;               // 20
  std::uint8_t byte21;               // 21
  std::uint8_t isLatent;             // 22
  std::uint8_t pad23;                // 23
  std::uint32_t word24;              // 24
  GameString text28;                 // 28
  void* callback;                    // 2C
};
static_assert(sizeof(NativeFunctionBase) == 0x30);
static_assert(offsetof(NativeFunctionBase, refCount) == 0x04);
static_assert(offsetof(NativeFunctionBase, name) == 0x08);
static_assert(offsetof(NativeFunctionBase, className) == 0x0C);
static_assert(offsetof(NativeFunctionBase, text10) == 0x10);
static_assert(offsetof(NativeFunctionBase, returnType) == 0x14);
static_assert(offsetof(NativeFunctionBase, params) == 0x18);
static_assert(offsetof(NativeFunctionBase, paramCount) == 0x1C);
static_assert(offsetof(NativeFunctionBase, paramCountReported) == 0x1E);
static_assert(offsetof(NativeFunctionBase, byte20) == 0x20);
static_assert(offsetof(NativeFunctionBase, byte21) == 0x21);
static_assert(offsetof(NativeFunctionBase, isLatent) == 0x22);
static_assert(offsetof(NativeFunctionBase, word24) == 0x24);
static_assert(offsetof(NativeFunctionBase, text28) == 0x28);
static_assert(offsetof(NativeFunctionBase, callback) == 0x2C);

inline constexpr unsigned kNativeFunctionSlotCount = 23;

// The routines the slots of a native function forward to, and Run's
// signature (slot 22). Their results are passed through unchanged.
using NativeGetParamFn = std::uint32_t(__thiscall*)(NativeFunctionBase* self, std::uint32_t index, GameString* nameOut,
                                                    std::uint32_t* typeOut);
using NativeInvokeFn = std::uint32_t(__thiscall*)(NativeFunctionBase* self, std::uint32_t a, std::uint32_t b,
                                                  ScriptRegistry* registry, std::uint32_t d);
using NativeSlot16Fn = std::uint32_t(__thiscall*)(NativeFunctionBase* self);
using NativeSlot18Fn = std::uint32_t(__thiscall*)(NativeFunctionBase* self, std::uint32_t index, std::uint32_t out);
using NativeRunFn = bool(__thiscall*)(NativeFunctionBase* self, ScriptValue* base, ScriptRegistry* registry,
                                      std::uint32_t stackId, ScriptValue* result, StackFrame* frame);

// The table of a native function's 23 virtual slots, in the order the
// engine calls them.
struct NativeFunctionSlots {
  void*(__thiscall* destroy)(NativeFunctionBase*, std::uint32_t flags);                // 0
  GameString*(__thiscall* getName)(NativeFunctionBase*);                               // 1
  GameString*(__thiscall* getClassName)(NativeFunctionBase*);                          // 2
  GameString*(__thiscall* getText10)(NativeFunctionBase*);                             // 3
  std::uint32_t*(__thiscall* getReturnType)(NativeFunctionBase*, std::uint32_t* out);  // 4
  std::uint32_t(__thiscall* getParamCount)(NativeFunctionBase*);                       // 5
  NativeGetParamFn getParam;                                                           // 6
  std::uint32_t(__thiscall* getParamCount2)(NativeFunctionBase*);                      // 7
  bool(__thiscall* isNative)(NativeFunctionBase*);                                     // 8
  std::uint8_t(__thiscall* getByte20)(NativeFunctionBase*);                            // 9
  bool(__thiscall* slot10)(NativeFunctionBase*);                                       // 10
  std::uint32_t(__thiscall* slot11)(NativeFunctionBase*);                              // 11
  std::uint32_t(__thiscall* getWord24)(NativeFunctionBase*);                           // 12
  GameString*(__thiscall* getText28)(NativeFunctionBase*);                             // 13
  void(__thiscall* slot14)(NativeFunctionBase*, std::uint32_t);                        // 14
  NativeInvokeFn invoke;                                                               // 15
  NativeSlot16Fn slot16;                                                               // 16
  bool(__thiscall* slot17)(NativeFunctionBase*, std::uint32_t, std::uint32_t* out);    // 17
  NativeSlot18Fn slot18;                                                               // 18
  std::uint8_t(__thiscall* getByte21)(NativeFunctionBase*);                            // 19
  void(__thiscall* setByte21)(NativeFunctionBase*, std::uint8_t);                      // 20
  bool(__thiscall* hasCallback)(NativeFunctionBase*);                                  // 21
  NativeRunFn run;                                                                     // 22
};
static_assert(sizeof(NativeFunctionSlots) == kNativeFunctionSlotCount * sizeof(void*));

// The word before a table is where the game's compiler keeps a type record;
// nothing is known to read it for native functions, so the plug-in's tables
// hold null there.
struct NativeFunctionTable {
  const void* typeRecord;
  NativeFunctionSlots slots;
};

// ------------------------------------------------------------- routines

// The class registry the script machine points to, or null before the
// machine or its registry exists.
ScriptRegistry* GetScriptRegistry();
// The policy that resolves script objects to forms, at its fixed address.
ObjectHandlePolicy* GetResolvePolicy();

// Registry slots.
// The script class bound to a form type code (one reference for the
// caller), or false.
bool LookupFormTypeScriptClass(ScriptRegistry* registry, std::uint32_t formType, ScriptClass** out);
// The type id of a class, by name.
bool GetScriptClassTypeId(ScriptRegistry* registry, const GameString* className, std::uint32_t* out);
// Makes a script object of the named class (one lock count for the caller).
bool CreateScriptObject(ScriptRegistry* registry, const GameString* className, ScriptObject** out);
void RegisterNativeFunction(ScriptRegistry* registry, NativeFunctionBase* function);
void SetNativeFunctionFlags(ScriptRegistry* registry, const char* className, const char* functionName,
                            std::uint32_t flags);
// Queues the script event for the object; the engine asks `arguments` to
// Copy the event's arguments before this returns.
void SendScriptEvent(ScriptRegistry* registry, std::uint64_t handle, const GameString* eventName,
                     IFunctionArguments* arguments);
// The script object bound to a handle with the named class (one lock count
// for the caller), or false.
bool FindScriptObject(ScriptRegistry* registry, std::uint64_t handle, const char* className, ScriptObject** out);
ObjectHandlePolicy* GetObjectHandlePolicy(ScriptRegistry* registry);
ObjectBindPolicy* GetObjectBindPolicy(ScriptRegistry* registry);

// Handle-policy slots.
bool HandleIsType(ObjectHandlePolicy* policy, std::uint32_t typeId, std::uint64_t handle);
bool HandleIsValid(ObjectHandlePolicy* policy, std::uint64_t handle);
std::uint64_t GetInvalidHandle(ObjectHandlePolicy* policy);
std::uint64_t CreateObjectHandle(ObjectHandlePolicy* policy, std::uint32_t typeId, const void* form);
void* ResolveObjectHandle(ObjectHandlePolicy* policy, std::uint32_t typeId, std::uint64_t handle);
void AddRefObjectHandle(ObjectHandlePolicy* policy, std::uint64_t handle);
void ReleaseObjectHandle(ObjectHandlePolicy* policy, std::uint64_t handle);

// Binds a new script object to a handle.
void BindScriptObject(ObjectBindPolicy* policy, ScriptObject** object, std::uint64_t handle);

// Script values: Destroy releases what the value holds; Copy makes `self`
// a copy of `source`.
void DestroyScriptValue(ScriptValue* value);
void CopyScriptValue(ScriptValue* self, const ScriptValue* source);

// Script classes and objects: their counts.
void ReleaseScriptClass(ScriptClass* scriptClass);
void AddRefScriptClass(ScriptClass* scriptClass);
// The lock count: the step from 1 to 2 adds a handle reference, the step
// from 2 to 1 gives it back. The decrement answers the count it leaves.
void IncrementScriptObjectLock(ScriptObject* object);
long DecrementScriptObjectLock(ScriptObject* object);
// Gives back one lock count (the one a lookup, a creation or a value
// held); when that leaves none, destroys the object and frees its block.
void ReleaseScriptObjectLock(ScriptObject* object);
std::uint64_t ReadScriptObjectHandle(ScriptObject* object);

// Resizes the list an argument source fills; its entries are then data[0]
// to data[size - 1].
bool ResizeArgumentList(ArgumentList* list, std::uint32_t count);

// The stack frame's arguments.
std::uint32_t StackArgumentOffset(StackFrame* frame);
ScriptValue* StackArgument(StackFrame* frame, std::uint32_t index, std::uint32_t offset);

// Native functions.
void ConstructNativeFunction(NativeFunctionBase* self, const char* name, const char* className, bool isStatic,
                             std::uint32_t paramCount);
void DestroyNativeFunction(NativeFunctionBase* self);
std::uint32_t NativeFunctionGetParam(NativeFunctionBase* self, std::uint32_t index, GameString* nameOut,
                                     std::uint32_t* typeOut);
std::uint32_t NativeFunctionInvoke(NativeFunctionBase* self, std::uint32_t a, std::uint32_t b, ScriptRegistry* registry,
                                   std::uint32_t d);
std::uint32_t NativeFunctionSlot16(NativeFunctionBase* self);
std::uint32_t NativeFunctionSlot18(NativeFunctionBase* self, std::uint32_t index, std::uint32_t out);

}  // namespace game
