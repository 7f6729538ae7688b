// The benchmark's report: the stream its figures go to, a row per figure,
// the machine's line and the goal lines.
#pragma once

#include <cstdio>
#include <string>

#include "measure.h"

namespace bench {

// The figures go to the program's own standard output. The plug-in copies
// every log line to the C run-time's standard output, which the game (a
// program without a console) never shows. Here that copy goes to a file
// beside the game folder: a console or NUL would cost a round trip to the
// Wine server per line, which the game never pays.
extern FILE* g_out;
void SetUpOutput();

// "12.3 ns", "4.56 us" or "7.89 ms".
std::string Duration(double ns);
void Heading(const char* text);
// One figure: its name, median and 90th percentile, and a note.
void Row(const char* name, const Figure& f, const std::string& note = "");
// "x1.14 the bare site, +1.6 ns".
std::string Ratio(const Figure& hit, const Figure& bare);
// The processors, Wine and the performance counter of this machine.
void Machine();

// One line a script can read:
// "goal NAME: FIGURE UNIT vs FLOOR UNIT = RATIOx (goal <= LIMITx): met".
void Goal(const char* name, double figureNs, double floorNs, double limit);
// The same with a ratio of its own (as the median of several rounds'
// ratios, which need not be the ratio of the medians).
void Goal(const char* name, double figureNs, double floorNs, double ratio, double limit);

}  // namespace bench
