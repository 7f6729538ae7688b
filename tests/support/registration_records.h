// The co-save record of the hit registrations as tests write and expect it:
// type 'KTRN', a 32-bit count, then that many 64-bit handles (little-endian).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/extender/cosave_store.h"

namespace testing_support {

inline constexpr std::uint32_t kRegistrationRecordType = 0x4B54524E;  // 'KTRN'

// A body that counts `count` handles, whatever number follows.
inline std::string RegistrationBody(std::uint32_t count, const std::vector<std::uint64_t>& handles) {
  std::string body = sim::Bytes32(count);
  for (std::uint64_t h : handles) body += sim::Bytes64(h);
  return body;
}
inline std::string RegistrationBody(const std::vector<std::uint64_t>& handles) {
  return RegistrationBody(static_cast<std::uint32_t>(handles.size()), handles);
}

}  // namespace testing_support
