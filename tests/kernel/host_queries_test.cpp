// The kernel's host flags: UAC and the browser's protected mode, read when
// the settings are made, only on systems of major version 6 or later; and the
// velmor front end that prints them.
#include "kernel/host_queries.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/kernel_config.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "tests/kernel/kernel_fixture.h"
#include "tests/support/run_command.h"

namespace {

using testing_support::ReadFile;
using testing_support::RunCommand;
using testing_support::ShellQuoted;
using testing_support::TempMachineRoot;

// Registry text in the form TempMachineRoot::WriteRegistry takes: a bracketed key line ending in
// CRLF, then value lines. The three keys hold the system version, EnableLUA and
// BrowserProtectedMode.
constexpr char kVersionKey[] = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\r\n";
constexpr char kUacKey[] = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System]\r\n";
constexpr char kStandInKey[] = "[HKEY_LOCAL_MACHINE\\SYSTEM\\PlatformStandIn]\r\n";

// Each helper returns one key block with one value, so blocks are joined by concatenation. Uac and
// ProtectedMode take the data as written, dword or quoted text, which lets a case give the wrong
// type.
std::string Version(const char* version) { return std::string(kVersionKey) + "\"CurrentVersion\"=\"" + version + "\"\r\n"; }
std::string Uac(const char* data) { return std::string(kUacKey) + "\"EnableLUA\"=" + data + "\r\n"; }
std::string ProtectedMode(const char* data) { return std::string(kStandInKey) + "\"BrowserProtectedMode\"=" + data + "\r\n"; }
// Both switches at 1: a newer system then yields uac 1 and protectedMode 1, an older one 0 and 0,
// which isolates the version check.
const std::string kBothOn = Uac("dword:00000001") + ProtectedMode("dword:00000001");

TEST(HostFlagsTest, ReadOnceWhenTheSettingsAreMade) {
  // newer is what IsNewerSystem must return; uac and protectedMode are the CKernelConfig fields
  // expected from the same registry.
  struct Case {
    const char* what;
    std::string registry;
    bool newer;
    int uac;
    int protectedMode;
  } cases[] = {
      {"the sample machine (XP 5.1), both switches on", Version("5.1") + kBothOn, false, 0, 0},
      {"Server 2003 (5.2), both switches on", Version("5.2") + kBothOn, false, 0, 0},
      {"no version at all: counts as older",
       std::string(kStandInKey) + "\"FailVersionQuery\"=dword:00000001\r\n" + kBothOn, false, 0, 0},
      {"Vista (6.0), both switches on", Version("6.0") + kBothOn, true, 1, 1},
      {"a later major version", Version("10.0") + kBothOn, true, 1, 1},
      {"6.1 with UAC off and no browser to ask", Version("6.1") + Uac("dword:00000000"), true, 0, 0},
      {"6.1 with nothing set", Version("6.1"), true, 0, 0},
      {"EnableLUA of 2, the browser reports a non-zero value",
       Version("6.1") + Uac("dword:00000002") + ProtectedMode("dword:00000005"), true, 0, 1},
      {"EnableLUA as the text \"1\", the browser's call fails",
       Version("6.1") + Uac("\"1\"") + ProtectedMode("\"1\""), true, 0, 0},
  };
  // Each case gets its own root, so no value from an earlier case is seen, and the registry is
  // written before the config is constructed.
  for (const auto& c : cases) {
    TempMachineRoot root;
    root.WriteRegistry(c.registry);
    EXPECT_EQ(velmor::IsNewerSystem(), c.newer) << c.what;
    velmor::CKernelConfig config;
    // By these cases, uac is 1 only for a dword of exactly 1 (2 and the text "1" give 0), while
    // protectedMode is 1 for any non-zero dword (5 gives 1) and 0 for text.
    EXPECT_EQ(config.uacEnabled, c.uac) << c.what;
    EXPECT_EQ(config.protectedMode, c.protectedMode) << c.what;
  }
}

// The program prints both flags, and the protected-mode answer is logged.
TEST(HostFlagsTest, VelmorPrintsTheFlagsAndTheKernelLogsTheBrowsersAnswer) {
  // printed is velmor's whole output for the flags command; logged is searched for after a tab in
  // Velmor.log.
  struct Case {
    const char* version;
    const char* printed;
    const char* logged;  // empty: no line
  } cases[] = {
      {"6.0", "uac 1\nprotected-mode 1\n", "Q: Is IE Run in Protected Mode? A: 1"},
      {"5.1", "uac 0\nprotected-mode 0\n", ""},
  };
  for (const auto& c : cases) {
    TempMachineRoot root;
    // The sample machine is copied, then these values are overwritten, so the cases differ only in
    // the version and both switches are on in each.
    kernel_testing::CopySampleMachine(root);
    using platform::RegValue;
    ASSERT_TRUE(platform::RegSetValue(u"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"CurrentVersion",
                                      RegValue::FromString(platform::Utf8ToUtf16(c.version))));
    ASSERT_TRUE(platform::RegSetValue(u"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System",
                                      u"EnableLUA", RegValue::FromDword(1)));
    ASSERT_TRUE(platform::RegSetValue(u"HKLM\\SYSTEM\\PlatformStandIn", u"BrowserProtectedMode", RegValue::FromDword(1)));
    // debug as the text "1", the only value that sets CKernelConfig::debug.
    ASSERT_TRUE(platform::RegSetValue(u"HKLM\\SOFTWARE\\vantroclient", u"debug", RegValue::FromString(u"1")));
    // VANTRO_ROOT points the program at this case's root, so it sees the registry set above.
    auto run = RunCommand("VANTRO_ROOT=" + ShellQuoted(root.path()) + " " +
                          ShellQuoted(kernel_testing::ProgramDir() / "velmor") + " flags");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, c.printed) << c.version;
    std::string log = ReadFile(root.path() / "Documents/vantroclient/log/Velmor.log");
    // An empty logged string means no protected-mode line may appear, as on 5.1, where the flag
    // stays 0.
    if (*c.logged) {
      EXPECT_NE(log.find(std::string("\t") + c.logged), std::string::npos) << log;
    } else {
      EXPECT_EQ(log.find("Protected Mode"), std::string::npos) << log;
    }
  }
}

}  // namespace
