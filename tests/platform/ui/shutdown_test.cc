// A program ends cleanly in every order it may use: CreateForm without Run,
// Run twice, forms freed by the program before the end. Each order runs as
// its own process (shutdown_program) under a private X server and must exit
// with 0; in the sanitized build a report of AddressSanitizer, LeakSanitizer
// or UndefinedBehaviorSanitizer makes the exit status other than 0.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/x_session.h"
#include "tests/support/test_folder.h"

namespace {

using namespace std::chrono_literals;

class ShutdownTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ShutdownTest, TheProgramExitsWithZero) {
  testing_support::TTestFolder folder;
  gui_testing::TXServer server(folder.Path());
  const std::string log = folder.File("program.log");
  gui_testing::TProcess program({KEEPWISE_SHUTDOWN_PROGRAM, GetParam()}, {"DISPLAY=" + server.Display()}, log);
  std::optional<int> status = program.WaitForExit(60s);
  EXPECT_EQ(status, std::optional<int>(0)) << "what it wrote:\n" << testing_support::ReadWholeFile(log);
}

INSTANTIATE_TEST_SUITE_P(EveryOrder, ShutdownTest,
                         ::testing::Values("create-without-run", "run-twice", "free-main-before-run",
                                           "free-shown-form-before-run-ends", "free-main-while-running",
                                           "unowned-form-freed-after-run"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name;
                           for (const char* c = info.param; *c; ++c) {
                             if (*c != '-') name += (c == info.param || c[-1] == '-') ? static_cast<char>(*c - 32) : *c;
                           }
                           return name;
                         });

}  // namespace
