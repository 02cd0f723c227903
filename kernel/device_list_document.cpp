/*
 * Builds the device list sent to the server: one Item for each store device whose setup class is
 * known, then one Item that describes the computer itself. Each device Item carries its key,
 * identifiers, class names and, when the device has one, its installed driver. The text is also
 * saved as devicelist.xml through SaveDebugCopy.
 */
#include "kernel/device_list_document.h"

#include "common/drv_device.h"
#include "kernel/kernel_log.h"
#include "kernel/report_document.h"
#include "platform/text.h"

namespace velmor {

namespace {

// The first string of a list, or empty for a missing or empty list.
std::u16string_view FirstString(const char16_t* const* list) {
  return list && list[0] ? std::u16string_view(list[0]) : std::u16string_view();
}

// A fixed ANSI field of the inventory, up to its terminator.
std::u16string AnsiField(const char* field, size_t size) {
  size_t length = 0;
  while (length < size && field[length]) ++length;
  return platform::AnsiToUtf16(std::string_view(field, length));
}

template <size_t N>
std::u16string AnsiField(const char (&field)[N]) {
  return AnsiField(field, N);
}

void AddDeviceItem(ReportDocument& document, const DeviceEntry& entry, std::u16string_view classKey,
                   const _DRV_CLASS& cls) {
  const _DRV_DEVICE& device = *entry.record;
  pugi::xml_node item = document.root().append_child("Item");
  document.AddText(item, "DeviceId", entry.key);
  document.AddText(item, "DeviceModelId", FixedText(device.DeviceId));
  document.AddText(item, "DeviceHwId", FirstString(device.HardwareIds));
  document.AddText(item, "DeviceCpId", FirstString(device.CompatibleIds));
  document.AddText(item, "DeviceLocation", device.Location);
  document.AddText(item, "DescribesEncode", u"1");
  document.AddText(item, "Describes", FixedText(device.DeviceDesc));
  document.AddText(item, "Company", device.Driver ? device.Driver->Manufactory : nullptr);
  document.AddText(item, "DeviceClassGuid", classKey);  // the GUID's registry form
  document.AddText(item, "DeviceClassName", FixedText(cls.ClassName));
  document.AddText(item, "DeviceClassDesc", FixedText(cls.ClassDesc));
  // A device without driver data is logged, and its Item ends after the class fields with no
  // Driver elements.
  if (!device.Driver) {
    KernelLog().Write(u"%s driver info is null", FixedText(device.DeviceDesc));
    return;
  }
  document.AddText(item, "DriverName", device.Driver->Provider);
  document.AddText(item, "DriverVersion", device.Driver->Version);
  document.AddText(item, "DriverDate", device.Driver->Date);
  // DriverProvider repeats the Provider text already sent as DriverName.
  document.AddText(item, "DriverProvider", device.Driver->Provider);
  document.AddText(item, "DriverManufactory", device.Driver->Manufactory);
}

// The computer described as one more device, its SMBIOS texts in the class
// and driver fields.
void AddComputerItem(ReportDocument& document, const CComputerInfo& computer) {
  pugi::xml_node item = document.root().append_child("Item");
  document.AddText(item, "DeviceId", computer.ComputerDeviceId);
  // The model id is the device ID behind a COMPUTER prefix; the remaining fields carry SMBIOS
  // texts that match no device field, for example the UUID in DriverVersion.
  document.AddText(item, "DeviceModelId", u"COMPUTER\\" + computer.ComputerDeviceId);
  document.AddText(item, "DeviceHwId", u"");
  document.AddText(item, "DeviceCpId", u"");
  document.AddText(item, "DeviceLocation", u"");
  document.AddText(item, "DescribesEncode", u"1");
  document.AddText(item, "Describes", computer.ChassisNameText);
  document.AddText(item, "Company", computer.MakerName);
  // The ANSI maker key stands where a device's class GUID goes.
  document.AddText(item, "DeviceClassGuid", platform::AnsiToUtf16(computer.MakerKey));
  document.AddText(item, "DeviceClassName", AnsiField(computer.SystemProduct));
  document.AddText(item, "DeviceClassDesc", AnsiField(computer.SystemSerialNumber));
  document.AddText(item, "DriverName", AnsiField(computer.SystemSkuNumber));
  document.AddText(item, "DriverVersion", AnsiField(computer.SystemUuid));
  document.AddText(item, "DriverDate", AnsiField(computer.SystemVersion));
  document.AddText(item, "DriverProvider", AnsiField(computer.SystemFamily));
  document.AddText(item, "DriverManufactory", u"");
}

}  // namespace

std::u16string BuildDeviceListDocument(const CDeviceStore& store, const CComputerInfo& computer) {
  ReportDocument document;
  if (!document.ok()) return {};
  for (const auto& [key, entry] : store.devices()) {
    if (!entry.record) continue;
    // Classes are keyed by the GUID's registry text, so the binary GUID is formatted before the
    // lookup.
    auto cls = store.classes().find(platform::FormatGuid(entry.record->ClassGuid));
    // A device whose class is missing or has no record is logged and left out of the list.
    if (cls == store.classes().end() || !cls->second.record) {
      KernelLog().Write(u"没有发现对应的Class,device id = %s,desc = %s", FixedText(entry.record->DeviceId),
                        FixedText(entry.record->DeviceDesc));
      continue;
    }
    AddDeviceItem(document, entry, cls->first, *cls->second.record);
  }
  // The computer Item comes last, after every device.
  AddComputerItem(document, computer);
  std::u16string text = document.Text();
  SaveDebugCopy(text, "devicelist.xml");
  return text;
}

}  // namespace velmor
