// Feeds arbitrary server answers to the three request classes. The first byte
// picks the class and the response kind; the rest is sent back as the raw
// answer (status line, headers, body) to whatever the agent asks. Any result
// code is fine; a crash, a hang or a sanitizer report is not.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "http/http_download.h"
#include "http/http_request.h"
#include "http/http_upload_file.h"
#include "tests/http/loopback_server.h"

namespace {

using http_testing::LoopbackServer;
using http_testing::RecordedRequest;
using http_testing::Reply;

std::mutex answerLock;
std::string answer;

struct Setup {
  LoopbackServer server{[](const RecordedRequest&) {
    std::lock_guard<std::mutex> guard(answerLock);
    return Reply{answer};
  }};
  std::filesystem::path dir;
  std::u16string uploadFile;
  std::u16string downloadFile;

  Setup() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
    char pattern[] = "/tmp/http-fuzz-XXXXXX";
    dir = ::mkdtemp(pattern) ? pattern : "/tmp";
    std::string up = (dir / "up.zip").string(), down = (dir / "down.zip").string();
    int fd = ::open(up.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      (void)::write(fd, "PK\x03\x04", 4);
      ::close(fd);
    }
    uploadFile.assign(up.begin(), up.end());
    downloadFile.assign(down.begin(), down.end());
  }
};

// The agent follows redirects; an answer that names another place would send
// the next request off this machine, so such answers are not tried.
bool MayRedirect(const uint8_t* data, size_t size) {
  std::string lower(reinterpret_cast<const char*>(data), size);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("location") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (size < 1 || MayRedirect(data, size)) return 0;
  {
    std::lock_guard<std::mutex> guard(answerLock);
    answer.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  }
  std::u16string url = setup.server.WideUrl("/fuzz");
  int kind = data[0] & 1;
  switch ((data[0] >> 1) % 3) {
    case 0: {
      CHttpRequest request;
      request.HTTPAddParam(u"k", u"v");
      request.HTTPCreateRequest(3, u"POST", kind, url, 0);
      break;
    }
    case 1: {
      CHttpUploadFile upload;
      upload.HTTPAddFileName(setup.uploadFile);
      upload.HTTPCreateRequest(5, u"POST", kind, url, 0);
      break;
    }
    default: {
      CHttpDownload download;
      download.HTTPAddFileName(setup.downloadFile);
      download.HTTPCreateRequest(4, u"GET", 1, url, 0);
      break;
    }
  }
  return 0;
}
