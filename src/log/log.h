// The plug-in's log: one plain-text file in the user's documents folder,
// "My Games\Skyrim\SKSE\Kestrune.log", replaced at every start. Each message
// is one line, written to the file with one write before the call returns.
// Every line is copied to the standard output too; that copy (the game has
// no console) is kept until its buffer is full and flushed at the end of
// the process, or at once while there is no file. Control bytes in a
// message (below 0x20 but TAB, and 0x7F) are written as "\xNN", so that no
// text in it can start a line of its own. Numbers read the same in every
// locale.
#pragma once

namespace kestrune {

// Opens the log file. Called once, when the library is attached.
void OpenLog();

// Formats one message (printf directives, src/log/format.h) and writes it as
// one line. Safe from any thread and before OpenLog (then only the standard
// output gets it). The formatting takes no lock. A message longer than 8191 characters is cut to 8191 before its
// control bytes are escaped.
void LogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes a text as one line as it is (but for the escaping): for names and
// texts that come from game data or scripts, which must never act as a
// format.
void LogText(const char* text);

// One message formatted now and written as one line later, when Write is
// called: for a caller that knows a line before it writes an earlier one
// and would keep the formatting from between the two writes. The line is
// made and written as LogMessage makes and writes it; a line never
// formatted writes nothing.
class PreparedLine {
 public:
  // A message and its line end, as LogMessage holds them.
  static constexpr unsigned kCapacity = 8192 + 2;

  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Write();

 private:
  char line_[kCapacity];
  unsigned length_ = 0;
  bool control_ = false;
  bool formatted_ = false;
};

// Creates every folder along a path; the last component (the file name) is
// not created. Failures are ignored.
void CreateFoldersOnPath(const char* path);

}  // namespace kestrune
