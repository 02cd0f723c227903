// What the kernel takes from the driver server's answers to the device list
// upload, the device list query and the single-device query. Every answer is
// an XML document whose root element (any name) has a child "ErrorCode";
// only an answer whose code is the integer 0 is taken.
#pragma once

#include <filesystem>

#include <pugixml.hpp>

#include "kernel/computer_info.h"
#include "kernel/device_store.h"

namespace velmor {

// The answer's "ErrorCode" as an integer; -1 when it is missing or is not a
// whole integer (so an answer that says nothing clear is never taken).
int AnswerErrorCode(const pugi::xml_document& answer);

// Saves the answer as a document, without indentation (whole-file write);
// false when it was not written.
bool SaveAnswer(const pugi::xml_document& answer, const std::filesystem::path& path);

// Device list upload: each "Item" ("Id", "DeviceDbId") gives a device of the
// snapshot its database id, or the computer its own when "Id" is the
// computer device ID (any case). 1 when taken, 0 when refused.
int AcceptUploadAnswer(const pugi::xml_document& answer, CDeviceStore& store, CComputerInfo& computer);

// Device list answer: saved as `savedCopy` ("DeviceDetail.xml") and then
// replaces the server data. 1 when taken; 0 when refused or when it could not
// be saved (the old file and the server data then stay as they were).
int AcceptDeviceListAnswer(const pugi::xml_document& answer, CDeviceStore& store,
                           const std::filesystem::path& savedCopy);

// Single-device answer: the first device item (of any "DeviceList") replaces
// that device's server data, with the versions of all its "VersionList"s;
// versions without a name, a date or a size are skipped.
// 1 when taken, 0 when refused or without a device item.
int AcceptDeviceQueryAnswer(const pugi::xml_document& answer, CDeviceStore& store);

}  // namespace velmor
