// The log's line format and its limit, in child processes (the log is
// process-wide state).
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>

#include "log/log.h"
#include "scratch.h"

using testing_support::RunChild;
using testing_support::ScratchGame;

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

}  // namespace
