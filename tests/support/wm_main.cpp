// Test main for windows under a real window manager: each run gets its own Xvfb display with openbox on it.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

#include "support/runtime_dir.h"
#include "support/wm_session.h"

int main(int argc, char** argv) {
  // The games it starts inherit it: a folder of their own, shared with no other test.
  const vormika::testing::OwnRuntimeDir runtime(argc, argv);
  vormika::testing::UseSilentAlsa();
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
  ::testing::InitGoogleTest(&argc, argv);
  std::unique_ptr<vormika::testing::WmSession> session;
  if (listing) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  } else {
    // Now and then, in a loaded parallel run, a fresh openbox never shows up on its display; a new display and
    // window manager then take its place.
    for (int attempt = 0; attempt < 3 && !(session && session->ok()); ++attempt) {
      if (session) std::fprintf(stderr, "retrying the window manager session: %s\n", qPrintable(session->error()));
      session.reset();
      session = std::make_unique<vormika::testing::WmSession>();
    }
    if (!session->ok()) {
      std::fprintf(stderr, "no window manager session: %s\n", qPrintable(session->error()));
      return 1;
    }
    qputenv("DISPLAY", session->display().toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("QT_SCALE_FACTOR");
  }
  int rc = 0;
  {
    QApplication app(argc, argv);
    rc = RUN_ALL_TESTS();
  }
  return rc;
}
