// Runs a program under an X server of its own (Xvfb, no window manager), with
// HOME and XDG_CONFIG_HOME in a scratch folder, and exits with its status:
//   run_with_display FOLDER PROGRAM [ARGS...]
// Its output goes to FOLDER/program.log, which is printed when it fails. For
// a program that needs a display and ends by itself, such as a test.
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/test_folder.h"
#include "tests/support/x_session.h"

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  if (argc < 3) {
    std::cerr << "usage: run_with_display FOLDER PROGRAM [ARGS...]\n";
    return 2;
  }
  const std::string folder = argv[1];
  const std::string log = folder + "/program.log";
  try {
    std::filesystem::create_directories(folder + "/config");
    gui_testing::TXServer server(folder);
    gui_testing::TProcess program(std::vector<std::string>(argv + 2, argv + argc),
                                  {"DISPLAY=" + server.Display(), "HOME=" + folder,
                                   "XDG_CONFIG_HOME=" + folder + "/config"},
                                  log);
    std::optional<int> status = program.WaitForExit(120s);
    if (status != 0) {
      std::cerr << argv[2] << (status ? " ended with " + std::to_string(*status) : std::string(" did not end"))
                << "; its output:\n"
                << testing_support::ReadWholeFile(log);
      return 1;
    }
    return 0;
  } catch (const std::exception& failure) {
    std::cerr << "run_with_display: " << failure.what() << "\n";
    return 1;
  }
}
