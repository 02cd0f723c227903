// Where the update client and the installer hooks keep their files.
#pragma once

#include <filesystem>

namespace halcor {

inline constexpr char kLocalConfigFileName[] = "mdconf.xml";
inline constexpr char kServerDocumentFileName[] = "halcor.xml";

// Every save of the local configuration starts from this text.
inline constexpr char kLocalConfigTemplate[] =
    "<?xml version='1.0'?><MERIDOX><base/><common/><message/><productlist/></MERIDOX>";

// The shared documents folder + "vantroclient", created when missing; the
// running program's folder when the shared documents folder can't be had.
std::filesystem::path FindClientFolder();

// The client folder + "update" (made by the update worker before its first download).
inline std::filesystem::path UpdateFolderOf(const std::filesystem::path& clientFolder) {
  return clientFolder / "update";
}

}  // namespace halcor
