#include "log/format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kestrune {
namespace {

// The text so far, cut at the capacity.
struct Output {
  char* out;
  std::size_t room;  // bytes that may still be written, the zero excluded
  std::size_t length = 0;
  bool control = false;  // a byte below 0x20 or a DEL written

  // Numbers and padding never hold such a byte: only texts, characters and
  // the format's own bytes are looked at.
  // Four bytes at a time: a byte's top bit is set in either term only for
  // a byte below 0x20 (or a DEL, which the xor makes 0), or one after such
  // a byte in the word.
  void NoteControl(const char* text, std::size_t count) {
    std::size_t i = 0;
    std::uint32_t hint = 0;
    for (; i + 4 <= count; i += 4) {
      std::uint32_t word;
      std::memcpy(&word, text + i, sizeof word);
      std::uint32_t del = word ^ 0x7F7F7F7Fu;
      hint |= ((word - 0x20202020u) & ~word) | ((del - 0x01010101u) & ~del);
    }
    bool found = (hint & 0x80808080u) != 0;
    for (; i < count; ++i) found |= IsControlByte(text[i]);
    control |= found;
  }

  // Byte by byte: the log's pieces are a few bytes each, shorter than the
  // call to the run-time's memcpy.
  void Put(const char* text, std::size_t count) {
    std::size_t n = count < room ? count : room;
    char* to = out + length;
    for (std::size_t i = 0; i < n; ++i) to[i] = text[i];
    length += n;
    room -= n;
  }
  void Repeat(char c, long count) {
    for (; count > 0 && room > 0; --count, --room) out[length++] = c;
  }
};

struct Directive {
  bool left = false, plus = false, space = false, alternate = false, zero = false;
  long width = 0;
  long precision = -1;  // none given
  char length = 0;      // 'H' hh, 'h', 'l', 'L' ll and L, 'j', 'z', 't'
  char conversion = 0;
};

// Writes sign, prefix and body padded to the width: spaces before (or after,
// for '-'), or zeros between prefix and body when `zeroPad`.
void Emit(Output& o, const Directive& d, const char* prefix, std::size_t prefixLength, const char* body,
          std::size_t bodyLength, long leadingZeros, bool zeroPad) {
  long total = static_cast<long>(prefixLength + bodyLength) + leadingZeros;
  long fill = d.width > total ? d.width - total : 0;
  if (!d.left && !zeroPad) o.Repeat(' ', fill);
  o.Put(prefix, prefixLength);
  if (!d.left && zeroPad) o.Repeat('0', fill);
  o.Repeat('0', leadingZeros);
  o.Put(body, bodyLength);
  if (d.left) o.Repeat(' ', fill);
}

void EmitInteger(Output& o, const Directive& d, std::uint64_t magnitude, bool negative) {
  char digits[24];
  int base = 10;
  bool upper = d.conversion == 'X';
  if (d.conversion == 'x' || d.conversion == 'X' || d.conversion == 'p') base = 16;
  if (d.conversion == 'o') base = 8;
  std::size_t count = 0;
  if (magnitude != 0 || d.precision != 0) {
    // 64-bit division is a library call on this processor: most numbers fit
    // 32 bits.
    auto result = magnitude <= UINT32_MAX
                      ? std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(magnitude), base)
                      : std::to_chars(digits, digits + sizeof digits, magnitude, base);
    count = static_cast<std::size_t>(result.ptr - digits);
    if (upper)
      for (std::size_t i = 0; i < count; ++i)
        if (digits[i] >= 'a') digits[i] = static_cast<char>(digits[i] - 'a' + 'A');
  }
  char prefix[2];
  std::size_t prefixLength = 0;
  if (d.conversion == 'd' || d.conversion == 'i') {
    if (negative)
      prefix[prefixLength++] = '-';
    else if (d.plus)
      prefix[prefixLength++] = '+';
    else if (d.space)
      prefix[prefixLength++] = ' ';
  }
  if (d.alternate && (d.conversion == 'x' || d.conversion == 'X') && magnitude != 0) {
    prefix[prefixLength++] = '0';
    prefix[prefixLength++] = d.conversion;
  }
  long leadingZeros = d.precision > static_cast<long>(count) ? d.precision - static_cast<long>(count) : 0;
  // "%#o" makes sure the text begins with a 0.
  if (d.alternate && d.conversion == 'o' && leadingZeros == 0 && (count == 0 || digits[0] != '0')) leadingZeros = 1;
  Emit(o, d, prefix, prefixLength, digits, count, leadingZeros, d.zero && !d.left && d.precision < 0);
}

// Decimal digits a double can need: 309 before the point, 1074 after it (a
// double's exact expansion ends there; further digits are zeros).
constexpr long kMostFractionDigits = 1074;
constexpr long kMostSignificantDigits = 800;

// "%.Nf" for N up to 3 and a magnitude below 2^53, the log's usual numbers,
// in integer arithmetic: the magnitude is m × 2^e exactly, so m × 10^N
// (below 2^63) shifted by -e gives the digits, rounded half to even on the
// exact value as the general path does. False for any other number.
bool SmallFixed(char* text, std::size_t size, double magnitude, long precision, std::size_t* length) {
  if (precision > 3 || !(magnitude < 9007199254740992.0)) return false;
  std::uint64_t bits;
  std::memcpy(&bits, &magnitude, sizeof bits);
  auto biased = static_cast<int>(bits >> 52);  // the sign bit is clear
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  int e = -1074;  // a subnormal's
  if (biased != 0) {
    m |= std::uint64_t{1} << 52;
    e = biased - 1075;
  }
  static constexpr std::uint32_t kScales[4] = {1, 10, 100, 1000};
  std::uint64_t scale = kScales[precision];
  std::uint64_t q = 0;
  if (e >= 0) {
    q = (m << e) * scale;
  } else if (-e < 64) {
    std::uint64_t n = m * scale;
    int shift = -e;
    q = n >> shift;
    std::uint64_t rest = n & ((std::uint64_t{1} << shift) - 1);
    std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (q & 1))) ++q;
  }  // else below 2^-11 times 10^-N of a unit: rounds to 0
  auto scale32 = static_cast<std::uint32_t>(scale);
  std::uint64_t whole = q <= UINT32_MAX ? static_cast<std::uint32_t>(q) / scale32 : q / scale;
  auto digits = static_cast<std::uint32_t>(q - whole * scale);
  char* end = whole <= UINT32_MAX ? std::to_chars(text, text + size, static_cast<std::uint32_t>(whole)).ptr
                                  : std::to_chars(text, text + size, whole).ptr;
  // The digits after the point, by constant divisors.
  switch (precision) {
    case 3:
      end[0] = '.';
      end[1] = static_cast<char>('0' + digits / 100);
      end[2] = static_cast<char>('0' + digits / 10 % 10);
      end[3] = static_cast<char>('0' + digits % 10);
      end += 4;
      break;
    case 2:
      end[0] = '.';
      end[1] = static_cast<char>('0' + digits / 10);
      end[2] = static_cast<char>('0' + digits % 10);
      end += 3;
      break;
    case 1:
      end[0] = '.';
      end[1] = static_cast<char>('0' + digits);
      end += 2;
      break;
    default: break;
  }
  *length = static_cast<std::size_t>(end - text);
  return true;
}

// The magnitude in fixed or scientific notation with `precision` digits
// after the point, into `text`; trailing zeros beyond what to_chars can give
// are appended before the exponent. Returns the length.
std::size_t FixedOrScientific(char* text, std::size_t size, double magnitude, bool scientific, long precision) {
  std::size_t small = 0;
  if (!scientific && SmallFixed(text, size, magnitude, precision, &small)) return small;
  long most = scientific ? kMostSignificantDigits : kMostFractionDigits;
  long exact = precision < most ? precision : most;
  auto format = scientific ? std::chars_format::scientific : std::chars_format::fixed;
  auto result = std::to_chars(text, text + size, magnitude, format, static_cast<int>(exact));
  if (result.ec != std::errc()) return 0;
  std::size_t length = static_cast<std::size_t>(result.ptr - text);
  long missing = precision - exact;
  if (missing > 0) {
    char* exponent = scientific ? static_cast<char*>(std::memchr(text, 'e', length)) : text + length;
    std::size_t tail = static_cast<std::size_t>(text + length - exponent);
    std::size_t room = size - length;
    std::size_t add = static_cast<std::size_t>(missing) < room ? static_cast<std::size_t>(missing) : room;
    std::memmove(exponent + add, exponent, tail);
    std::memset(exponent, '0', add);
    length += add;
  }
  return length;
}

// "%g": scientific when the exponent X is below -4 or not below the
// precision P, else fixed with P - 1 - X digits; trailing zeros (and a
// point left alone) removed unless '#'.
std::size_t General(char* text, std::size_t size, double magnitude, long precision, bool alternate) {
  long p = precision == 0 ? 1 : precision;
  std::size_t length = FixedOrScientific(text, size, magnitude, true, p - 1);
  const char* e = static_cast<const char*>(std::memchr(text, 'e', length));
  long x = 0;
  if (e) {
    const char* digits = e + 2;  // past the exponent's sign
    std::from_chars(digits, text + length, x);
    if (e[1] == '-') x = -x;
  }
  if (x >= -4 && x < p) length = FixedOrScientific(text, size, magnitude, false, p - 1 - x);
  if (alternate) return length;
  char* end = text + length;
  char* exponent = static_cast<char*>(std::memchr(text, 'e', length));
  char* mantissaEnd = exponent ? exponent : end;
  if (!std::memchr(text, '.', static_cast<std::size_t>(mantissaEnd - text))) return length;
  char* cut = mantissaEnd;
  while (cut[-1] == '0') --cut;
  if (cut[-1] == '.') --cut;
  std::memmove(cut, mantissaEnd, static_cast<std::size_t>(end - mantissaEnd));
  return length - static_cast<std::size_t>(mantissaEnd - cut);
}

void EmitFloat(Output& o, const Directive& d, double value) {
  char c = d.conversion;
  bool upper = c == 'F' || c == 'E' || c == 'G' || c == 'A';
  char lower = static_cast<char>(upper ? c - 'A' + 'a' : c);
  char prefix[3];
  std::size_t prefixLength = 0;
  // The run-time writes no sign for a NaN.
  if (std::signbit(value) && !std::isnan(value))
    prefix[prefixLength++] = '-';
  else if (d.plus)
    prefix[prefixLength++] = '+';
  else if (d.space)
    prefix[prefixLength++] = ' ';
  if (!std::isfinite(value)) {
    const char* word = std::isnan(value) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
    Emit(o, d, prefix, prefixLength, word, 3, 0, false);
    return;
  }
  char text[kMostFractionDigits + 340];
  double magnitude = std::fabs(value);
  long precision = d.precision;
  std::size_t length = 0;
  if (lower == 'a') {
    prefix[prefixLength++] = '0';
    prefix[prefixLength++] = upper ? 'X' : 'x';
    auto result = precision < 0 ? std::to_chars(text, text + sizeof text, magnitude, std::chars_format::hex)
                                : std::to_chars(text, text + sizeof text, magnitude, std::chars_format::hex,
                                                static_cast<int>(precision));
    length = result.ec == std::errc() ? static_cast<std::size_t>(result.ptr - text) : 0;
  } else {
    if (precision < 0) precision = 6;
    if (lower == 'g')
      length = General(text, sizeof text - 1, magnitude, precision, d.alternate);
    else
      length = FixedOrScientific(text, sizeof text - 1, magnitude, lower == 'e', precision);
  }
  // '#' keeps the point even when no digit follows it.
  if (d.alternate && length > 0 && !std::memchr(text, '.', length)) {
    char* exponent = static_cast<char*>(std::memchr(text, lower == 'a' ? 'p' : 'e', length));
    char* at = exponent ? exponent : text + length;
    std::memmove(at + 1, at, static_cast<std::size_t>(text + length - at));
    *at = '.';
    ++length;
  }
  if (upper)
    for (std::size_t i = 0; i < length; ++i)
      if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
  Emit(o, d, prefix, prefixLength, text, length, 0, d.zero && !d.left);
}

void EmitText(Output& o, const Directive& d, const char* text) {
  if (!text) text = "(null)";
  std::size_t length = d.precision >= 0 ? strnlen(text, static_cast<std::size_t>(d.precision)) : std::strlen(text);
  o.NoteControl(text, length);
  Emit(o, d, nullptr, 0, text, length, 0, false);
}

std::int64_t SignedArgument(char length, va_list& args) {
  switch (length) {
    case 'H': return static_cast<signed char>(va_arg(args, int));
    case 'h': return static_cast<short>(va_arg(args, int));
    case 'l': return va_arg(args, long);
    case 'L':
    case 'j': return va_arg(args, long long);
    case 'z':
    case 't': return va_arg(args, std::ptrdiff_t);
    default: return va_arg(args, int);
  }
}

std::uint64_t UnsignedArgument(char length, va_list& args) {
  switch (length) {
    case 'H': return static_cast<unsigned char>(va_arg(args, unsigned));
    case 'h': return static_cast<unsigned short>(va_arg(args, unsigned));
    case 'l': return va_arg(args, unsigned long);
    case 'L':
    case 'j': return va_arg(args, unsigned long long);
    case 'z':
    case 't': return va_arg(args, std::size_t);
    default: return va_arg(args, unsigned);
  }
}

long Number(const char*& p) {
  long n = 0;
  while (*p >= '0' && *p <= '9') {
    if (n < 100'000'000) n = n * 10 + (*p - '0');
    ++p;
  }
  return n;
}

// Reads the directive after its '%'; false when it is none the log knows.
bool ParseDirective(const char*& p, Directive& d, va_list& args) {
  for (;; ++p) {
    if (*p == '-')
      d.left = true;
    else if (*p == '+')
      d.plus = true;
    else if (*p == ' ')
      d.space = true;
    else if (*p == '#')
      d.alternate = true;
    else if (*p == '0')
      d.zero = true;
    else
      break;
  }
  if (*p == '*') {
    ++p;
    d.width = va_arg(args, int);
    if (d.width < 0) {
      d.left = true;
      d.width = -d.width;
    }
  } else {
    d.width = Number(p);
  }
  if (*p == '.') {
    ++p;
    if (*p == '*') {
      ++p;
      d.precision = va_arg(args, int);
      if (d.precision < 0) d.precision = -1;
    } else {
      d.precision = Number(p);
    }
  }
  switch (*p) {
    case 'h':
      d.length = p[1] == 'h' ? (++p, 'H') : 'h';
      ++p;
      break;
    case 'l':
      d.length = p[1] == 'l' ? (++p, 'L') : 'l';
      ++p;
      break;
    case 'L':
    case 'q': d.length = 'L', ++p; break;
    case 'j':
    case 'z':
    case 't': d.length = *p++; break;
    case 'I':
      if (p[1] == '6' && p[2] == '4')
        d.length = 'L', p += 3;
      else if (p[1] == '3' && p[2] == '2')
        p += 3;
      else
        d.length = 'z', ++p;
      break;
    default: break;
  }
  d.conversion = *p;
  switch (d.conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X':
    case 'c':
    case 's':
    case 'p':
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
    case 'n':
    case '%': return true;
    default: return false;
  }
}

// What a byte of the format's own text is.
constexpr unsigned char kPlain = 0, kRunEnd = 1, kControl = 2;
constexpr auto kFormatBytes = [] {
  std::array<unsigned char, 256> kinds{};
  for (int c = 1; c < 0x20; ++c) kinds[c] = kControl;
  kinds[0x7F] = kControl;
  kinds[0] = kinds['%'] = kRunEnd;
  return kinds;
}();

}  // namespace

std::size_t FormatLogText(char* out, std::size_t capacity, const char* format, va_list args) {
  bool control;
  return FormatLogText(out, capacity, format, args, &control);
}

std::size_t FormatLogText(char* out, std::size_t capacity, const char* format, va_list args, bool* control) {
  Output o{out, capacity - 1};
  va_list rest;
  va_copy(rest, args);
  for (const char* p = format; *p;) {
    if (*p != '%') {
      // The text up to the next directive, copied as it is read; one look
      // at a table tells the run's end and a byte below 0x20 or a DEL from
      // the rest.
      char* to = o.out + o.length;
      std::size_t n = 0;
      for (unsigned char c;; ++p, ++n) {
        c = static_cast<unsigned char>(*p);
        if (kFormatBytes[c] != kPlain) {
          if (kFormatBytes[c] == kRunEnd) break;
          o.control = true;
        }
        if (n < o.room) to[n] = static_cast<char>(c);
      }
      std::size_t put = n < o.room ? n : o.room;
      o.length += put;
      o.room -= put;
      continue;
    }
    const char* start = p++;
    Directive d;
    if (!ParseDirective(p, d, rest)) {
      o.NoteControl(start, static_cast<std::size_t>(p - start));
      o.Put(start, static_cast<std::size_t>(p - start));
      continue;
    }
    ++p;
    switch (d.conversion) {
      case 'd':
      case 'i': {
        std::int64_t v = SignedArgument(d.length, rest);
        EmitInteger(o, d, v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v), v < 0);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': EmitInteger(o, d, UnsignedArgument(d.length, rest), false); break;
      case 'p': {
        auto v = reinterpret_cast<std::uintptr_t>(va_arg(rest, void*));
        // Alone, a pointer is all its eight hex digits; a width makes it a
        // plain hex number in that width.
        if (d.width == 0 && d.precision < 0) d.precision = 2 * sizeof(void*);
        EmitInteger(o, d, v, false);
        break;
      }
      case 'c': {
        char c = static_cast<char>(va_arg(rest, int));
        o.NoteControl(&c, 1);
        d.precision = -1;
        Emit(o, d, nullptr, 0, &c, 1, 0, false);
        break;
      }
      case 's': EmitText(o, d, va_arg(rest, const char*)); break;
      case 'n': (void)va_arg(rest, void*); break;
      case '%': o.Put("%", 1); break;
      default: EmitFloat(o, d, d.length == 'L' ? static_cast<double>(va_arg(rest, long double)) : va_arg(rest, double));
    }
  }
  va_end(rest);
  out[o.length] = '\0';
  *control = o.control;
  return o.length;
}

std::size_t FormatText(char* out, std::size_t capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::size_t length = FormatLogText(out, capacity, format, args);
  va_end(args);
  return length;
}

}  // namespace kestrune
