// A clean stand-in script engine, co-save and world, and an empty
// registration set, for the tests of the hit event and its co-save record.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "papyrus/cosave.h"
#include "papyrus/registrations.h"
#include "sim/engine/engine.h"
#include "sim/extender/cosave_store.h"
#include "sim/extender/extender.h"
#include "sim/image/services.h"
#include "sim/world/objects.h"

namespace events_testing {

// Lists of handles are compared as vectors: gmock's element matchers of
// 64-bit values are unreliable with this compiler.
using Handles = std::vector<std::uint64_t>;

// The registrations go first: they give their handles' references back to
// the engine that gave them.
inline void ResetAll() {
  kestrune::RevertHitRegistrations(nullptr);
  sim::World::Get().Reset();
  sim::ScriptEngine::Get().Reset();
  sim::CoSave::Get().Clear();
}

class ScriptEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    sim::ClearFaults();
  }
  // Whatever a test did, the plug-in left no count wrong and no object the
  // game would not survive.
  void TearDown() override {
    EXPECT_THAT(sim::Faults(), ::testing::IsEmpty());
    ResetAll();
  }

  // A script-bearing form whose script object has the given handle.
  game::TESForm* FormWithHandle(std::uint64_t handle) {
    sim::Form* form = sim::World::Get().MakeForm(0x01000800 + formCount_++, sim::kFormTypeQuest);
    engine.BindHandle(form, sim::kFormTypeQuest, handle);
    return reinterpret_cast<game::TESForm*>(form);
  }

  static Handles Registered() { return kestrune::g_hitRegistrations.Snapshot(); }

  static skse::SerializationInterface* Serialization() {
    return static_cast<skse::SerializationInterface*>(sim::Extender::Get().SerializationRecord());
  }

  // The log lines (the standard output) that `run` writes.
  static std::vector<std::string> LogLinesOf(const std::function<void()>& run) {
    ::testing::internal::CaptureStdout();
    run();
    std::string text = ::testing::internal::GetCapturedStdout();
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(text.substr(start, end - start));
    return lines;
  }

  sim::ScriptEngine& engine = sim::ScriptEngine::Get();
  sim::EngineProbe& probe = sim::EngineProbe::Get();

 private:
  std::uint32_t formCount_ = 0;
};

}  // namespace events_testing
