/*
 * Checks CDiagLog against a temporary machine root that holds a registry file and a Documents
 * folder. A test writes the "debug" switch, builds a log, names its file, then inspects the log
 * folder. Each line is a 19-character timestamp, a tab, the message and CR LF, so the tests read
 * messages from offset 20. The tests cover the switch values, file creation, the 1024-character
 * cut, preserving the last-error value, an unusable Documents path, and whole lines from two
 * threads at once.
 */
#include "common/diag_log.h"

#include <gtest/gtest.h>

#include <cctype>

#include <cerrno>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/folders.h"
#include "platform/last_error.h"
#include "tests/support/temp_root.h"

namespace {

// "YYYY-MM-DD HH:MM:SS" and a tab at the start of a line.
bool StartsWithStamp(const std::string& line) {
  // Each '0' in the shape matches any digit, and every other character must match exactly.
  const std::string_view shape = "0000-00-00 00:00:00\t";
  if (line.size() < shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i)
    if (shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i]) return false;
  return true;
}

using testing_support::ReadFile;
using testing_support::TempMachineRoot;

void SetSwitch(const TempMachineRoot& root, const char* value) {
  // The registry text uses CR LF line ends; a null value leaves the "debug" entry out entirely.
  std::string body = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\vantroclient]\r\n";
  if (value) body += std::string("\"debug\"=\"") + value + "\"\r\n";
  root.WriteRegistry(body);
}

std::filesystem::path LogFolder(const TempMachineRoot& root) {
  return root.path() / "Documents" / "vantroclient" / "log";
}

// Splits on CR LF only. Text that does not end in CR LF fails the expectation, and its tail is
// dropped from the result.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "text after the last CR LF";
  return lines;
}

TEST(DiagLogTest, SwitchDecidesWhetherAnythingIsWritten) {
  struct Case {
    const char* value;  // nullptr: the value is absent
    bool on;
  } cases[] = {{"1", true}, {"TRUE", false}, {"0", false}, {"yes", false}, {nullptr, false}, {"", false}};
  for (const auto& c : cases) {
    TempMachineRoot root;
    SetSwitch(root, c.value);
    common::CDiagLog log;
    log.SetFileName(u"Velmor.log");
    // Write returns 1 when the switch is on and 0 when it is off, whether or not anything reaches
    // a file.
    EXPECT_EQ(log.Write(u"hello %d", 1), c.on ? 1 : 0) << (c.value ? c.value : "absent");
    EXPECT_EQ(std::filesystem::exists(root.path() / "Documents" / "vantroclient"), c.on);
    EXPECT_EQ(std::filesystem::exists(LogFolder(root) / "Velmor.log"), c.on);
  }
}

TEST(DiagLogTest, FolderIsCreatedAtStartAndFirstLineCreatesTheFile) {
  TempMachineRoot root;
  SetSwitch(root, "1");
  common::CDiagLog log;
  log.SetFileName(u"Orvex.log");
  EXPECT_TRUE(std::filesystem::is_directory(LogFolder(root)));
  // The folder exists right after SetFileName, but the file appears only with the first written
  // line.
  EXPECT_FALSE(std::filesystem::exists(LogFolder(root) / "Orvex.log"));
  EXPECT_EQ(log.path(), platform::PathToUtf16(LogFolder(root) / "Orvex.log"));

  // The %s argument is a UTF-16 string and %u formats 3u as "3".
  log.Write(u"%s: %u", u"\u8bbe\u5907\u6570", 3u);  // "device count"
  log.Write(u"second");
  auto lines = Lines(ReadFile(LogFolder(root) / "Orvex.log"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(StartsWithStamp(lines[0])) << lines[0];
  EXPECT_EQ(lines[0].substr(20), "\xc9\xe8\xb1\xb8\xca\xfd: 3");  // GBK, the machine's code page
  EXPECT_EQ(lines[1].substr(20), "second");
}

TEST(DiagLogTest, LongMessagesAreCutAt1024Characters) {
  TempMachineRoot root;
  SetSwitch(root, "1");
  common::CDiagLog log;
  log.SetFileName(u"Velmor.log");
  // 1500 characters go in and only the first 1024 of the message come out; the timestamp prefix is
  // not counted toward the cut.
  log.Write(u"%s", std::u16string(1500, u'm'));
  auto lines = Lines(ReadFile(LogFolder(root) / "Velmor.log"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(20), std::string(1024, 'm'));
}

// Runs with the switch on and off. In both runs, the last-error value set before Write must still
// be there afterwards.
TEST(DiagLogTest, WriteKeepsTheLastErrorValue) {
  for (const char* value : {"1", "0"}) {
    TempMachineRoot root;
    SetSwitch(root, value);
    common::CDiagLog log;
    log.SetFileName(u"Velmor.log");
    platform::SetLastError(1234);
    log.Write(u"message");
    EXPECT_EQ(platform::GetLastError(), 1234u);
    // Also when the file can't be opened.
    std::filesystem::remove_all(LogFolder(root));
    platform::SetLastError(5);
    log.Write(u"lost");
    EXPECT_EQ(platform::GetLastError(), 5u);
  }
}

TEST(DiagLogTest, UnnamedLogWithoutFolderWritesNowhere) {
  TempMachineRoot root;
  SetSwitch(root, "1");
  // A plain file named Documents blocks the log folder from being created.
  root.WriteFile("Documents", "a file where the folder should be");
  common::CDiagLog log;
  EXPECT_TRUE(log.enabled());
  log.SetFileName(u"Velmor.log");
  // With no folder, the log has an empty path, yet Write still reports 1 because logging is
  // switched on.
  EXPECT_EQ(log.path(), u"");
  EXPECT_EQ(log.Write(u"dropped"), 1);
  // Checks that the name alone does not make Write fall back to a file in the current directory.
  EXPECT_FALSE(std::filesystem::exists("Velmor.log"));
}

TEST(DiagLogTest, ConcurrentWritersProduceWholeLines) {
  TempMachineRoot root;
  SetSwitch(root, "1");
  common::CDiagLog log;
  log.SetFileName(u"Velmor.log");
  // Two threads write 300 lines each, so 600 lines are expected.
  constexpr int kPerThread = 300;
  auto writer = [&](char16_t letter) {
    std::u16string body(200, letter);
    for (int i = 0; i < kPerThread; ++i) log.Write(u"%s %d", body, i);
  };
  std::thread a(writer, u'a'), b(writer, u'b');
  a.join();
  b.join();
  auto lines = Lines(ReadFile(LogFolder(root) / "Velmor.log"));
  ASSERT_EQ(lines.size(), 2u * kPerThread);
  int perLetter[2] = {0, 0};
  for (const auto& line : lines) {
    std::string message = line.substr(20);
    char letter = message[0];
    ASSERT_TRUE(letter == 'a' || letter == 'b') << line;
    EXPECT_EQ(message.substr(0, 200), std::string(200, letter)) << line;
    EXPECT_EQ(message.substr(200, 1), " ");
    // Each line has 200 letters, a space and that thread's counter. The per-letter counter checks
    // that no lines were interleaved and that each thread's lines stay in order.
    EXPECT_EQ(message.substr(201), std::to_string(perLetter[letter - 'a']++));
  }
  EXPECT_EQ(perLetter[0], kPerThread);
  EXPECT_EQ(perLetter[1], kPerThread);
}

}  // namespace
