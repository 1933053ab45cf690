// Test main for suites without widgets: GoogleTest with a runtime folder of the process's own.
#include <gtest/gtest.h>

#include "support/runtime_dir.h"

int main(int argc, char** argv) {
  const vormika::testing::OwnRuntimeDir runtime(argc, argv);
  vormika::testing::UseSilentAlsa();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
