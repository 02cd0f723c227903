// The in-process server entry points of liblunet.so.
#include "control/server_exports.h"

#include "control/control_identity.h"
#include "control/drv_interface.h"
#include "control/registration.h"
#include "platform/folders.h"
#include "platform/text.h"

#define LUNET_EXPORT extern "C" __attribute__((visibility("default")))

// The class object: the control's factory. IClassFactory is the only
// interface it answers to; its object is the CDrvInterface::Create function.
LUNET_EXPORT LunetResult DllGetClassObject(const char16_t* classId, const char16_t* interfaceId, void** object) {
  if (object) *object = nullptr;
  if (!classId || !platform::EqualsNoCase(classId, lunet::kClassId)) return kLunetClassNotAvailable;
  if (!interfaceId || !platform::EqualsNoCase(interfaceId, u"{00000001-0000-0000-C000-000000000046}"))
    return kLunetNoInterface;
  if (object) *object = reinterpret_cast<void*>(&lunet::CDrvInterface::Create);
  return kLunetOk;
}

// The library may go when no control lives.
LUNET_EXPORT LunetResult DllCanUnloadNow() { return lunet::CDrvInterface::LiveCount() == 0 ? kLunetOk : kLunetFalse; }

LUNET_EXPORT LunetResult DllRegisterServer() {
  auto module = platform::ModuleFile(reinterpret_cast<const void*>(&DllRegisterServer));
  if (module.empty()) return kLunetClassRegistrationFailed;
  return lunet::RegisterControl(platform::PathToUtf16(module)) ? kLunetOk : kLunetClassRegistrationFailed;
}

LUNET_EXPORT LunetResult DllUnregisterServer() {
  return lunet::UnregisterControl() ? kLunetOk : kLunetClassRegistrationFailed;
}
