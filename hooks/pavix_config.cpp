/*
 * Loads the local configuration file from the client folder into values and a locale-ordered
 * product map, and writes it back whole. Read loads the file and passes its root to ReadFrom; Save
 * flattens the map into rows for SaveLocalConfigFile. Callers read, change products, then save.
 */
#include "hooks/pavix_config.h"

#include <vector>

#include "platform/locale_compare.h"
#include "updater/client_folder.h"

namespace pavix {

// Ids that compare equal under the locale comparison are one map key.
bool LocaleOrder::operator()(const std::u16string& a, const std::u16string& b) const {
  return platform::CompareStringUserLocale(a, b) < 0;
}

std::filesystem::path PavixConfig::FilePath() const { return clientFolder_ / halcor::kLocalConfigFileName; }

bool PavixConfig::Read() {
  halcor::CXmlDocument document;
  if (!document.LoadFile(FilePath())) return false;
  ReadFrom(document.DocumentElement());
  return true;
}

void PavixConfig::ReadFrom(const halcor::CXmlNodeWrapper& root) {
  halcor::CXmlNodeWrapper base = root.FindNode("base");
  values.code = base.GetAttribute("code", u"");
  values.oem = base.GetAttribute("oem", u"");
  values.title = base.GetAttribute("title", u"");
  values.url = base.GetAttribute("url", u"");

  halcor::CXmlNodeWrapper common = root.FindNode("common");
  values.infoUser = common.GetBoolAttribute("infouser", 1);
  values.lastInfoTime = common.GetAttribute("lastinfotime", u"");
  values.timeSpan = common.GetUnsignedAttribute("timespan", 30);
  values.lastMessageId = root.FindNode("message").GetAttribute("lastmsgid", u"0");

  // Cleared so a second read replaces rather than merges the earlier rows.
  products.clear();
  halcor::CXmlNodeListWrapper items = root.FindNodes("productlist/item");
  for (size_t i = 0; i < items.Count(); ++i) {
    halcor::CXmlNodeWrapper item = items.Item(i);
    halcor::ProductRow row;
    row.id = item.GetAttribute("id", u"");
    // A missing version becomes "1.00", a missing enable counts as enabled.
    row.version = item.GetAttribute("version", u"1.00");
    row.enable = item.GetBoolAttribute("enable", 1);
    // emplace keeps the first row of a repeated id and drops later ones.
    products.emplace(row.id, row);
  }
}

bool PavixConfig::Save() const {
  std::vector<halcor::ProductRow> rows;
  rows.reserve(products.size());
  // Rows follow map order, so the file is rewritten sorted by locale.
  for (const auto& [id, row] : products) rows.push_back(row);
  return halcor::SaveLocalConfigFile(FilePath(), values, rows);
}

}  // namespace pavix
