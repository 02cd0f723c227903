// Machine roots with a local configuration and a server update document in
// place, for the update configuration and installer hooks tests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/temp_root.h"

namespace updater_testing {

inline constexpr char kClientFolder[] = "Documents/vantroclient";

// A local configuration with the usable base values and the given other elements.
inline std::string LocalConfig(std::string_view common, std::string_view products = "",
                               std::string_view root = "MERIDOX") {
  return "<?xml version=\"1.0\"?><" + std::string(root) +
         "><base code=\"c1\" oem=\"oem1\" title=\"Title\" url=\"http://127.0.0.1/u/\"/>" + std::string(common) +
         "<message lastmsgid=\"7\"/><productlist>" + std::string(products) + "</productlist></" +
         std::string(root) + ">";
}

inline std::filesystem::path LocalConfigPath(const testing_support::TempMachineRoot& root) {
  return root.path() / kClientFolder / "mdconf.xml";
}

inline void WriteLocalConfig(const testing_support::TempMachineRoot& root, std::string_view text) {
  root.WriteFile(std::string(kClientFolder) + "/mdconf.xml", text);
}

inline void WriteServerDocument(const testing_support::TempMachineRoot& root, std::string_view text) {
  root.WriteFile(std::string(kClientFolder) + "/update/halcor.xml", text);
}

// Registry lines that make the version stand-in answer major.minor.
inline std::string VersionRegistry(std::string_view version) {
  return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\r\n\"CurrentVersion\"=\"" +
         std::string(version) + "\"\r\n";
}

}  // namespace updater_testing
