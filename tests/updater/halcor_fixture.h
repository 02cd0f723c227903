// A machine root with the sample update folder's local configuration, and
// the reference server serving a copy of the sample update folder, for the
// update client's tests.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_root.h"
#include "tests/updater/updater_fixture.h"

namespace updater_testing {

namespace fs = std::filesystem;

// The machine is online for the update client.
inline constexpr char kOnlineRegistry[] =
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\PlatformStandIn]\r\n\"Network\"=\"online\"\r\n";

// A copy of samples/updates in `folder`, and the reference server serving it.
struct UpdateChannel {
  fs::path folder;
  std::string address;  // "http://127.0.0.1:PORT"
  std::string problem;
  std::unique_ptr<testing_support::Child> server;

  explicit UpdateChannel(const fs::path& where) : folder(where) {
    fs::create_directories(folder);
    fs::copy(fs::path(VANTRO_SOURCE_DIR) / "samples/updates", folder,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    server = testing_support::StartReferenceServer(folder, address, problem,
                                                   {"--update-folder", folder.string()});
  }
  std::string UpdateUrl() const { return address + "/update/"; }
};

// The sample local configuration pointed at `updateUrl`, with `common` and
// the products given (the sample's own when empty).
inline std::string SampleLocalConfig(const std::string& updateUrl, const std::string& code = "vc100",
                                     const std::string& common = "<common infouser=\"1\" timespan=\"30\"/>",
                                     const std::string& products =
                                         "<item id=\"drivertools\" version=\"2.0\" enable=\"1\"/>"
                                         "<item id=\"netfix\" version=\"1.0\" enable=\"1\"/>"
                                         "<item id=\"viewer\" version=\"1.9\" enable=\"1\"/>",
                                     const std::string& lastMessage = "0") {
  return "<?xml version='1.0'?><MERIDOX><base code=\"" + code + "\" oem=\"glimra\" title=\"驱动助手\" url=\"" +
         updateUrl + "\"/>" + common + "<message lastmsgid=\"" + lastMessage + "\"/><productlist>" + products +
         "</productlist></MERIDOX>";
}

}  // namespace updater_testing
