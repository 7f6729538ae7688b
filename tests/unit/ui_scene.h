// A scene for the floating-text tests: one actor on the screen, the widget's
// menu open, the stand-in's task interface (version 2) held by the plug-in,
// the game's text routine bound and every setting at its default.
#pragma once

#include <gtest/gtest.h>

#include "host/interfaces.h"
#include "settings/config.h"
#include "sim/extender/extender.h"
#include "sim/extender/ui_tasks.h"
#include "sim/image/image.h"
#include "sim/world/menus.h"
#include "sim/world/objects.h"
#include "sim/world/projection.h"
#include "ui/fallback_text.h"
#include "ui/floating_text.h"
#include "ui/placement.h"
#include "ui/text_queue.h"

namespace ui_test {

inline game::Actor* AsGame(sim::Actor* actor) { return reinterpret_cast<game::Actor*>(actor); }

struct UiScene {
  sim::Actor* actor = nullptr;
  game::Actor* target() const { return AsGame(actor); }
};

// The actor stands at screen point (0.4, 0.5), depth 0.97.
inline constexpr float kSceneX = 0.4f, kSceneY = 0.5f, kSceneDepth = 0.97f;

inline void UseTaskInterface(std::uint32_t version) {
  sim::ExtenderConfig config;
  config.task.version = version;
  sim::Extender::Get().Configure(config);
  kestrune::g_taskInterface = static_cast<skse::TaskInterface*>(sim::Extender::Get().TaskRecord());
}

inline UiScene SetUpScene(sim::WidgetState widget = sim::WidgetState::Open,
                          sim::MenuHash hash = sim::MenuHash::Spread) {
  sim::ui::Resume();
  sim::ui::WaitUntilDrained();
  sim::World& world = sim::World::Get();
  world.Reset();
  UiScene scene;
  scene.actor = world.MakeActor(0x00012E4D, world.MakeRace(0x00013746), "Target");
  sim::Screen::Get().Reset();
  sim::Screen::Get().Place(scene.actor, kSceneX, kSceneY, kSceneDepth);
  sim::Menus::Get().Reset(widget, hash);
  UseTaskInterface(2);
  kestrune::g_config = kestrune::ConfigValues{};
  kestrune::StoreTextRoutine();
  return scene;
}

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override { scene = SetUpScene(); }
  void TearDown() override {
    sim::ui::Resume();
    sim::ui::WaitUntilDrained();
    kestrune::g_taskInterface = nullptr;
    kestrune::g_config = kestrune::ConfigValues{};
  }

  // Draws on this thread and gives the widget's calls.
  std::vector<sim::MovieCall> Draw(const char* text, float size, std::int32_t color) {
    kestrune::DrawFloatingText(scene.target(), text, size, color);
    return sim::Menus::Get().MovieCalls();
  }

  UiScene scene;
};

}  // namespace ui_test
