/*
 * Checks how CKernelConfig builds its settings when constructed, from vantroconf.ini under
 * Documents/vantroclient of a TempMachineRoot and from registry values. A missing file is written
 * with defaults, while an existing one is read but not filled up. Long values are cut, and the
 * debug switch and program folder come from the registry. The PCID is taken from the file, from
 * the registry's ComputerID bytes or from a new GUID. Each test prepares files and registry before
 * constructing the config, since all reading happens then. The last tests check that a blocked
 * folder or file is reported in problem while defaults stay in use and nothing lands in the
 * program folder.
 */
#include "kernel/kernel_config.h"

#include <gtest/gtest.h>

#include <cctype>


#include "platform/folders.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "tests/kernel/kernel_fixture.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempMachineRoot;
using velmor::CKernelConfig;

// The file CKernelConfig reads and writes; its folder is what the config reports as workingFolder.
std::filesystem::path ConfigFile(const TempMachineRoot& root) {
  return root.path() / "Documents" / "vantroclient" / "vantroconf.ini";
}

std::string U8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

// On an empty root the constructor creates the file with two sections and their keys in a fixed
// order, and every field takes its built-in default.
TEST(KernelConfigTest, MissingFileIsWrittenWithAllKeysInOrder) {
  TempMachineRoot root;
  CKernelConfig config;
  auto file = ConfigFile(root);
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(platform::GetProfileSectionNames(file), (std::vector<std::u16string>{u"server", u"product"}));
  EXPECT_EQ(platform::GetProfileKeys(file, u"server"),
            (std::vector<std::u16string>{u"url", u"upload", u"getlist", u"uploaddriver", u"downloaddriver",
                                         u"querydriver"}));
  EXPECT_EQ(platform::GetProfileKeys(file, u"product"), (std::vector<std::u16string>{u"userid", u"code", u"pcid"}));

  EXPECT_EQ(U8(config.serverUrl), "http://127.0.0.1:8731");
  EXPECT_EQ(U8(config.uploadPath), "/api/uploadDevice.php");
  EXPECT_EQ(U8(config.listPath), "/api/getDeviceList.php");
  EXPECT_EQ(U8(config.driverUploadPath), "/api/upload.api.php");
  EXPECT_EQ(U8(config.driverDownloadPath), "/api/downloadDriver.php");
  EXPECT_EQ(U8(config.driverQueryPath), "/api/getDeviceDriver.php");
  EXPECT_EQ(U8(config.userId), "0");
  EXPECT_EQ(U8(config.productCode), "71403c9e25186");
  // workingFolder is the folder that holds the file, not the file itself.
  EXPECT_EQ(config.workingFolder, root.path() / "Documents" / "vantroclient");
}

TEST(KernelConfigTest, FileWithOnlyUrlKeepsItAndDefaultsTheRest) {
  TempMachineRoot root;
  // Only url is given; every key it lacks falls back to its default in memory.
  root.WriteFile("Documents/vantroclient/vantroconf.ini", "[server]\r\nurl=http://drivers.example:81\r\n");
  CKernelConfig config;
  EXPECT_EQ(U8(config.serverUrl), "http://drivers.example:81");
  EXPECT_EQ(U8(config.listPath), "/api/getDeviceList.php");
  EXPECT_EQ(U8(config.productCode), "71403c9e25186");
  // An existing file is not filled up with defaults; only the PCID is kept in it.
  EXPECT_EQ(platform::GetProfileKeys(ConfigFile(root), u"server"), (std::vector<std::u16string>{u"url"}));
  // pcid is written into an existing file too: no identifier was configured, so one is made and
  // kept there.
  EXPECT_EQ(platform::GetProfileKeys(ConfigFile(root), u"product"), (std::vector<std::u16string>{u"pcid"}));
}

TEST(KernelConfigTest, ValuesLongerThanTheirFieldAreCut) {
  TempMachineRoot root;
  root.WriteFile("Documents/vantroclient/vantroconf.ini", "[server]\r\nurl=http://" + std::string(300, 'a') +
                                                              "\r\n[product]\r\npcid=" + std::string(70, 'p') + "\r\n");
  CKernelConfig config;
  // serverUrl is cut to 259 characters and pcid to 63.
  EXPECT_EQ(config.serverUrl.size(), 259u);
  EXPECT_EQ(config.pcid, std::u16string(63, u'p'));
  // The configured PCID is final: the file keeps what it had.
  EXPECT_NE(ReadFile(ConfigFile(root)).find(std::string(70, 'p')), std::string::npos);
}

TEST(KernelConfigTest, DebugSwitchIsOnlyTheTextOne) {
  struct Case {
    const char* value;
    int debug;
  } cases[] = {{"1", 1}, {"TRUE", 0}, {"yes", 0}, {"0", 0}, {nullptr, 0}};
  for (const auto& c : cases) {
    TempMachineRoot root;
    // A null value writes no registry at all, so the debug value is absent rather than empty.
    if (c.value) root.WriteRegistry(std::string("[HKEY_LOCAL_MACHINE\\SOFTWARE\\vantroclient]\r\n\"debug\"=\"") + c.value + "\"\r\n");
    EXPECT_EQ(CKernelConfig().debug, c.debug) << (c.value ? c.value : "(absent)");
  }
}

// With no control registered, the program folder is the executable's; after RegisterControl, it is
// the folder of the registered library path.
TEST(KernelConfigTest, ProgramFolderIsTheRegisteredControlsOrTheExecutables) {
  TempMachineRoot root;
  EXPECT_EQ(CKernelConfig().programFolder, platform::ExecutableFolder());
  kernel_testing::RegisterControl();
  EXPECT_EQ(CKernelConfig().programFolder, kernel_testing::ProgramDir());
  // A registered bare file name has no folder: the executable's again.
  platform::RegSetValue(velmor::kControlClassKey, u"", platform::RegValue::FromString(u"liblunet.so"));
  EXPECT_EQ(CKernelConfig().programFolder, platform::ExecutableFolder());
}

TEST(KernelConfigTest, PcidFromTheRegistryValue) {
  struct Case {
    const char* data;
    std::string pcid;
  } cases[] = {
      {"0a,1b,2c,3d", "0a1b2c3d"},
      // Longer than the PCID holds: the first 31 bytes.
      {"00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,18,19,1a,1b,1c,1d,1e,1f,20,21",
       "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e"},
  };
  // The binary ComputerID becomes lower-case hex, two digits per byte: 0a,1b,2c,3d gives 0a1b2c3d.
  // The second case gives 34 bytes, of which 31 are kept, 62 digits.
  for (const auto& c : cases) {
    TempMachineRoot root;
    root.WriteRegistry(std::string("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orlen]\r\n\"ComputerID\"=hex:") + c.data + "\r\n");
    CKernelConfig config;
    EXPECT_EQ(U8(config.pcid), c.pcid);
    // Kept in the file; the registry value is left alone.
    EXPECT_EQ(U8(platform::GetProfileString(ConfigFile(root), u"product", u"pcid", u"", 64)), c.pcid);
    EXPECT_TRUE(platform::RegQueryValue(u"HKLM\\SOFTWARE\\Orlen", u"ComputerID").has_value());
  }
}

TEST(KernelConfigTest, FreshGuidIsMadeOnceAndReused) {
  TempMachineRoot root;
  // An empty registry value names nothing: a fresh identity is made.
  root.WriteRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orlen]\r\n\"ComputerID\"=hex:\r\n");
  std::string first = U8(CKernelConfig().pcid);
  // Upper-case GUID form without braces, a random (version 4) one.
  ASSERT_EQ(first.size(), 36u);
  // Dashes sit only at 8, 13, 18 and 23; every other character is a digit or an upper-case A to F.
  for (size_t i = 0; i < first.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23)
      EXPECT_EQ(first[i], '-') << first;
    else
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(first[i])) || (first[i] >= 'A' && first[i] <= 'F')) << first;
  }
  // Index 14 is the first digit of the third group, the GUID's version digit.
  EXPECT_EQ(first[14], '4') << first;
  // A second construction in the same root reads the pcid stored in the file instead of making a
  // new one.
  EXPECT_EQ(U8(CKernelConfig().pcid), first);

  TempMachineRoot other;
  // The new root has no stored pcid, so another random GUID is made and must differ from the
  // first.
  EXPECT_NE(U8(CKernelConfig().pcid), first);
}

// The control registered in an empty folder of the root's own: the program
// folder, which must never receive what belongs to the machine.
std::filesystem::path RegisterControlIn(const TempMachineRoot& root) {
  auto program = root.path() / "program";
  std::filesystem::create_directories(program);
  // The CLSID key's default value names liblunet.so inside the empty program folder, so
  // programFolder resolves to that folder.
  root.WriteRegistry("[HKEY_CLASSES_ROOT\\CLSID\\{301DA1AA-4455-44D5-9D5F-3F5DB3ADA58B}\\InprocServer32]\r\n@=\"" +
                     (program / "liblunet.so").string() + "\"\r\n");
  return program;
}

TEST(KernelConfigTest, UnusableWorkingFolderOrConfigurationIsAProblemNotAFallback) {
  // block breaks the root before construction, says is a fragment expected in problem, and
  // hasWorkingFolder tells whether workingFolder is still set.
  struct Case {
    const char* what;
    void (*block)(const TempMachineRoot&);
    const char* says;
    bool hasWorkingFolder;
  } cases[] = {
      {"documents folder is a file", [](const TempMachineRoot& r) { r.WriteFile("Documents", "x"); },
       "shared documents folder", false},
      {"working folder is a file", [](const TempMachineRoot& r) { r.WriteFile("Documents/vantroclient", "x"); },
       "working folder", false},
      {"configuration is a folder",
       [](const TempMachineRoot& r) { std::filesystem::create_directories(r.path() / "Documents/vantroclient/vantroconf.ini"); },
       "vantroconf.ini can't be created", true},
      // The file is there, but the identifier it lacks can't be stored in it.
      {"configuration can't be locked for the identifier",
       [](const TempMachineRoot& r) {
         r.WriteFile("Documents/vantroclient/vantroconf.ini", "[server]\r\nurl=http://a\r\n");
         // A directory at the .lock path keeps the file from being locked, so the missing pcid
         // can't be stored, even though the file itself reads fine.
         std::filesystem::create_directories(r.path() / "Documents/vantroclient/vantroconf.ini.lock");
       },
       "computer identifier can't be kept", true},
  };
  for (const auto& c : cases) {
    TempMachineRoot root;
    auto program = RegisterControlIn(root);
    c.block(root);
    for (int start = 0; start < 2; ++start) {  // and again: no identifier is made up meanwhile
      CKernelConfig config;
      // The program folder still comes from the registry and serverUrl keeps its default, so the
      // settings stay usable while problem says what failed.
      EXPECT_EQ(config.programFolder, program);
      EXPECT_NE(U8(config.problem).find(c.says), std::string::npos) << c.what << ": " << U8(config.problem);
      EXPECT_EQ(config.pcid, u"") << c.what;
      EXPECT_EQ(config.workingFolder.empty(), !c.hasWorkingFolder) << c.what;
      EXPECT_EQ(U8(config.serverUrl), "http://127.0.0.1:8731") << c.what;
    }
    // In none of the cases is anything written into the program folder.
    EXPECT_TRUE(std::filesystem::is_empty(program)) << c.what;
  }
}

TEST(KernelConfigTest, ConfiguredIdentifierNeedsNoWrite) {
  TempMachineRoot root;
  root.WriteFile("Documents/vantroclient/vantroconf.ini", "[product]\r\npcid=kept-one\r\n");
  // Same blocked lock as above, but the file already names a pcid, so no write is needed and
  // problem stays empty.
  std::filesystem::create_directories(root.path() / "Documents/vantroclient/vantroconf.ini.lock");
  CKernelConfig config;
  EXPECT_EQ(config.problem, u"");
  EXPECT_EQ(U8(config.pcid), "kept-one");
}

}  // namespace
