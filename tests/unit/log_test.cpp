// The log's line format and its limit, in child processes (the log is
// process-wide state).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "log/log.h"
#include "scratch.h"

using testing_support::RunChild;
using testing_support::ScratchGame;
using testing_support::SplitLines;

namespace {

SIM_CHILD_SCENARIO(log_lines) {
  kestrune::OpenLog();
  kestrune::LogMessage("Headshot. BodyPart: %d, Armor Type: %d, DamageMult: %.2f, Damage: %.2f", 0, 2, 2.0, 30.0);
  std::string longText(10000, 'x');
  kestrune::LogMessage("%s", longText.c_str());
  kestrune::LogText(std::string(9000, 'y').c_str());
  kestrune::LogText("100% of %s %n");
  kestrune::LogMessage("still running");
  return 0;
}

TEST(Log, WritesEachMessageAsOneLineAndCutsOverlongOnes) {
  ScratchGame game;
  testing_support::ChildResult child = RunChild("log_lines");
  ASSERT_EQ(child.exitCode, 0) << child.output;
  std::vector<std::string> lines = game.LogLines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Headshot. BodyPart: 0, Armor Type: 2, DamageMult: 2.00, Damage: 30.00");
  EXPECT_EQ(lines[1], std::string(8191, 'x'));
  EXPECT_EQ(lines[2], std::string(8191, 'y'));
  EXPECT_EQ(lines[3], "100% of %s %n");
  EXPECT_EQ(lines[4], "still running");
  // The same lines reach the standard output.
  EXPECT_NE(child.output.find("Headshot. BodyPart: 0, Armor Type: 2, DamageMult: 2.00, Damage: 30.00"),
            std::string::npos);
}

// A line formatted before an earlier one is written: it reaches the file
// when told, once, made as LogMessage makes its line (cut, escaped).
SIM_CHILD_SCENARIO(log_prepared_lines) {
  kestrune::OpenLog();
  kestrune::PreparedLine prepared, overlong, never;
  prepared.Format("Headshot. BodyPart: %d, Damage: %.2f, %s", 0, 80.0, "NPC\nHead");
  overlong.Format("%s", std::string(10000, 'x').c_str());
  kestrune::LogText("NPC Head [Head]");
  prepared.Write();
  prepared.Write();
  never.Write();
  overlong.Write();
  kestrune::LogMessage("still running");
  return 0;
}

TEST(Log, PreparedLineIsWrittenOnceWhenToldAndMadeAsAMessage) {
  ScratchGame game;
  testing_support::ChildResult child = RunChild("log_prepared_lines");
  ASSERT_EQ(child.exitCode, 0) << child.output;
  EXPECT_THAT(game.LogLines(),
              testing::ElementsAre("NPC Head [Head]", "Headshot. BodyPart: 0, Damage: 80.00, NPC\\x0AHead",
                                   std::string(8191, 'x'), "still running"));
}

// Bytes inside a text and how the log writes them: control bytes but TAB,
// and DEL, as "\xNN"; everything else, a backslash or a per-cent sign too,
// as it is.
struct EscapeCase {
  std::string byte;
  std::string written;
};
const EscapeCase kEscapes[] = {
    {"\x01", "\\x01"}, {"\x07", "\\x07"}, {"\x08", "\\x08"}, {"\t", "\t"},      {"\n", "\\x0A"},   {"\x0B", "\\x0B"},
    {"\x0C", "\\x0C"}, {"\r", "\\x0D"},   {"\x1A", "\\x1A"}, {"\x1B", "\\x1B"}, {"\x1F", "\\x1F"}, {" ", " "},
    {"~", "~"},        {"\x7F", "\\x7F"}, {"\x80", "\x80"},  {"\xFF", "\xFF"},  {"%", "%"},        {"\\", "\\"},
};

// Each case's byte inside a text that would forge a line of its own, once
// through LogText and once as the argument of LogMessage; then a message of
// 8191 line feeds.
SIM_CHILD_SCENARIO(log_control_bytes) {
  kestrune::OpenLog();
  for (const EscapeCase& c : kEscapes) {
    std::string text = "NPC Head [Head]" + c.byte + "Headshot. BodyPart: 0";
    kestrune::LogText(text.c_str());
    kestrune::LogMessage("(DrawFloatingText) act: %s, 0.50", text.c_str());
  }
  kestrune::LogText(std::string(8191, '\n').c_str());
  kestrune::LogMessage("still one line each");
  return 0;
}

TEST(Log, ControlBytesAreEscapedSoThatEveryMessageStaysOneLine) {
  ScratchGame game;
  testing_support::ChildResult child = RunChild("log_control_bytes");
  ASSERT_EQ(child.exitCode, 0) << child.output;
  std::vector<std::string> expected;
  for (const EscapeCase& c : kEscapes) {
    std::string written = "NPC Head [Head]" + c.written + "Headshot. BodyPart: 0";
    expected.push_back(written);
    expected.push_back("(DrawFloatingText) act: " + written + ", 0.50");
  }
  std::string feeds;
  for (int i = 0; i < 8191; ++i) feeds += "\\x0A";
  expected.push_back(feeds);
  expected.push_back("still one line each");
  EXPECT_EQ(game.LogLines(), expected);
  // The file holds no line end but those that end the messages.
  std::string bytes = game.LogBytes();
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), static_cast<long>(expected.size()));
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\r'), static_cast<long>(expected.size()));
}

// Every byte value but NUL at each of the first eight places of a short
// text, and each way a byte comes into a message: a text written as it is,
// a text, a character and a malformed directive in a message, and the
// format's own bytes.
std::string ByteAt(int value, int place) { return std::string(place, 'a') + static_cast<char>(value) + "bc"; }

SIM_CHILD_SCENARIO(log_every_byte_at_every_place) {
  kestrune::OpenLog();
  for (int value = 1; value < 256; ++value) {
    for (int place = 0; place < 8; ++place) {
      std::string text = ByteAt(value, place);
      kestrune::LogText(text.c_str());
      kestrune::LogMessage("%s", text.c_str());
      if (value != '%') kestrune::LogMessage(text.c_str());
    }
    kestrune::LogMessage("%c|", value);
    std::string malformed = std::string("1%") + static_cast<char>(value) + "2";
    if (!std::strchr("-+ #0123456789.*hlLqjztIdiuoxXcspfFeEgGaAn%", value)) kestrune::LogMessage(malformed.c_str());
  }
  return 0;
}

std::string Escaped(int value) {
  if ((value >= 0x20 || value == '\t') && value != 0x7F) return std::string(1, static_cast<char>(value));
  char escaped[5];
  std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(value));
  return escaped;
}

TEST(Log, EveryByteIsEscapedOrKeptWhereverItStands) {
  ScratchGame game;
  testing_support::ChildResult child = RunChild("log_every_byte_at_every_place");
  ASSERT_EQ(child.exitCode, 0) << child.output;
  std::vector<std::string> expected;
  for (int value = 1; value < 256; ++value) {
    for (int place = 0; place < 8; ++place) {
      std::string text = std::string(place, 'a') + Escaped(value) + "bc";
      for (int way = value == '%' ? 2 : 3; way > 0; --way) expected.push_back(text);
    }
    expected.push_back(Escaped(value) + "|");
    if (!std::strchr("-+ #0123456789.*hlLqjztIdiuoxXcspfFeEgGaAn%", value))
      expected.push_back("1%" + Escaped(value) + "2");
  }
  EXPECT_EQ(game.LogLines(), expected);
}

SIM_CHILD_SCENARIO(log_too_long_path) {
  kestrune::OpenLog();
  kestrune::LogMessage("only on the standard output");
  return 0;
}

TEST(Log, DocumentsPathTooLongLeavesTheLogWithoutAFile) {
  ScratchGame game;
  // A documents folder whose full log path would not fit 260 characters.
  std::string deep = game.documents();
  while (deep.size() < 240) deep += "\\deeper";
  std::filesystem::create_directories(deep);
  SetEnvironmentVariableA("SIM_DOCUMENTS", deep.c_str());
  testing_support::ChildResult child = RunChild("log_too_long_path");
  ASSERT_EQ(child.exitCode, 0) << child.output;
  EXPECT_NE(child.output.find("only on the standard output"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(deep + "\\My Games"));
}

// Four threads logging at once, lines of every length (a long one now and
// then, and one with a line feed to escape): each line whole, each thread's
// in its order, and the copy on the standard output the file's lines in the
// file's order.
constexpr int kThreads = 4;
constexpr int kLinesPerThread = 400;

std::string ThreadLine(int thread, int n) {
  std::string text = "thread " + std::to_string(thread) + " line " + std::to_string(n) + " ";
  if (n % 97 == 5) return text + std::string(8191 - text.size(), 'z');
  if (n % 31 == 7) return text + "a\nb";
  return text + std::string(static_cast<size_t>(n % 13) * 7, 'a' + static_cast<char>(thread));
}
std::string Escaped(std::string text) {
  size_t at = text.find('\n');
  return at == std::string::npos ? text : text.replace(at, 1, "\\x0A");
}

SIM_CHILD_SCENARIO(log_threads) {
  kestrune::OpenLog();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int n = 0; n < kLinesPerThread; ++n) kestrune::LogText(ThreadLine(t, n).c_str());
    });
  for (std::thread& thread : threads) thread.join();
  return 0;
}

TEST(Log, LinesOfManyThreadsStayWholeAndInTheirOrderInTheFileAndTheCopy) {
  ScratchGame game;
  testing_support::ChildResult child = RunChild("log_threads");
  ASSERT_EQ(child.exitCode, 0) << child.output.substr(0, 2000);
  std::vector<std::string> lines = game.LogLines();
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLinesPerThread));
  std::vector<int> next(kThreads, 0);
  for (const std::string& line : lines) {
    int thread = line.size() > 7 ? line[7] - '0' : -1;
    ASSERT_TRUE(thread >= 0 && thread < kThreads) << line.substr(0, 80);
    ASSERT_EQ(line, Escaped(ThreadLine(thread, next[thread]))) << "thread " << thread << " line " << next[thread];
    ++next[thread];
  }
  EXPECT_EQ(SplitLines(child.output), lines);
}

// A line reaches the file before the call returns, so a process cut short
// loses none; without a file the copy is the only one, and it too is written
// at once.
SIM_CHILD_SCENARIO(log_cut_short) {
  kestrune::OpenLog();
  kestrune::LogMessage("the last line before the end, %d", 1);
  TerminateProcess(GetCurrentProcess(), 7);
  return 0;
}

TEST(Log, AProcessCutShortLosesNoLineOfTheFile) {
  ScratchGame game;
  testing_support::ChildResult child = RunChild("log_cut_short");
  ASSERT_EQ(child.exitCode, 7);
  EXPECT_EQ(game.LogLines().back(), "the last line before the end, 1");
}

// The copy where the standard output is a file: the program's own line
// first, then every line as the run-time would write it in the file's mode
// (CR LF in text mode, a line feed in binary mode), through more than one
// full buffer and a line longer than the buffer, whole and in order.
// (The long line: 5,000 control bytes, each written as four.)
std::vector<std::string> CopyTestLines(bool escaped) {
  std::vector<std::string> lines;
  for (int n = 0; n < 600; ++n) lines.push_back("copy line " + std::to_string(n) + std::string(n % 40, '+'));
  std::string controls(5000, '\x01');
  std::string written;
  for (int i = 0; i < 5000; ++i) written += "\\x01";
  lines.push_back(escaped ? written : controls);
  lines.push_back("after the long line");
  return lines;
}

SIM_CHILD_SCENARIO(log_copy_to_a_file) {
  char path[MAX_PATH], mode[16];
  if (!GetEnvironmentVariableA("LOG_COPY_PATH", path, sizeof path) ||
      !GetEnvironmentVariableA("LOG_COPY_MODE", mode, sizeof mode) || !std::freopen(path, mode, stdout))
    return 3;
  std::printf("the program's own line\n");
  kestrune::OpenLog();
  for (const std::string& line : CopyTestLines(false)) kestrune::LogText(line.c_str());
  return 0;
}

TEST(Log, TheCopyInAFileReadsAsTheRunTimeWouldWriteItInEitherMode) {
  for (const char* mode : {"w", "wb"}) {
    ScratchGame game;
    std::string path = game.documents() + "\\copy.txt";
    SetEnvironmentVariableA("LOG_COPY_PATH", path.c_str());
    SetEnvironmentVariableA("LOG_COPY_MODE", mode);
    testing_support::ChildResult child = RunChild("log_copy_to_a_file");
    SetEnvironmentVariableA("LOG_COPY_PATH", nullptr);
    SetEnvironmentVariableA("LOG_COPY_MODE", nullptr);
    ASSERT_EQ(child.exitCode, 0) << child.output;
    const char* end = mode[1] == 'b' ? "\n" : "\r\n";
    std::string expected = std::string("the program's own line") + end;
    for (const std::string& line : CopyTestLines(true)) expected += line + end;
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(bytes == expected) << "mode " << mode << ": " << bytes.size() << " bytes, expected " << expected.size();
    EXPECT_EQ(game.LogLines(), CopyTestLines(true));
  }
}

TEST(Log, WithoutAFileTheCopyIsWrittenAtOnce) {
  ScratchGame game;
  std::string deep = game.documents();
  while (deep.size() < 240) deep += "\\deeper";
  std::filesystem::create_directories(deep);
  SetEnvironmentVariableA("SIM_DOCUMENTS", deep.c_str());
  testing_support::ChildResult child = RunChild("log_cut_short");
  ASSERT_EQ(child.exitCode, 7);
  EXPECT_NE(child.output.find("the last line before the end, 1"), std::string::npos);
}

}  // namespace
