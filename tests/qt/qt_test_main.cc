// The main of the Qt test programs: a QApplication on the offscreen platform
// (no display needed) in a private folder of the test's own, which is also
// its HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR.
#include <stdlib.h>
#include <sys/stat.h>

#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

#include "tests/support/test_folder.h"

int main(int argc, char** argv) {
  testing_support::TTestFolder folder;
  const std::string runtime = folder.File("runtime");
  mkdir(runtime.c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Before the tests are listed: their parameters may hold widgets and fonts.
  QApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
