// Host queries of the proxy: the UAC and protected-mode flags, the folder
// picker with its write test, and a device's property dialog.
#include "kernel/drv_proxy.h"
#include "kernel/kernel_config.h"

int CDrvProxy::UACEnabled() { return velmor::CKernelConfig::Get().uacEnabled; }

int CDrvProxy::IEIsProtectedMode() { return velmor::CKernelConfig::Get().protectedMode; }

unsigned long CDrvProxy::SelectDrvPath(const char16_t*, char16_t* folder) {
  if (folder) folder[0] = 0;
  return 300;  // not built yet: as if cancelled
}

unsigned long CDrvProxy::DisplayDevicePropertiesPage(const char16_t*) { return 202; }
