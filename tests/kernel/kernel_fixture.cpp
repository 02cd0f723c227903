/*
 * Helpers the kernel tests share: copying the sample machine tree into a root, registering the
 * control's library under velmor::kControlClassKey, wrapping a device database body in its XML
 * envelope, and hashing bytes to upper-case hex.
 */
#include "tests/kernel/kernel_fixture.h"

#include "common/md5.h"
#include "kernel/kernel_config.h"
#include "platform/folders.h"
#include "platform/registry.h"

namespace kernel_testing {

void CopySampleMachine(const testing_support::TempMachineRoot& root) {
  // overwrite_existing lets the sample replace files the root already holds.
  std::filesystem::copy(std::filesystem::path(VANTRO_SOURCE_DIR) / "samples/machines/xp-desktop", root.path(),
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

void RegisterControl() {
  // The empty value name sets the key's default value, the library path from which CKernelConfig
  // takes the program folder.
  platform::RegSetValue(velmor::kControlClassKey, u"",
                        platform::RegValue::FromString(platform::PathToUtf16(ProgramDir() / "liblunet.so")));
}

void WriteDatabase(const testing_support::TempMachineRoot& root, std::string_view body) {
  root.WriteFile("devices/devices.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<DeviceDatabase>\n" +
                                            std::string(body) + "\n</DeviceDatabase>\n");
}

std::string Md5Hex(std::string_view bytes) { return common::Md5ToUpperHexAscii(common::Md5Of(bytes)); }

}  // namespace kernel_testing
