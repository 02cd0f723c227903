// libpavix.so as installers and the update client load it, on a fresh machine
// root per test; the sample installer and the record tool are the other processes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "hooks/pavix.h"
#include "platform/library.h"
#include "platform/text.h"
#include "tests/support/run_command.h"
#include "tests/updater/updater_fixture.h"

namespace {

using testing_support::ReadFile;
using testing_support::RunCommand;
using testing_support::ShellQuoted;
using testing_support::TempMachineRoot;
using namespace updater_testing;

// The directory holding libpavix.so and the helper programs, fixed at build time.
const std::filesystem::path kProgramDir = VANTRO_PROGRAM_DIR;

std::string U8(const char16_t* s) { return platform::Utf16ToUtf8(s); }

// The library loaded for one test, after the test's machine root is in place.
class Pavix {
 public:
  Pavix() {
    // The products are ordered by the user's locale: the C locale's order is
    // that of code points. The library and the processes it starts take it now.
    setenv("LC_ALL", "C", 1);
    std::string error;
    // A missing library or export throws, so the test fails when Pavix is constructed.
    if (!library_.Load(kProgramDir / "libpavix.so", &error)) throw std::runtime_error(error);
    // Each symbol is cast to the type of the matching declaration in hooks/pavix.h.
    before = reinterpret_cast<decltype(before)>(library_.Symbol("BeforeInstall"));
    after = reinterpret_cast<decltype(after)>(library_.Symbol("AfterInstall"));
    clear = reinterpret_cast<decltype(clear)>(library_.Symbol("ClearInstallResult"));
    get = reinterpret_cast<decltype(get)>(library_.Symbol("GetInstallResult"));
    if (!before || !after || !clear || !get) throw std::runtime_error("an export is missing");
  }

  // Every field defaults to a value the library never sets, so a field left unwritten shows up.
  struct Result {
    int32_t returned = -1;
    std::string id, version;
    int32_t enabled = -1, success = -1;
  };
  Result Get() const {
    char16_t id[kPavixTextChars], version[kPavixTextChars];
    Result r;
    r.returned = get(id, version, &r.enabled, &r.success);
    // id and version are converted only when get returned nonzero, because the buffers are not
    // initialised otherwise.
    if (r.returned) r.id = U8(id), r.version = U8(version);
    return r;
  }

  // The pointers are public so that tests can call the exports directly, with null arguments too.
  decltype(&BeforeInstall) before = nullptr;
  decltype(&AfterInstall) after = nullptr;
  decltype(&ClearInstallResult) clear = nullptr;
  decltype(&GetInstallResult) get = nullptr;

 private:
  // Keeps the library loaded for the object's lifetime; the function pointers are valid only while
  // it lives.
  platform::LoadedLibrary library_;
};

std::filesystem::path SectionFile(const TempMachineRoot& root) {
  // The shared record is a file in the root's run folder under a fixed name.
  return root.path() / "run" / "{CA17FA7E-A007-4685-B920-A48341C926FB}.section";
}

TEST(PavixTest, RecordIsMadeZeroedAndOpenToEveryUser) {
  TempMachineRoot root;
  Pavix pavix;
  auto record = SectionFile(root);
  // Loading the library creates the record file when it does not exist yet.
  ASSERT_TRUE(std::filesystem::exists(record));
  // 408 bytes: a 4-byte success flag, a 200-byte id, a 200-byte version and a 4-byte enabled
  // value, laid out as the layout test reads them.
  EXPECT_EQ(std::filesystem::file_size(record), 408u);
  // 0666: every user may read and write the file. Masking with perms::all drops the special bits.
  EXPECT_EQ(std::filesystem::status(record).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0666));
  auto r = pavix.Get();
  EXPECT_EQ(r.returned, 1);
  EXPECT_EQ(r.success, 0);
  EXPECT_EQ(r.enabled, 0);
  EXPECT_EQ(r.id, "");
}

TEST(PavixTest, ReportOffRecordsTheProductButLeavesTheRecord) {
  TempMachineRoot root;
  WriteLocalConfig(root, LocalConfig("<common/>"));
  Pavix pavix;
  // Clearing first makes the zero state below come from clear, not from the file's creation.
  ASSERT_EQ(pavix.clear(), 1);
  // A zero last argument records the product in the config but reports nothing to the shared
  // record.
  EXPECT_EQ(pavix.after(u"p", u"2.0", 1, 0), 1);
  auto r = pavix.Get();
  EXPECT_EQ(r.returned, 1);
  EXPECT_EQ(r.success, 0);
  EXPECT_EQ(r.id, "");
  EXPECT_NE(ReadFile(LocalConfigPath(root)).find("<item id=\"p\" version=\"2.0\" enable=\"1\"/>"), std::string::npos);
}

TEST(PavixTest, ReportedResultKeepsEnabledAsGiven) {
  TempMachineRoot root;
  WriteLocalConfig(root, LocalConfig("<common/>"));
  Pavix pavix;
  EXPECT_EQ(pavix.after(u"p", u"2.0", 5, 1), 1);
  auto r = pavix.Get();
  EXPECT_EQ(r.success, 1);
  EXPECT_EQ(r.enabled, 5);
  EXPECT_EQ(r.id, "p");
  EXPECT_EQ(r.version, "2.0");
  // The file stores enable as 1 for the given 5, while the shared record keeps 5.
  EXPECT_NE(ReadFile(LocalConfigPath(root)).find("<item id=\"p\" version=\"2.0\" enable=\"1\"/>"), std::string::npos);

  char16_t version[kPavixTextChars];
  int32_t enabled = -1;
  // before reads back the stored version, and the enable value as the file has it.
  EXPECT_EQ(pavix.before(u"p", version, &enabled), 1);
  EXPECT_EQ(U8(version), "2.0");
  EXPECT_EQ(enabled, 1);
  // An enabled value of 0 reaches both the file and the record.
  EXPECT_EQ(pavix.after(u"p", u"2.1", 0, 1), 1);
  EXPECT_EQ(pavix.before(u"p", version, &enabled), 1);
  EXPECT_EQ(enabled, 0);
  EXPECT_EQ(pavix.Get().enabled, 0);
}

TEST(PavixTest, SaveWritesBackWhatItReadAndTheProductsInOrder) {
  TempMachineRoot root;
  WriteLocalConfig(root,
                   "<?xml version=\"1.0\"?><OLD><base code=\"c\" title=\"标题\"/>"
                   "<common infouser=\"yes\" lastinfotime=\"abc\" timespan=\"x\"/><other/>"
                   "<productlist><item id=\"b\" version=\"1.0\"/><item version=\"9\"/>"
                   "<item id=\"b\" version=\"5.0\"/><item id=\"B\" enable=\"0\"/></productlist></OLD>");
  Pavix pavix;
  // A new id joins in order; nothing else changes.
  EXPECT_EQ(pavix.after(u"c", u"1", 1, 0), 1);
  // The file is rewritten in full. The root becomes MERIDOX, missing attributes are added,
  // non-numeric infouser and timespan become 0, a message element is added and the unknown element
  // is dropped. Items are sorted by id in code-point order ("", "B", "b", "c"), only the first "b"
  // is kept, and the id-less item gets an empty id.
  EXPECT_EQ(ReadFile(LocalConfigPath(root)),
            "<?xml version=\"1.0\"?><MERIDOX><base code=\"c\" oem=\"\" title=\"标题\" url=\"\"/>"
            "<common infouser=\"0\" lastinfotime=\"abc\" timespan=\"0\"/><message lastmsgid=\"0\"/><productlist>"
            "<item id=\"\" version=\"9\" enable=\"1\"/><item id=\"B\" version=\"1.00\" enable=\"0\"/>"
            "<item id=\"b\" version=\"1.0\" enable=\"1\"/><item id=\"c\" version=\"1\" enable=\"1\"/>"
            "</productlist></MERIDOX>");
  // A known id gets the new version and enable.
  EXPECT_EQ(pavix.after(u"b", u"2.0", 0, 0), 1);
  EXPECT_NE(ReadFile(LocalConfigPath(root)).find("<item id=\"b\" version=\"2.0\" enable=\"0\"/>"), std::string::npos);
  // The old 1.0 entry of "b" is gone, so no duplicate remains.
  EXPECT_EQ(ReadFile(LocalConfigPath(root)).find("version=\"1.0\" enable"), std::string::npos);
}

TEST(PavixTest, LookupIsExactInLetterCase) {
  TempMachineRoot root;
  WriteLocalConfig(root, LocalConfig("<common/>", "<item id=\"app\" version=\"1.5\"/>"));
  Pavix pavix;
  char16_t version[kPavixTextChars] = u"untouched";
  int32_t enabled = -1;
  // Lookup needs the whole id in the same letter case: "APP" and the prefix "ap" both miss.
  EXPECT_EQ(pavix.before(u"APP", version, &enabled), 0);
  EXPECT_EQ(pavix.before(u"ap", version, &enabled), 0);
  // A miss writes neither output.
  EXPECT_EQ(U8(version), "untouched");
  EXPECT_EQ(enabled, -1);
  EXPECT_EQ(pavix.before(u"app", version, &enabled), 1);
  EXPECT_EQ(U8(version), "1.5");
}

TEST(PavixTest, WithoutAUsableFileNothingIsRecorded) {
  TempMachineRoot root;
  Pavix pavix;
  ASSERT_EQ(pavix.clear(), 1);
  char16_t version[kPavixTextChars];
  int32_t enabled;
  // Without a config file, after returns 0 and does not create one.
  EXPECT_EQ(pavix.after(u"p", u"1", 1, 1), 0);
  EXPECT_EQ(pavix.before(u"p", version, &enabled), 0);
  EXPECT_FALSE(std::filesystem::exists(LocalConfigPath(root)));
  EXPECT_EQ(pavix.Get().success, 0);  // nothing reported either

  // A FIFO in the file's place is refused at once instead of waiting for a writer.
  std::filesystem::create_directories(LocalConfigPath(root).parent_path());
  // The FIFO is created where the config file belongs.
  ASSERT_EQ(mkfifo(LocalConfigPath(root).c_str(), 0600), 0);
  EXPECT_EQ(pavix.after(u"p", u"1", 1, 1), 0);
  EXPECT_EQ(pavix.before(u"p", version, &enabled), 0);
  // The FIFO is removed before the next case writes a regular file there.
  std::filesystem::remove(LocalConfigPath(root));

  const std::string broken = "<MERIDOX><productlist><item id=\"p\"";
  WriteLocalConfig(root, broken);
  // A truncated document is refused, and the file is left byte for byte as it was.
  EXPECT_EQ(pavix.after(u"p", u"1", 1, 1), 0);
  EXPECT_EQ(ReadFile(LocalConfigPath(root)), broken);
}

TEST(PavixTest, TextsThatDoNotFitTheRecordAreRefused) {
  TempMachineRoot root;
  // 100 characters leave no room for the terminator in a 100-unit field.
  const std::u16string longVersion(100, u'9');
  const std::string original =
      LocalConfig("<common/>", "<item id=\"long\" version=\"" + platform::Utf16ToUtf8(longVersion) + "\"/>");
  WriteLocalConfig(root, original);
  Pavix pavix;
  ASSERT_EQ(pavix.clear(), 1);
  const std::u16string id99(99, u'i'), id100(100, u'i');
  // The buffer is 8 units longer and filled with '#', so any write into it shows up.
  char16_t version[kPavixTextChars + 8];
  std::fill(std::begin(version), std::end(version), u'#');
  int32_t enabled = -1;

  // An id of 100 characters, a version of 100 characters and a lookup by an id of 100 characters
  // are all refused.
  EXPECT_EQ(pavix.after(id100.c_str(), u"1", 1, 1), 0);
  EXPECT_EQ(pavix.after(u"p", longVersion.c_str(), 1, 1), 0);
  EXPECT_EQ(pavix.before(id100.c_str(), version, &enabled), 0);
  // A stored version longer than the record's field is not copied out.
  EXPECT_EQ(pavix.before(u"long", version, &enabled), 0);
  EXPECT_EQ(version[0], u'#');
  EXPECT_EQ(enabled, -1);
  // The refusals left the file unchanged and reported nothing.
  EXPECT_EQ(ReadFile(LocalConfigPath(root)), original);
  EXPECT_EQ(pavix.Get().success, 0);

  // Missing arguments.
  EXPECT_EQ(pavix.after(nullptr, u"1", 1, 1), 0);
  EXPECT_EQ(pavix.after(u"p", nullptr, 1, 1), 0);
  EXPECT_EQ(pavix.before(nullptr, version, &enabled), 0);
  EXPECT_EQ(pavix.before(u"long", nullptr, &enabled), 0);
  EXPECT_EQ(pavix.before(u"long", version, nullptr), 0);
  // get also refuses a null id buffer.
  EXPECT_EQ(pavix.get(nullptr, version, &enabled, &enabled), 0);

  // 99 characters fit, with the terminator.
  EXPECT_EQ(pavix.after(id99.c_str(), std::u16string(99, u'v').c_str(), 1, 1), 1);
  auto r = pavix.Get();
  EXPECT_EQ(r.success, 1);
  EXPECT_EQ(r.id, std::string(99, 'i'));
  EXPECT_EQ(r.version, std::string(99, 'v'));
  EXPECT_EQ(pavix.before(id99.c_str(), version, &enabled), 1);
  EXPECT_EQ(U8(version), std::string(99, 'v'));
}

TEST(PavixTest, WithoutARecordTheProductIsStillRecorded) {
  TempMachineRoot root;
  WriteLocalConfig(root, LocalConfig("<common/>"));
  // A file named run blocks the record's folder, so no record can exist.
  root.WriteFile("run", "not a folder");
  Pavix pavix;
  // clear and get fail without a record, yet after still records the product in the config and
  // returns 1.
  EXPECT_EQ(pavix.clear(), 0);
  EXPECT_EQ(pavix.Get().returned, 0);
  EXPECT_EQ(pavix.after(u"p", u"1", 1, 1), 1);
  EXPECT_NE(ReadFile(LocalConfigPath(root)).find("id=\"p\""), std::string::npos);
}

TEST(PavixTest, RecordLayoutInTheSharedFile) {
  TempMachineRoot root;
  WriteLocalConfig(root, LocalConfig("<common/>"));
  Pavix pavix;
  // A non-ASCII id and a negative enabled value, to check that both are stored as given.
  ASSERT_EQ(pavix.after(u"产品", u"2.5", -3, 1), 1);
  std::string bytes = ReadFile(SectionFile(root));
  ASSERT_EQ(bytes.size(), 408u);
  // memcpy reads the int32 in host byte order without an unaligned access.
  auto int32At = [&](size_t offset) {
    int32_t v;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
  };
  // Assembles little-endian UTF-16 units from byte pairs until a zero unit.
  auto textAt = [&](size_t offset) {
    std::u16string s;
    for (size_t i = offset; bytes[i] || bytes[i + 1]; i += 2)
      s += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return platform::Utf16ToUtf8(s);
  };
  EXPECT_EQ(int32At(0), 1);
  EXPECT_EQ(textAt(4), "产品");
  EXPECT_EQ(textAt(204), "2.5");
  EXPECT_EQ(int32At(404), -3);
}

TEST(PavixTest, AnotherProcessSeesTheRecordAndKeepsIt) {
  TempMachineRoot root;
  WriteLocalConfig(root, LocalConfig("<common/>"));
  Pavix pavix;
  ASSERT_EQ(pavix.after(u"p", u"2.0", 5, 1), 1);
  // A separate process opens the same record file and prints what it finds.
  auto shown = RunCommand(ShellQuoted(kProgramDir / "vantro-install-result") + " show");
  EXPECT_EQ(shown.status, 0) << shown.output;
  EXPECT_EQ(shown.output, "success 1 enabled 5 id p version 2.0\n");
  // The other process opened an existing record: it did not zero it.
  EXPECT_EQ(pavix.Get().success, 1);
  // A clear from the other process is seen here, so both processes share one record.
  auto cleared = RunCommand(ShellQuoted(kProgramDir / "vantro-install-result") + " clear");
  EXPECT_EQ(cleared.status, 0) << cleared.output;
  EXPECT_EQ(pavix.Get().success, 0);
}

TEST(PavixTest, SampleInstallerReportsToTheUpdateClient) {
  TempMachineRoot root;
  WriteLocalConfig(root, LocalConfig("<common/>", "<item id=\"other\" version=\"1\"/>"));
  Pavix pavix;
  ASSERT_EQ(pavix.clear(), 1);
  const std::string installer = ShellQuoted(kProgramDir / "vantro-sample-installer");
  // The installer first looks the product up, finding nothing ("not installed"), and then records
  // it.
  auto first = RunCommand(installer + " app 3.1");
  EXPECT_EQ(first.status, 0) << first.output;
  EXPECT_EQ(first.output, "not installed app\nrecorded app 3.1 enabled 1\n");
  auto r = pavix.Get();
  EXPECT_EQ(r.success, 1);
  EXPECT_EQ(r.id, "app");
  EXPECT_EQ(r.version, "3.1");
  EXPECT_EQ(r.enabled, 1);
  // The new item is placed before "other" in id order, and the existing item gains enable="1".
  EXPECT_EQ(ReadFile(LocalConfigPath(root)).find("<productlist><item id=\"app\" version=\"3.1\" enable=\"1\"/>"
                                                 "<item id=\"other\" version=\"1\" enable=\"1\"/></productlist>") !=
                std::string::npos,
            true);

  auto second = RunCommand(installer + " app 3.2 --enabled 0");
  EXPECT_EQ(second.status, 0) << second.output;
  // The second run finds what the first recorded and then records 3.2 with enable 0.
  EXPECT_EQ(second.output, "installed app 3.1 enabled 1\nrecorded app 3.2 enabled 0\n");
  EXPECT_EQ(pavix.Get().version, "3.2");

  // A missing version or a bad --enabled value exits with status 2.
  EXPECT_EQ(RunCommand(installer + " app").status, 2);
  EXPECT_EQ(RunCommand(installer + " app 1 --enabled x").status, 2);
  std::filesystem::remove(LocalConfigPath(root));
  // Without the config file the recording fails, and the installer exits with status 1.
  EXPECT_EQ(RunCommand(installer + " app 4").status, 1);
}

TEST(PavixTest, ThreadsOfOneProcessLoseNoProduct) {
  TempMachineRoot root;
  WriteLocalConfig(root, LocalConfig("<common/>"));
  Pavix pavix;
  std::vector<std::thread> threads;
  // Four threads record ten ids each, calling get in between, and every call rewrites the shared
  // config file.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&pavix, t] {
      for (int i = 0; i < 10; ++i) {
        std::u16string id = platform::Utf8ToUtf16("t" + std::to_string(t) + "-" + std::to_string(i));
        EXPECT_EQ(pavix.after(id.c_str(), u"1", 1, 1), 1);
        char16_t idOut[kPavixTextChars], versionOut[kPavixTextChars];
        int32_t enabled, success;
        EXPECT_EQ(pavix.get(idOut, versionOut, &enabled, &success), 1);
      }
    });
  for (auto& th : threads) th.join();
  // All 40 ids must be in the file, so concurrent read-and-write cycles in one process must drop
  // no entry.
  std::string file = ReadFile(LocalConfigPath(root));
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 10; ++i)
      EXPECT_NE(file.find("id=\"t" + std::to_string(t) + "-" + std::to_string(i) + "\""), std::string::npos);
}

}  // namespace
