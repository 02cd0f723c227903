// Archives over HTTP: downloads by driver id, and the driver upload the
// client sends (the agent's own multipart body), from the accepted case that
// makes the server hold the package to every refusal, none of which stores
// anything.
#include <gtest/gtest.h>

#include <httplib.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "http/http_download.h"
#include "http/http_upload_file.h"
#include "platform/cabinet_reader.h"
#include "platform/cabinet_writer.h"
#include "platform/text.h"
#include "server/driver_http_server.h"
#include "server/error_codes.h"
#include "tests/server/server_fixture.h"
#include "tests/support/temp_root.h"

namespace {

using namespace driver_server;
using namespace server_testing;
namespace fs = std::filesystem;

// The computer id every test here files its devices and drivers under; UploadFields also folds it
// into the verify code, so changing it here changes every expected code.
constexpr char kPcid[] = "6B29FC40-CA47-1067-B31D-00DD010662DA";
// Hardware ids that XpDesktop().ByHardwareId turns into the device keys the server uses in its
// device list and upload forms.
constexpr char kNetworkCardId[] = "PCI\\VEN_10EC&DEV_8139&SUBSYS_813910EC&REV_10";
constexpr char kGraphicsCardId[] = "PCI\\VEN_10DE&DEV_0322&SUBSYS_00000000&REV_A1";

// Root of the sample machine's file tree under the source directory; the INF and driver file that
// NetworkCardFiles packs come from it.
fs::path SampleMachine() { return fs::path(VANTRO_SOURCE_DIR) / "samples/machines/xp-desktop"; }

// Runs one DriverHttpServer for a test and stops it on destruction; the lines it logs are gathered
// under a mutex because the server calls the log while the test thread goes on.
class Server {
 public:
  explicit Server(const std::function<void(ServerSettings&)>& adjust = nullptr)
      : log_([this](const std::string& line) {
          std::lock_guard<std::mutex> guard(lock_);
          lines_ += line + "\n";
        }) {
    ServerSettings settings;
    // Port 0 lets Bind pick a free port and return it; tests check port() > 0 before sending
    // anything.
    settings.port = 0;
    settings.repository = SampleRepository();
    settings.database = ":memory:";
    // The adjustment runs after the defaults are set, so a test can replace any of them, such as
    // the database file or the upload folder.
    if (adjust) adjust(settings);
    server_ = std::make_unique<DriverHttpServer>(settings, log_);
    port_ = server_->Bind();
    // Run starts only once Bind succeeded; otherwise runner_ stays unjoinable and the destructor
    // only calls Stop.
    if (port_ > 0) runner_ = std::thread([this] { server_->Run(); });
  }
  ~Server() {
    // Stop comes before the join so that Run returns; joining first would wait on a server that is
    // still serving.
    server_->Stop();
    if (runner_.joinable()) runner_.join();
  }
  int port() const { return port_; }
  std::u16string Url(const std::string& pathAndQuery) const {
    return platform::Utf8ToUtf16("http://127.0.0.1:" + std::to_string(port_) + pathAndQuery);
  }
  // A fresh client per call, with 5 s to connect and 20 s to read, so a stuck server fails the
  // test instead of hanging it.
  httplib::Client Client() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(5);
    client.set_read_timeout(20);
    return client;
  }

 private:
  // The lock and the lines are declared before log_ and server_ and so outlive them, since members
  // are destroyed in reverse order; the server, which holds the log, goes first.
  std::mutex lock_;
  std::string lines_;
  RequestLog log_;
  std::unique_ptr<DriverHttpServer> server_;
  int port_ = -1;
  std::thread runner_;
};

// Posts the form URL-encoded; on a transport failure or a status other than 200 the Answer is
// returned unparsed, so its checks fail rather than read a stray body.
Answer Post(const Server& server, const char* path, const FormFields& form) {
  httplib::Client client = server.Client();
  auto result = client.Post(path, httplib::Params(form.begin(), form.end()));
  Answer answer;
  if (result && result->status == 200) ParseAnswer(result->body, answer);
  return answer;
}

// The sample machine's device list is on the server; the answer to request 3.
Answer UploadDevicesAndList(const Server& server) {
  // Uploading the sample machine's document must succeed first, otherwise the device list is
  // refused for an unknown computer.
  EXPECT_EQ(Post(server, kUploadPath, UploadForm(kPcid, XpDesktop().document)).ErrorCode(), 0);
  Answer list = Post(server, kDeviceListPath, DeviceListForm(kPcid));
  EXPECT_EQ(list.ErrorCode(), 0);
  return list;
}

// The version item of a device in a device list answer, by version name.
pugi::xml_node VersionItem(const Answer& list, const std::string& key, const std::string& version) {
  // Looks in the device's VersionList for an item whose Name matches; a missing device or version
  // gives an empty node, which tests assert on or whose child_value reads as an empty string.
  for (pugi::xml_node item : DeviceItem(list, key).child("VersionList").children("Item"))
    if (version == item.child_value("Name")) return item;
  return {};
}

// Stores each file under its bare file name, with one fixed date and attribute for all of them, so
// the cabinet is flat; the first AddFile that fails returns false without flushing.
bool MakeCabinet(const fs::path& archive, const std::vector<fs::path>& files) {
  platform::CabinetWriter writer(archive);
  for (const fs::path& file : files)
    if (!writer.AddFile(file, file.filename().string(), platform::DosDateTime{0x3B19, 0x6000}, 0x20)) return false;
  return writer.Flush();
}

// The network card's installed driver as a backup holds it: its INF and file.
std::vector<fs::path> NetworkCardFiles() {
  // The INF is what the server looks for in an upload: a cabinet with only the driver file is
  // refused as a bad archive.
  return {SampleMachine() / "Windows/inf/oem11.inf", SampleMachine() / "Windows/system32/drivers/rtl8139.sys"};
}

std::string ReadBytes(const fs::path& path) { return testing_support::ReadFile(path); }

// The upload form of the network card's driver, as the client fills it.
std::map<std::u16string, std::u16string> UploadFields(const std::string& key) {
  // The verify code is the MD5 hex of user id "0", computer id, device key and kProductCode in
  // that order, so it must match UserId and DeviceId below; changing DeviceId alone makes it
  // wrong.
  std::string code = Md5Hex(std::string("0") + kPcid + key + kProductCode);
  // SystemVersion is sent empty but present: leaving it out is refused as a bad request, while the
  // empty value is accepted.
  return {{u"UserId", u"0"},
          {u"ComputerId", platform::Utf8ToUtf16(kPcid)},
          {u"DeviceId", platform::Utf8ToUtf16(key)},
          {u"Version", u"5.728.825.2009"},
          {u"Date", u"2009-08-25"},
          {u"Provider", u"Realtek Semiconductor Corp."},
          {u"Manufactory", u"Realtek"},
          {u"SystemVersion", u""},
          {u"VerifyCode", platform::Utf8ToUtf16(code)}};
}

// Uploads with the agent itself; the server's answer document.
Answer UploadWithAgent(const Server& server, const fs::path& archive,
                       const std::map<std::u16string, std::u16string>& fields) {
  // The file is named before the parameters, then request 4 posts them to the driver upload path;
  // a failed request leaves the Answer unparsed.
  CHttpUploadFile upload;
  upload.HTTPAddFileName(platform::Utf8ToUtf16(archive.string()));
  for (const auto& [name, value] : fields) upload.HTTPAddParam(name, value);
  Answer answer;
  if (upload.HTTPCreateRequest(4, u"POST", kHttpResponseText, server.Url(kDriverUploadPath), 0) != kHttpOk)
    return answer;
  // The agent hands back its response as UTF-16, so it is turned back into UTF-8 before parsing.
  ParseAnswer(platform::Utf16ToUtf8(upload.ResponseBody()), answer);
  return answer;
}

// A value as the agent stores it: form-encoded code-page bytes.
std::string FormEncoded(const std::u16string& value) {
  // Works on the code-page bytes from Utf16ToAnsi: letters, digits and "-._" pass, a space becomes
  // '+', every other byte becomes %XX; "Realtek Semiconductor Corp." becomes
  // "Realtek+Semiconductor+Corp." and "2009-08-25" stays as it is.
  std::string out;
  for (unsigned char c : platform::Utf16ToAnsi(value)) {
    // The loop variable is an unsigned char so isalnum gets a valid argument for bytes above 0x7F,
    // which are then percent-encoded.
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      char hex[4];
      // Four bytes hold '%', two uppercase hex digits and the terminating NUL.
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// The agent's multipart body, byte for byte as it lays it out, around any
// file bytes, sent with another client.
Answer UploadBody(const Server& server, const std::map<std::u16string, std::u16string>& fields,
                  const std::string& fileBytes, bool withFile = true) {
  // Fields come in std::map order, sorted by name, each value form-encoded inside its part; the
  // file part, when present, follows them and the closing boundary ends the body.
  const std::string boundary = "---------------------------0000002900004823";
  std::string body;
  for (const auto& [name, value] : fields)
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + platform::Utf16ToUtf8(name) +
            "\"\r\n\r\n" + FormEncoded(value) + "\r\n";
  // withFile false gives a body with no file part at all, which is refused as a bad request;
  // withFile true with no bytes is an empty file, refused as a bad archive.
  if (withFile)
    body += "--" + boundary +
            "\r\nContent-Disposition: form-data; name=\"driver.zip\"; filename=\"C:\\uptemp\\driver.zip\"\r\n"
            "Content-Type: application/x-zip-compressed\r\n\r\n" +
            fileBytes + "\r\n";
  body += "--" + boundary + "--\r\n";
  httplib::Client client = server.Client();
  // A non-200 answer leaves the Answer unparsed, which the refusal test catches by asserting
  // answer.ok.
  auto result = client.Post(kDriverUploadPath, body, "multipart/form-data; boundary=" + boundary);
  Answer answer;
  if (result && result->status == 200) ParseAnswer(result->body, answer);
  return answer;
}

// temp_ holds the archives each test builds and any upload folder it gives the server.
class DriverTransferTest : public ::testing::Test {
 protected:
  testing_support::TempMachineRoot root_;
  TempFolder temp_;
};

// Each package the repository keeps as source files is served as a cabinet
// holding its INF, whose DriverVer is the package's version; unknown and
// malformed ids are refused without an archive.
TEST_F(DriverTransferTest, DownloadsEachPackagesArchiveByItsId) {
  Server server;
  ASSERT_GT(server.port(), 0);
  Answer list = UploadDevicesAndList(server);
  const std::string card = XpDesktop().ByHardwareId(kGraphicsCardId).key;
  pugi::xml_node version = VersionItem(list, card, "6.14.11.8250");
  ASSERT_TRUE(version);
  // IsUpload "1" marks a version whose archive the server already holds, so its Id can be
  // downloaded.
  EXPECT_STREQ(version.child_value("IsUpload"), "1");
  const std::string id = version.child_value("Id");

  // The client's own download, to the file request 5 names after the device key.
  fs::path archive = temp_.path() / (card + ".zip");
  CHttpDownload download;
  download.HTTPAddFileName(platform::Utf8ToUtf16(archive.string()));
  // Request 5 through the agent's downloader writes the archive to the path named after the device
  // key.
  ASSERT_EQ(download.HTTPCreateRequest(5, u"GET", kHttpResponseXml, server.Url(std::string(kDriverDownloadPath) +
                                                                                  "?DriverId=" + id),
                                       0),
            kHttpOk);
  // The list's Size is the archive's length in bytes.
  EXPECT_EQ(std::to_string(fs::file_size(archive)), version.child_value("Size"));
  fs::path unpacked = temp_.path() / "unpacked";
  fs::create_directories(unpacked);
  std::string error;
  ASSERT_TRUE(platform::ExtractCabinet(archive, unpacked, &error)) << error;
  // The INF inside must declare the package's version, tying the archive to the version item it
  // was listed under.
  EXPECT_NE(ReadBytes(unpacked / "nv4_disp.inf").find("DriverVer=03/12/2009,6.14.11.8250"), std::string::npos);
  for (const char* file : {"nv4_mini.sys", "nv4_disp.dll", "nvcpl.dll", "nvapi.dll", "nvoglnt.dll"})
    EXPECT_TRUE(fs::is_regular_file(unpacked / file)) << file;

  const std::string network = XpDesktop().ByHardwareId(kNetworkCardId).key;
  // A version the server lists but holds no archive for; its id must give 404, not 400.
  const std::string heldNot = VersionItem(list, network, "5.728.825.2009").child_value("Id");
  httplib::Client client = server.Client();
  // The same id fetched directly must return the very bytes the agent saved, as a binary download.
  auto found = client.Get(std::string(kDriverDownloadPath) + "?DriverId=" + id);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->status, 200);
  EXPECT_EQ(found->get_header_value("Content-Type"), "application/octet-stream");
  EXPECT_EQ(found->body, ReadBytes(archive));

  struct Case {
    std::string query;
    int status;
  };
  // 404 only for a well-formed id without an archive; anything but one positive decimal integer
  // with no sign, fraction, escape or overflow is 400, including an empty, missing or repeated
  // parameter.
  const Case cases[] = {
      {"?DriverId=" + heldNot, 404},  // a package without an archive
      {"?DriverId=99999", 404},       // no such package
      {"?DriverId=x", 400},
      {"?DriverId=-1", 400},
      {"?DriverId=0", 400},
      {"?DriverId=" + id + ".0", 400},
      {"?DriverId=%2B" + id, 400},
      {"?DriverId=99999999999999999999999", 400},
      {"?DriverId=", 400},
      {"", 400},
      {"?DriverId=" + id + "&DriverId=" + id, 400},
  };
  for (const Case& c : cases) {
    auto result = client.Get(std::string(kDriverDownloadPath) + c.query);
    ASSERT_TRUE(result) << c.query;
    EXPECT_EQ(result->status, c.status) << c.query;
    // Every refusal is plain text, never an archive.
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/plain; charset=utf-8") << c.query;
  }
  // The download path answers GET only; a POST with a valid id is refused with 405.
  auto posted = client.Post(std::string(kDriverDownloadPath) + "?DriverId=" + id, "", "text/plain");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 405);
}

// The agent's upload of the driver the server asks for: accepted, kept, served
// to downloads, and the next device list answer no longer asks for it.
TEST_F(DriverTransferTest, AcceptsTheDriverItAsksForAndStopsAskingForIt) {
  fs::path uploads = temp_.path() / "uploads";
  // A dedicated upload folder lets the test count what the server keeps.
  Server server([&](ServerSettings& settings) { settings.archives.uploadFolder = uploads; });
  ASSERT_GT(server.port(), 0);
  const std::string network = XpDesktop().ByHardwareId(kNetworkCardId).key;
  Answer first = UploadDevicesAndList(server);
  pugi::xml_node asked = VersionItem(first, network, "5.728.825.2009");
  ASSERT_TRUE(asked);
  // IsUpload "0" is the server asking the client for this driver.
  EXPECT_STREQ(asked.child_value("IsUpload"), "0");

  fs::path archive = temp_.path() / (network + ".zip");
  ASSERT_TRUE(MakeCabinet(archive, NetworkCardFiles()));
  Answer accepted = UploadWithAgent(server, archive, UploadFields(network));
  ASSERT_EQ(accepted.ErrorCode(), 0);
  // The id the upload returns is the one the device list and the download path use afterwards.
  const std::string id = accepted.root.child_value("DriverId");

  Answer list = Post(server, kDeviceListPath, DeviceListForm(kPcid));
  pugi::xml_node held = VersionItem(list, network, "5.728.825.2009");
  EXPECT_STREQ(held.child_value("IsUpload"), "1");
  EXPECT_EQ(held.child_value("Id"), id);
  EXPECT_EQ(std::to_string(fs::file_size(archive)), held.child_value("Size"));
  Answer query = Post(server, kQueryDevicePath, QueryForm(network));
  // The device query answer reports the driver as held as well.
  EXPECT_STREQ(VersionItem(query, network, "5.728.825.2009").child_value("IsUpload"), "1");

  httplib::Client client = server.Client();
  auto download = client.Get(std::string(kDriverDownloadPath) + "?DriverId=" + id);
  ASSERT_TRUE(download);
  EXPECT_EQ(download->status, 200);
  EXPECT_EQ(download->body, ReadBytes(archive));

  // The archive it holds is not replaced by a second upload.
  fs::path other = temp_.path() / "other.cab";
  ASSERT_TRUE(MakeCabinet(other, {SampleMachine() / "Windows/inf/oem11.inf"}));
  // The second upload is refused as already held, the first archive is still served unchanged, and
  // only one file sits in the folder.
  EXPECT_EQ(UploadWithAgent(server, other, UploadFields(network)).ErrorCode(), kAlreadyHeld);
  download = client.Get(std::string(kDriverDownloadPath) + "?DriverId=" + id);
  EXPECT_EQ(download->body, ReadBytes(archive));
  size_t files = 0;
  // Adds each bool as 0 or 1, counting only regular files.
  for (const auto& entry : fs::directory_iterator(uploads)) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);
}

// Whatever is wrong with an upload, the answer's ErrorCode says so and the
// server keeps nothing: no file in its folder, and it still asks for the driver.
TEST_F(DriverTransferTest, RefusesWhatItCannotStoreAndKeepsNothing) {
  fs::path uploads = temp_.path() / "uploads";
  Server server([&](ServerSettings& settings) {
    settings.archives.uploadFolder = uploads;
    // A 64 KiB limit keeps the oversized cabinet small to build.
    settings.archives.maxUploadBytes = 64 * 1024;
  });
  ASSERT_GT(server.port(), 0);
  const std::string network = XpDesktop().ByHardwareId(kNetworkCardId).key;
  UploadDevicesAndList(server);

  fs::path good = temp_.path() / "good.cab";
  ASSERT_TRUE(MakeCabinet(good, NetworkCardFiles()));
  fs::path noInf = temp_.path() / "noinf.cab";
  ASSERT_TRUE(MakeCabinet(noInf, {SampleMachine() / "Windows/system32/drivers/rtl8139.sys"}));
  // 80 KiB from a fixed seed, over the 64 KiB limit and the same on every run.
  fs::path big = temp_.path() / "big.bin";
  {
    std::ofstream out(big, std::ios::binary);
    std::mt19937 random(13);  // incompressible: the cabinet stays over the limit
    for (int i = 0; i < 80 * 1024; ++i) out.put(static_cast<char>(random()));
  }
  fs::path bigCab = temp_.path() / "big.cab";
  ASSERT_TRUE(MakeCabinet(bigCab, {SampleMachine() / "Windows/inf/oem11.inf", big}));
  std::string goodBytes = ReadBytes(good);
  // The file table intact, the compressed data cut short.
  std::string damaged = goodBytes.substr(0, goodBytes.size() - 64);

  // Each variant starts from fresh valid fields and changes or removes one, so no case inherits
  // another's edit.
  auto with = [&](const char16_t* name, const std::u16string& value) {
    auto fields = UploadFields(network);
    fields[name] = value;
    return fields;
  };
  auto without = [&](const char16_t* name) {
    auto fields = UploadFields(network);
    fields.erase(name);
    return fields;
  };
  struct Case {
    const char* what;
    std::map<std::u16string, std::u16string> fields;
    std::string file;
    bool withFile;
    int errorCode;
  };
  // Changing DeviceId without recomputing the code is expected as a wrong verify code, not an
  // unknown device; a version the server does not list is refused as not asked for.
  const Case cases[] = {
      {"wrong verify code", with(u"VerifyCode", u"0123456789ABCDEF0123456789ABCDEF"), goodBytes, true,
       kWrongVerifyCode},
      {"verify code of another device", with(u"DeviceId", u"0123456789ABCDEF0123456789ABCDEF"), goodBytes, true,
       kWrongVerifyCode},
      {"no Date", without(u"Date"), goodBytes, true, kBadRequest},
      {"no VerifyCode", without(u"VerifyCode"), goodBytes, true, kBadRequest},
      {"no SystemVersion", without(u"SystemVersion"), goodBytes, true, kBadRequest},
      {"no file part", UploadFields(network), "", false, kBadRequest},
      {"not a cabinet", UploadFields(network), "PK\x03\x04 a zip archive, not a cabinet", true, kBadArchive},
      {"empty file", UploadFields(network), "", true, kBadArchive},
      {"cabinet without an INF", UploadFields(network), ReadBytes(noInf), true, kBadArchive},
      {"damaged cabinet", UploadFields(network), damaged, true, kBadArchive},
      {"too large", UploadFields(network), ReadBytes(bigCab), true, kArchiveTooLarge},
      {"a version the server does not list", with(u"Version", u"5.727.0.0"), goodBytes, true, kNotAskedFor},
  };
  // The folder is checked after every case, so a stray file points at the case that left it.
  for (const Case& c : cases) {
    Answer answer = UploadBody(server, c.fields, c.file, c.withFile);
    ASSERT_TRUE(answer.ok) << c.what;
    EXPECT_EQ(answer.ErrorCode(), c.errorCode) << c.what;
    EXPECT_TRUE(answer.root.child("ErrorMessage")) << c.what;
    EXPECT_TRUE(fs::is_empty(uploads)) << c.what;
  }
  // A body declared larger than any upload may be is answered before it is read.
  httplib::Client client = server.Client();
  // Declares 64 KiB plus 2 MiB but sends only 1 KiB; the server may answer and close before
  // reading, so a failed post is tolerated and only an answer is checked.
  httplib::Headers headers = {{"Content-Length", std::to_string(64 * 1024 + 2 * 1024 * 1024)}};
  auto early = client.Post(kDriverUploadPath, headers, std::string(1024, 'x'),
                           "multipart/form-data; boundary=x");
  if (early) {
    Answer answer;
    ParseAnswer(early->body, answer);
    EXPECT_EQ(answer.ErrorCode(), kArchiveTooLarge);
  }
  // An upload must be multipart: the same path refuses a URL-encoded body as a bad request.
  auto urlencoded = client.Post(kDriverUploadPath, "UserId=0", "application/x-www-form-urlencoded");
  ASSERT_TRUE(urlencoded);
  Answer notMultipart;
  ParseAnswer(urlencoded->body, notMultipart);
  EXPECT_EQ(notMultipart.ErrorCode(), kBadRequest);

  EXPECT_TRUE(fs::is_empty(uploads));
  Answer list = Post(server, kDeviceListPath, DeviceListForm(kPcid));
  // After every refusal the server still asks for this driver.
  EXPECT_STREQ(VersionItem(list, network, "5.728.825.2009").child_value("IsUpload"), "0");
  // And the right upload still goes through afterwards.
  EXPECT_EQ(UploadBody(server, UploadFields(network), goodBytes).ErrorCode(), 0);
}

// A device the computer never listed, or a computer that never uploaded its
// list, can't have its driver filed.
TEST_F(DriverTransferTest, RefusesDriversOfUnknownComputersAndDevices) {
  Server server;
  const std::string network = XpDesktop().ByHardwareId(kNetworkCardId).key;
  fs::path good = temp_.path() / "good.cab";
  ASSERT_TRUE(MakeCabinet(good, NetworkCardFiles()));
  // With no device list uploaded the computer is unknown; once it is, a key outside its devices is
  // an unknown device, its verify code computed for that key.
  EXPECT_EQ(UploadWithAgent(server, good, UploadFields(network)).ErrorCode(), kUnknownComputer);
  UploadDevicesAndList(server);
  const std::string unknown = "00000000000000000000000000000000";
  EXPECT_EQ(UploadWithAgent(server, good, UploadFields(unknown)).ErrorCode(), kUnknownDevice);
}

// A cabinet from another writer (gcab, MSZIP) is read as well as ours.
TEST_F(DriverTransferTest, AcceptsACabinetFromAnotherWriter) {
  Server server;
  const std::string network = XpDesktop().ByHardwareId(kNetworkCardId).key;
  UploadDevicesAndList(server);
  fs::path archive = temp_.path() / "gcab.cab";
  std::string command = "cd '" + temp_.path().string() + "' && cp '" + NetworkCardFiles()[0].string() + "' '" +
                        NetworkCardFiles()[1].string() + "' . && gcab -c -z '" + archive.string() +
                        "' oem11.inf rtl8139.sys >/dev/null 2>&1";
  // The files are copied in so gcab stores bare names, and -z makes a compressed cabinet; a
  // non-zero status fails with a hint on where gcab comes from.
  ASSERT_EQ(std::system(command.c_str()), 0) << "gcab is installed by scripts/install-deps.sh";
  EXPECT_EQ(UploadWithAgent(server, archive, UploadFields(network)).ErrorCode(), 0);
}

// With a database file, the uploaded archive outlasts the server: a new run
// still holds the package and serves it.
TEST_F(DriverTransferTest, KeepsUploadsBesideTheDatabaseFile) {
  // With no upload folder set, the server keeps uploads in a folder beside the database file,
  // named from it, which the test checks after the first run.
  fs::path database = temp_.path() / "state" / "driver-server.db";
  fs::create_directories(database.parent_path());
  const std::string network = XpDesktop().ByHardwareId(kNetworkCardId).key;
  fs::path archive = temp_.path() / "good.cab";
  ASSERT_TRUE(MakeCabinet(archive, NetworkCardFiles()));
  std::string id;
  {
    // Scoped so the first server stops and releases the database before the second opens it.
    Server server([&](ServerSettings& settings) { settings.database = database.string(); });
    UploadDevicesAndList(server);
    Answer accepted = UploadWithAgent(server, archive, UploadFields(network));
    ASSERT_EQ(accepted.ErrorCode(), 0);
    id = accepted.root.child_value("DriverId");
  }
  EXPECT_TRUE(fs::is_directory(temp_.path() / "state" / "driver-server-uploads"));
  Server again([&](ServerSettings& settings) { settings.database = database.string(); });
  Answer list = Post(again, kDeviceListPath, DeviceListForm(kPcid));
  EXPECT_STREQ(VersionItem(list, network, "5.728.825.2009").child_value("IsUpload"), "1");
  httplib::Client client = again.Client();
  auto download = client.Get(std::string(kDriverDownloadPath) + "?DriverId=" + id);
  ASSERT_TRUE(download);
  EXPECT_EQ(download->body, ReadBytes(archive));
}

// The server answers on the paths the kernel's configuration defaults to.
TEST(DriverServerPathsTest, AreTheKernelsDefaultPaths) {
  const std::string config = ReadBytes(fs::path(VANTRO_SOURCE_DIR) / "kernel/kernel_config.cpp");
  // Reads the kernel configuration source as text and returns the quoted value after the marker
  // for a key; for example the text u"server", u"upload", u"/api/uploadDevice.php" yields
  // "/api/uploadDevice.php", and a missing key yields an empty string that fails the check.
  auto defaultOf = [&](const std::string& key) {
    std::string marker = "u\"server\", u\"" + key + "\", u\"";
    size_t start = config.find(marker);
    if (start == std::string::npos) return std::string();
    start += marker.size();
    return config.substr(start, config.find('"', start) - start);
  };
  EXPECT_EQ(defaultOf("upload"), kUploadPath);
  EXPECT_EQ(defaultOf("getlist"), kDeviceListPath);
  EXPECT_EQ(defaultOf("querydriver"), kQueryDevicePath);
  EXPECT_EQ(defaultOf("uploaddriver"), kDriverUploadPath);
  EXPECT_EQ(defaultOf("downloaddriver"), kDriverDownloadPath);
}

}  // namespace
