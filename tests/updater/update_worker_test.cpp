// The update worker against the reference server's update channel (a copy
// of the sample update folder) and, for stalled downloads, a loopback server
// of the test's own: which installers it keeps, downloads, verifies and
// deletes, and the final status it posts.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <vector>

#include "common/md5.h"
#include "platform/text.h"
#include "tests/http/loopback_server.h"
#include "tests/updater/halcor_fixture.h"
#include "updater/update_worker.h"

namespace {

using namespace updater_testing;
using testing_support::ReadFile;
using testing_support::TempMachineRoot;

// Gathers every (kind, value) pair the worker posts through the configuration's notify callback.
// The mutex guards the vector, because posting goes through the callback while the test reads the
// results.
struct Statuses {
  std::mutex lock;
  std::vector<std::pair<int, int>> posted;
  // Gives the value of the last posted status only when that status is of kind kStatusFinished.
  // When nothing was posted, or the last status is of another kind, it gives -1, so a run that
  // never finishes shows up as -1 in the result assertions.
  int Final() {
    std::lock_guard guard(lock);
    return !posted.empty() && posted.back().first == halcor::kStatusFinished ? posted.back().second : -1;
  }
};

class UpdateWorkerTest : public ::testing::Test {
 protected:
  // Each test starts with the online registry in the temporary machine root. The assertion stops
  // the test, printing the channel's problem text, when the channel has no server.
  void SetUp() override {
    root_.WriteRegistry(kOnlineRegistry);
    ASSERT_TRUE(channel_.server) << channel_.problem;
  }

  // A fresh configuration read from `localConfig`, its statuses collected.
  std::unique_ptr<halcor::CUpdateConfig> Config(const std::string& localConfig) {
    // The configuration is read back from the file just written. A failed load is only recorded by
    // the EXPECT, and the configuration is still returned.
    WriteLocalConfig(root_, localConfig);
    auto config = std::make_unique<halcor::CUpdateConfig>();
    EXPECT_EQ(config->LoadLocalConfig(), 1);
    // The callback captures the fixture, so the configuration must not outlive it; a test that
    // replaces notify must do its own recording.
    config->notify = [this](int kind, int value) {
      std::lock_guard guard(statuses_.lock);
      statuses_.posted.emplace_back(kind, value);
    };
    return config;
  }

  // A linear search by id that returns null when the worker did not keep the item, which is why
  // the tests assert non-null before dereferencing.
  const halcor::UpdateItem* Item(const halcor::CUpdateConfig& config, const std::u16string& id) {
    for (const auto& item : config.updates)
      if (item.id == id) return &item;
    return nullptr;
  }

  // Truncates and rewrites a file inside the served channel folder, so a test can change what the
  // channel serves before the worker runs.
  void EditServedFile(const std::string& relative, const std::string& bytes) {
    std::ofstream(channel_.folder / relative, std::ios::binary | std::ios::trunc) << bytes;
  }

  // The folder the worker downloads installers into, under the client folder of the machine root.
  fs::path UpdateFolder() const { return root_.path() / kClientFolder / "update"; }

  TempMachineRoot root_;
  // Members initialise in declaration order; root_ must stay above this line because the channel
  // folder is built from root_.path().
  UpdateChannel channel_{root_.path() / "channel"};
  Statuses statuses_;
};

// The sample document leaves two offers, in document order. Both are downloaded (needDownload 1)
// and verified (ready 1).
TEST_F(UpdateWorkerTest, SampleDocumentOffersAndVerifiedDownloads) {
  auto config = Config(SampleLocalConfig(channel_.UpdateUrl()));
  halcor::RunUpdateWorker(*config);
  EXPECT_EQ(statuses_.Final(), halcor::kResultDone);
  // viewer 1.10 is not above the installed 1.9 (read as 1.9 >= 1.1); oldsys is for another system.
  ASSERT_EQ(config->updates.size(), 2u);
  EXPECT_EQ(config->updates[0].id, u"drivertools");
  EXPECT_EQ(config->updates[1].id, u"netfix");
  for (const auto& item : config->updates) {
    EXPECT_EQ(item.ready, 1) << platform::Utf16ToUtf8(item.id);
    EXPECT_EQ(item.needDownload, 1);
  }
  // The downloaded installer must equal the served file byte for byte.
  EXPECT_EQ(ReadFile(UpdateFolder() / "drivertools-2.1.sh"), ReadFile(channel_.folder / "files/drivertools-2.1.sh"));
  // The message is a page whose address is the page path joined to the update URL.
  EXPECT_EQ(config->messageText, platform::Utf8ToUtf16(channel_.UpdateUrl() + "pages/message.html"));
  EXPECT_EQ(config->messageIsPage, 1);
  bool sawHundred = false;
  // At least one progress status of 100 must have been posted during the downloads.
  for (const auto& [kind, value] : statuses_.posted) sawHundred |= kind == halcor::kStatusProgress && value == 100;
  EXPECT_TRUE(sawHundred);
}

TEST_F(UpdateWorkerTest, MatchingFileIsKeptAndUpperCaseDigestIsDownloadedEachTime) {
  // The served file differs from the one already in the update folder, so a
  // download shows in the folder's content.
  fs::create_directories(UpdateFolder());
  // drivertools goes into the update folder with the served bytes, so its digest already matches
  // and the worker can keep it without a request.
  const std::string kept = ReadFile(channel_.folder / "files/drivertools-2.1.sh");
  std::ofstream(UpdateFolder() / "drivertools-2.1.sh", std::ios::binary) << kept;
  std::ofstream(UpdateFolder() / "netfix-1.5.sh", std::ios::binary) << ReadFile(channel_.folder / "files/netfix-1.5.sh");
  // netfix's digest in upper case: the reuse check never matches it.
  std::string document = ReadFile(channel_.folder / "glimra/vc100.xml");
  // The digest is computed from the served netfix file itself, so only its letter case differs
  // from the document's.
  const std::string digest = common::Md5ToUpperHexAscii(common::Md5Of(ReadFile(channel_.folder / "files/netfix-1.5.sh")));
  std::string lower = digest;
  // The lower-case form is what the served document is expected to hold; its first occurrence is
  // swapped for the upper-case form.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  document.replace(document.find(lower), lower.size(), digest);
  EditServedFile("glimra/vc100.xml", document);

  auto config = Config(SampleLocalConfig(channel_.UpdateUrl()));
  halcor::RunUpdateWorker(*config);
  EXPECT_EQ(statuses_.Final(), halcor::kResultDone);
  ASSERT_NE(Item(*config, u"drivertools"), nullptr);
  // needDownload 0 marks the reused local file; ready 1 shows it still counts as verified.
  EXPECT_EQ(Item(*config, u"drivertools")->needDownload, 0);
  EXPECT_EQ(Item(*config, u"drivertools")->ready, 1);
  ASSERT_NE(Item(*config, u"netfix"), nullptr);
  EXPECT_EQ(Item(*config, u"netfix")->needDownload, 1);
  // Downloaded again and, its digest matching in any case, ready.
  EXPECT_EQ(Item(*config, u"netfix")->ready, 1);
  // Reads the channel's request log until netfix's line shows, waiting at most five seconds. The
  // log must show netfix fetched with status 200 and no request at all for drivertools.
  const std::string log = channel_.server->ReadUntil(
      [](const std::string& text) { return text.find("netfix-1.5.sh") != std::string::npos; }, std::chrono::seconds(5));
  EXPECT_NE(log.find("GET /update/files/netfix-1.5.sh 200"), std::string::npos);
  EXPECT_EQ(log.find("GET /update/files/drivertools-2.1.sh"), std::string::npos);
}

// The served netfix bytes no longer match the document's digest. The fresh download is deleted and
// left not ready, drivertools is unaffected, and the run still ends as done.
TEST_F(UpdateWorkerTest, TamperedFreshDownloadIsDeletedAndNotReady) {
  EditServedFile("files/netfix-1.5.sh", "#!/bin/sh\necho replaced on the way\n");
  auto config = Config(SampleLocalConfig(channel_.UpdateUrl()));
  halcor::RunUpdateWorker(*config);
  EXPECT_EQ(statuses_.Final(), halcor::kResultDone);
  ASSERT_NE(Item(*config, u"netfix"), nullptr);
  EXPECT_EQ(Item(*config, u"netfix")->ready, 0);
  EXPECT_FALSE(fs::exists(UpdateFolder() / "netfix-1.5.sh"));
  EXPECT_EQ(Item(*config, u"drivertools")->ready, 1);
}

TEST_F(UpdateWorkerTest, FailedInstallerDownloadDeletesItsFile) {
  // With the served installer gone its download fails. The item stays not ready, no partial file
  // remains, and the overall result is still done.
  fs::remove(channel_.folder / "files/netfix-1.5.sh");
  auto config = Config(SampleLocalConfig(channel_.UpdateUrl()));
  halcor::RunUpdateWorker(*config);
  EXPECT_EQ(statuses_.Final(), halcor::kResultDone);
  EXPECT_EQ(Item(*config, u"netfix")->ready, 0);
  EXPECT_FALSE(fs::exists(UpdateFolder() / "netfix-1.5.sh"));
}

TEST_F(UpdateWorkerTest, ServerDocumentFailures) {
  struct Case {
    const char* name;
    std::string code;
    // Serves glimra/<code>.xml for the local configuration's code. An absent document ends as a
    // download failure, cut-off XML as a bad server document, and a well-formed document with a
    // different base code as done.
    std::string document;  // served as glimra/<code>.xml; empty: none
    int result;
  } cases[] = {
      {"missing document", "nosuch", "", halcor::kResultDownloadFailed},
      {"not XML", "broken", "<halcor><base", halcor::kResultServerDocumentBad},
      {"other codes", "other", "<halcor><base code=\"x\" oem=\"glimra\"/></halcor>", halcor::kResultDone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The missing-document case writes nothing, so the server has no file for that code.
    if (!c.document.empty()) EditServedFile("glimra/" + c.code + ".xml", c.document);
    // Cleared between cases so that Final reads only this run's last status.
    statuses_.posted.clear();
    auto config = Config(SampleLocalConfig(channel_.UpdateUrl(), c.code));
    halcor::RunUpdateWorker(*config);
    EXPECT_EQ(statuses_.Final(), c.result);
  }
}

TEST_F(UpdateWorkerTest, CancelDuringDownloadDeletesThePartialFile) {
  // The installer's server sends half the file, then stalls.
  const std::string document = ReadFile(channel_.folder / "glimra/vc100.xml");
  http_testing::LoopbackServer stalling(
      [](const http_testing::RecordedRequest&) { return http_testing::Reply::StalledHalfway(); });
  // The document's addresses lead to the stalling server.
  std::string text = document;
  const std::string base = stalling.Url("/");
  // Replaces every "{update-base}" placeholder (13 characters) with the stalling server's root
  // URL, so each installer download goes to it.
  for (size_t at; (at = text.find("{update-base}")) != std::string::npos;) text.replace(at, 13, base);
  EditServedFile("glimra/stall.xml", [&] {
    std::string t = text;
    // Replaces code="vc100" (12 characters), so the document matches the "stall" code given to the
    // local configuration.
    t.replace(t.find("code=\"vc100\""), 12, "code=\"stall\"");
    return t;
  }());

  auto config = Config(SampleLocalConfig(channel_.UpdateUrl(), "stall"));
  // A raw pointer lets the new callback reach the configuration it belongs to. This callback
  // replaces the recording one Config installed, so it records the status itself.
  halcor::CUpdateConfig* raw = config.get();
  config->notify = [this, raw](int kind, int value) {
    // The dialog's "取消" as the first progress arrives.
    if (kind == halcor::kStatusProgress && value > 0) {
      // The flag is set before the event is signalled, so it already reads 1 when anything woken
      // by the event looks at it.
      raw->cancelFlag = 1;
      raw->cancelEvent.Set();
    }
    std::lock_guard guard(statuses_.lock);
    statuses_.posted.emplace_back(kind, value);
  };
  auto started = std::chrono::steady_clock::now();
  halcor::RunUpdateWorker(*config);
  // Finishing within 20 seconds shows the stalled download was abandoned on cancel rather than
  // waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(statuses_.Final(), halcor::kResultCancelled);
  // Neither the partly received installer nor the other one is left in the update folder.
  EXPECT_FALSE(fs::exists(UpdateFolder() / "drivertools-2.1.sh"));
  EXPECT_FALSE(fs::exists(UpdateFolder() / "netfix-1.5.sh"));
}

TEST_F(UpdateWorkerTest, OfflineMachineWaitsUntilCancelled) {
  // Rewrites the registry so the network reads as offline. The worker can then only wait, and the
  // canceller thread ends the run after 200 ms.
  root_.WriteRegistry("[HKEY_LOCAL_MACHINE\\SYSTEM\\PlatformStandIn]\r\n\"Network\"=\"offline\"\r\n");
  auto config = Config(SampleLocalConfig(channel_.UpdateUrl()));
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    config->cancelFlag = 1;
    config->cancelEvent.Set();
  });
  halcor::RunUpdateWorker(*config);
  // The thread is joined only after the worker returns; the configuration it writes to lives until
  // the end of the test.
  canceller.join();
  EXPECT_EQ(statuses_.Final(), halcor::kResultCancelled);
  // Cancelled while offline, the worker never stored a server document in the update folder.
  EXPECT_FALSE(fs::exists(UpdateFolder() / "halcor.xml"));
}

TEST(InstallerFiles, DigestsAndNames) {
  TempMachineRoot root;
  const fs::path file = root.path() / "f.bin";
  std::ofstream(file, std::ios::binary) << "abc";
  const std::u16string lower = u"900150983cd24fb0d6963f7d28e17f72";  // MD5("abc")
  const std::u16string upper = u"900150983CD24FB0D6963F7D28E17F72";
  // DigestMatchesLowerHex compares the file's MD5 with the first 32 characters, case-sensitively:
  // the upper-case form fails, a 31-character prefix fails, and trailing text is ignored.
  EXPECT_TRUE(halcor::DigestMatchesLowerHex(file, lower));
  EXPECT_FALSE(halcor::DigestMatchesLowerHex(file, upper));
  EXPECT_TRUE(halcor::DigestMatchesLowerHex(file, lower + u"trailing"));  // only the first 32 characters count
  EXPECT_FALSE(halcor::DigestMatchesLowerHex(file, lower.substr(0, 31)));
  // DigestMatchesAnyCase accepts the same digest in upper case.
  EXPECT_TRUE(halcor::DigestMatchesAnyCase(file, upper));
  // IsHexDigest rejects 33 characters and a non-hex letter in the last place.
  EXPECT_FALSE(halcor::IsHexDigest(lower + u"0"));
  EXPECT_FALSE(halcor::IsHexDigest(u"900150983cd24fb0d6963f7d28e17f7g"));

  halcor::CUpdateConfig config;
  halcor::UpdateItem item;
  // InstallerPathOf keeps only the URL's last path segment and places it in the update folder. A
  // bare name with no slash is used as it is.
  item.url = u"http://host/a/b/setup-1.2.sh";
  EXPECT_EQ(halcor::InstallerPathOf(config, item), config.updateFolder / "setup-1.2.sh");
  item.url = u"setup.sh";
  EXPECT_EQ(halcor::InstallerPathOf(config, item), config.updateFolder / "setup.sh");
}

}  // namespace
