// The compatible-driver list (decorations, ranks) and the file queue of an
// install section, on small INFs and on two packages shaped like vendors' own.
#include <gtest/gtest.h>

#include <string>

#include "platform/inf_driver_list.h"
#include "platform/inf_file.h"
#include "platform/inf_file_queue.h"
#include "platform/text.h"
#include "tests/support/temp_root.h"

namespace {

using platform::InfFile;
using platform::OsVersion;
using testing_support::TempMachineRoot;

const OsVersion kWindows2000{5, 0, 2195, platform::kPlatformWin32Nt, {}};
const OsVersion kWindowsXp{5, 1, 2600, platform::kPlatformWin32Nt, {}};
const OsVersion kServer2003{5, 2, 3790, platform::kPlatformWin32Nt, {}};
const OsVersion kVista{6, 0, 6000, platform::kPlatformWin32Nt, {}};

std::string Utf8(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

// Wraps a body between a [Version] section whose Provider is %P% and a [Strings] section that
// defines P, so every fixture has a provider. It throws instead of returning nothing, because
// callers take the INF by value.
InfFile Inf(const std::string& body) {
  auto inf = InfFile::Parse("[Version]\r\nSignature=\"$Windows NT$\"\r\nProvider=%P%\r\n" + body +
                            "[Strings]\r\nP=\"Maker Inc.\"\r\n");
  if (!inf) throw std::runtime_error("fixture INF does not parse");
  return std::move(*inf);
}

// VANTRO_SOURCE_DIR is a compile-time path to the source tree, so the packages are read where they
// are checked in.
std::filesystem::path Package(const char* name) {
  return std::filesystem::path(VANTRO_SOURCE_DIR) / "tests/platform/data/packages" / name;
}

TEST(InfDriverList, TheBestDecorationForTheRunningSystem) {
  TempMachineRoot root;
  struct Case {
    const char* line;
    OsVersion os;
    const char* section;
  };
  // A decoration is usable only with this system's architecture and a version no higher than the
  // running one. Among usable ones, one with a version beats bare NT or NTx86, NTx86 beats NT, and
  // a higher version beats a lower one. With none usable, the undecorated name is used. Case is
  // ignored when matching but kept in the result. On XP a fourth number of 1 is accepted and 3 is
  // not, and a non-numeric version makes the decoration unusable.
  const Case cases[] = {
      {"%M% = Models", kWindowsXp, "Models"},
      {"%M% = Models, NTx86.5.1", kWindowsXp, "Models.NTx86.5.1"},
      {"%M% = Models, NTx86.5.1", kWindows2000, "Models"},
      {"%M% = Models, NT, NTx86, NTx86.5.1", kWindowsXp, "Models.NTx86.5.1"},
      {"%M% = Models, NT, NTx86", kWindowsXp, "Models.NTx86"},
      {"%M% = Models, NT.5.1, NTx86", kWindowsXp, "Models.NT.5.1"},
      {"%M% = Models, NTx86.5.1, NTx86.6.0, NTamd64", kWindowsXp, "Models.NTx86.5.1"},
      {"%M% = Models, NTx86.5.1, NTx86.6.0, NTamd64", kVista, "Models.NTx86.6.0"},
      {"%M% = Models, NTx86.5.1, NTx86.6.0", kServer2003, "Models.NTx86.5.1"},
      {"%M% = Models, NTx86.6.0", kWindowsXp, "Models"},
      {"%M% = Models, NTamd64, NTia64", kWindowsXp, "Models"},
      {"%M% = Models, ntx86.5.1", kWindowsXp, "Models.ntx86.5.1"},
      {"%M% = Models, NTx86.5.1.1", kWindowsXp, "Models.NTx86.5.1.1"},
      {"%M% = Models, NTx86.5.1.3", kWindowsXp, "Models"},
      {"%M% = Models, NTx86.x.1", kWindowsXp, "Models"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " on " + std::to_string(c.os.major) + "." + std::to_string(c.os.minor));
    InfFile inf = Inf(std::string("[Manufacturer]\r\n") + c.line + "\r\n");
    // [Strings] here defines no M, so the key stays as written, %M%, and is looked up that way.
    const auto* line = inf.FindLine(u"Manufacturer", u"%M%");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(Utf8(platform::ModelsSectionFor(*line, c.os)), c.section);
  }
}

TEST(InfDriverList, RanksFollowWhichIdsMatched) {
  TempMachineRoot root;
  // The device: two hardware IDs and two compatible IDs.
  const std::vector<std::u16string> hardware = {u"PCI\\VEN_1&DEV_2&SUBSYS_3", u"PCI\\VEN_1&DEV_2"};
  const std::vector<std::u16string> compatible = {u"PCI\\VEN_1&CC_0200", u"PCI\\CC_0200"};
  struct Case {
    const char* model;  // one model line
    long rank;          // -1: no node
    const char* matching;
  };
  // In these cases the low bits are the index of the matched ID in the device's list. 0x1000 is
  // added when the match is not the model's first ID, and 0x2000 when it is a compatible ID rather
  // than a hardware ID. So the model's second ID matching compatible[1] gives 0x2000 + 0x1000 + 1
  // = 0x3001. When several IDs match, the lowest rank is kept: in the CC_0200-first case, 0x1001
  // beats 0x2001. A model with no IDs, or with an empty install section, gives no node.
  const Case cases[] = {
      {"D = S, PCI\\VEN_1&DEV_2&SUBSYS_3", 0x0000, "pci\\ven_1&dev_2&subsys_3"},
      {"D = S, pci\\ven_1&dev_2", 0x0001, "pci\\ven_1&dev_2"},
      {"D = S, PCI\\OTHER, PCI\\VEN_1&DEV_2", 0x1001, "pci\\ven_1&dev_2"},
      {"D = S, PCI\\VEN_1&CC_0200", 0x2000, "pci\\ven_1&cc_0200"},
      {"D = S, PCI\\OTHER, PCI\\CC_0200", 0x3001, "pci\\cc_0200"},
      {"D = S, PCI\\CC_0200, PCI\\VEN_1&DEV_2", 0x1001, "pci\\ven_1&dev_2"},
      {"D = S, PCI\\OTHER", -1, nullptr},
      {"D = S", -1, nullptr},
      {"D = , PCI\\VEN_1&DEV_2", -1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    InfFile inf = Inf(std::string("[Manufacturer]\r\nMaker = Models\r\n[Models]\r\n") + c.model + "\r\n");
    auto nodes = platform::BuildCompatibleDriverList(inf, hardware, compatible, kWindowsXp);
    if (c.rank < 0) {
      EXPECT_TRUE(nodes.empty());
      continue;
    }
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].rank, static_cast<uint32_t>(c.rank));
    EXPECT_EQ(Utf8(nodes[0].matchingDeviceId), c.matching);
    EXPECT_EQ(Utf8(nodes[0].manufacturer), "Maker");
    EXPECT_EQ(Utf8(nodes[0].provider), "Maker Inc.");
  }
}

TEST(InfDriverList, BestRankFirstAndEqualRanksInFileOrder) {
  TempMachineRoot root;
  InfFile inf = Inf(
      "[Manufacturer]\r\n%P% = First\r\nSecond Maker = Second, NTx86.5.1\r\n"
      "[First]\r\nGeneric = Gen, *PNP0303\r\nExact = Ex, ACPI\\PNP0303\r\nAlso generic = Gen2, *PNP0303\r\n"
      "[Second.NTx86.5.1]\r\nTheirs = Th, ACPI\\PNP0303\r\n"
      "[Second]\r\nNot on XP = No, ACPI\\PNP0303\r\n");
  // *PNP0303 is both the device's second hardware ID and its first compatible ID. Generic gets
  // rank 1, not 0x2000, so the hardware match is the one that counts.
  auto nodes = platform::BuildCompatibleDriverList(inf, {u"ACPI\\PNP0303", u"*PNP0303"}, {u"*PNP0303"}, kWindowsXp);
  std::string order;
  for (const auto& node : nodes) order += Utf8(node.description) + "@" + std::to_string(node.rank) + ";";
  // Exact and Theirs tie at rank 0 and keep file order, as do the two generic models at rank 1.
  // [Second] is not read on XP because its NTx86.5.1 decoration is usable.
  EXPECT_EQ(order, "Exact@0;Theirs@0;Generic@1;Also generic@1;");
  // A manufacturer key written as %P% comes out substituted, while Second Maker stays as written.
  EXPECT_EQ(Utf8(nodes[0].manufacturer), "Maker Inc.");
  EXPECT_EQ(Utf8(nodes[1].manufacturer), "Second Maker");
  EXPECT_EQ(Utf8(nodes[1].modelsSection), "Second.NTx86.5.1");
}

TEST(InfDriverList, InstallSectionDecorations) {
  TempMachineRoot root;
  // The lookup for a finds [A.NT] without regard to case and returns the section's own spelling. B
  // prefers NTx86 over NT. D has only an amd64 section and no undecorated one, so nothing is
  // returned.
  InfFile inf = Inf("[A.NT]\r\n[A]\r\n[B.NTx86]\r\n[B.NT]\r\n[C]\r\n[D.NTamd64]\r\n");
  EXPECT_EQ(platform::DecoratedInstallSection(inf, u"a"), u"A.NT");
  EXPECT_EQ(platform::DecoratedInstallSection(inf, u"B"), u"B.NTx86");
  EXPECT_EQ(platform::DecoratedInstallSection(inf, u"C"), u"C");
  EXPECT_FALSE(platform::DecoratedInstallSection(inf, u"D"));
}

// Shows each queued copy as target <- source, so a whole queue can be compared as one list in
// queue order.
std::vector<std::string> Targets(const std::vector<platform::QueuedCopy>& queue) {
  std::vector<std::string> out;
  for (const auto& copy : queue) out.push_back(Utf8(copy.targetPath) + " <- " + Utf8(copy.sourcePath));
  return out;
}

TEST(InfFileQueue, DestinationsSourcesAndEntriesThatCantBePlaced) {
  TempMachineRoot root;
  // The fixture mixes entries that resolve with ones the queue must leave out: Odd's unknown
  // directory id 99, Up's ..\.. subfolder, Out's other drive, the Missing section with no body,
  // and in Drv the repeat in other case and both names that have a folder part.
  InfFile inf = Inf(
      "[SourceDisksNames]\r\n1 = \"Disk\",,,\\i386\r\n"
      "[SourceDisksFiles]\r\nb.sys = 1, sub\r\nsrc.dll = 1\r\n"
      "[SourceDisksFiles.x86]\r\nsrc.dll = 1, x86\r\n"
      "[DestinationDirs]\r\nDefaultDestDir = 12\r\nSys = 11\r\nWin = 10, \"Vendor\\Tools\"\r\nOdd = 99\r\n"
      "Up = 11, ..\\..\r\nAbs = -1, C:\\Program Files\\Vendor\r\nOut = -1, D:\\x\r\n"
      "[Inst]\r\nCopyFiles = Drv, @direct.sys\r\nCopyFiles = Sys, Win, Odd, Up, Abs, Out, Missing\r\n"
      "[Inst.CoInstallers]\r\nCopyFiles = Sys\r\n"
      "[Drv]\r\nb.sys\r\nB.SYS\r\n..\\evil.sys\r\nsub\\evil.sys\r\n"
      "[Sys]\r\nnew.dll, src.dll\r\n"
      "[Win]\r\ntool.exe,,,2\r\n"
      "[Odd]\r\nodd.sys\r\n[Up]\r\nup.sys\r\n[Abs]\r\nabs.dll\r\n[Out]\r\nout.dll\r\n");
  // A source is the disk's path without its leading backslash, then the subfolder from
  // [SourceDisksFiles], then the name, so b.sys becomes i386\sub\b.sys. src.dll takes the .x86
  // entry over the plain one. A file with no entry, such as tool.exe or @direct.sys, is sourced by
  // its bare name. @direct.sys goes to DefaultDestDir, which is id 12.
  EXPECT_EQ(Targets(platform::QueueInstallFiles(inf, u"Inst")),
            (std::vector<std::string>{
                "C:\\Windows\\system32\\drivers\\b.sys <- i386\\sub\\b.sys",
                "C:\\Windows\\system32\\drivers\\direct.sys <- direct.sys",
                "C:\\Windows\\system32\\new.dll <- i386\\x86\\src.dll",
                "C:\\Windows\\Vendor\\Tools\\tool.exe <- tool.exe",
                "C:\\Program Files\\Vendor\\abs.dll <- abs.dll",
            }));
  // Without DefaultDestDir the default folder is system32.
  InfFile plain = Inf("[Inst]\r\nCopyFiles = @a.dll\r\n");
  EXPECT_EQ(Targets(platform::QueueInstallFiles(plain, u"Inst")),
            (std::vector<std::string>{"C:\\Windows\\system32\\a.dll <- a.dll"}));
  // An install section that isn't in the INF queues nothing instead of failing.
  EXPECT_TRUE(platform::QueueInstallFiles(plain, u"Missing").empty());
}

TEST(InfFileQueue, DirectoryIds) {
  TempMachineRoot root;
  // Known ids resolve to folders on a C: drive. An id outside the table, such as 13, gives no
  // value.
  EXPECT_EQ(platform::DirIdFolder(10), u"C:\\Windows");
  EXPECT_EQ(platform::DirIdFolder(11), u"C:\\Windows\\system32");
  EXPECT_EQ(platform::DirIdFolder(12), u"C:\\Windows\\system32\\drivers");
  EXPECT_EQ(platform::DirIdFolder(17), u"C:\\Windows\\inf");
  EXPECT_FALSE(platform::DirIdFolder(13));
}

// The two packages under tests/platform/data/packages were written by hand in
// the shape vendors give their packages: decorated model sections, several
// CopyFiles lines, subfolders, continuation lines, %% escapes, two languages.
TEST(VendorShapedPackages, NetworkPackage) {
  TempMachineRoot root;
  uint32_t error = 1;
  // error starts at 1 so that a failed open prints whatever code Open left, in hex.
  auto inf = InfFile::Open(Package("netrtl") / "netrtl.inf", &error);
  ASSERT_TRUE(inf) << std::hex << error;
  auto ver = platform::ParseDriverVer(*inf);
  ASSERT_TRUE(ver);
  // DateText writes month-day-year without leading zeros.
  EXPECT_EQ(Utf8(ver->DateText()), "3-17-2011");
  EXPECT_EQ(Utf8(ver->version), "5.750.0317.2011");
  const auto* reg = inf->Section(u"RTL8139.Reg");
  ASSERT_NE(reg, nullptr);
  ASSERT_EQ(reg->lines.size(), 4u);
  // The %% escape in the package reads back as a single percent sign.
  EXPECT_EQ(Utf8(reg->lines[3].Field(4)), "Link test load: 50% of line rate");
  EXPECT_EQ(Utf8(inf->Section(u"RTL8139.Params")->lines[4].Field(4)), "10Mbps/Full Duplex");
  EXPECT_EQ(Utf8(inf->Section(u"RTL8139.Params")->lines[4].Field(5)), "100Mbps/Half Duplex");

  const std::vector<std::u16string> hardware = {u"PCI\\VEN_10EC&DEV_8139&SUBSYS_813910EC&REV_10",
                                                u"PCI\\VEN_10EC&DEV_8139&SUBSYS_813910EC",
                                                u"PCI\\VEN_10EC&DEV_8139&CC_020000", u"PCI\\VEN_10EC&DEV_8139&CC_0200"};
  const std::vector<std::u16string> compatible = {u"PCI\\VEN_10EC&DEV_8139&REV_10", u"PCI\\VEN_10EC&DEV_8139"};
  struct Case {
    OsVersion os;
    std::vector<std::string> nodes;  // section@rank
  };
  // 8193 is 0x2001: a model's first ID matching compatible[1], PCI\VEN_10EC&DEV_8139. Only XP also
  // gets a rank-0 node, from a match on hardware[0]. The Vista node names the .Vista install
  // section.
  const Case cases[] = {
      {kWindowsXp, {"RTL8139.ndi@0", "RTL8139.ndi@8193"}},
      {kWindows2000, {"RTL8139.ndi@8193"}},
      {kVista, {"RTL8139.ndi.Vista@8193"}},
  };
  for (const auto& c : cases) {
    auto nodes = platform::BuildCompatibleDriverList(*inf, hardware, compatible, c.os);
    std::vector<std::string> shown;
    for (const auto& node : nodes) shown.push_back(Utf8(node.installSection) + "@" + std::to_string(node.rank));
    EXPECT_EQ(shown, c.nodes) << c.os.major << "." << c.os.minor;
  }
  // nodes[0] is the rank-0 node from the XP case above.
  auto nodes = platform::BuildCompatibleDriverList(*inf, hardware, compatible, kWindowsXp);
  EXPECT_EQ(Utf8(nodes[0].description), "Realtek RTL8139/810x Family Fast Ethernet NIC");
  EXPECT_EQ(Utf8(nodes[0].provider), "Realtek Semiconductor Corp.");
  EXPECT_EQ(Utf8(nodes[0].manufacturer), "Realtek Semiconductor Corp.");
  EXPECT_EQ(nodes[0].compatibleIds, std::vector<std::u16string>{u"PCI\\VEN_10EC&DEV_8139&REV_10"});

  auto section = platform::DecoratedInstallSection(*inf, nodes[0].installSection);
  ASSERT_EQ(section, u"RTL8139.ndi.NTx86");
  EXPECT_EQ(Targets(platform::QueueInstallFiles(*inf, *section)),
            (std::vector<std::string>{
                "C:\\Windows\\system32\\drivers\\Rtl8139.sys <- WinXP\\Rtl8139.sys",
                "C:\\Windows\\system32\\RtNic\\Help\\rtnicdiag.hlp <- WinXP\\Help\\rtnicdiag.hlp",
                "C:\\Windows\\system32\\RtNicProp.dll <- WinXP\\RtNicProp.dll",
            }));
  // Windows 2000's section copies the driver only.
  EXPECT_EQ(platform::QueueInstallFiles(*inf, u"RTL8139.ndi").size(), 1u);
}

TEST(VendorShapedPackages, Utf16ModemPackage) {
  TempMachineRoot root;  // code page 936: the Chinese strings
  auto inf = InfFile::Open(Package("smartmodem") / "mdmsmrt.inf");
  ASSERT_TRUE(inf);
  const std::vector<std::u16string> hardware = {
      u"PCI\\VEN_8086&DEV_24C6&SUBSYS_18261043&REV_02", u"PCI\\VEN_8086&DEV_24C6&SUBSYS_18261043",
      u"PCI\\VEN_8086&DEV_24C6&CC_070300", u"PCI\\VEN_8086&DEV_24C6&CC_0703"};
  auto nodes = platform::BuildCompatibleDriverList(*inf, hardware, {}, kWindowsXp);
  ASSERT_EQ(nodes.size(), 1u);
  // Rank 1 means the model's first ID matched hardware[1], the subsystem ID without the revision.
  EXPECT_EQ(nodes[0].rank, 1u);
  EXPECT_EQ(Utf8(nodes[0].description), "Smart 软件数据传真调制解调器");
  EXPECT_EQ(Utf8(nodes[0].installSection), "Modem0");
  auto section = platform::DecoratedInstallSection(*inf, u"Modem0");
  ASSERT_EQ(section, u"Modem0.NT");
  bool reboot = false;
  // A reboot request is a line with no key whose first field is Reboot, in any case.
  for (const auto& line : inf->Section(*section)->lines)
    reboot = reboot || (!line.key && platform::EqualsNoCase(line.Field(0), u"Reboot"));
  EXPECT_TRUE(reboot);
  EXPECT_EQ(Targets(platform::QueueInstallFiles(*inf, *section)),
            (std::vector<std::string>{
                "C:\\Windows\\system32\\drivers\\smserial.sys <- smserial.sys",
                "C:\\Windows\\system32\\drivers\\smwdm.sys <- smwdm.sys",
                "C:\\Windows\\system32\\smtools\\smtray.exe <- smtray.exe",
                "C:\\Windows\\Help\\SmartModem\\mdmsmrt.chm <- mdmsmrt.chm",
                "C:\\Windows\\system32\\smcoins.dll <- smcoins.dll",
            }));
}

}  // namespace
