/*
 * Holds the process-wide update configuration: local values from the local file, server values
 * from the downloaded document, and the offers that pass the filters. LoadLocalConfig resets every
 * local value before reading, so a missing or broken file fails on the empty code, oem or url.
 * ReadServerDocument reads the server base first, so a changed info span is saved before the
 * offers are filtered.
 */
#include "updater/update_config.h"

#include "platform/folders.h"
#include "platform/text.h"
#include "updater/client_folder.h"
#include "updater/config_values.h"
#include "updater/local_config_file.h"
#include "updater/os_bit.h"
#include "updater/update_log.h"

namespace halcor {

CUpdateConfig& CUpdateConfig::Get() {
  static CUpdateConfig config;
  return config;
}

CUpdateConfig::CUpdateConfig() {
  // These defaults stand until LoadLocalConfig runs. osBit is fixed here, and every offer's os
  // mask is tested against it.
  lastInfoTime = DefaultDateTime();
  osBit = CurrentOsBit();
  clientFolder = FindClientFolder();
  updateFolder = UpdateFolderOf(clientFolder);
}

std::filesystem::path CUpdateConfig::LocalConfigPath() const { return clientFolder / kLocalConfigFileName; }
std::filesystem::path CUpdateConfig::ServerDocumentPath() const { return updateFolder / kServerDocumentFileName; }

void CUpdateConfig::ReadLocalValues(const CXmlNodeWrapper& root) {
  CXmlNodeWrapper base = root.FindNode("base");
  code = base.GetAttribute("code", u"");
  oem = base.GetAttribute("oem", u"");
  title = base.GetAttribute("title", u"");
  url = base.GetAttribute("url", u"");

  CXmlNodeWrapper common = root.FindNode("common");
  infoUser = common.GetBoolAttribute("infouser", 1);
  // An absent or unreadable time falls back to 2000-01-01 00:00:00 local time instead of failing
  // the load.
  lastInfoTime = ParseDateTime(common.GetAttribute("lastinfotime", u"")).value_or(DefaultDateTime());
  timeSpan = common.GetUnsignedAttribute("timespan", 30);

  lastMessageId = root.FindNode("message").GetAttribute("lastmsgid", u"0");

  ReadProducts(root);
}

void CUpdateConfig::ReadProducts(const CXmlNodeWrapper& root) {
  products.clear();
  CXmlNodeListWrapper items = root.FindNodes("productlist/item");
  for (size_t i = 0; i < items.Count(); ++i) {
    CXmlNodeWrapper item = items.Item(i);
    ProductEntry entry;
    entry.id = item.GetAttribute("id", u"");
    // Items without an id are skipped. A missing version reads as 1.00 and a missing enable as
    // true.
    if (entry.id.empty()) continue;
    entry.version = item.GetAttribute("version", u"1.00");
    entry.enable = item.GetBoolAttribute("enable", 1);
    products.emplace(entry.id, entry);  // the first item of an id wins
  }
}

int CUpdateConfig::LoadLocalConfig() {
  // A fresh start: nothing of an earlier reading stays.
  url.clear();
  code.clear();
  oem.clear();
  title.clear();
  infoUser = 1;
  timeSpan = 30;
  lastInfoTime = DefaultDateTime();
  lastMessageId = std::u16string(u"0");
  products.clear();

  const auto path = LocalConfigPath();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    UpdateLog().Write(u"本地配置文件 %s 不存在，无法继续", platform::PathToUtf16(path));
    return 0;
  }
  CXmlDocument document;
  // A file that fails to parse is only logged here; because every value was cleared above, the
  // empty basics then fail the check below.
  if (document.LoadFile(path)) {
    ReadLocalValues(document.DocumentElement());
  } else {
    UpdateLog().Write(u"本地配置文件格式错误，无法继续");
  }
  // code, oem and url are required; title may be empty.
  if (code.empty() || oem.empty() || url.empty()) {
    UpdateLog().Write(u"基本信息丢失，无法继续");
    return 0;
  }
  return 1;
}

int CUpdateConfig::SaveLocalConfig() {
  // The product list belongs to the installers, which record what they
  // installed in the file while this program runs; this program never
  // changes it, so a save keeps the list the file has now rather than the
  // one read at start (which would undo their records).
  {
    CXmlDocument current;
    // When the reread fails, the list from the last reading is written instead.
    if (current.LoadFile(LocalConfigPath())) ReadProducts(current.DocumentElement());
  }
  LocalConfigValues values;
  values.code = code;
  values.oem = oem;
  values.title = title;
  values.url = url;
  values.infoUser = infoUser;
  values.lastInfoTime = FormatDateTime(lastInfoTime);
  values.timeSpan = timeSpan;
  values.lastMessageId = lastMessageId;
  std::vector<ProductRow> rows;
  rows.reserve(products.size());
  for (const auto& [id, product] : products) {
    if (id.empty()) continue;
    rows.push_back({product.id, product.version, product.enable});
  }
  return SaveLocalConfigFile(LocalConfigPath(), values, rows) ? 1 : 0;
}

bool CUpdateConfig::AcceptOffer(const UpdateItem& item) const {
  auto it = products.find(item.id);
  // A product missing from the local list is always offered.
  if (it == products.end()) return true;
  // Versions are compared as leading decimals. A local "1.10" against a server "1.2" is 1.1
  // against 1.2, so the version check passes. A local "2.0.1" against "2.0" is 2.0 against 2.0,
  // and the offer is refused.
  if (ParseLeadingDouble(it->second.version) >= ParseLeadingDouble(item.version)) {
    UpdateLog().Write(u"%s 服务器版本与本地版本相同，不需要升级", item.id);
    return false;
  }
  // A newer version of a disabled product is refused without a log line.
  return it->second.enable != 0;
}

void CUpdateConfig::ReadServerBase(const CXmlNodeWrapper& root) {
  CXmlNodeWrapper base = root.FindNode("base");
  serverCode = base.GetAttribute("code", u"");
  serverOem = base.GetAttribute("oem", u"");
  infoSpan = base.GetUnsignedAttribute("infospan", 30);
}

void CUpdateConfig::ReadServerMessageAndUpdates(const CXmlNodeWrapper& root) {
  CXmlNodeWrapper msg = root.FindNode("msg");
  messageId = msg.GetAttribute("id", u"");
  // A missing type counts as a page; any type other than url, in any letter case, counts as text.
  messageIsPage = platform::EqualsNoCase(msg.GetAttribute("type", u"url"), u"url") ? 1 : 0;
  messageText = msg.GetText();

  updates.clear();
  CXmlNodeListWrapper nodes = root.FindNodes("updatelist/update");
  for (size_t i = 0; i < nodes.Count(); ++i) {
    CXmlNodeWrapper node = nodes.Item(i);
    UpdateItem item;
    item.id = node.GetAttribute("id", u"");
    if (item.id.empty()) continue;
    item.version = node.GetAttribute("version", u"");
    if (item.version.empty()) continue;
    item.reboot = node.GetBoolAttribute("reboot", 0);
    item.force = node.GetBoolAttribute("force", 0);
    item.wait = node.GetBoolAttribute("wait", 1);
    item.os = node.GetUnsignedAttribute("os", 0);
    // An os of 0 means every system. Otherwise the running system's bit must be in the mask; for
    // example, os 12 matches only bits 4 and 8.
    if (item.os != 0 && (item.os & osBit) == 0) continue;
    CXmlNodeWrapper info = node.FindNode("info");
    // The info is a page unless its type is text in any letter case; a missing type means text.
    item.infoIsPage = platform::EqualsNoCase(info.GetAttribute("type", u"TEXT"), u"text") ? 0 : 1;
    item.info = info.GetText();
    item.url = node.FindNode("url").GetText();
    if (item.url.empty()) continue;
    item.hash = node.FindNode("hash").GetText();
    if (AcceptOffer(item)) updates.push_back(std::move(item));
  }
}

bool CUpdateConfig::ServerCodesMatch() const {
  return platform::EqualsNoCase(serverCode, code) && platform::EqualsNoCase(serverOem, oem);
}

int CUpdateConfig::ReadServerDocument() {
  CXmlDocument document;
  if (!document.LoadFile(ServerDocumentPath())) {
    UpdateLog().Write(u"载入服务器配置文件错误，无法继续");
    resultCode = kResultServerDocumentBad;
    return 0;
  }
  CXmlNodeWrapper root = document.DocumentElement();
  ReadServerBase(root);
  // A changed info span from the server replaces the local time span and is saved at once, before
  // the codes are compared.
  if (infoSpan != timeSpan) {
    timeSpan = infoSpan;
    SaveLocalConfig();
  }
  ReadServerMessageAndUpdates(root);
  // A code or oem mismatch returns 0 after the offers have been read, and resultCode is left as it
  // was.
  return ServerCodesMatch() ? 1 : 0;
}

}  // namespace halcor
