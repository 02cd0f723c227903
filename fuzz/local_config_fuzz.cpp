// "mdconf.xml" from arbitrary bytes, read as the update client and as the
// installer hooks read it: loading must never crash, and what either writer
// saves must read back as the same values and products.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "hooks/pavix_config.h"
#include "updater/config_values.h"
#include "updater/local_config_file.h"
#include "updater/update_config.h"
#include "updater/xml_node.h"

namespace {

// Printing the broken rule and aborting makes the fuzzer keep this input as a crash.
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "local_config_fuzz: %s\n", what);
  abort();
}

// The private root made in LLVMFuzzerInitialize; PavixConfig is built on it and it is removed at
// exit.
std::filesystem::path g_root;

// Equality over the eight listed fields that both readers save.
bool SameValues(const halcor::LocalConfigValues& a, const halcor::LocalConfigValues& b) {
  return a.code == b.code && a.oem == b.oem && a.title == b.title && a.url == b.url && a.infoUser == b.infoUser &&
         a.lastInfoTime == b.lastInfoTime && a.timeSpan == b.timeSpan && a.lastMessageId == b.lastMessageId;
}

// Reads the document into the update client's config, saves its values and products with
// BuildLocalConfigDocument, reads the saved document back and aborts on any difference.
void CheckUpdateClient(const halcor::CXmlNodeWrapper& root) {
  halcor::CUpdateConfig& config = halcor::CUpdateConfig::Get();
  // Get returns one instance shared across inputs, so products left over from the previous input
  // are cleared before each read.
  config.products.clear();
  config.ReadLocalValues(root);
  // The time enters the saved values as the text FormatDateTime makes of it.
  halcor::LocalConfigValues values{config.code,         config.oem, config.title, config.url, config.infoUser,
                                   halcor::FormatDateTime(config.lastInfoTime), config.timeSpan,
                                   config.lastMessageId};
  std::vector<halcor::ProductRow> rows;
  for (const auto& [id, p] : config.products) {
    // The map key must be a non-empty id equal to the product's own id.
    if (id.empty() || id != p.id) Fail("product filed under another id");
    rows.push_back({p.id, p.version, p.enable});
  }
  halcor::CXmlDocument saved;
  if (!saved.LoadBytes(halcor::BuildLocalConfigDocument(values, rows))) Fail("saved document does not load");
  // Copies taken before the second read overwrites the config.
  const auto before = config.products;
  const auto time = config.lastInfoTime;
  config.products.clear();
  config.ReadLocalValues(saved.DocumentElement());
  if (config.code != values.code || config.title != values.title || config.url != values.url ||
      config.oem != values.oem || config.lastMessageId != values.lastMessageId ||
      config.timeSpan != values.timeSpan || config.infoUser != values.infoUser)
    Fail("update client values changed by a save");
  // A time written and read again is the same time (an hour may shift where
  // daylight saving repeats it, so compare the text).
  if (halcor::FormatDateTime(config.lastInfoTime) != halcor::FormatDateTime(time) && time != halcor::DefaultDateTime())
    Fail("last info time changed by a save");
  // The counts are compared first, then each earlier product is looked up by id and its version
  // and enable flag are compared.
  if (config.products.size() != before.size()) Fail("update client products changed by a save");
  for (const auto& [id, p] : before) {
    auto it = config.products.find(id);
    if (it == config.products.end() || it->second.version != p.version || it->second.enable != p.enable)
      Fail("update client product changed by a save");
  }
}

// Runs the same round trip through the installer hooks' reader, whose values and products go to
// the builder as they are.
void CheckHooks(const halcor::CXmlNodeWrapper& root) {
  pavix::PavixConfig config(g_root);
  config.ReadFrom(root);
  std::vector<halcor::ProductRow> rows;
  for (const auto& [id, p] : config.products) rows.push_back(p);
  halcor::CXmlDocument saved;
  if (!saved.LoadBytes(halcor::BuildLocalConfigDocument(config.values, rows))) Fail("hooks document does not load");
  pavix::PavixConfig again(g_root);
  again.ReadFrom(saved.DocumentElement());
  if (!SameValues(config.values, again.values)) Fail("hooks values changed by a save");
  if (again.products.size() != config.products.size()) Fail("hooks products changed by a save");
  // The two maps are walked in step in map order; the sizes were found equal just above, so a
  // never runs past its end.
  auto a = config.products.begin();
  for (auto b = again.products.begin(); b != again.products.end(); ++a, ++b)
    if (a->second.id != b->second.id || a->second.version != b->second.version || a->second.enable != b->second.enable)
      Fail("hooks product changed by a save");
}

}  // namespace

// Runs once before any input: makes a private root, points VANTRO_ROOT at it, fixes LC_ALL to C so
// locale-dependent text does not vary between runs, and removes the root at exit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (std::filesystem::temp_directory_path() / "local-config-fuzz-XXXXXX").string();
  if (!mkdtemp(pattern.data())) Fail("mkdtemp");
  g_root = pattern;
  setenv("VANTRO_ROOT", pattern.c_str(), 1);
  setenv("LC_ALL", "C", 1);
  atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  halcor::CXmlDocument document;
  // Input that does not load as XML is skipped; otherwise both readers get the same root element.
  if (!document.LoadBytes(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  CheckUpdateClient(document.DocumentElement());
  CheckHooks(document.DocumentElement());
  return 0;
}
