// Test main for suites that drive real widgets: a QApplication on the offscreen platform.
#include <QApplication>
#include <gtest/gtest.h>

#include "support/runtime_dir.h"

int main(int argc, char** argv) {
  const vormika::testing::OwnRuntimeDir runtime(argc, argv);
  vormika::testing::UseSilentAlsa();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  int rc = 0;
  {
    QApplication app(argc, argv);
    rc = RUN_ALL_TESTS();
  }
  return rc;
}
