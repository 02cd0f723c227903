// The update client's start: its command line and the silent period.
#include <gtest/gtest.h>

#include "tests/updater/updater_fixture.h"
#include "updater/command_line.h"
#include "updater/config_values.h"

namespace {

using namespace updater_testing;

// Each case pairs a joined command line with the answers HasArgument should give for /admin and
// /silent: "x/Admin/SILENTy" shows a match inside other text and in any letter case, and "/adm in"
// shows that a split word is not a match.
TEST(HalcorCommandLine, ArgumentsAreFoundAnywhereInAnyCase) {
  struct Case {
    const char* line;
    bool admin;
    bool silent;
  } cases[] = {
      {"/silent /admin ", true, true}, {"/ADMIN ", true, false}, {"/silent ", false, true},
      {"x/Admin/SILENTy ", true, true}, {"", false, false},     {"/adm in ", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(halcor::HasArgument(c.line, "/admin"), c.admin) << c.line;
    EXPECT_EQ(halcor::HasArgument(c.line, "/silent"), c.silent) << c.line;
  }
  char a0[] = "halcor", a1[] = "/silent", a2[] = "/admin";
  char* argv[] = {a0, a1, a2};
  // The expected text shows argv[0] left out and a space after each argument, the same form the
  // table above uses.
  EXPECT_EQ(halcor::JoinCommandLine(3, argv), "/silent /admin ");
}

TEST(HalcorSilentPeriod, DayThirtyIsSilentDayThirtyOneTurnsPromptsOn) {
  testing_support::TempMachineRoot root;
  WriteLocalConfig(root, LocalConfig("<common infouser=\"0\" lastinfotime=\"2009-06-01  08:00:00\" timespan=\"30\"/>"));
  const int64_t last = *halcor::ParseDateTime(u"2009-06-01  08:00:00");
  struct Case {
    int64_t now;
    int infoUser;
  } cases[] = {
      {last + 30 * 86400, 0},
      {last + 31 * 86400 - 1, 0},  // 30 whole days
      {last + 31 * 86400, 1},
  };
  // The cases run in order against one file, so a round sees whatever an earlier round saved; only
  // the last round turns prompts on. With timespan 30, last + 31 * 86400 - 1 still gives 0 and
  // last + 31 * 86400 gives 1.
  for (const auto& c : cases) {
    halcor::CUpdateConfig config;
    ASSERT_EQ(config.LoadLocalConfig(), 1);
    halcor::ApplySilentPeriod(config, c.now);
    EXPECT_EQ(config.infoUser, c.infoUser) << (c.now - last);
    // Turning prompts on is saved at once; staying silent writes nothing.
    std::string saved = testing_support::ReadFile(LocalConfigPath(root));
    EXPECT_EQ(saved.find("infouser=\"1\"") != std::string::npos, c.infoUser == 1);
  }
}

}  // namespace
