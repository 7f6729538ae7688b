// The test programs' main: lays out the stand-in game first, then either
// runs one child scenario (--sim-child NAME ARG) or the tests.
#include <cstring>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scratch.h"
#include "sim/image/image.h"

int main(int argc, char** argv) {
  sim::Boot();
  if (argc >= 3 && std::strcmp(argv[1], "--sim-child") == 0)
    return testing_support::RunChildScenario(argv[2], argc >= 4 ? argv[3] : "");
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
