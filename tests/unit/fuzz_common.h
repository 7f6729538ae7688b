// Malformed input made from a seed, for the fuzz tests (unit and end-to-end).
//
// The suite runs a few inputs of each kind with a fixed seed; scripts/fuzz.sh
// runs many through KESTRUNE_FUZZ_COUNT and KESTRUNE_FUZZ_SEED. Each input
// has a random source of its own, made from the seed, the kind and its
// number, so that a failed input runs again alone with the same seed and
// KESTRUNE_FUZZ_ONLY set to its number.
#pragma once

#include <windows.h>
#include <psapi.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace fuzz {

// How far the process's committed memory may grow over a run, above what it
// held after the first input.
inline constexpr std::size_t kMemoryBound = 256u << 20;

struct Run {
  std::uint64_t seed;
  long first, end;  // the numbers of the inputs of each kind
};

inline Run FromEnvironment(long suiteCount) {
  auto text = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
  };
  Run run{text("KESTRUNE_FUZZ_SEED") ? std::strtoull(text("KESTRUNE_FUZZ_SEED"), nullptr, 0) : 20240611u, 0,
          text("KESTRUNE_FUZZ_COUNT") ? std::strtol(text("KESTRUNE_FUZZ_COUNT"), nullptr, 0) : suiteCount};
  if (text("KESTRUNE_FUZZ_ONLY")) {
    run.first = std::strtol(text("KESTRUNE_FUZZ_ONLY"), nullptr, 0);
    run.end = run.first + 1;
  }
  return run;
}

inline std::mt19937_64 InputRandom(const Run& run, const char* kind, long index) {
  std::seed_seq seq{static_cast<std::uint32_t>(run.seed), static_cast<std::uint32_t>(run.seed >> 32),
                    static_cast<std::uint32_t>(std::hash<std::string>{}(kind)), static_cast<std::uint32_t>(index)};
  return std::mt19937_64(seq);
}

// The memory this process has committed (Wine reports no private bytes).
inline std::size_t CommittedBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  using InfoFn = BOOL(WINAPI*)(HANDLE, PROCESS_MEMORY_COUNTERS*, DWORD);
  static const auto info =
      reinterpret_cast<InfoFn>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "K32GetProcessMemoryInfo"));
  if (!info || !info(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.PagefileUsage;
}

// Inputs tried and failed; the first failures' messages; the memory bound.
class Tally {
 public:
  explicit Tally(const char* kind, const Run& run) : kind_(kind), run_(run) {}

  // Called once per input, after it ran, with what went wrong (empty: all
  // well).
  void Record(long index, const std::string& failure) {
    ++tried_;
    std::string what = failure;
    std::size_t memory = CommittedBytes();
    if (tried_ == 1) baseline_ = memory;
    if (memory > baseline_ + kMemoryBound && what.empty()) what = "committed memory grew past the bound";
    if (memory > peak_) peak_ = memory;
    if (what.empty()) return;
    if (++failed_ <= 5) messages_ += "  input " + std::to_string(index) + ": " + what + "\n";
  }

  long failed() const { return failed_; }
  const std::string& messages() const { return messages_; }

  // The summary line scripts/fuzz.sh shows.
  void Report() const {
    std::printf("fuzz %s: %ld inputs tried, %ld failed (seed %llu); committed memory grew by %.1f MiB at most\n", kind_,
                tried_, failed_, static_cast<unsigned long long>(run_.seed),
                static_cast<double>(peak_ > baseline_ ? peak_ - baseline_ : 0) / (1 << 20));
    std::fflush(stdout);
  }

 private:
  const char* kind_;
  Run run_;
  long tried_ = 0, failed_ = 0;
  std::size_t baseline_ = 0, peak_ = 0;
  std::string messages_;
};

inline std::size_t Below(std::mt19937_64& random, std::size_t bound) { return bound ? random() % bound : 0; }

// A piece of damage for a text file: random bytes, byte order marks, NUL
// bytes, odd line ends, now and then a line of a megabyte.
inline std::string Damage(std::mt19937_64& random) {
  static const std::string kMarks[] = {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF", std::string("\xFF\xFE\0\0", 4)};
  static const char* const kLineEnds[] = {"\n", "\r\n", "\r", "\n\r", "\r\r\n", "\x1A"};
  switch (Below(random, 7)) {
    case 0: {
      std::string bytes(Below(random, 300), '\0');
      for (char& c : bytes) c = static_cast<char>(random());
      return bytes;
    }
    case 1: return kMarks[Below(random, std::size(kMarks))];
    case 2: return std::string(1 + Below(random, 8), '\0');
    case 3: return kLineEnds[Below(random, std::size(kLineEnds))];
    case 4:
      if (Below(random, 8) == 0) return std::string(1 << 20, static_cast<char>('!' + Below(random, 90)));
      return std::string(1 + Below(random, 5000), '\t');
    case 5: {
      std::string printable(Below(random, 120), ' ');
      for (char& c : printable) c = static_cast<char>(' ' + Below(random, 95));
      return printable;
    }
    default: return "\t\t=[]=;\t 0x \t-0 ";
  }
}

// A text of `length` bytes, none of them NUL (script strings end at one).
inline std::string ScriptText(std::mt19937_64& random, std::size_t length) {
  std::string text(length, 'x');
  for (char& c : text) c = static_cast<char>(1 + Below(random, 255));
  return text;
}

// A float of any kind: infinities, NaNs with any payload and sign, the
// largest and smallest numbers, denormals, zeros of both signs, numbers
// near the limit of a product, ordinary numbers, or any 32 bits at all.
inline float AnyFloat(std::mt19937_64& random) {
  auto bits = [](std::uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
  };
  const float sign = Below(random, 2) ? -1.0f : 1.0f;
  switch (Below(random, 9)) {
    case 0: return sign * bits(0x7F800000u);                                                // an infinity
    case 1: return bits(0x7F800001u | static_cast<std::uint32_t>(random() & 0x807FFFFFu));  // a NaN
    case 2: return sign * bits(0x7F7FFFFFu);                                                // the largest
    case 3: return sign * bits(1 + static_cast<std::uint32_t>(Below(random, 0x7FFFFF)));    // a denormal
    case 4: return sign * 0.0f;
    case 5:
      return sign * std::ldexp(1.0f + static_cast<float>(Below(random, 1000)) / 1000,
                               100 + static_cast<int>(Below(random, 28)));
    case 6: return sign * static_cast<float>(Below(random, 100000)) / 100;
    default: return bits(static_cast<std::uint32_t>(random()));
  }
}

// The same float, bit for bit, or both NaNs.
inline bool SameFloat(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  std::uint32_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

}  // namespace fuzz
