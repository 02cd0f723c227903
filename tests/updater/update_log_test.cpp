// The update log is one per process and reads its switch once: this program
// turns it on before anything logs.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/folders.h"
#include "platform/text.h"
#include "tests/updater/updater_fixture.h"
#include "updater/update_config.h"
#include "updater/update_log.h"

namespace {

using halcor::CUpdateConfig;
using testing_support::ReadFile;
using testing_support::TempMachineRoot;
using namespace updater_testing;

// Lines of the log without their time stamps.
std::vector<std::string> Messages(const std::string& log) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find("\r\n", start);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(start, end - start);
    size_t tab = line.find('\t');
    out.push_back(tab == std::string::npos ? line : line.substr(tab + 1));
    start = end + 2;
  }
  return out;
}

std::string Ansi(const char* utf8) { return platform::Utf16ToAnsi(platform::Utf8ToUtf16(utf8)); }

TEST(UpdateLogTest, ReadingFailuresAreLoggedInTheAnsiCodePage) {
  TempMachineRoot root;
  root.WriteRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Glimra]\r\n\"debug\"=\"1\"\r\n" + VersionRegistry("5.1"));
  ASSERT_TRUE(halcor::UpdateLog().enabled());
  const auto logFile = root.path() / "Documents" / "Glimra" / "log" / "halcor.log";
  EXPECT_EQ(platform::PathFromUtf16(halcor::UpdateLog().path()), logFile);

  CUpdateConfig config;
  EXPECT_EQ(config.LoadLocalConfig(), 0);  // no file
  WriteLocalConfig(root, "<MERIDOX>");
  EXPECT_EQ(config.LoadLocalConfig(), 0);  // not loadable, then the base check
  WriteLocalConfig(root, LocalConfig("<common/>", "<item id=\"p\" version=\"2.0\"/>"));
  EXPECT_EQ(config.LoadLocalConfig(), 1);
  EXPECT_EQ(config.ReadServerDocument(), 0);  // no server document
  WriteServerDocument(root, "<X><base code=\"c1\" oem=\"oem1\"/><updatelist><update id=\"p\" version=\"2.0\">"
                            "<url>u</url></update></updatelist></X>");
  EXPECT_EQ(config.ReadServerDocument(), 1);

  const std::string path = platform::Utf16ToUtf8(platform::PathToUtf16(config.LocalConfigPath()));
  std::vector<std::string> expected = {
      Ansi(("本地配置文件 " + path + " 不存在，无法继续").c_str()),
      Ansi("本地配置文件格式错误，无法继续"),
      Ansi("基本信息丢失，无法继续"),
      Ansi("载入服务器配置文件错误，无法继续"),
      Ansi("p 服务器版本与本地版本相同，不需要升级"),
  };
  EXPECT_EQ(Messages(ReadFile(logFile)), expected);
  EXPECT_EQ(Ansi("基本信息丢失，无法继续").size(), 22u);  // GBK: two bytes a character

  // Threads share the file through the named mutex: whole lines only.
  std::filesystem::remove(logFile);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) halcor::UpdateLog().Write(u"thread %d line %d", t, i);
    });
  for (auto& th : threads) th.join();
  auto lines = Messages(ReadFile(logFile));
  ASSERT_EQ(lines.size(), 200u);
  for (const auto& line : lines) EXPECT_EQ(line.rfind("thread ", 0), 0u) << line;
  EXPECT_TRUE(std::filesystem::exists(root.path() / "run" / "MLOGhalcor.log.mutex"));
}

}  // namespace
