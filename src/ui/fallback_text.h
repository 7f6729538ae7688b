// The game's own text display, used for a floating text when the widget
// cannot show it.
#pragma once

#include <cstddef>

namespace kestrune {

// The longest text shown, in characters: what the game's own text routine
// takes, and what a script's text is cut to when it is queued (so the texts
// waiting hold at most this much each). The game's code page is
// Windows-1252, one byte per character, so a cut at any byte falls between
// two characters.
inline constexpr std::size_t kLongestFloatingText = 1023;

// Shows a text through the game's own text routine, once stored; at most
// kLongestFloatingText characters of it. UI thread.
void ShowFallbackText(const char* text);

}  // namespace kestrune
