// The log's own printf: the same text as the C run-time's printf in the C
// locale, for every directive the log may meet, and the same text in a
// comma-decimal locale.
#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/format.h"

namespace {

// Formats the same arguments with kestrune::FormatLogText and with the C run-time's vsnprintf and
// requires equal text. Ours and RunTime are variadic twins, so a test can put the same call on
// both sides. Most checks sweep a table of formats against a table of values; the others compare
// with literal text, cut the output at a small buffer or change the locale. The locale belongs to
// the whole process and vsnprintf follows it, so the comparisons count on the C locale being in
// force, and Locale puts that back at the end of its scope.
std::string Ours(const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  kestrune::FormatLogText(text, sizeof text, format, args);
  va_end(args);
  return text;
}

std::string RunTime(const char* format, ...) {
  // Room enough for the float tables: DBL_MAX with %.30f takes 309 digits, a point and 30
  // decimals, 340 characters.
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// Sets a locale for the length of a test, and the C locale back after it.
class Locale {
 public:
  // setlocale returns null for a name it does not know and leaves the locale as it was, so a test
  // must check set() before it relies on commas.
  explicit Locale(const char* name) : set_(std::setlocale(LC_ALL, name) != nullptr) {}
  // Runs also when a failed ASSERT leaves the test early, so later tests still compare in the C
  // locale.
  ~Locale() { std::setlocale(LC_ALL, "C"); }
  bool set() const { return set_; }

 private:
  bool set_;
};

const char* const kFloatFormats[] = {"%f",     "%.2f",  "%.0f",  "%#.0f", "%10.3f", "%-10.1f|", "%+.3f", "%08.2f",
                                     "% .1f",  "%F",    "%.30f", "%e",    "%.0e",   "%#.0e",    "%.3E",  "%12.4e",
                                     "%g",     "%G",    "%.10g", "%.17g", "%#g",    "%#.3g",    "%.0g",  "%+g",
                                     "%-12g|", "%012g", "%a",    "%.3a",  "%A",     "%Lf"};
// Picked for the edges of rounding and notation. 2.675 is stored slightly below its decimal text,
// so %.2f gives 2.67; 999999.5 rounds up to seven digits, which turns %g to 1e+06; 9.9999995e-5
// rounds up to 0.0001, which brings %g back to fixed notation.
const double kValues[] = {0.0,
                          -0.0,
                          1.0,
                          -20.0,
                          2.675,
                          0.125,
                          0.5,
                          1.5,
                          2.5,
                          0.1,
                          1.0 / 3.0,
                          1e-5,
                          9.9999995e-5,
                          0.0001,
                          100000.0,
                          999999.5,
                          123456789.0,
                          3e38,
                          static_cast<double>(FLT_MAX),
                          DBL_MAX,
                          DBL_MIN,
                          5e-324,
                          1e300,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::nan(""),
                          -std::nan("")};

TEST(LogFormat, FloatsReadAsTheRunTimeWritesThemInTheCLocale) {
  for (const char* format : kFloatFormats)
    for (double v : kValues) {
      // %Lf makes the formatter fetch a long double, so the argument has to be passed as one; a
      // plain double there would be undefined behaviour.
      bool isLong = std::string(format) == "%Lf";
      std::string ours = isLong ? Ours(format, static_cast<long double>(v)) : Ours(format, v);
      std::string theirs = isLong ? RunTime(format, static_cast<long double>(v)) : RunTime(format, v);
      EXPECT_EQ(ours, theirs) << format << " of " << RunTime("%.17g", v);
    }
}

// Fixed notation with few digits, where halves and near-halves decide:
// random numbers of every size, and numbers just beside the halves.
TEST(LogFormat, FewDecimalsRoundAsTheRunTimeRoundsThem) {
  std::vector<double> values = {0.005,
                                0.015,
                                0.025,
                                0.035,
                                1.005,
                                1.015,
                                2.675,
                                0.375,
                                0.0005,
                                0.0015,
                                1e-300,
                                4503599627370495.5,
                                9007199254740991.0,
                                9007199254740992.0,
                                1234.5675,
                                0.45,
                                0.55,
                                1e-17};
  // The fixed seed gives the same numbers in every run, so a failure can be repeated.
  std::mt19937_64 random(23);
  for (int i = 0; i < 4000; ++i) {
    std::uint64_t bits = random();
    double v;
    // Random bits taken as a double reach all exponents and both signs; infinities and NaNs are
    // dropped here because kValues covers them.
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v)) values.push_back(v);
    // Numbers near k/2000 and of every magnitude up to 2^60.
    double k = static_cast<double>(random() % 2000000) / 2000.0;
    // The neighbours one representable step below and above k must round apart. A draw of 2001
    // gives k = 1.0005, a half at three decimals.
    values.push_back(std::nextafter(k, 0.0));
    values.push_back(k);
    values.push_back(std::nextafter(k, 1e9));
    // A whole number below 1,000,000 times a power of two from 2^-20 to 2^59.
    values.push_back(std::ldexp(static_cast<double>(random() % 1000000), static_cast<int>(random() % 80) - 20));
  }
  for (const char* format : {"%.0f", "%.1f", "%.2f", "%.3f", "%8.2f"})
    for (double v : values)
      for (double signed_ : {v, -v})
        ASSERT_EQ(Ours(format, signed_), RunTime(format, signed_)) << format << " of " << RunTime("%.17g", signed_);
}

TEST(LogFormat, IntegersTextsAndPointersReadAsTheRunTimeWritesThem) {
  // Each format gets a plain int, so the short ones must cut it down: 300 with %hhd gives 44, and
  // 70000 with %hd gives 4464. %ld and %lu fit because long is as wide as int on Windows.
  const char* const intFormats[] = {"%d",     "%i",   "%5d",  "%-5d|", "%05d", "%+d",  "% d", "%.3d",
                                    "%08.3d", "%.0d", "%u",   "%x",    "%X",   "%#x",  "%#X", "%#o",
                                    "%o",     "%08X", "%hhd", "%hd",   "%hu",  "%hhx", "%ld", "%lu"};
  const int ints[] = {0, 1, -1, 42, -42, 300, 70000, INT_MAX, INT_MIN};
  for (const char* format : intFormats)
    for (int v : ints) EXPECT_EQ(Ours(format, v), RunTime(format, v)) << format << " of " << v;
  const long long longs[] = {0, -5, LLONG_MAX, LLONG_MIN, 0x123456789ALL};
  for (const char* format : {"%lld", "%llu", "%llx", "%I64d", "%I64X", "%20lld", "%-20lld|"})
    for (long long v : longs) EXPECT_EQ(Ours(format, v), RunTime(format, v)) << format << " of " << v;
  EXPECT_EQ(Ours("%zu %zd", static_cast<size_t>(7), static_cast<ptrdiff_t>(-7)),
            RunTime("%zu %zd", static_cast<size_t>(7), static_cast<ptrdiff_t>(-7)));

  const char* const texts[] = {"", "ab", "NPC Head [Head]", nullptr};
  for (const char* format : {"%s", "%10s", "%-10s|", "%.3s", "%.0s", "%5.1s|"})
    for (const char* v : texts) EXPECT_EQ(Ours(format, v), RunTime(format, v)) << format;
  for (const char* format : {"%c", "%5c|", "%-3c|"}) EXPECT_EQ(Ours(format, 'x'), RunTime(format, 'x')) << format;

  void* const pointers[] = {nullptr, reinterpret_cast<void*>(0x12), reinterpret_cast<void*>(0x1234ABCD),
                            reinterpret_cast<void*>(0xFFFFFFFF)};
  for (const char* format : {"%p", "%12p", "%-12p|"})
    for (void* v : pointers) EXPECT_EQ(Ours(format, v), RunTime(format, v)) << format;

  // A star takes its width or precision from the arguments in order. The width -9 means
  // left-justified in nine columns, so the last field is "3.14" and five spaces.
  EXPECT_EQ(Ours("%*d|%-*d|%.*f|%*.*f|", 5, 42, 5, 42, 3, 1.5, -9, 2, 3.14159),
            RunTime("%*d|%-*d|%.*f|%*.*f|", 5, 42, 5, 42, 3, 1.5, -9, 2, 3.14159));
  EXPECT_EQ(Ours("100%% of %s", "it"), "100% of it");
  // The log's own lines.
  EXPECT_EQ(Ours("Headshot. BodyPart: %d, Armor Type: %d, DamageMult: %.2f, Damage: %.2f", 0, 2, 2.0, 30.0),
            "Headshot. BodyPart: 0, Armor Type: 2, DamageMult: 2.00, Damage: 30.00");
  EXPECT_EQ(Ours("(DrawFloatingText) act: %p, %s, %.2f, %08X", reinterpret_cast<void*>(0x0012FF40), "HEADSHOT", 0.5,
                 0x30D5C8u),
            "(DrawFloatingText) act: 0012ff40, HEADSHOT, 0.50, 0030D5C8");
}

TEST(LogFormat, CutsAtTheCapacityAndEndsWithAZero) {
  char text[8];
  auto format = [&](const char* f, ...) {
    va_list args;
    va_start(args, f);
    // The count is of the characters stored, without the zero; vsnprintf would return the full
    // length instead, 10 for the first case below.
    std::size_t n = kestrune::FormatLogText(text, sizeof text, f, args);
    va_end(args);
    return n;
  };
  EXPECT_EQ(format("%s", "abcdefghij"), 7u);
  EXPECT_STREQ(text, "abcdefg");
  // The 5 would stand in column 20, so the cut leaves nothing but padding.
  EXPECT_EQ(format("%20d", 5), 7u);
  EXPECT_STREQ(text, "       ");
  EXPECT_EQ(format("ab%.2f", 123456.0), 7u);
  EXPECT_STREQ(text, "ab12345");
}

TEST(LogFormat, ACommaDecimalLocaleChangesNoNumber) {
  // Has to be formatted before the locale changes, since it is the text the second call is held
  // against.
  std::string inC = Ours("%.2f %g %e %f %#.0f", 1.0, 1.5e38, 0.25, -20.0, 3.0);
  Locale german("German");
  ASSERT_TRUE(german.set());
  // The run-time's own printf now writes commas ...
  ASSERT_EQ(RunTime("%.2f", 1.0), "1,00");
  // ... the log's does not.
  EXPECT_EQ(Ours("%.2f %g %e %f %#.0f", 1.0, 1.5e38, 0.25, -20.0, 3.0), inC);
  EXPECT_EQ(inC, "1.00 1.5e+38 2.500000e-01 -20.000000 3.");
}

}  // namespace
