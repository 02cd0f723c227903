#include "platform/browser_protected_mode.h"

#include "platform/registry.h"

namespace platform {

namespace {

constexpr char16_t kStandInKey[] = u"HKEY_LOCAL_MACHINE\\SYSTEM\\PlatformStandIn";
constexpr char16_t kValueName[] = u"BrowserProtectedMode";
// E_FAIL, as the call reports a failure it gives no reason for.
constexpr int32_t kCallFailed = static_cast<int32_t>(0x80004005u);

}  // namespace

std::optional<ProtectedModeAnswer> QueryBrowserProtectedMode() {
  auto value = RegQueryValue(kStandInKey, kValueName);
  if (!value) return std::nullopt;
  if (value->type != RegType::Dword || value->bytes.size() != 4) return ProtectedModeAnswer{kCallFailed, 0};
  return ProtectedModeAnswer{0, static_cast<int32_t>(value->dword)};
}

}  // namespace platform
