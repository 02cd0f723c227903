// "halcor.xml" from arbitrary bytes, as the update worker reads it: loading
// must never crash, and every update kept must have an id, a version and a
// download address, suit this system's bit and pass the offer rule.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "updater/update_config.h"
#include "updater/xml_node.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "server_document_fuzz: %s\n", what);
  abort();
}

std::filesystem::path g_root;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (std::filesystem::temp_directory_path() / "server-document-fuzz-XXXXXX").string();
  if (!mkdtemp(pattern.data())) Fail("mkdtemp");
  g_root = pattern;
  setenv("VANTRO_ROOT", pattern.c_str(), 1);
  atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
  });
  // Installed products for the offer rule.
  halcor::CXmlDocument local;
  if (!local.LoadBytes("<MERIDOX><base code=\"c\" oem=\"o\" url=\"u\"/><productlist><item id=\"a\" version=\"1.5\"/>"
                       "<item id=\"off\" enable=\"0\"/></productlist></MERIDOX>"))
    Fail("local document");
  halcor::CUpdateConfig::Get().ReadLocalValues(local.DocumentElement());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  halcor::CXmlDocument document;
  if (!document.LoadBytes(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  halcor::CUpdateConfig& config = halcor::CUpdateConfig::Get();
  config.ReadServerBase(document.DocumentElement());
  config.ReadServerMessageAndUpdates(document.DocumentElement());
  (void)config.ServerCodesMatch();
  for (const auto& item : config.updates) {
    if (item.id.empty() || item.version.empty() || item.url.empty()) Fail("update without id, version or address");
    if (item.os != 0 && (item.os & config.osBit) == 0) Fail("update for another system");
    if (!config.AcceptOffer(item)) Fail("update the offer rule refuses");
    if (item.needDownload != 1 || item.ready != 0) Fail("download state not fresh");
  }
  return 0;
}
