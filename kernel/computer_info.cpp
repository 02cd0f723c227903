/*
 * Gathers the computer's SMBIOS texts from the system-information library into fixed ANSI fields,
 * matches the system manufacturer against an XML maker table, and derives the chassis name, host
 * name, version text and device ID from them. CollectComputerInfo runs the whole pass in a fixed
 * order, because MatchComputerMaker reads SystemManufacture and ComputerIdText reads MakerKey, so
 * both must already be set. DescriptionXml only reads the fields afterwards, turning each ANSI
 * field through UTF-16 into the UTF-8 of a pugixml document.
 */
#include "kernel/computer_info.h"

#include <cstring>

#include <pugixml.hpp>

#include "common/md5.h"
#include "kernel/kernel_log.h"
#include "platform/folders.h"
#include "platform/host_name.h"
#include "platform/text.h"
#include "platform/version.h"
#include "platform/wide_format.h"
#include "sysinfo/kapsel.h"

namespace velmor {

namespace {

// The host name buffer: a name longer than 31 characters is not kept.
constexpr size_t kHostNameBufferChars = 32;

// A terminated ANSI field as text; a field without terminator is read to its end.
std::string_view FieldText(const char* field, size_t size) { return std::string_view(field, strnlen(field, size)); }
// Passes the array's full size N, so the terminator search never reads past the field, even when
// the library filled every byte.
template <size_t N>
std::string_view FieldText(const char (&field)[N]) {
  return FieldText(field, N);
}

// Keeps at most bytes - 1 characters, leaving room for a terminator in a buffer of that size; with
// kMakerKeyBytes of 260, a 300-byte text becomes 259.
std::string CutAnsi(std::string text, size_t bytes) {
  if (text.size() > bytes - 1) text.resize(bytes - 1);
  return text;
}

// The same limit in UTF-16 code units: a chars of 100 keeps at most 99.
std::u16string CutWide(std::u16string text, size_t chars) {
  if (text.size() > chars - 1) text.resize(chars - 1);
  return text;
}

}  // namespace

std::u16string ChassisName(int32_t chassisType) {
  static const char16_t* const kNames[] = {
      u"台式机",            u"台式机",          u"台式机",
      u"台式机",            u"Pizza Box",       u"Mini Tower",
      u"Tower",             u"移动电脑",        u"膝上型电脑",
      u"笔记本",            u"手持设备",        u"Docking Station",
      u"All-in-One",        u"Sub-Notebook",    u"Space Saving",
      u"Lunch Box",         u"Main System Chassis", u"Expansion Chassis",
      u"Sub-Chassis",       u"Bus Expansion Chassis", u"Peripheral Chassis",
      u"Storage Chassis",   u"Rack Mount Chassis",    u"Sealed-Case PC",
  };
  // Types outside the table's 1..24 are read as 3 before indexing, so 0 or 25 both give kNames[2]
  // and the index stays inside the array.
  if (chassisType < 1 || chassisType > 24) chassisType = 3;
  return kNames[chassisType - 1];
}

int CComputerInfo::CollectComputerInfo(const std::filesystem::path& makerTable) {
  auto& log = KernelLog();

  // Each group is zeroed before its library call, so any field the call leaves unfilled reads as
  // empty through FieldText.
  std::memset(ChassisManufacture, 0, sizeof ChassisManufacture);
  std::memset(ChassisVersion, 0, sizeof ChassisVersion);
  std::memset(ChassisSerialNumber, 0, sizeof ChassisSerialNumber);
  std::memset(ChassisAssetTag, 0, sizeof ChassisAssetTag);
  ChassisType = 0;
  int result = GetChassisInfo(ChassisManufacture, ChassisVersion, ChassisSerialNumber, ChassisAssetTag, &ChassisType);
  log.Write(u"获取外设信息:Manufacture = %s,Version = %s, SerialNumber = %s, AssetTag = %s, ChassisTypes = %d",
            FieldText(ChassisManufacture), FieldText(ChassisVersion), FieldText(ChassisSerialNumber),
            FieldText(ChassisAssetTag), ChassisType);

  std::memset(BiosVendor, 0, sizeof BiosVendor);
  std::memset(BiosVersion, 0, sizeof BiosVersion);
  std::memset(BiosReleaseDate, 0, sizeof BiosReleaseDate);
  // Results are folded with bitwise AND, so a single call returning 0 makes the whole result 0.
  result &= GetSMBIOSInfo(BiosVendor, BiosVersion, BiosReleaseDate);
  log.Write(u"获取BIOS信息:Manufacture = %s,Version = %s, ReleaseDate = %s", FieldText(BiosVendor),
            FieldText(BiosVersion), FieldText(BiosReleaseDate));

  char* systemFields[] = {SystemManufacture, SystemProduct,   SystemVersion, SystemSerialNumber,
                          SystemUuid,        SystemSkuNumber, SystemFamily};
  for (char* field : systemFields) std::memset(field, 0, kSmbiosTextBytes);
  result &= GetVendorInfo(SystemManufacture, SystemProduct, SystemVersion, SystemSerialNumber, SystemUuid,
                          SystemSkuNumber, SystemFamily);
  log.Write(u"获取制造商信息:Manufacture = %s,Product = %s, Version = %s, SerialNumber = %s, UUID = %s, "
            u"SKUNumber = %s,Family = %s ",
            FieldText(SystemManufacture), FieldText(SystemProduct), FieldText(SystemVersion),
            FieldText(SystemSerialNumber), FieldText(SystemUuid), FieldText(SystemSkuNumber), FieldText(SystemFamily));

  char* boardFields[] = {BoardManufacture, BoardProduct, BoardVersion, BoardSerialNumber, BoardAssetTag};
  for (char* field : boardFields) std::memset(field, 0, kSmbiosTextBytes);
  result &= GetMainBoardInfo(BoardManufacture, BoardProduct, BoardVersion, BoardSerialNumber, BoardAssetTag);
  log.Write(u"获取主板信息:Manufacture = %s,Product = %s, Version = %s, SerialNumber = %s, AssetTag = %s",
            FieldText(BoardManufacture), FieldText(BoardProduct), FieldText(BoardVersion),
            FieldText(BoardSerialNumber), FieldText(BoardAssetTag));

  ChassisNameText = ChassisName(ChassisType);

  // On no match, MakerName becomes the compatible name and MakerKey becomes the manufacturer text
  // cut to 259 bytes, so ComputerIdText still has a key; CorpUrl and ProductUrl keep whatever they
  // held before.
  if (!MatchComputerMaker(makerTable)) {
    MakerName = kCompatibleMakerName;
    MakerKey = CutAnsi(std::string(FieldText(SystemManufacture)), kMakerKeyBytes);
    log.Write(u"匹配计算机制造商失败，设置为兼容机");
  }

  std::string idText = ComputerIdText();
  log.Write(u"用于计算计算机唯一ID的字符串 = %s", idText);
  // The ID depends only on chassis type, maker key and three system fields, so serial numbers and
  // the UUID do not change it.
  ComputerDeviceId = common::Md5ToUpperHex(common::Md5Of(idText));
  log.Write(u"经过计算，获得该计算机的唯一ID = %s", ComputerDeviceId);

  // When the lookup gives nothing, HostName is cleared rather than keeping a previous value.
  if (auto host = platform::GetPhysicalDnsHostName(kHostNameBufferChars)) {
    HostName = *host;
    log.Write(u"ComputerName %s", HostName);
  } else {
    HostName.clear();
  }

  // The packed version number, written as unsigned decimal.
  m_szOSVersion = platform::FormatWide(u"%lu", platform::GetVersion());
  log.Write(u"m_szOSVersion %s", m_szOSVersion);
  return result;
}

std::string CComputerInfo::ComputerIdText() const {
  // Example: chassis type 3, key "ABC", manufacturer "ABC Ltd", product "X1" and version "2" give
  // "COMPUTER_3ABCABC LtdX12"; the parts are joined with no separator.
  std::string text = "COMPUTER_" + std::to_string(ChassisType);
  text += MakerKey;
  text += FieldText(SystemManufacture);
  text += FieldText(SystemProduct);
  text += FieldText(SystemVersion);
  return text;
}

bool CComputerInfo::MatchComputerMaker(const std::filesystem::path& makerTable) {
  auto& log = KernelLog();
  std::string_view manufacture = FieldText(SystemManufacture);
  log.Write(u"开始匹配BIOS内容和厂商名称(%s)", manufacture);

  pugi::xml_document document;
  // A table that can't be loaded or parsed returns false and leaves every maker field untouched.
  if (!document.load_file(makerTable.c_str())) {
    log.Write(u"load(%s) failure", platform::PathToUtf16(makerTable));
    return false;
  }
  for (const auto& pcNode : document.document_element().select_nodes("./pc")) {
    pugi::xml_node pc = pcNode.node();
    for (const auto& valueNode : pc.select_nodes("./value")) {
      pugi::xml_node value = valueNode.node();
      // Each pattern is brought from the file's UTF-8 into the ANSI code page, so it compares byte
      // for byte with the ANSI manufacturer field.
      std::string pattern = platform::Utf16ToAnsi(platform::Utf8ToUtf16(value.text().get()));
      // A plain substring test: the pattern only has to occur somewhere in the manufacturer, and
      // an empty value occurs in every manufacturer.
      if (manufacture.find(pattern) == std::string_view::npos) continue;
      // The first hit in document order ends both loops; the name and the links are cut to 99 and
      // 259 characters.
      MakerKey = CutAnsi(pattern, kMakerKeyBytes);
      MakerName = CutWide(platform::Utf8ToUtf16(pc.attribute("name").value()), 100);
      CorpUrl = CutWide(platform::Utf8ToUtf16(pc.attribute("url").value()), 260);
      ProductUrl = CutWide(platform::Utf8ToUtf16(value.attribute("url").value()), 260);
      log.Write(u"发现厂商名称(%s) 与 配置文件中的值(%s) 模式匹配，但需要继续搜索BIOS", manufacture, pattern);
      return true;
    }
  }
  return false;
}

std::u16string CComputerInfo::DescriptionXml() const {
  pugi::xml_document document;
  document.load_string("<?xml version='1.0' encoding='utf-8'?><ORLN></ORLN>");
  pugi::xml_node root = document.document_element();

  auto add = [](pugi::xml_node parent, const char* name, const std::string& utf8) {
    parent.append_child(name).text().set(utf8.c_str());
  };
  // Fields kept in UTF-16 go straight to UTF-8; the ANSI SMBIOS fields go through UTF-16 first, so
  // non-ASCII bytes follow the ANSI code page.
  auto wide = [](const std::u16string& text) { return platform::Utf16ToUtf8(text); };
  auto ansi = [](std::string_view text) { return platform::Utf16ToUtf8(platform::AnsiToUtf16(text)); };

  pugi::xml_node computer = root.append_child("computer");
  add(computer, "deviceid", wide(ComputerDeviceId));
  add(computer, "dbid", std::to_string(DbId));
  add(computer, "hostname", wide(HostName));
  add(computer, "name", wide(MakerName));
  add(computer, "type", wide(ChassisNameText));
  add(computer, "producturl", wide(ProductUrl));
  add(computer, "corpurl", wide(CorpUrl));

  pugi::xml_node chassis = root.append_child("chassis");
  add(chassis, "Manufacture", ansi(FieldText(ChassisManufacture)));
  add(chassis, "Version", ansi(FieldText(ChassisVersion)));
  add(chassis, "SerialNumber", ansi(FieldText(ChassisSerialNumber)));
  add(chassis, "AssetTag", ansi(FieldText(ChassisAssetTag)));

  pugi::xml_node smbios = root.append_child("smbios");
  add(smbios, "Manufacture", ansi(FieldText(BiosVendor)));
  add(smbios, "Version", ansi(FieldText(BiosVersion)));
  add(smbios, "ReleaseDate", ansi(FieldText(BiosReleaseDate)));

  // The element's name is part of what the pages read.
  pugi::xml_node vendor = root.append_child("verdor");
  add(vendor, "Manufacture", ansi(FieldText(SystemManufacture)));
  add(vendor, "Product", ansi(FieldText(SystemProduct)));
  add(vendor, "Version", ansi(FieldText(SystemVersion)));
  add(vendor, "SerialNumber", ansi(FieldText(SystemSerialNumber)));
  add(vendor, "UUID", ansi(FieldText(SystemUuid)));
  add(vendor, "SKUNumber", ansi(FieldText(SystemSkuNumber)));
  add(vendor, "Family", ansi(FieldText(SystemFamily)));

  pugi::xml_node board = root.append_child("mainboard");
  add(board, "Manufacture", ansi(FieldText(BoardManufacture)));
  add(board, "Product", ansi(FieldText(BoardProduct)));
  add(board, "Version", ansi(FieldText(BoardVersion)));
  add(board, "SerialNumber", ansi(FieldText(BoardSerialNumber)));
  add(board, "AssetTag", ansi(FieldText(BoardAssetTag)));

  // Collects pugixml's output chunks in memory, so the document is never written to a file.
  struct Writer : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
  } writer;
  // format_raw adds no indentation or line breaks; the UTF-8 text is then turned back into the
  // UTF-16 that callers take.
  document.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
  return platform::Utf8ToUtf16(writer.text);
}

}  // namespace velmor
