/*
 * Builds the server's XML answer bodies. Each public function creates an AnswerDocument, whose
 * constructor writes the declaration, the ORLN root and its ErrorCode child. The function then
 * appends its own children under that root and returns the text. AddLists and AddDevice are shared
 * by the device list answer and the single-device answer, which differ only in how many devices
 * they carry and whether each device repeats its category and manufacturer names.
 */
#include "server/answers.h"

#include <pugixml.hpp>

#include <sstream>

#include "server/error_codes.h"

namespace driver_server {

namespace {

// Owns the pugixml document, so the node handed out by root() must not be used once the
// AnswerDocument is gone.
class AnswerDocument {
 public:
  explicit AnswerDocument(int errorCode) {
    pugi::xml_node declaration = document_.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "utf-8";
    root_ = document_.append_child("ORLN");
    // ErrorCode is added here, before any caller can append, so it is always the root's first
    // child.
    Add(root_, "ErrorCode", std::to_string(errorCode));
  }

  pugi::xml_node root() const { return root_; }

  static pugi::xml_node Add(pugi::xml_node parent, const char* name, std::string_view text) {
    pugi::xml_node child = parent.append_child(name);
    // The text is copied into a std::string because a string_view need not end in a null, and
    // set() takes a C string.
    child.text().set(std::string(text).c_str());
    return child;
  }
  // Numbers go out as decimal text; callers pass bools as 1 or 0 through this overload, and
  // int32_t ids widen to int64_t.
  static pugi::xml_node Add(pugi::xml_node parent, const char* name, int64_t number) {
    return Add(parent, name, std::to_string(number));
  }

  std::string Text() const {
    std::ostringstream out;
    // format_raw writes no indentation or line breaks between elements, so the body is compact.
    document_.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
  }

 private:
  pugi::xml_document document_;
  pugi::xml_node root_;
};

// Writes both lists even when they are empty, as elements with no Item children.
void AddLists(pugi::xml_node root, const std::vector<Category>& categories,
              const std::vector<ManufacturerEntry>& manufacturers) {
  pugi::xml_node categoryList = root.append_child("CategoryList");
  for (const Category& category : categories) {
    pugi::xml_node item = categoryList.append_child("Item");
    AnswerDocument::Add(item, "Id", category.id);
    AnswerDocument::Add(item, "Name", category.name);
    AnswerDocument::Add(item, "Pic", category.pic);
  }
  pugi::xml_node manufacturerList = root.append_child("ManufactoryList");
  for (const ManufacturerEntry& manufacturer : manufacturers) {
    pugi::xml_node item = manufacturerList.append_child("Item");
    AnswerDocument::Add(item, "Id", manufacturer.id);
    AnswerDocument::Add(item, "Name", manufacturer.name);
  }
}

pugi::xml_node AddDevice(pugi::xml_node deviceList, const DeviceAnswer& device, bool withOwnNames) {
  pugi::xml_node item = deviceList.append_child("Item");
  AnswerDocument::Add(item, "DeviceId", device.key);
  AnswerDocument::Add(item, "DeviceDbId", device.dbId);
  AnswerDocument::Add(item, "DeviceName", device.name);
  AnswerDocument::Add(item, "CategoryId", device.categoryId);
  AnswerDocument::Add(item, "ManufactoryId", device.manufacturerId);
  // Only SingleDeviceAnswer passes true; DeviceListAnswer leaves these three elements out.
  if (withOwnNames) {
    AnswerDocument::Add(item, "name", device.categoryName);
    AnswerDocument::Add(item, "manufactory", device.manufacturerName);
    AnswerDocument::Add(item, "Pic", device.categoryPic);
  }
  AnswerDocument::Add(item, "be_used", device.used ? 1 : 0);
  // VersionList is always written; it is empty when the device has no versions.
  pugi::xml_node versionList = item.append_child("VersionList");
  for (const VersionAnswer& version : device.versions) {
    pugi::xml_node v = versionList.append_child("Item");
    AnswerDocument::Add(v, "Id", version.id);
    AnswerDocument::Add(v, "Name", version.name);
    AnswerDocument::Add(v, "SystemVersion", version.systemVersion);
    AnswerDocument::Add(v, "Date", version.date);
    AnswerDocument::Add(v, "IsUpload", version.uploaded ? 1 : 0);
    AnswerDocument::Add(v, "Size", version.size);
    AnswerDocument::Add(v, "Provider", version.provider);
    AnswerDocument::Add(v, "Manufactory", version.manufacturer);
  }
  return item;
}

}  // namespace

std::string ErrorAnswer(int errorCode, std::string_view message) {
  AnswerDocument answer(errorCode);
  AnswerDocument::Add(answer.root(), "ErrorMessage", message);
  return answer.Text();
}

std::string DriverUploadAnswer(int64_t packageId) {
  AnswerDocument answer(kAnswerOk);
  AnswerDocument::Add(answer.root(), "DriverId", packageId);
  return answer.Text();
}

std::string UploadAnswer(const std::vector<UploadedDevice>& devices, const std::vector<int64_t>& ids) {
  AnswerDocument answer(kAnswerOk);
  // Devices and ids are paired by position, and the loop stops at the shorter list. For example, 3
  // devices with 2 ids give 2 Items, and the third device goes unreported. The Items sit directly
  // under the root.
  for (size_t i = 0; i < devices.size() && i < ids.size(); ++i) {
    pugi::xml_node item = answer.root().append_child("Item");
    AnswerDocument::Add(item, "Id", devices[i].key);
    AnswerDocument::Add(item, "DeviceDbId", ids[i]);
  }
  return answer.Text();
}

std::string DeviceListAnswer(const std::vector<Category>& categories,
                             const std::vector<ManufacturerEntry>& manufacturers,
                             const std::vector<DeviceAnswer>& devices) {
  AnswerDocument answer(kAnswerOk);
  AddLists(answer.root(), categories, manufacturers);
  pugi::xml_node deviceList = answer.root().append_child("DeviceList");
  // Devices keep their input order; an empty vector gives an empty DeviceList.
  for (const DeviceAnswer& device : devices) AddDevice(deviceList, device, false);
  return answer.Text();
}

std::string SingleDeviceAnswer(const std::vector<Category>& categories,
                               const std::vector<ManufacturerEntry>& manufacturers, const DeviceAnswer& device) {
  AnswerDocument answer(kAnswerOk);
  AddLists(answer.root(), categories, manufacturers);
  // This DeviceList holds exactly one Item.
  AddDevice(answer.root().append_child("DeviceList"), device, true);
  return answer.Text();
}

}  // namespace driver_server
