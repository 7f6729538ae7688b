// Conversions between the two setting types, exact on every input.
#pragma once

#include <cstdint>

namespace kestrune {

// Truncated toward zero. A value outside the 32-bit range, or not a number,
// gives -2147483648 (a plain cast is undefined there).
std::int32_t TruncateToInt(float value);

// The nearest float, ties to even, computed in integer arithmetic so that
// the result does not depend on the FPU's rounding mode or precision.
float NearestFloat(std::int32_t value);

// A double rounded to float; beyond the float range it becomes an infinity.
float NarrowToFloat(double value);

}  // namespace kestrune
