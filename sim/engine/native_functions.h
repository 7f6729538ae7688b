// The game's native-function object on the stand-in's side: its 0x30-byte
// game part, the game's routines for it (constructor 0xC46C00, destructor
// 0xC46AD0, and the routines its slots 6, 15, 16 and 18 forward to:
// 0xC46F50, 0xC46CB0, 0xC46B10, 0xC46F60), and the engine's stack frame a
// native reads its arguments from (the frame's argument accessor: offset
// 0xC3A620, argument 0xC3AC40).
//
// The engine runs a native through its slot 15 (Invoke), which the native
// forwards to the game's routine 0xC46CB0; that routine asks slot 21
// (HasCallback) and then calls slot 22 (Run) with the frame. How the game's
// own engine goes about it is inferred; the stand-in does it this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/engine/values.h"
#include "sim/image/services.h"

namespace sim {

// 8 bytes: one parameter, its name and its type id (a value type code, or
// the script class of an object parameter).
struct NativeParamEntry {
  GameString name;     // 00
  std::uint32_t type;  // 04
};
static_assert(sizeof(NativeParamEntry) == 8);

// The game part of every native-function object, 0x30 bytes; a plug-in's
// object may go on past it.
struct NativeFunctionObject {
  void** vtable;             // 00
  volatile long refCount;    // 04: the registry holds one
  GameString name;           // 08
  GameString className;      // 0C
  GameString str10;          // 10
  std::uint32_t returnType;  // 14
  NativeParamEntry* params;  // 18
  std::uint16_t numParams;   // 1C
  std::uint16_t numParams2;  // 1E: what GetNumParams reports
  std::uint8_t unk20;        // 20: the stand-in's constructor keeps the static mark here
  std::uint8_t unk21;        // 21
  std::uint8_t isLatent;     // 22
  std::uint8_t pad23;        // 23
  std::uint32_t unk24;       // 24
  GameString str28;          // 28
  void* callback;            // 2C
};
static_assert(sizeof(NativeFunctionObject) == 0x30);
static_assert(offsetof(NativeFunctionObject, returnType) == 0x14);
static_assert(offsetof(NativeFunctionObject, params) == 0x18);
static_assert(offsetof(NativeFunctionObject, numParams2) == 0x1E);
static_assert(offsetof(NativeFunctionObject, unk21) == 0x21);
static_assert(offsetof(NativeFunctionObject, str28) == 0x28);
static_assert(offsetof(NativeFunctionObject, callback) == 0x2C);

// The native's 23 slots.
namespace native_slot {
inline constexpr unsigned Destroy = 0;  // (UInt32 flags) -> this
inline constexpr unsigned GetName = 1;  // -> GameString*
inline constexpr unsigned GetScriptClassName = 2;
inline constexpr unsigned GetText10 = 3;
inline constexpr unsigned GetReturnType = 4;  // (UInt32* dst) -> dst
inline constexpr unsigned GetParamCount = 5;
inline constexpr unsigned GetParam = 6;  // (idx, GameString* nameOut, UInt32* typeOut)
inline constexpr unsigned GetParamCount2 = 7;
inline constexpr unsigned IsNative = 8;
inline constexpr unsigned GetByte20 = 9;
inline constexpr unsigned Slot10 = 10;
inline constexpr unsigned Slot11 = 11;
inline constexpr unsigned GetWord24 = 12;
inline constexpr unsigned GetText28 = 13;
inline constexpr unsigned Slot14 = 14;  // (UInt32)
inline constexpr unsigned Invoke = 15;  // (UInt32, UInt32, registry, UInt32)
inline constexpr unsigned Slot16 = 16;
inline constexpr unsigned Slot17 = 17;  // (UInt32, UInt32* out) -> bool
inline constexpr unsigned Slot18 = 18;  // (idx, UInt32)
inline constexpr unsigned GetByte21 = 19;
inline constexpr unsigned SetByte21 = 20;  // (UInt8)
inline constexpr unsigned HasCallback = 21;
inline constexpr unsigned Run = 22;  // (base, registry, stackId, result, frame) -> bool
inline constexpr unsigned Count = 23;
}  // namespace native_slot

// Objects the game's constructor made and its destructor has not ended.
bool IsGameConstructedNative(const void* object);
long NativeConstructions();
long NativeDestructions();

// --- the engine's stack frame
// The stand-in's argument stack: the call's values lie `frameOffset` values
// into it (a few of another call before them).
struct ArgStack {
  std::uint32_t mark;         // 00: the stand-in's own
  ScriptValue* values;        // 04
  std::uint32_t count;        // 08
  std::uint32_t frameOffset;  // 0C
};

// The frame Run reads: +0x00 the argument accessor, +0x1C the number of
// arguments.
struct StackFrame {
  ArgStack* argList;  // 00
  std::uint8_t pad04[0x1C - 0x04];
  std::uint32_t numArgs;  // 1C
};
static_assert(offsetof(StackFrame, numArgs) == 0x1C);

// One run of a native through its slot 15, on the calling thread: the
// values are copied into a frame, the result starts as None; afterwards the
// result is described and both are destroyed.
struct NativeRun {
  bool invoked = false;      // the game's Invoke routine was reached
  bool hadCallback = false;  // slot 21 answered true
  bool completed = false;    // what the run reported
  ScriptValue result{};      // the result's words (it owns nothing any more)
  ValueSeen seen;
};
NativeRun RunNative(void* native, const std::vector<ScriptValue>& args);

// --- what the engine sees of a native through its slots
struct NativeParamSeen {
  bool named = false;  // the name slot 6 wrote is not empty
  std::string name;
  std::uint32_t type = 0;
};

struct NativeView {
  // Slots 1, 2, 3, 13: the texts and where the strings lie in the object.
  std::string name, className, str10, str28;
  std::ptrdiff_t nameAt = -1, classNameAt = -1, str10At = -1, str28At = -1;
  // Slot 4: the type written and whether it answered the address it wrote.
  std::uint32_t returnType = 0;
  bool returnTypeAnswersDst = false;
  std::uint32_t numParams = 0, numParams2 = 0;  // slots 5 and 7
  std::vector<NativeParamSeen> params;          // slot 6 for each
  bool getParamReachedGame = false;             // slot 6 went to 0xC46F50 every time
  bool isNative = false;                        // 8
  std::uint8_t unk20 = 0;                       // 9
  bool unk0A = true;                            // 10
  std::uint32_t unk0B = 1;                      // 11
  std::uint32_t unk24 = 0;                      // 12
  bool unk0EChangesNothing = false;             // 14
  bool unk10ReachedGame = false;                // 16
  bool unk11Answer = true;                      // 17
  std::uint32_t unk11Out = 0xFFFFFFFF;
  bool unk12ReachedGame = false;  // 18 (with its two arguments)
  std::uint8_t unk21 = 0;         // 19
  bool setUnk21Works = false;     // 20, read back by 19
  bool hasCallback = false;       // 21
  // The game part's fields as they lie in the object.
  std::uint32_t fieldReturnType = 0;
  std::uint16_t fieldNumParams = 0, fieldNumParams2 = 0;
  std::uint8_t fieldIsLatent = 0;
  const void* callback = nullptr;
  const void* const* vtable = nullptr;
};
NativeView ViewNative(void* native);

}  // namespace sim
