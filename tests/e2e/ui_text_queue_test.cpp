// Floating texts waiting for the UI thread: each holds a counted reference
// on its actor, whose count the game keeps in 10 bits. With the UI thread
// held (a loading screen), head hits and a script's texts pile up; only a
// bounded number wait at once, the actor's count stays far from wrapping and
// the actor is never freed, and the log says once per burst how many texts
// were dropped. Each waiting text holds at most what a floating text shows,
// however long the script's text.
#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "../unit/fuzz_common.h"
#include "sim/extender/extender.h"
#include "sim/image/services.h"

#include "plugin_fixture.h"
#include "sim/engine/native_calls.h"
#include "sim/extender/ui_tasks.h"
#include "sim/world/hits.h"
#include "sim/world/menus.h"

using testing::HasSubstr;
using testing_support::PluginTest;
namespace value = sim::value;

namespace {

constexpr long kMostWaiting = 256;

class TextQueueTest : public PluginTest {
 public:
  void SetUp() override {
    PluginTest::SetUp();
    sim::World& w = sim::World::Get();
    sim::Race* nord = w.MakeRace(0x00013746);
    archer = w.MakeActor(0x1000, nord, "archer");
    target = w.MakeActor(0x1001, nord, "target");
    target->marker = {0.5f, 0.4f, 0.9f};
    bow = w.MakeWeapon(0x139B5, sim::kWeaponBow);
    head = w.MakeNode("NPC Head [Head]");
    ASSERT_TRUE(Start()) << host.error();
    ASSERT_TRUE(sim::SetUpScriptRegistry());
  }
  void TearDown() override { sim::ui::Resume(); }

  // A head hit, which queues a "HEADSHOT"; the target's count is checked
  // after it, with the hit's own reference given back.
  void HeadHit() {
    sim::HitShot shot;
    shot.attacker = archer;
    shot.target = target;
    shot.weapon = bow;
    shot.node = head;
    sim::FireHit(shot);
    mostHeld = std::max(mostHeld, static_cast<long>(target->refCount));
  }

  void ScriptText(const char* text) { ScriptText(value::String(text)); }
  void ScriptText(const sim::ScriptValue& text) {
    sim::CallNative("Kestrune", "DrawTextOnActor", {value::Object(target, 62), text, value::Float(-1), value::Int(-1)});
    mostHeld = std::max(mostHeld, static_cast<long>(target->refCount));
  }

  std::vector<std::string> DropLines() const {
    std::vector<std::string> found;
    for (const std::string& line : game.LogLines())
      if (line.find("floating texts dropped") != std::string::npos) found.push_back(line);
    return found;
  }

  sim::Actor *archer = nullptr, *target = nullptr;
  sim::Weapon* bow = nullptr;
  sim::SceneNode* head = nullptr;
  long mostHeld = 0;
};

TEST_F(TextQueueTest, TextsWaitingAtOnceAreBoundedAndTheActorIsNeverFreed) {
  std::size_t queuedBefore = sim::ui::QueuedCount();
  sim::ui::Pause();
  // 1,100 head hits: unbounded, the 1,023rd hit's release would take the
  // count's low 10 bits to 0 and free the actor.
  for (int i = 0; i < 1100; ++i) HeadHit();
  // A script's texts count alike.
  for (int i = 0; i < 3; ++i) ScriptText("Well aimed!");
  EXPECT_EQ(sim::ui::QueuedCount() - queuedBefore, static_cast<std::size_t>(kMostWaiting));
  EXPECT_EQ(mostHeld, 1 + kMostWaiting);
  EXPECT_EQ(target->freedCount, 0);
  // Nothing is said while the burst lasts.
  EXPECT_TRUE(DropLines().empty());

  sim::ui::Resume();
  sim::ui::WaitUntilDrained();
  EXPECT_EQ(target->refCount, 1);
  EXPECT_EQ(target->freedCount, 0);
  std::vector<sim::MovieCall> calls = sim::Menus::Get().TakeMovieCalls();
  EXPECT_EQ(calls.size(), static_cast<std::size_t>(kMostWaiting));
  EXPECT_THAT(DropLines(), testing::ElementsAre("(QueueFloatingText) 847 floating texts dropped: 256 were "
                                                "already waiting to be drawn"));

  // Once the queue has run empty, texts are taken again, and a second burst
  // has its own line with its own number.
  ScriptText("Again");
  sim::ui::WaitUntilDrained();
  calls = sim::Menus::Get().TakeMovieCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].values.at(0).text, "Again");
  sim::ui::Pause();
  for (int i = 0; i < kMostWaiting + 4; ++i) HeadHit();
  sim::ui::Resume();
  sim::ui::WaitUntilDrained();
  EXPECT_EQ(target->refCount, 1);
  EXPECT_EQ(target->freedCount, 0);
  std::vector<std::string> drops = DropLines();
  ASSERT_EQ(drops.size(), 2u);
  EXPECT_THAT(drops[1], HasSubstr("(QueueFloatingText) 4 floating texts dropped"));
}

// 300 texts of 4 MiB each while the UI thread is held: whole copies would
// commit about 1 GiB of a 32-bit process. Each keeps its first 1,023
// characters, so the 256 that wait hold about a quarter of a MiB.
TEST_F(TextQueueTest, LongScriptTextsWaitingHoldOnlyWhatATextShows) {
  const char kWords[] = "Tr\xE8s long texte! ";
  std::string text(4u << 20, ' ');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = kWords[i % (sizeof kWords - 1)];
  sim::HeldText held(text);
  sim::ui::Pause();
  ScriptText(value::StringOf(held));  // what the first call sets up once is in the baseline
  std::size_t before = fuzz::CommittedBytes(), most = before;
  for (int i = 1; i < 300; ++i) {
    ScriptText(value::StringOf(held));
    most = std::max(most, fuzz::CommittedBytes());
  }
  EXPECT_LT(most - before, std::size_t{4} << 20) << "committed memory grew by " << (most - before) << " bytes";
  sim::ui::Resume();
  sim::ui::WaitUntilDrained();
  std::vector<sim::MovieCall> calls = sim::Menus::Get().TakeMovieCalls();
  ASSERT_EQ(calls.size(), static_cast<std::size_t>(kMostWaiting));
  const std::string shown = text.substr(0, 1023);
  for (const sim::MovieCall& c : calls) ASSERT_TRUE(c.values.at(0).text == shown) << c.values.at(0).text.size();
  EXPECT_EQ(target->refCount, 1);
  EXPECT_THAT(DropLines(), testing::ElementsAre("(QueueFloatingText) 44 floating texts dropped: 256 were "
                                                "already waiting to be drawn"));
}

}  // namespace
