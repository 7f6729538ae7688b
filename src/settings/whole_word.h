// Settings values and the fields bound to them are single aligned 32-bit
// words that script threads write while the game's threads read them. They
// are read and written whole through relaxed atomic access, so this needs no
// lock and is defined behaviour.
#pragma once

#include <atomic>
#include <cstdint>

namespace kestrune {

template <typename T>
inline T ReadWord(const T& word) {
  static_assert(sizeof(T) == 4 && std::atomic_ref<T>::is_always_lock_free);
  return std::atomic_ref<T>(const_cast<T&>(word)).load(std::memory_order_relaxed);
}

template <typename T>
inline void WriteWord(T& word, T value) {
  static_assert(sizeof(T) == 4 && std::atomic_ref<T>::is_always_lock_free);
  std::atomic_ref<T>(word).store(value, std::memory_order_relaxed);
}

}  // namespace kestrune
