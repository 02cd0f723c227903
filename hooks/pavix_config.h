// The installer hooks' own short-lived reading of the local configuration
// "mdconf.xml", which differs from the update client's so that a save keeps
// what it read: "lastinfotime" is kept as text, items with an empty or missing
// id are kept, there is no check that the base values are present, and the
// products are ordered by the user's locale (case-sensitive).
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "updater/local_config_file.h"
#include "updater/xml_node.h"

namespace pavix {

// Orders product ids as the platform's locale-aware comparison does.
struct LocaleOrder {
  bool operator()(const std::u16string& a, const std::u16string& b) const;
};

class PavixConfig {
 public:
  explicit PavixConfig(std::filesystem::path clientFolder) : clientFolder_(std::move(clientFolder)) {}

  // False when the file is missing or does not load.
  bool Read();
  // The reading itself, on a loaded document.
  void ReadFrom(const halcor::CXmlNodeWrapper& root);
  // Writes the file whole with the values read and the products in map order.
  bool Save() const;

  halcor::LocalConfigValues values;
  std::map<std::u16string, halcor::ProductRow, LocaleOrder> products;  // the first item of an id wins

  std::filesystem::path FilePath() const;

 private:
  std::filesystem::path clientFolder_;
};

}  // namespace pavix
