// The control's registration in the registry: the class, its ProgIDs and its
// type library, as the in-process server's register and unregister entry
// points write and remove them. The kernel finds its program folder through
// the class's InprocServer32 entry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lunet {

struct RegistrationEntry {
  std::u16string key;        // full key path, root first
  std::u16string valueName;  // empty: the default value
  std::u16string data;
  bool keyOnly = false;      // a key without a value
};

// Every entry registration writes for the library at `modulePath`, in order.
std::vector<RegistrationEntry> RegistrationEntries(std::u16string_view modulePath);

// Registration: the class key is replaced whole; false when an entry could
// not be written.
bool RegisterControl(std::u16string_view modulePath);
// Removes the class key (never "CLSID" itself), the ProgIDs and the type
// library's registration; false when something could not be removed.
bool UnregisterControl();

}  // namespace lunet
