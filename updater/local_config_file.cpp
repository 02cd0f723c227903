/*
 * Fills the local configuration template with the given values and product rows, then writes the
 * text over the file whole. SaveLocalConfigFile only builds the text through
 * BuildLocalConfigDocument and hands it to the whole-file writer.
 */
#include "updater/local_config_file.h"

#include "platform/atomic_file.h"
#include "updater/client_folder.h"
#include "updater/config_values.h"
#include "updater/xml_node.h"

namespace halcor {

std::string BuildLocalConfigDocument(const LocalConfigValues& values, const std::vector<ProductRow>& products) {
  CXmlDocument document;
  if (!document.LoadTemplate(kLocalConfigTemplate)) return {};
  CXmlNodeWrapper root = document.DocumentElement();

  CXmlNodeWrapper base = root.FindNode("base");
  base.SetAttribute("code", values.code);
  base.SetAttribute("oem", values.oem);
  base.SetAttribute("title", values.title);
  base.SetAttribute("url", values.url);

  CXmlNodeWrapper common = root.FindNode("common");
  // Any nonzero infoUser is written as true.
  common.SetAttribute("infouser", FormatBoolean(values.infoUser != 0));
  common.SetAttribute("lastinfotime", values.lastInfoTime);
  common.SetAttribute("timespan", FormatDecimal(values.timeSpan));

  root.FindNode("message").SetAttribute("lastmsgid", values.lastMessageId);

  CXmlNodeWrapper list = root.FindNode("productlist");
  // Each row becomes a new item appended after whatever productlist already holds. Rows keep the
  // order given, and duplicate ids are written as they come.
  for (const auto& product : products) {
    CXmlNodeWrapper item = list.AppendElement("item");
    item.SetAttribute("id", product.id);
    item.SetAttribute("version", product.version);
    item.SetAttribute("enable", FormatBoolean(product.enable != 0));
  }
  return document.SaveToString();
}

bool SaveLocalConfigFile(const std::filesystem::path& path, const LocalConfigValues& values,
                         const std::vector<ProductRow>& products) {
  std::string text = BuildLocalConfigDocument(values, products);
  // An empty text means the template could not be loaded, so the existing file is left untouched
  // rather than emptied.
  if (text.empty()) return false;
  return platform::WriteFileWhole(path, text);
}

}  // namespace halcor
