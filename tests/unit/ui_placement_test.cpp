// Floating text: where the text lands (fixed offsets and the random spread,
// whose bound is fixed by the first text of a process) and what the log
// says. Each scenario runs in a process of its own and prints what the
// widget received; the log's lines reach the same output.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "scratch.h"
#include "ui_scene.h"

using testing_support::RunChild;
using testing_support::ScratchGame;

namespace {

// Prints "POS x y size" for every widget call since the last print.
void PrintWidgetCalls() {
  static std::size_t printed = 0;
  std::vector<sim::MovieCall> calls = sim::Menus::Get().MovieCalls();
  for (; printed < calls.size(); ++printed) {
    const sim::MovieCall& c = calls[printed];
    if (c.values.size() != 6) continue;
    std::printf("POS %.9g %.9g %.9g\n", c.values[1].number, c.values[2].number, c.values[3].number);
  }
  std::fflush(stdout);
}

void DrawAndPrint(const ui_test::UiScene& scene, int times = 1) {
  for (int i = 0; i < times; ++i) kestrune::DrawFloatingText(scene.target(), "HEADSHOT", 1.0f, 0);
  PrintWidgetCalls();
}

// The dispersion is 0 at the first text: every text sits on its point plus
// the fixed offsets of the moment, even after the dispersion is changed.
SIM_CHILD_SCENARIO(ui_positions_without_spread) {
  ui_test::UiScene scene = ui_test::SetUpScene();
  kestrune::g_config.FloatingHeadshotDispersion = 0.0f;
  kestrune::g_config.FloatingHeadshotOffsetX = 0.0f;
  kestrune::g_config.FloatingHeadshotOffsetY = 0.0f;
  sim::Screen::Get().Place(scene.actor, 0.3f, 0.6f, 0.97f);
  DrawAndPrint(scene);
  kestrune::g_config.FloatingHeadshotOffsetX = 10.0f;
  kestrune::g_config.FloatingHeadshotOffsetY = -5.0f;
  DrawAndPrint(scene);
  kestrune::g_config.FloatingHeadshotDispersion = 3.0f;
  DrawAndPrint(scene, 20);
  // The player in first person: the fixed point (0.5, 0.75), factor 150.
  sim::World::Get().SetPlayer(scene.actor);
  sim::Screen::Get().SetFirstPerson(true);
  kestrune::g_config.FloatingHeadshotOffsetX = 0.0f;
  kestrune::g_config.FloatingHeadshotOffsetY = 0.0f;
  DrawAndPrint(scene);
  kestrune::g_config.FloatingHeadshotOffsetX = 2.0f;
  kestrune::g_config.FloatingHeadshotOffsetY = -5.0f;
  DrawAndPrint(scene);
  return 0;
}

// The dispersion is 3 at the first text (OffsetY -5): x spreads over
// [x - 0.03, x + 0.03), y over [y - 0.08, y - 0.02), and keeps spreading
// after the dispersion is set to 0.
SIM_CHILD_SCENARIO(ui_positions_with_spread) {
  ui_test::UiScene scene = ui_test::SetUpScene();
  kestrune::g_config.FloatingHeadshotDispersion = 3.0f;
  kestrune::g_config.FloatingHeadshotOffsetX = 0.0f;
  kestrune::g_config.FloatingHeadshotOffsetY = -5.0f;
  sim::Screen::Get().Place(scene.actor, 0.3f, 0.6f, 0.97f);
  DrawAndPrint(scene, 200);
  kestrune::g_config.FloatingHeadshotDispersion = 0.0f;
  DrawAndPrint(scene, 200);
  return 0;
}

struct Position {
  float x, y;
  double size;
};

std::vector<Position> PositionsOf(const std::string& output) {
  std::vector<Position> positions;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    double x, y, size;
    if (std::sscanf(line.c_str(), "POS %lf %lf %lf", &x, &y, &size) == 3)
      positions.push_back({static_cast<float>(x), static_cast<float>(y), size});
  }
  return positions;
}

// Runs a scenario in a process of its own; the positions it printed.
std::vector<Position> PositionsFromChild(const char* scenario) {
  ScratchGame game;
  testing_support::ChildResult child = RunChild(scenario);
  EXPECT_EQ(child.exitCode, 0) << child.output;
  return PositionsOf(child.output);
}

TEST(UiPositions, WithoutSpreadTextsSitOnTheirPointPlusTheFixedOffsets) {
  std::vector<Position> p = PositionsFromChild("ui_positions_without_spread");
  ASSERT_EQ(p.size(), 24u);
  EXPECT_EQ(p[0].x, 0.3f);
  EXPECT_EQ(p[0].y, 0.6f);
  EXPECT_NEAR(p[0].size, 120.0, 1e-3);
  for (std::size_t i = 1; i <= 21; ++i) {
    SCOPED_TRACE(testing::Message() << "text " << i);
    EXPECT_EQ(p[i].x, static_cast<float>(0.1 + 0.3f));
    EXPECT_EQ(p[i].y, static_cast<float>(-0.05 + 0.6f));
  }
  EXPECT_EQ(p[22].x, 0.5f);
  EXPECT_EQ(p[22].y, 0.75f);
  EXPECT_EQ(p[22].size, 150.0);
  EXPECT_EQ(p[23].x, static_cast<float>(0.02 + 0.5f));
  EXPECT_EQ(p[23].y, static_cast<float>(-0.05 + 0.75f));
}

TEST(UiPositions, SpreadStaysWithinTheFirstBoundForTheWholeProcess) {
  std::vector<Position> p = PositionsFromChild("ui_positions_with_spread");
  ASSERT_EQ(p.size(), 400u);
  // Each half: all within the bounds, and spread over most of them.
  for (std::size_t half = 0; half < 2; ++half) {
    SCOPED_TRACE(half == 0 ? "dispersion 3" : "after setting the dispersion to 0");
    float minX = 1, maxX = 0, minY = 1, maxY = 0;
    for (std::size_t i = half * 200; i < half * 200 + 200; ++i) {
      EXPECT_GE(p[i].x, static_cast<float>(0.3f - 0.03)) << i;
      EXPECT_LE(p[i].x, static_cast<float>(0.3f + 0.03)) << i;
      EXPECT_GE(p[i].y, static_cast<float>(0.6f - 0.08)) << i;
      EXPECT_LE(p[i].y, static_cast<float>(0.6f - 0.02)) << i;
      minX = std::min(minX, p[i].x), maxX = std::max(maxX, p[i].x);
      minY = std::min(minY, p[i].y), maxY = std::max(maxY, p[i].y);
    }
    EXPECT_GT(maxX - minX, 0.04f);
    EXPECT_GT(maxY - minY, 0.04f);
  }
}

// ------------------------------------------------------------- the log line

void Mark(const char* name) {
  std::printf("CASE %s\n", name);
  std::fflush(stdout);
}

SIM_CHILD_SCENARIO(ui_log_lines) {
  ui_test::UiScene scene = ui_test::SetUpScene();
  std::printf("ACTOR %p\n", static_cast<void*>(scene.actor));
  game::Actor* target = scene.target();

  Mark("drawn");
  kestrune::DrawFloatingText(target, "HEADSHOT", 0.5f, 3200456);
  Mark("settings");
  kestrune::DrawFloatingText(target, "Hit", -1.0f, -1);
  Mark("colour -2");
  kestrune::DrawFloatingText(target, "Hit", 0.0f, -2);
  Mark("untrusted");
  kestrune::DrawFloatingText(target, "%s%n%p 100%", 1.0f, 0);
  Mark("long");
  std::string longText(20000, 'L');
  kestrune::DrawFloatingText(target, longText.c_str(), 1.0f, 0);
  Mark("behind");
  sim::Screen::Get().Place(scene.actor, 0.5f, 0.5f, -2.0f);
  kestrune::DrawFloatingText(target, "HEADSHOT", 1.0f, 0);
  Mark("offscreen");
  sim::Screen::Get().Place(scene.actor, 1.5f, 0.5f, 0.9f);
  kestrune::DrawFloatingText(target, "HEADSHOT", 1.0f, 0);
  Mark("no3d");
  scene.actor->root3D = nullptr;
  kestrune::DrawFloatingText(target, "HEADSHOT", 1.0f, 0);
  Mark("end");
  std::printf("WIDGET %u FALLBACK %u\n", static_cast<unsigned>(sim::Menus::Get().MovieCalls().size()),
              static_cast<unsigned>(sim::Menus::Get().GameTexts().size()));
  return 0;
}

TEST(UiLog, OneLinePerTextWithTheValuesInUseAndTheTextAsAnArgument) {
  ScratchGame game;
  testing_support::ChildResult child = RunChild("ui_log_lines");
  ASSERT_EQ(child.exitCode, 0) << child.output;

  std::string actor;
  std::string current;
  std::map<std::string, std::vector<std::string>> lines;  // by case
  std::istringstream in(child.output);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("ACTOR ", 0) == 0) actor = line.substr(6);
    if (line.rfind("CASE ", 0) == 0) {
      current = line.substr(5);
    } else if (!current.empty()) {
      lines[current].push_back(line);
    }
  }
  ASSERT_FALSE(actor.empty()) << child.output;
  std::string prefix = "(DrawFloatingText) act: " + actor + ", ";

  using testing::ElementsAre;
  EXPECT_THAT(lines["drawn"], ElementsAre(prefix + "HEADSHOT, 0.50, 0030D5C8"));
  EXPECT_THAT(lines["settings"], ElementsAre(prefix + "Hit, 0.50, 0030D5C8"));
  EXPECT_THAT(lines["colour -2"], ElementsAre(prefix + "Hit, 0.00, FFFFFFFE"));
  EXPECT_THAT(lines["untrusted"], ElementsAre(prefix + "%s%n%p 100%, 1.00, 00000000"));
  ASSERT_EQ(lines["long"].size(), 1u);
  EXPECT_EQ(lines["long"][0], (prefix + std::string(20000, 'L')).substr(0, 8191));
  EXPECT_THAT(lines["behind"], ElementsAre(prefix + "HEADSHOT, 1.00, 00000000"));
  EXPECT_THAT(lines["offscreen"], ElementsAre(prefix + "HEADSHOT, 1.00, 00000000"));
  EXPECT_THAT(lines["no3d"], ElementsAre());
  // Only the first five reached the widget; nothing went to the fallback.
  EXPECT_THAT(lines["end"], ElementsAre("WIDGET 5 FALLBACK 0"));
}

}  // namespace
