/*
 * Builds the fixtures shared by the server tests: a sample machine read from the xp-desktop
 * devices.xml and turned into an ORLN device list keyed by MD5, signed form fields for the upload,
 * device-list and query requests, a temporary folder that deletes itself, and helpers that parse
 * and search XML answers. XpDesktop builds the machine on its first call and keeps it in a
 * function-local static, so every later call returns the same devices and document. Each form
 * helper derives VerifyCode as Md5Hex of its own fields joined with kProductCode, in a fixed order
 * per form.
 */
#include "tests/server/server_fixture.h"

#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "common/md5.h"

namespace server_testing {

namespace fs = std::filesystem;

namespace {

// Devices whose class GUID equals this value are skipped below.
constexpr char kLegacyClass[] = "{8ECC055D-047F-11D1-A537-0000F8753ED1}";

SampleMachine BuildXpDesktop() {
  pugi::xml_document database;
  fs::path file = fs::path(VANTRO_SOURCE_DIR) / "samples/machines/xp-desktop/devices/devices.xml";
  if (!database.load_file(file.c_str())) throw std::runtime_error("cannot read " + file.string());
  pugi::xml_node root = database.document_element();

  // Classes marked noUse or with an empty name are left out, so their devices are dropped further
  // down.
  std::map<std::string, std::string> classNames;  // GUID -> name, usable classes only
  for (pugi::xml_node c : root.children("Class"))
    if (!c.attribute("noUse").as_bool() && *c.attribute("name").value())
      classNames[c.attribute("guid").value()] = c.attribute("name").value();

  SampleMachine machine;
  pugi::xml_document list;
  pugi::xml_node orln = list.append_child("ORLN");
  auto add = [](pugi::xml_node item, const char* name, const std::string& text) {
    item.append_child(name).text().set(text.c_str());
  };
  std::set<std::string> keys;
  for (pugi::xml_node d : root.children("Device")) {
    // Base 0 accepts decimal or 0x-prefixed hex; a missing status reads as "0".
    unsigned long status = std::stoul(d.attribute("status").as_string("0"), nullptr, 0);
    std::string guid = d.child("ClassGUID").text().as_string();
    // Devices with bit 0x40000000 set in status, or of the skipped class, get no item.
    if (status & 0x40000000 || guid == kLegacyClass) continue;
    std::string joined, first;
    // Every hardware ID is joined, each followed by CRLF, and first keeps the first non-empty one;
    // two IDs A and B give the key Md5Hex("A\r\nB\r\n").
    for (pugi::xml_node s : d.child("HardwareID").children("String")) {
      if (first.empty()) first = s.text().as_string();
      joined += std::string(s.text().as_string()) + "\r\n";
    }
    // Devices with no hardware ID, or whose class was left out, are dropped.
    if (joined.empty() || !classNames.count(guid)) continue;
    std::string key = Md5Hex(joined);
    // Devices with identical hardware ID lists share a key; only the first is kept, so keys stay
    // unique.
    if (!keys.insert(key).second) continue;
    SampleDevice device{key, d.child("DeviceDesc").text().as_string(), first, classNames[guid]};
    pugi::xml_node item = orln.append_child("Item");
    add(item, "DeviceId", key);
    add(item, "DeviceModelId", d.attribute("id").value());
    add(item, "DeviceHwId", first);
    add(item, "DeviceCpId", d.child("CompatibleIDs").child("String").text().as_string());
    add(item, "DeviceLocation", "");
    add(item, "DescribesEncode", "1");
    add(item, "Describes", device.description);
    add(item, "Company", d.child("Mfg").text().as_string());
    add(item, "DeviceClassGuid", guid);
    add(item, "DeviceClassName", device.className);
    add(item, "DeviceClassDesc", "");
    machine.devices.push_back(device);
  }
  // After all devices, the computer gets its own item, keyed by the MD5 of a fixed string.
  machine.computerKey = Md5Hex("COMPUTER_3兼容System manufacturerP4P800System Version");
  pugi::xml_node computer = orln.append_child("Item");
  add(computer, "DeviceId", machine.computerKey);
  add(computer, "DeviceModelId", "COMPUTER\\" + machine.computerKey);
  add(computer, "Describes", "台式机");
  add(computer, "DeviceClassName", "P4P800");  // the system product, not a class

  std::ostringstream text;
  // format_raw writes no indentation or newlines, so document is the compact UTF-8 text.
  list.save(text, "", pugi::format_raw, pugi::encoding_utf8);
  machine.document = text.str();
  return machine;
}

}  // namespace

// Linear search that throws instead of returning a default when no device has the ID.
const SampleDevice& SampleMachine::ByHardwareId(const std::string& hardwareId) const {
  for (const SampleDevice& device : devices)
    if (device.hardwareId == hardwareId) return device;
  throw std::runtime_error("no sample device " + hardwareId);
}

const SampleMachine& XpDesktop() {
  static const SampleMachine machine = BuildXpDesktop();
  return machine;
}

// Upper-case hex of the MD5 digest.
std::string Md5Hex(const std::string& text) { return common::Md5ToUpperHexAscii(common::Md5Of(text)); }

driver_server::FormFields UploadForm(const std::string& pcid, const std::string& document,
                                     const std::string& hostName) {
  // VerifyCode joins pcid, hostName, the UserId "0" and kProductCode in that order.
  return {{"ComputerId", pcid},
          {"ComputerName", hostName},
          {"SystemVersion", kXpSystem},
          {"UserId", "0"},
          {"VerifyCode", Md5Hex(pcid + hostName + "0" + kProductCode)},
          {"DeviceData", document}};
}

// Here the order is pcid, "0", system, then kProductCode, unlike the upload form.
driver_server::FormFields DeviceListForm(const std::string& pcid, const std::string& system) {
  return {{"ComputerId", pcid},
          {"UserId", "0"},
          {"OSVersion", system},
          {"VerifyCode", Md5Hex(pcid + "0" + system + kProductCode)}};
}

driver_server::FormFields QueryForm(const std::string& key, const std::string& system) {
  // Only the device key and kProductCode are signed; OSVersion is not part of VerifyCode.
  return {{"DeviceId", key}, {"OSVersion", system}, {"VerifyCode", Md5Hex(key + kProductCode)}};
}

fs::path SampleRepository() { return fs::path(VANTRO_SOURCE_DIR) / "samples/repository"; }

TempFolder::TempFolder() {
  // mkdtemp replaces the XXXXXX in place, which is why the buffer must be writable.
  std::string pattern = (fs::temp_directory_path() / "vantro-server-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // The error_code overload keeps the destructor from throwing if removal fails.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

fs::path TempFolder::CopySampleRepository() const {
  fs::path copy = path_ / "repository";
  fs::copy(SampleRepository(), copy, fs::copy_options::recursive);
  return copy;
}

void TempFolder::Write(const fs::path& relative, const std::string& bytes) const {
  fs::path file = path_ / relative;
  fs::create_directories(file.parent_path());
  // Binary mode writes "\r\n" unchanged; the temporary stream replaces any existing file and
  // closes at the end of the statement.
  std::ofstream(file, std::ios::binary) << bytes;
}

int Answer::ErrorCode() const {
  pugi::xml_node code = root.child("ErrorCode");
  // Gives -1 when there is no ErrorCode element or its text is not an integer.
  return code ? code.text().as_int(-1) : -1;
}

void ParseAnswer(const std::string& text, Answer& answer) {
  answer.ok = static_cast<bool>(answer.document.load_buffer(text.data(), text.size()));
  answer.root = answer.document.document_element();
  // ok needs both a successful parse and a root element.
  answer.ok = answer.ok && answer.root;
}

// Returns an empty node, which tests false, when no item has the key.
pugi::xml_node DeviceItem(const Answer& answer, const std::string& key) {
  for (pugi::xml_node item : answer.root.child("DeviceList").children("Item"))
    if (key == item.child("DeviceId").text().as_string()) return item;
  return {};
}

std::vector<std::string> VersionNames(pugi::xml_node deviceItem) {
  std::vector<std::string> names;
  for (pugi::xml_node v : deviceItem.child("VersionList").children("Item")) names.push_back(v.child("Name").text().as_string());
  return names;
}

}  // namespace server_testing
