// End-to-end tests: the real Kestrune.dll in this (fresh) process, with a
// scratch game folder and the stand-in extender.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include "scratch.h"
#include "sim/extender/extender.h"
#include "sim/extender/plugin_host.h"

namespace testing_support {

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The plug-in keeps process-wide state and patches the game: every
    // end-to-end test needs a process of its own, as CTest gives it.
    ASSERT_EQ(GetModuleHandleA("Kestrune.dll"), nullptr)
        << "Kestrune.dll is already loaded: run each end-to-end test in its own process (ctest does)";
    sim::Extender::Get().Configure(config);
  }

  // Configure the extender (when it differs from the default) before Start.
  void Reconfigure(const sim::ExtenderConfig& c) {
    config = c;
    sim::Extender::Get().Configure(config);
  }

  // LoadLibrary, query and (if the query succeeds) load.
  bool Start() { return host.Start(); }

  ScratchGame game;
  sim::ExtenderConfig config;
  sim::PluginHost host;
};

}  // namespace testing_support
