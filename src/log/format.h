// The log's printf: the directives of the C run-time's printf, formatted the
// same way in every locale. The run-time's own takes the decimal point from
// the C locale, so after a setlocale to a comma-decimal locale anywhere in
// the game's process it would write "DamageMult: 1,00"; this one always
// writes the C locale's text.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace kestrune {

// A byte below 0x20 or a DEL: the bytes the log looks at twice (all but TAB
// are escaped).
inline bool IsControlByte(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// Formats into `out` (capacity bytes, at least 1) and ends the text with a
// zero; a text longer than capacity - 1 is cut there. Returns the length
// written. Directives: % [flags -+ #0] [width or *] [.precision or .*]
// [length hh h l ll L j z t I I32 I64 q] and one of d i u o x X c s p f F e
// E g G a A %; "n" takes its argument and writes nothing. Anything else
// after a % is written as it stands.
std::size_t FormatLogText(char* out, std::size_t capacity, const char* format, va_list args);

// The same, and `*control` true when the text holds a byte below 0x20 or a
// DEL (false says the text holds none, so it needs no further look).
std::size_t FormatLogText(char* out, std::size_t capacity, const char* format, va_list args, bool* control);

// The same with the arguments in place.
std::size_t FormatText(char* out, std::size_t capacity, const char* format, ...);

}  // namespace kestrune
