/*
 * Builds the registry entries for the control's class, ProgIDs, type library and two interfaces
 * under HKEY_CLASSES_ROOT, and writes or removes them. Key joins parts under the root.
 * RegistrationEntries lists every key and value in write order. RegisterControl writes them after
 * clearing only the class key, while UnregisterControl deletes six whole trees.
 */
#include "control/registration.h"

#include "control/control_identity.h"
#include "platform/registry.h"

namespace lunet {
namespace {

constexpr std::u16string_view kRoot = u"HKEY_CLASSES_ROOT\\";
// The automation marshaller every dual interface of a type library names.
constexpr std::u16string_view kAutomationProxyStub = u"{00020424-0000-0000-C000-000000000046}";

// No backslash goes before the first part because kRoot already ends with one: Key({u"CLSID", id})
// gives the root, then CLSID, then the id, joined by backslashes.
std::u16string Key(std::initializer_list<std::u16string_view> parts) {
  std::u16string key(kRoot);
  bool first = true;
  for (auto part : parts) {
    if (!first) key += u'\\';
    key += part;
    first = false;
  }
  return key;
}

std::u16string ClassKey() { return Key({u"CLSID", kClassId}); }
std::u16string TypeLibKey() { return Key({u"TypeLib", kTypeLibId}); }
std::u16string InterfaceKey(std::u16string_view iid) { return Key({u"Interface", iid}); }

std::u16string FolderOf(std::u16string_view path) {
  auto slash = path.find_last_of(u"/\\");
  // The folder keeps its trailing separator: "/opt/lunet/liblunet.so" gives "/opt/lunet/"; a path
  // without any separator gives an empty string.
  return std::u16string(slash == std::u16string_view::npos ? std::u16string_view() : path.substr(0, slash + 1));
}

}  // namespace

std::vector<RegistrationEntry> RegistrationEntries(std::u16string_view modulePath) {
  const std::u16string module(modulePath);
  const std::u16string clsid = ClassKey();
  // The version-independent ProgID's CurVer names the versioned ProgID; entries with keyOnly set
  // create a key without a value.
  std::vector<RegistrationEntry> entries = {
      {Key({kProgId}), u"", std::u16string(kClassHelp)},
      {Key({kProgId, u"CLSID"}), u"", std::u16string(kClassId)},
      {Key({kVersionIndependentProgId}), u"", std::u16string(kClassHelp)},
      {Key({kVersionIndependentProgId, u"CLSID"}), u"", std::u16string(kClassId)},
      {Key({kVersionIndependentProgId, u"CurVer"}), u"", std::u16string(kProgId)},
      {clsid, u"", std::u16string(kClassHelp)},
      {clsid + u"\\ProgID", u"", std::u16string(kProgId)},
      {clsid + u"\\VersionIndependentProgID", u"", std::u16string(kVersionIndependentProgId)},
      {clsid + u"\\Programmable", u"", u"", true},
      {clsid + u"\\InprocServer32", u"", module},
      {clsid + u"\\InprocServer32", u"ThreadingModel", u"Apartment"},
      {clsid + u"\\Control", u"", u"", true},
      {clsid + u"\\Insertable", u"", u"", true},
      {clsid + u"\\ToolboxBitmap32", u"", module + u", 101"},
      {clsid + u"\\MiscStatus", u"", u"0"},
      {clsid + u"\\MiscStatus\\1", u"", u"131473"},
      {clsid + u"\\TypeLib", u"", std::u16string(kTypeLibId)},
      {clsid + u"\\Version", u"", std::u16string(kTypeLibVersion)},
  };
  // The type library, registered from the library itself.
  const std::u16string typeLib = TypeLibKey() + u"\\" + std::u16string(kTypeLibVersion);
  entries.push_back({typeLib, u"", std::u16string(kTypeLibHelp)});
  // The library file is listed under locale 0 and the win32 platform subkey of the version key,
  // the layout type library registration uses.
  entries.push_back({typeLib + u"\\0\\win32", u"", module});
  entries.push_back({typeLib + u"\\FLAGS", u"", u"0"});
  entries.push_back({typeLib + u"\\HELPDIR", u"", FolderOf(module)});
  // The control's interface and its event interface get the same four entries, both marshalled by
  // the automation proxy/stub and tied to the type library.
  for (auto [iid, name] : {std::pair{kInterfaceId, kInterfaceName}, std::pair{kEventInterfaceId, kEventInterfaceName}}) {
    const std::u16string key = InterfaceKey(iid);
    entries.push_back({key, u"", std::u16string(name)});
    entries.push_back({key + u"\\ProxyStubClsid32", u"", std::u16string(kAutomationProxyStub)});
    entries.push_back({key + u"\\TypeLib", u"", std::u16string(kTypeLibId)});
    entries.push_back({key + u"\\TypeLib", u"Version", std::u16string(kTypeLibVersion)});
  }
  return entries;
}

bool RegisterControl(std::u16string_view modulePath) {
  // Clearing the class tree first drops subkeys left from an earlier registration; the ProgID,
  // type library and interface keys are only overwritten value by value.
  if (!platform::RegDeleteTree(ClassKey())) return false;
  for (const auto& entry : RegistrationEntries(modulePath)) {
    bool written = entry.keyOnly ? platform::RegCreateKey(entry.key)
                                 : platform::RegSetValue(entry.key, entry.valueName,
                                                         platform::RegValue::FromString(entry.data));
    // Stops at the first failed write, leaving the entries written before it in place.
    if (!written) return false;
  }
  return true;
}

bool UnregisterControl() {
  bool removed = true;
  for (const auto& key : {ClassKey(), Key({kProgId}), Key({kVersionIndependentProgId}), TypeLibKey(),
                          InterfaceKey(kInterfaceId), InterfaceKey(kEventInterfaceId)})
    removed = platform::RegDeleteTree(key) && removed;
  return removed;
}

}  // namespace lunet
