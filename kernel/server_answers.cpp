/*
 * Turns the driver server's XML answers into kernel state. Each Accept function first requires
 * AnswerErrorCode to read exactly 0 and then writes into the device store: the upload and
 * single-device answers under the store's server-data write lock, the device list answer only
 * after it has been saved to disk. AnswerErrorCode trims blanks and must parse the whole remaining
 * text as an integer. SaveAnswer writes unindented text through the platform's whole-file write.
 */
#include "kernel/server_answers.h"

#include <charconv>
#include <sstream>

#include "kernel/device_detail.h"
#include "kernel/kernel_log.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace velmor {

// Only the root's first "ErrorCode" child counts; for example " 12 \n" trims to "12" and returns
// 12, while "12a" leaves characters unparsed and returns -1.
int AnswerErrorCode(const pugi::xml_document& answer) {
  pugi::xml_node code = answer.document_element().child("ErrorCode");
  if (!code) return -1;
  std::string_view text = code.text().get();
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return -1;
  // The last non-blank character exists because a first one was found, so the trimmed length is at
  // least 1.
  text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A parse failure, including a value too large for int, and trailing characters both give -1.
  if (error != std::errc() || end != text.data() + text.size()) return -1;
  return value;
}

bool SaveAnswer(const pugi::xml_document& answer, const std::filesystem::path& path) {
  // Without indentation: indenting each level makes the file grow with the
  // square of the answer's depth.
  std::ostringstream text;
  answer.save(text, "", pugi::format_raw);
  return platform::WriteFileWhole(path, text.str());
}

int AcceptUploadAnswer(const pugi::xml_document& answer, CDeviceStore& store, CComputerInfo& computer) {
  if (AnswerErrorCode(answer) != 0) return 0;
  // The write lock is held for the whole loop, so every id of the answer is set under one lock.
  auto lock = store.WriteServerData();
  for (pugi::xml_node item : answer.document_element().children("Item")) {
    std::u16string id = ChildText(item, "Id");
    int32_t databaseId = ChildInteger(item, "DeviceDbId");
    // The computer gets the id only when the store did not take it (SetDatabaseId false) and the
    // id matches the computer device ID ignoring case.
    if (!store.SetDatabaseId(id, databaseId) && platform::EqualsNoCase(id, computer.ComputerDeviceId))
      computer.DbId = databaseId;
  }
  return 1;
}

int AcceptDeviceListAnswer(const pugi::xml_document& answer, CDeviceStore& store,
                           const std::filesystem::path& savedCopy) {
  if (AnswerErrorCode(answer) != 0) return 0;
  // An answer that can't be kept is not used either: the next start would
  // load the old file, and the reports must not show data that is then lost.
  if (!SaveAnswer(answer, savedCopy)) {
    KernelLog().Write(u"save %s failure", platform::PathToUtf16(savedCopy));
    return 0;
  }
  return store.ParseDeviceDetailDocument(answer);
}

int AcceptDeviceQueryAnswer(const pugi::xml_document& answer, CDeviceStore& store) {
  if (AnswerErrorCode(answer) != 0) return 0;
  // The first device item, found as the device list answer finds its items.
  pugi::xml_node item = answer.document_element().select_node(kDeviceItemsPath).node();
  if (!item) return 0;

  DeviceInfo info;
  info.key = ChildText(item, "DeviceId");
  info.databaseId = ChildInteger(item, "DeviceDbId");
  info.deviceName = ChildText(item, "DeviceName");
  info.categoryId = ChildInteger(item, "CategoryId");
  info.manufacturerId = ChildInteger(item, "ManufactoryId");
  info.ownName = ChildText(item, "name");
  info.ownManufacturer = ChildText(item, "manufactory");
  info.ownPicture = ChildText(item, "Pic");
  info.inUse = ChildInteger(item, "be_used");
  for (const auto& selected : item.select_nodes(kVersionItemsPath)) {
    pugi::xml_node node = selected.node();
    VersionInfo version;
    version.id = ChildInteger(node, "Id");
    version.name = ChildText(node, "Name");
    // A skipped version is dropped with whatever fields were already read, and does not reserve
    // its id.
    if (version.name.empty()) continue;
    version.systemVersion = ChildInteger(node, "SystemVersion");
    version.date = ChildText(node, "Date");
    if (version.date.empty()) continue;
    version.uploaded = platform::EqualsNoCase(ChildText(node, "IsUpload", u"1"), u"1") ? 1 : 0;
    version.size = ChildInteger(node, "Size");
    if (version.size == 0) continue;
    version.provider = ChildText(node, "Provider");
    version.manufacturer = ChildText(node, "Manufactory");
    // try_emplace keeps the first version of a repeated id; later ones with the same id are
    // dropped.
    info.versions.try_emplace(version.id, std::move(version));
  }

  // The key is copied out before `info` is moved, so the map key never comes from a moved-from
  // object.
  std::u16string key = info.key;
  // The lock is taken only after all parsing, so the XML is read outside it.
  auto lock = store.WriteServerData();
  store.serverData().devices.insert_or_assign(std::move(key), std::move(info));
  return 1;
}

}  // namespace velmor
