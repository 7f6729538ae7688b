// Native functions: how a native-function object handed to the script
// class registry describes itself and how the engine runs it.
//
// Both sides include this one header. The engine reads the description
// (name, class, static mark, parameters, result) and calls Run on one of its
// own threads with the script's argument values; Run converts them to the
// callback's parameter types, calls it and writes its result (None for a
// native without one).
#pragma once

#include <cstddef>
#include <cstdint>

#include "script_protocol.h"

namespace script_protocol {

inline constexpr std::uint32_t kMaxNativeParams = 4;

// One declared parameter: its value kind (Int, Float, String or Object)
// and, for an Object, the form type and the script class bound to it.
struct NativeParam {
  std::uint32_t kind;
  std::uint32_t formType;
  const void* scriptClass;
};
static_assert(sizeof(NativeParam) == 12);

class NativeFunctionBase {
 public:
  // Slot 0: runs the native with `count` argument values; always reports
  // the call as completed.
  virtual bool Run(const ScriptValue* args, std::uint32_t count, ScriptValue* result) = 0;

  const char* name = nullptr;        // 04
  const char* className = nullptr;   // 08
  std::uint32_t isStatic = 0;        // 0C
  std::uint32_t paramCount = 0;      // 10
  std::uint32_t resultKind = 0;      // 14: kValueNone for no result
  NativeParam params[kMaxNativeParams] = {};  // 18

 protected:
  NativeFunctionBase() = default;
  ~NativeFunctionBase() = default;  // the engine owns the object and never deletes it through this
};

}  // namespace script_protocol
