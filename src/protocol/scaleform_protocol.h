// The values handed to a Scaleform movie's method, as the plug-in and the
// stand-in game both read and write them. Their layout is this project's own:
// a type tag and either a number or a pointer to a text.
//
// None of these values holds a managed Scaleform reference (a text is a plain
// pointer to characters the caller keeps alive for the call), so they need no
// release after the call.
#pragma once

#include <cstddef>
#include <cstdint>

namespace protocol {

enum class ScaleformType : std::uint32_t {
  Undefined = 0,
  Number = 1,
  String = 2,
};

struct ScaleformValue {
  ScaleformType type;   // 00
  std::uint32_t pad04;  // 04
  union {
    double number;       // 08: type Number
    const char* string;  // 08: type String
  };
};
static_assert(sizeof(ScaleformValue) == 16);
static_assert(offsetof(ScaleformValue, number) == 0x08);

inline ScaleformValue ScaleformNumber(double number) {
  ScaleformValue value{ScaleformType::Number, 0, {}};
  value.number = number;
  return value;
}

inline ScaleformValue ScaleformString(const char* text) {
  ScaleformValue value{ScaleformType::String, 0, {}};
  value.string = text;
  return value;
}

}  // namespace protocol
