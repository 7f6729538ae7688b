#include "settings/convert.h"

#include <bit>
#include <limits>

namespace kestrune {

static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559);

std::int32_t TruncateToInt(float value) {
  // Both bounds are exact floats; a NaN fails both comparisons.
  if (!(value >= -2147483648.0f && value < 2147483648.0f)) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

float NearestFloat(std::int32_t value) {
  std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  // Keep 24 significant bits. The rounded magnitude still fits 32 bits
  // (at most 2^31) and is a float exactly, so the last cast is exact.
  int drop = std::bit_width(magnitude) - 24;
  if (drop > 0) {
    std::uint32_t rest = magnitude & ((1u << drop) - 1);
    std::uint32_t half = 1u << (drop - 1);
    magnitude >>= drop;
    if (rest > half || (rest == half && (magnitude & 1))) ++magnitude;
    magnitude <<= drop;
  }
  float f = static_cast<float>(magnitude);
  return value < 0 ? -f : f;
}

float NarrowToFloat(double value) {
  // The largest double that still rounds to a finite float: FLT_MAX plus
  // half its last unit, less one unit of the double.
  constexpr double kLimit = 3.4028235677973362e38;
  if (value > kLimit) return std::numeric_limits<float>::infinity();
  if (value < -kLimit) return -std::numeric_limits<float>::infinity();
  // Through the bits and back: the x87 unit would otherwise keep the result
  // in a register with a double's precision.
  return std::bit_cast<float>(std::bit_cast<std::uint32_t>(static_cast<float>(value)));
}

}  // namespace kestrune
