/*
 * Decides whether the machine is online. A registry value can force the answer; otherwise,
 * interfaces that are up and running are matched against those named in the kernel's IPv4 and IPv6
 * routing tables. Both public calls go through Online, which reads the registry and the system
 * afresh each time.
 */
#include "platform/network_state.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/last_error.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace platform {

namespace {

constexpr char16_t kStandInKey[] = u"HKEY_LOCAL_MACHINE\\SYSTEM\\PlatformStandIn";

enum class Override { None, Online, Offline };

Override ReadOverride() {
  auto value = RegQueryString(kStandInKey, u"Network", 64);
  // A missing value, like any text other than online or offline in any case, leaves the answer to
  // the machine.
  if (!value) return Override::None;
  if (EqualsNoCase(*value, u"online")) return Override::Online;
  if (EqualsNoCase(*value, u"offline")) return Override::Offline;
  return Override::None;
}

// Interfaces that are up and running, other than loopbacks.
std::set<std::string> InterfacesUp() {
  std::set<std::string> names;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return names;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // An interface appears once per address, so the set keeps each name once; loopbacks are
    // skipped by their flag.
    if (!a->ifa_name || (a->ifa_flags & IFF_LOOPBACK)) continue;
    if ((a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING)) names.insert(a->ifa_name);
  }
  freeifaddrs(list);
  return names;
}

// Interfaces the IPv4 and IPv6 routing tables send traffic through.
std::set<std::string> RoutedInterfaces() {
  std::set<std::string> names;
  std::ifstream v4("/proc/net/route");
  std::string line;
  // Each later line starts with its interface name, for example eth0 on a default-route line.
  std::getline(v4, line);  // header
  while (std::getline(v4, line)) {
    std::istringstream fields(line);
    std::string name;
    if (fields >> name) names.insert(name);
  }
  std::ifstream v6("/proc/net/ipv6_route");
  while (std::getline(v6, line)) {
    std::istringstream fields(line);
    std::string field, name;
    while (fields >> field) name = field;  // the interface is the last column
    // lo is dropped by name; the IPv4 names need no such test, since only routed names that
    // InterfacesUp also returned count.
    if (!name.empty() && name != "lo") names.insert(name);
  }
  return names;
}

bool MachineOnline() {
  auto up = InterfacesUp();
  if (up.empty()) return false;
  for (const auto& name : RoutedInterfaces())
    if (up.count(name)) return true;
  return false;
}

bool Online() {
  switch (ReadOverride()) {
    case Override::Online:
      return true;
    case Override::Offline:
      return false;
    case Override::None:
      break;
  }
  return MachineOnline();
}

}  // namespace

bool IsNetworkAlive(uint32_t& flags) {
  flags = 0;
  bool alive = Online();
  if (alive) flags = kNetworkAliveLan | kNetworkAliveWan;
  SetLastError(0);
  return alive;
}

bool InternetGetConnectedState() { return Online(); }

}  // namespace platform
