// The update client end to end under a private X server, against the
// reference server's update channel (a copy of samples/updates), driven
// through its automation seam: the windows open as a person would see them,
// the seam records them (screenshots and texts, kept as artefacts) and
// answers them. The installers are the sample installers, which record their
// version through the installer hooks.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>

#include "common/md5.h"
#include "platform/text.h"
#include "tests/http/loopback_server.h"
#include "tests/support/run_command.h"
#include "tests/support/virtual_display.h"
#include "tests/updater/halcor_fixture.h"
#include "updater/config_values.h"

namespace {

using namespace updater_testing;
using testing_support::ReadFile;
using testing_support::ShellQuoted;
using testing_support::TempMachineRoot;

// Counts matches without overlap, resuming after each match: in "aaaa", "aa" counts 2.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Every test gets its own virtual display, machine root and update channel with a running server.
// SetUp then marks the machine online and empties a per-test artefact folder, and Run numbers a
// texts file for each run.
class HalcorProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.ok()) << display_.error();
    // The channel's constructor starts the server before SetUp runs, so SetUp can only check that
    // it came up.
    ASSERT_TRUE(channel_.server) << channel_.problem;
    root_.WriteRegistry(kOnlineRegistry);
    // Artefacts go to a folder named after the current test, emptied first so that files from an
    // earlier run of the test can't satisfy the existence checks.
    artifacts_ = fs::path(VANTRO_ARTIFACT_DIR) / "halcor" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(artifacts_);
    fs::create_directories(artifacts_);
  }

  // Runs halcor with `arguments` and the automation answers; it must end by
  // itself. The sample installers are found on PATH.
  testing_support::CommandResult Run(const std::string& arguments, const std::string& answers,
                                     const std::map<std::string, std::string>& more = {}) {
    ++runs_;
    // Each run writes its own texts-N.txt, so Texts() after a second Run reads only that run's
    // windows.
    texts_ = artifacts_ / ("texts-" + std::to_string(runs_) + ".txt");
    // The command goes through the shell by way of env; each value is shell-quoted, the sanitizer
    // suppression files come from the source tree, and the program folder is put ahead of the
    // inherited PATH.
    std::string command =
        "env LSAN_OPTIONS=" + ShellQuoted("suppressions=" VANTRO_SOURCE_DIR "/tests/updater/page.lsan.supp:print_suppressions=0") +
        " TSAN_OPTIONS=" + ShellQuoted("suppressions=" VANTRO_SOURCE_DIR "/tests/updater/page.tsan.supp") +
        " G_SLICE=always-malloc GSETTINGS_BACKEND=memory" +
        " PATH=" + ShellQuoted(std::string(VANTRO_PROGRAM_DIR) + ":" + (getenv("PATH") ? getenv("PATH") : "")) +
        " VANTRO_AUTOMATION_SCREENSHOTS=" + ShellQuoted(artifacts_) + " VANTRO_AUTOMATION_TEXTS=" + ShellQuoted(texts_) +
        " VANTRO_AUTOMATION_ANSWERS=" + ShellQuoted(answers);
    // A test's extra variables, such as an empty DISPLAY, are appended after the standard ones.
    for (const auto& [name, value] : more) command += " " + name + "=" + ShellQuoted(value);
    // timeout ends halcor after 120 seconds, so a run stuck on a window shows up as a nonzero
    // status instead of a hung test.
    command += " timeout 120 " + ShellQuoted(fs::path(VANTRO_PROGRAM_DIR) / "halcor") + " " + arguments;
    return testing_support::RunCommand(command);
  }
  std::string Texts() const { return ReadFile(texts_); }
  std::string LocalFile() const { return ReadFile(LocalConfigPath(root_)); }

  // Serves `document` as glimra/<code>.xml with installers `files` (name to
  // script), each with its digest filled in for "{hash:NAME}".
  void Serve(const std::string& code, std::string document, const std::map<std::string, std::string>& files) {
    for (const auto& [name, script] : files) {
      // The script is written under its name in the channel's files folder, replacing any earlier
      // file.
      std::ofstream(channel_.folder / "files" / name, std::ios::binary | std::ios::trunc) << script;
      std::string digest = common::Md5ToUpperHexAscii(common::Md5Of(script));
      // Md5ToUpperHexAscii yields upper-case hex; the placeholders receive the lower-case form.
      for (char& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const std::string key = "{hash:" + name + "}";
      // Every occurrence of {hash:NAME} is replaced; the search restarts at the beginning each
      // time, and it ends because a hex digest never contains the placeholder.
      for (size_t at; (at = document.find(key)) != std::string::npos;) document.replace(at, key.size(), digest);
    }
    std::ofstream(channel_.folder / "glimra" / (code + ".xml"), std::ios::binary | std::ios::trunc) << document;
  }

  testing_support::VirtualDisplay display_;
  TempMachineRoot root_;
  // Declared after root_, so root_ is built first and its path is ready when the channel's
  // constructor copies the sample updates and starts the server.
  UpdateChannel channel_{root_.path() / "channel"};
  fs::path artifacts_;
  fs::path texts_;
  int runs_ = 0;
};

TEST_F(HalcorProgramTest, SampleFlowShowsMessageAndOffersAndRecordsInstalledVersions) {
  WriteLocalConfig(root_, SampleLocalConfig(channel_.UpdateUrl()));
  // The page message is closed; drivertools is forced and, prompts being on,
  // offered as well (yes); netfix's page offer is taken; no restart now.
  auto result = Run("/admin", "ok,yes,ok,no");
  ASSERT_EQ(result.status, 0) << result.output;
  const std::string texts = Texts();
  EXPECT_NE(texts.find("== progress\n驱动助手\n正在检查和下载更新，请稍候..."), std::string::npos) << texts;
  EXPECT_NE(texts.find("== message-1\n来自驱动助手的消息\n关闭"), std::string::npos) << texts;
  EXPECT_NE(texts.find("== box-1\n来自驱动助手的升级消息\n驱动工具 2.1"), std::string::npos) << texts;
  EXPECT_NE(texts.find("== update-1\n来自驱动助手的升级消息\n确定\n取消\n近期内不要再提示"), std::string::npos) << texts;
  EXPECT_NE(texts.find("== box-2\n驱动助手提示\n升级已经完成，需要重启计算机，现在就重启吗?"), std::string::npos) << texts;
  // Each recorded window also leaves a screenshot named after it in the artefact folder.
  for (const char* shot : {"halcor-progress.png", "halcor-message-1.png", "halcor-box-1.png", "halcor-update-1.png",
                           "halcor-box-2.png"})
    EXPECT_TRUE(fs::exists(artifacts_ / shot)) << shot;

  const std::string local = LocalFile();
  // drivertools and netfix carry the versions the sample installers recorded, while viewer stays
  // untouched at 1.9.
  EXPECT_NE(local.find("<item id=\"drivertools\" version=\"2.1\" enable=\"1\"/>"), std::string::npos) << local;
  EXPECT_NE(local.find("<item id=\"netfix\" version=\"1.5\" enable=\"1\"/>"), std::string::npos) << local;
  EXPECT_NE(local.find("<item id=\"viewer\" version=\"1.9\" enable=\"1\"/>"), std::string::npos) << local;
  EXPECT_EQ(local.find("oldsys"), std::string::npos);
  // The shown page message's id is saved, which is why the second run below shows no message.
  EXPECT_NE(local.find("lastmsgid=\"2009-08-page\""), std::string::npos) << local;
  // No restart was requested, because the last answer declined it.
  EXPECT_FALSE(fs::exists(root_.path() / "run/restart-requests.log"));

  // Run again: the message is old now, nothing is newer than installed.
  result = Run("/admin", "");
  ASSERT_EQ(result.status, 0) << result.output;
  // These read texts-2.txt, the second run's own file.
  EXPECT_EQ(Texts().find("== message-"), std::string::npos) << Texts();
  EXPECT_EQ(Texts().find("== box-"), std::string::npos) << Texts();
}

TEST_F(HalcorProgramTest, StartRules) {
  WriteLocalConfig(root_, SampleLocalConfig(channel_.UpdateUrl()));
  // "/silent" alone: nothing at all.
  auto result = Run("/silent", "");
  EXPECT_EQ(result.status, 0) << result.output;
  // With "/silent" alone neither an update folder nor a texts file appears, so nothing was
  // downloaded and no window was shown.
  EXPECT_FALSE(fs::exists(root_.path() / kClientFolder / "update"));
  EXPECT_FALSE(fs::exists(texts_));
  // No display: said, and a failure.
  result = Run("/admin", "", {{"DISPLAY", ""}});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.output.find("halcor: no display"), std::string::npos) << result.output;
  // "/ADMIN" in capitals: runs, with the progress dialog shown.
  result = Run("/ADMIN", "ok,no,cancel");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(Texts().find("== progress"), std::string::npos) << Texts();
}

TEST_F(HalcorProgramTest, ErrorBoxOnlyOutsideSilentMode) {
  // The channel has no document for this code: the download fails.
  WriteLocalConfig(root_, SampleLocalConfig(channel_.UpdateUrl(), "nosuch"));
  auto result = Run("/admin", "ok");
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_NE(Texts().find("== box-1\n提示\n升级过程发生错误"), std::string::npos) << Texts();
  // In silent mode the same failure writes no texts file at all, so no window opened.
  result = Run("/silent /admin", "ok");
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_FALSE(fs::exists(texts_)) << Texts();
}

TEST_F(HalcorProgramTest, TextMessageShownOnceAndSavedFirstPromptsOffInstallOnlyForced) {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // lastinfotime is set one day (86400 seconds) before now, in the form FormatDateTime writes,
  // with prompts switched off.
  const std::string common = "<common infouser=\"0\" lastinfotime=\"" +
                             platform::Utf16ToUtf8(halcor::FormatDateTime(now - 86400)) + "\" timespan=\"30\"/>";
  WriteLocalConfig(root_, SampleLocalConfig(channel_.UpdateUrl(), "vc101", common));
  auto result = Run("/silent /admin", "ok");
  ASSERT_EQ(result.status, 0) << result.output;
  const std::string texts = Texts();
  // The message is shown in silent mode too, captioned with the title.
  EXPECT_NE(texts.find("== box-1\n来自驱动助手的消息\n驱动助手 8 月更新"), std::string::npos) << texts;
  EXPECT_EQ(Count(texts, "== "), 1u) << texts;  // no offer, no progress dialog
  const std::string local = LocalFile();
  EXPECT_NE(local.find("lastmsgid=\"2009-08-text\""), std::string::npos) << local;
  EXPECT_NE(local.find("<item id=\"drivertools\" version=\"2.1\""), std::string::npos) << local;
  // netfix stays at 1.0 while drivertools reaches 2.1, so with prompts off only the forced item
  // was installed.
  EXPECT_NE(local.find("<item id=\"netfix\" version=\"1.0\""), std::string::npos) << local;
  EXPECT_NE(local.find("infouser=\"0\""), std::string::npos) << local;
}

TEST_F(HalcorProgramTest, RestartQuestionOnlyForReportedWaitedRebootItems) {
  // Scripts that exec vantro-sample-installer report their id and version; b.sh exits 0 without
  // reporting.
  const std::string reports = "#!/bin/sh\nexec vantro-sample-installer ";
  struct Case {
    const char* name;
    // updates is the body of the update list; questions is how many restart questions the run must
    // show.
    std::string updates;
    int questions;
  } cases[] = {
      {"two reboot items, one unreported",
       "<update id=\"a\" version=\"1\" force=\"1\" reboot=\"1\"><url>{update-base}files/a.sh</url><hash>{hash:a.sh}</hash></update>"
       "<update id=\"b\" version=\"1\" force=\"1\" reboot=\"1\"><url>{update-base}files/b.sh</url><hash>{hash:b.sh}</hash></update>"
       "<update id=\"c\" version=\"1\" force=\"1\" reboot=\"1\"><url>{update-base}files/c.sh</url><hash>{hash:c.sh}</hash></update>",
       1},
      {"forced, not waited",
       "<update id=\"a\" version=\"1\" force=\"1\" reboot=\"1\" wait=\"0\"><url>{update-base}files/a.sh</url><hash>{hash:a.sh}</hash></update>",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All three scripts are served in every case, although the second case's list names only a.
    Serve("reboot", "<halcor><base code=\"reboot\" oem=\"glimra\"/><updatelist>" + c.updates + "</updatelist></halcor>",
          {{"a.sh", reports + "a 1\n"}, {"b.sh", "#!/bin/sh\nexit 0\n"}, {"c.sh", reports + "c 1\n"}});
    const std::string common = "<common infouser=\"0\" lastinfotime=\"" +
                               platform::Utf16ToUtf8(halcor::FormatDateTime(std::time(nullptr))) + "\"/>";
    WriteLocalConfig(root_, SampleLocalConfig(channel_.UpdateUrl(), "reboot", common, ""));
    // The log left by the previous case is removed, so each case's check sees only its own run.
    fs::remove(root_.path() / "run/restart-requests.log");
    auto result = Run("/admin", "yes");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(Count(Texts(), "升级已经完成，需要重启计算机"), static_cast<size_t>(c.questions)) << Texts();
    // The restart log exists exactly when the single question was asked and answered yes.
    EXPECT_EQ(fs::exists(root_.path() / "run/restart-requests.log"), c.questions == 1);
    // The not-waited installer still ran, on its own.
    for (int i = 0; i < 100 && LocalFile().find("id=\"a\"") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(LocalFile().find("<item id=\"a\" version=\"1\""), std::string::npos) << LocalFile();
  }
}

TEST_F(HalcorProgramTest, CancelDuringDownloadDeletesPartialFileWithoutErrorBox) {
  // The stalling server's reply stops halfway, so the download never completes on its own.
  http_testing::LoopbackServer stalling(
      [](const http_testing::RecordedRequest&) { return http_testing::Reply::StalledHalfway(); });
  // No files are served and the url points straight at the stalling server, so the document
  // carries no hash placeholders.
  Serve("stall", "<halcor><base code=\"stall\" oem=\"glimra\"/><updatelist><update id=\"s\" version=\"1\"><url>" +
                     stalling.Url("/s.sh") + "</url></update></updatelist></halcor>",
        {});
  WriteLocalConfig(root_, SampleLocalConfig(channel_.UpdateUrl(), "stall"));
  auto started = std::chrono::steady_clock::now();
  auto result = Run("/admin", "", {{"VANTRO_AUTOMATION_CANCEL_AT_PERCENT", "1"}});
  EXPECT_EQ(result.status, 0) << result.output;
  // Finishing well inside 25 seconds shows that the cancel ends the stalled download rather than
  // waiting it out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(25));
  EXPECT_EQ(Texts().find("升级过程发生错误"), std::string::npos) << Texts();
  EXPECT_FALSE(fs::exists(root_.path() / kClientFolder / "update/s.sh"));
}

TEST_F(HalcorProgramTest, CheckBoxTickedClearedTickedSwitchesPromptsOffAndCancelInstallsNothing) {
  WriteLocalConfig(root_, SampleLocalConfig(channel_.UpdateUrl()));
  // Taken before the run, in whole seconds, so that the saved lastinfotime can be bounded on both
  // sides.
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  // "tick:tick:tick:cancel" answers one window: its check box is ticked, cleared and ticked again,
  // ending ticked, and then the window is cancelled.
  auto result = Run("/admin", "ok,no,tick:tick:tick:cancel");
  ASSERT_EQ(result.status, 0) << result.output;
  const std::string local = LocalFile();
  EXPECT_NE(local.find("infouser=\"0\""), std::string::npos) << local;
  const std::string attribute = "lastinfotime=\"";
  const size_t start = local.find(attribute);
  ASSERT_NE(start, std::string::npos) << local;
  const size_t valueStart = start + attribute.size();
  const size_t end = local.find('"', valueStart);
  ASSERT_NE(end, std::string::npos) << local;
  // The saved time is parsed back with halcor's ParseDateTime and must lie between the times taken
  // before and after the run.
  auto saved = halcor::ParseDateTime(platform::Utf8ToUtf16(local.substr(valueStart, end - valueStart)));
  ASSERT_TRUE(saved.has_value());
  EXPECT_GE(*saved, before);
  EXPECT_LE(*saved, static_cast<int64_t>(std::time(nullptr)));
  // The cancelled offer leaves netfix at 1.0.
  EXPECT_NE(local.find("<item id=\"netfix\" version=\"1.0\""), std::string::npos) << local;
  // drivertools is forced: installed although its offer was declined.
  EXPECT_NE(local.find("<item id=\"drivertools\" version=\"2.1\""), std::string::npos) << local;
}

TEST_F(HalcorProgramTest, UpdatesWaitForTheBackupEvent) {
  WriteLocalConfig(root_, SampleLocalConfig(channel_.UpdateUrl(), "vc101"));
  const std::string tool = ShellQuoted(fs::path(VANTRO_PROGRAM_DIR) / "vantro-named-event");
  // The named event exists before halcor starts; the thread below sets it two seconds later.
  ASSERT_EQ(testing_support::RunCommand(tool + " create '{0C138AFA-9506-49c4-95F7-DAA6C9C342D2}'").status, 0);
  std::thread backup([&] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Nothing is installed while the backup runs.
    EXPECT_NE(LocalFile().find("<item id=\"drivertools\" version=\"2.0\""), std::string::npos);
    testing_support::RunCommand(tool + " set '{0C138AFA-9506-49c4-95F7-DAA6C9C342D2}'");
  });
  auto result = Run("/silent /admin", "ok,no,cancel");
  // Joined before the checks: a std::thread still joinable when destroyed ends the program, and
  // the thread's own expectation must have run by then.
  backup.join();
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_NE(LocalFile().find("<item id=\"drivertools\" version=\"2.1\""), std::string::npos) << LocalFile();
}

}  // namespace
