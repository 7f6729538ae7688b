// Floating text over actors: the widget's call and its values, the depth
// scale, the settings, the fallback, the task queue and the actor's
// reference. Positions that depend on the random spread are checked in
// tests/unit/ui_placement_test.cpp, in processes of their own.
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "ui_scene.h"

using ui_test::UiTest;

namespace {

constexpr double kDispersion = 0.03;  // the default spread, in screen units

// The widget gets exactly one call, on "Crestline"'s movie.
const sim::MovieCall& OnlyWidgetCall(const std::vector<sim::MovieCall>& calls) {
  static const sim::MovieCall none{};
  EXPECT_EQ(calls.size(), 1u);
  if (calls.size() != 1) return none;
  EXPECT_EQ(calls[0].menu, "Crestline");
  EXPECT_EQ(calls[0].method, "_root.widget.SetDamageText");
  EXPECT_EQ(calls[0].result, nullptr);
  EXPECT_EQ(calls[0].count, 6u);
  EXPECT_EQ(calls[0].values.size(), 6u);
  return calls[0];
}

double SizeValue(const std::vector<sim::MovieCall>& calls) {
  const sim::MovieCall& call = OnlyWidgetCall(calls);
  return call.values.size() == 6 ? call.values[3].number : -1e9;
}

TEST_F(UiTest, HeadshotReachesTheWidgetWithSixValuesInOrder) {
  for (sim::MenuHash hash : {sim::MenuHash::Spread, sim::MenuHash::Collide}) {
    SCOPED_TRACE(hash == sim::MenuHash::Spread ? "names spread over the table" : "one long chain");
    scene = ui_test::SetUpScene(sim::WidgetState::Open, hash);
    kestrune::QueueFloatingHeadshot(scene.target());
    sim::ui::WaitUntilDrained();

    std::vector<sim::MovieCall> calls = sim::Menus::Get().MovieCalls();
    const sim::MovieCall& call = OnlyWidgetCall(calls);
    ASSERT_EQ(call.values.size(), 6u);
    // The game's 16-byte values: a String, then five Numbers, all plain (no
    // object interface, not managed), so nothing is left to release.
    const std::uint32_t expected[6] = {sim::kScaleformString, sim::kScaleformNumber, sim::kScaleformNumber,
                                       sim::kScaleformNumber, sim::kScaleformNumber, sim::kScaleformNumber};
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(call.values[i].type, expected[i]) << "value " << i;
      EXPECT_TRUE(call.values[i].plain) << "value " << i;
    }
    EXPECT_EQ(call.values[0].text, "HEADSHOT");
    // Default offsets: x 0, y -5 hundredths; spread 3 hundredths either way.
    EXPECT_NEAR(call.values[1].number, ui_test::kSceneX, kDispersion + 1e-6);
    EXPECT_NEAR(call.values[2].number, ui_test::kSceneY - 0.05, kDispersion + 1e-6);
    EXPECT_NEAR(call.values[3].number, 0.5 * 120.0, 1e-3);  // FloatingHeadshotSize at depth 0.97
    EXPECT_EQ(call.values[4].number, 3200456.0);
    EXPECT_EQ(call.values[5].number, -4.0);
    EXPECT_TRUE(sim::Menus::Get().GameTexts().empty());
  }
}

TEST_F(UiTest, ProjectsTheMarkerWithTheGamesMatrixAndTheWholeScreen) {
  scene.actor->marker = sim::Point3{0.25f, 0.75f, 0.9f};
  Draw("T", 1, 0);
  std::vector<sim::ProjectionCall> calls = sim::Screen::Get().Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(calls[0].matrix), sim::gaddr::WorldToCameraMatrix);
  EXPECT_THAT(calls[0].viewport, testing::ElementsAre(0.0f, 1.0f, 0.0f, 1.0f));
  EXPECT_EQ(calls[0].point.x, 0.25f);
  EXPECT_EQ(calls[0].point.y, 0.75f);
  EXPECT_EQ(calls[0].point.z, 0.9f);
  EXPECT_EQ(calls[0].tolerance, 1e-5f);
}

// The size factor: 4000 (1 - depth), held between 75 and 150.
TEST_F(UiTest, SizeFactorFollowsTheDepthBetween75And150) {
  struct Case {
    float depth;
    double factor;
  };
  const Case cases[] = {
      {0.001f, 150}, {0.5f, 150},    {0.9625f, 150}, {0.965f, 140}, {0.97f, 120}, {0.975f, 100},
      {0.98f, 80},   {0.98125f, 75}, {0.99f, 75},    {0.999f, 75},  {1.0f, 75},   {3.0f, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth);
    sim::Menus::Get().Reset();
    sim::Screen::Get().Place(scene.actor, 0.5f, 0.5f, c.depth);
    EXPECT_NEAR(SizeValue(Draw("T", 2.0f, 0)), 2.0 * c.factor, 2e-3);
  }
}

TEST_F(UiTest, PlayerInFirstPersonIsNotProjectedAndGetsTheLargestSize) {
  sim::World::Get().SetPlayer(scene.actor);
  sim::Screen::Get().SetFirstPerson(true);
  sim::Screen::Get().Place(scene.actor, 0.5f, 0.5f, -1.0f);  // would be behind the camera
  EXPECT_NEAR(SizeValue(Draw("T", 1.0f, 0)), 150.0, 1e-9);
  EXPECT_TRUE(sim::Screen::Get().Calls().empty());
}

TEST_F(UiTest, PlayerIsProjectedInThirdPersonOrWithoutACamera) {
  sim::World::Get().SetPlayer(scene.actor);
  EXPECT_NEAR(SizeValue(Draw("T", 1.0f, 0)), 120.0, 1e-3);
  sim::Screen::Get().SetFirstPerson(true);
  sim::Screen::Get().RemoveCamera();
  sim::Menus::Get().Reset();
  EXPECT_NEAR(SizeValue(Draw("T", 1.0f, 0)), 120.0, 1e-3);
  EXPECT_EQ(sim::Screen::Get().Calls().size(), 2u);
}

// Off the screen or behind the camera nothing is drawn; the edges of the
// screen still are.
TEST_F(UiTest, DrawsOnlyPointsOnTheScreenInFrontOfTheCamera) {
  struct Case {
    float x, y, depth;
    bool drawn;
  };
  const Case cases[] = {
      {0.5f, 0.5f, 0.0f, false},  {0.5f, 0.5f, -0.5f, false},  {-0.01f, 0.5f, 0.9f, false},
      {1.01f, 0.5f, 0.9f, false}, {0.5f, -0.01f, 0.9f, false}, {0.5f, 1.01f, 0.9f, false},
      {0.0f, 0.0f, 0.9f, true},   {1.0f, 1.0f, 0.9f, true},    {0.5f, 0.5f, 1e-6f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "point " << c.x << ", " << c.y << ", depth " << c.depth);
    sim::Menus::Get().Reset();
    sim::Screen::Get().Place(scene.actor, c.x, c.y, c.depth);
    EXPECT_EQ(Draw("T", 1.0f, 0).size(), c.drawn ? 1u : 0u);
    EXPECT_TRUE(sim::Menus::Get().GameTexts().empty());
  }
}

TEST_F(UiTest, NothingForANullActorOrOneWithout3D) {
  kestrune::DrawFloatingText(nullptr, "T", 1.0f, 0);
  scene.actor->root3D = nullptr;
  kestrune::DrawFloatingText(scene.target(), "T", 1.0f, 0);
  EXPECT_TRUE(sim::Screen::Get().Calls().empty());
  EXPECT_TRUE(sim::Menus::Get().MovieCalls().empty());
  EXPECT_TRUE(sim::Menus::Get().GameTexts().empty());
}

// "DrawTextOnActor": a negative size and the colour -1 stand for the
// settings; every other value is passed on.
TEST_F(UiTest, ScriptTextUsesTheSettingsOnlyForNegativeSizeAndColourMinusOne) {
  struct Case {
    float size;
    std::int32_t color;
    double sizeValue;
    double colorValue;
  };
  // At depth 0.5 the factor is 150; the settings are size 0.8, colour 0xFF0000.
  const Case cases[] = {
      {-1.0f, -1, 0.8 * 150, 16711680.0}, {-0.25f, 255, 0.8 * 150, 255.0}, {1.0f, -2, 150.0, -2.0}, {0.0f, 0, 0.0, 0.0},
      {2.0f, 0x123456, 300.0, 1193046.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << ", colour " << c.color);
    sim::Menus::Get().Reset();
    sim::Screen::Get().Place(scene.actor, 0.5f, 0.5f, 0.5f);
    kestrune::g_config.FloatingHeadshotSize = 0.8f;
    kestrune::g_config.FloatingHeadshotColor = 0xFF0000;
    kestrune::DrawTextOnActor(scene.target(), "Ouch", c.size, c.color);
    sim::ui::WaitUntilDrained();
    std::vector<sim::MovieCall> calls = sim::Menus::Get().MovieCalls();
    const sim::MovieCall& call = OnlyWidgetCall(calls);
    ASSERT_EQ(call.values.size(), 6u);
    EXPECT_EQ(call.values[0].text, "Ouch");
    EXPECT_NEAR(call.values[3].number, c.sizeValue, 1e-4);
    EXPECT_EQ(call.values[4].number, c.colorValue);
  }
}

// Both kinds of task read what they need when the UI thread runs them: the
// headshot the settings of that moment, the script's task its own copy of
// the text.
TEST_F(UiTest, TasksUseTheSettingsOfTheMomentTheyRunAndTheirOwnText) {
  sim::Screen::Get().Place(scene.actor, 0.5f, 0.5f, 0.5f);
  char text[32] = "first text";
  sim::ui::Pause();
  kestrune::QueueFloatingHeadshot(scene.target());
  kestrune::DrawTextOnActor(scene.target(), text, -1.0f, -1);
  std::strcpy(text, "overwritten");
  kestrune::g_config.FloatingHeadshotSize = 0.25f;
  kestrune::g_config.FloatingHeadshotColor = 0x00FF00;
  EXPECT_TRUE(sim::Menus::Get().MovieCalls().empty());
  sim::ui::Resume();
  sim::ui::WaitUntilDrained();

  std::vector<sim::MovieCall> calls = sim::Menus::Get().MovieCalls();
  ASSERT_EQ(calls.size(), 2u);
  const char* texts[2] = {"HEADSHOT", "first text"};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(calls[i].values.size(), 6u);
    EXPECT_EQ(calls[i].values[0].text, texts[i]);
    EXPECT_NEAR(calls[i].values[3].number, 0.25 * 150, 1e-6);
    EXPECT_EQ(calls[i].values[4].number, 65280.0);
  }
}

TEST_F(UiTest, NullScriptTextIsAnEmptyText) {
  kestrune::DrawTextOnActor(scene.target(), nullptr, 1.0f, 0);
  sim::ui::WaitUntilDrained();
  std::vector<sim::MovieCall> calls = sim::Menus::Get().MovieCalls();
  const sim::MovieCall& call = OnlyWidgetCall(calls);
  ASSERT_EQ(call.values.size(), 6u);
  EXPECT_EQ(call.values[0].type, sim::kScaleformString);
  EXPECT_EQ(call.values[0].text, "");
}

// Without the widget the text alone goes to the game's routine, exactly as
// given: a per-cent sign is an ordinary character.
TEST_F(UiTest, WithoutTheWidgetTheTextGoesToTheFallbackUnchanged) {
  struct Case {
    const char* name;
    sim::WidgetState widget;
    bool managerRemoved;
  };
  const Case cases[] = {
      {"closed", sim::WidgetState::Closed, false},
      {"without a movie", sim::WidgetState::OpenWithoutMovie, false},
      {"entry without a menu", sim::WidgetState::OpenWithoutMenu, false},
      {"not in the table", sim::WidgetState::OpenNotInTable, false},
      {"absent", sim::WidgetState::Absent, false},
      {"no menu manager", sim::WidgetState::Open, true},
  };
  const char kText[] = "100% sure: %s%n%p %";
  for (const Case& c : cases) {
    for (sim::MenuHash hash : {sim::MenuHash::Spread, sim::MenuHash::Collide}) {
      SCOPED_TRACE(testing::Message() << "widget " << c.name << (hash == sim::MenuHash::Collide ? ", one chain" : ""));
      scene = ui_test::SetUpScene(c.widget, hash);
      if (c.managerRemoved) sim::Menus::Get().RemoveManager();
      kestrune::DrawTextOnActor(scene.target(), kText, -1.0f, -1);
      sim::ui::WaitUntilDrained();
      EXPECT_TRUE(sim::Menus::Get().MovieCalls().empty());
      std::vector<sim::GameTextCall> texts = sim::Menus::Get().GameTexts();
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_EQ(texts[0].first, 0u);
      EXPECT_EQ(texts[0].second, 0u);
      EXPECT_EQ(texts[0].third, 0u);
      EXPECT_EQ(texts[0].text, kText);
    }
  }
}

TEST_F(UiTest, FallbackCutsALongTextTo1023Characters) {
  scene = ui_test::SetUpScene(sim::WidgetState::Closed);
  std::string text(5000, 'a');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  kestrune::DrawTextOnActor(scene.target(), text.c_str(), 1.0f, 0);
  sim::ui::WaitUntilDrained();
  kestrune::ShowFallbackText(std::string(1023, 'b').c_str());
  std::vector<sim::GameTextCall> texts = sim::Menus::Get().GameTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, text.substr(0, 1023));
  EXPECT_EQ(texts[1].text, std::string(1023, 'b'));
}

// A script's text keeps its first 1,023 characters, through the widget as
// through the fallback. In Windows-1252 every byte is a character: letters
// above 0x7F (here "\xE9", e-acute, and "\x80", the euro sign) are kept
// whole up to the cut, as any other.
TEST_F(UiTest, ScriptTextIsCutTo1023Characters) {
  for (std::size_t length : {0u, 1022u, 1023u, 1024u, 70000u}) {
    SCOPED_TRACE(testing::Message() << length << " characters");
    std::string text(length, 'a');
    for (std::size_t i = 0; i < length; ++i) text[i] = "\xE9t\x80 "[i % 4];
    std::string shown = text.substr(0, 1023);
    for (sim::WidgetState widget : {sim::WidgetState::Open, sim::WidgetState::Closed}) {
      scene = ui_test::SetUpScene(widget);
      kestrune::DrawTextOnActor(scene.target(), text.c_str(), 1.0f, 0);
      sim::ui::WaitUntilDrained();
      std::string got;
      if (widget == sim::WidgetState::Open) {
        std::vector<sim::MovieCall> calls = sim::Menus::Get().MovieCalls();
        ASSERT_EQ(OnlyWidgetCall(calls).values.size(), 6u);
        got = calls[0].values[0].text;
      } else {
        ASSERT_EQ(sim::Menus::Get().GameTexts().size(), 1u);
        got = sim::Menus::Get().GameTexts()[0].text;
      }
      EXPECT_EQ(got.size(), shown.size());
      EXPECT_TRUE(got == shown);
    }
  }
}

TEST_F(UiTest, FallbackDoesNothingUntilTheGamesRoutineIsBound) {
  scene = ui_test::SetUpScene(sim::WidgetState::Closed);
  kestrune::g_showGameText = nullptr;
  kestrune::ShowFallbackText("lost");
  Draw("lost too", 1.0f, 0);
  EXPECT_TRUE(sim::Menus::Get().GameTexts().empty());
  kestrune::StoreTextRoutine();
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(kestrune::g_showGameText), sim::gaddr::ShowGameText);
  kestrune::ShowFallbackText("shown");
  ASSERT_EQ(sim::Menus::Get().GameTexts().size(), 1u);
  EXPECT_EQ(sim::Menus::Get().GameTexts()[0].text, "shown");
}

// The game's routine takes a while here, so that callers overlapping inside
// it would be seen.
TEST_F(UiTest, FallbackTextsNeverEnterTheGamesRoutineAtOnce) {
  sim::Menus::Get().SetGameTextPause(5);
  std::vector<std::thread> callers;
  for (int t = 0; t < 3; ++t)
    callers.emplace_back([] {
      for (int i = 0; i < 4; ++i) kestrune::ShowFallbackText("one at a time");
    });
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(sim::Menus::Get().GameTexts().size(), 12u);
  EXPECT_EQ(sim::Menus::Get().MostGameTextCallersAtOnce(), 1);
}

// No task is made through a missing or older task interface: nothing queued,
// no reference taken, nothing drawn.
TEST_F(UiTest, QueuesOnlyThroughATaskInterfaceOfVersion2OrAbove) {
  struct Case {
    bool present;
    std::uint32_t version;
    bool queued;
  };
  const Case cases[] = {{false, 2, false}, {true, 0, false}, {true, 1, false}, {true, 2, true}, {true, 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.present ? "version " : "no interface, ") << c.version);
    scene = ui_test::SetUpScene();
    ui_test::UseTaskInterface(c.version);
    if (!c.present) kestrune::g_taskInterface = nullptr;
    std::size_t before = sim::ui::QueuedCount();
    sim::ui::Pause();
    kestrune::QueueFloatingHeadshot(scene.target());
    kestrune::DrawTextOnActor(scene.target(), "text", 1.0f, 0);
    EXPECT_EQ(sim::ui::QueuedCount() - before, c.queued ? 2u : 0u);
    EXPECT_EQ(scene.actor->refCount, c.queued ? 3 : 1);
    sim::ui::Resume();
    sim::ui::WaitUntilDrained();
    EXPECT_EQ(sim::Menus::Get().MovieCalls().size(), c.queued ? 2u : 0u);
  }
}

TEST_F(UiTest, NoTaskForANullActor) {
  std::size_t before = sim::ui::QueuedCount();
  kestrune::QueueFloatingHeadshot(nullptr);
  kestrune::DrawTextOnActor(nullptr, "text", 1.0f, 0);
  EXPECT_EQ(sim::ui::QueuedCount(), before);
}

// A task keeps its actor alive until it is disposed, and gives its reference
// back then.
TEST_F(UiTest, TaskHoldsACountedReferenceUntilDisposed) {
  sim::ui::Pause();
  kestrune::QueueFloatingHeadshot(scene.target());
  kestrune::DrawTextOnActor(scene.target(), "text", 1.0f, 0);
  EXPECT_EQ(scene.actor->refCount, 3);
  // The game lets go of the actor while the tasks wait.
  scene.actor->refCount = scene.actor->refCount - 1;
  sim::ui::Resume();
  sim::ui::WaitUntilDrained();
  EXPECT_EQ(sim::Menus::Get().MovieCalls().size(), 2u);  // both drew over a live actor
  EXPECT_EQ(scene.actor->refCount & 0x3FF, 0);
  EXPECT_EQ(scene.actor->freedCount, 1);  // freed by the last task's release, not before
}

TEST_F(UiTest, ReferenceCountIsBackWhereItWasAfterTheTasks) {
  long before = scene.actor->refCount;
  for (int i = 0; i < 3; ++i) {
    kestrune::QueueFloatingHeadshot(scene.target());
    kestrune::DrawTextOnActor(scene.target(), "text", 1.0f, 0);
  }
  sim::ui::WaitUntilDrained();
  EXPECT_EQ(scene.actor->refCount, before);
  EXPECT_EQ(scene.actor->freedCount, 0);
  EXPECT_EQ(sim::Menus::Get().MovieCalls().size(), 6u);
}

}  // namespace
