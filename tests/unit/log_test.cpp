// The log's line format and its limit, in child processes (the log is
// process-wide state).
#include <windows.h>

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
