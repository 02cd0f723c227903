// Which pages get the control. The control drives the driver kernel (uploads,
// installs, backups), so it is created only for the suite's own pages, those
// loaded from the program folder's "web" folder, and for pages of origins the
// machine's registry lists; any other page gets no control.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lunet {

// The registry value listing the trusted entries, each a trusted origin
// ("http://127.0.0.1:8080") or a trusted folder ("file:///opt/pages/"),
// separated by ';', blanks or line breaks (a string or multi-string value).
inline constexpr std::u16string_view kTrustedOriginsKey = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\vantroclient\\Lunet";
inline constexpr std::u16string_view kTrustedOriginsValue = u"TrustedOrigins";

// The trusted entries of the machine's registry, in file order.
std::vector<std::string> TrustedOrigins();

// True when the page at `uri` may use the control: a file below `webFolder`
// (symbolic links and ".." resolved first), or a page whose origin (scheme,
// host, port) equals a trusted origin, or a file below a trusted folder.
bool IsPageAllowed(std::string_view uri, const std::filesystem::path& webFolder,
                   const std::vector<std::string>& trusted);

// The program folder's "web" folder, beside the control library.
std::filesystem::path ProgramWebFolder();

}  // namespace lunet
