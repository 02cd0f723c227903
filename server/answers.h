// The XML answers the server sends: every answer has the root "ORLN" whose
// child "ErrorCode" is 0 for an accepted request. Built with pugixml and
// written as UTF-8 with an XML declaration.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/device_list_document.h"
#include "server/repository.h"

namespace driver_server {

struct VersionAnswer {
  int64_t id = 0;  // the package id, which downloads name
  std::string name;  // the version string
  std::string systemVersion;  // the packed system version the client sent
  std::string date;
  bool uploaded = false;  // the server holds the package's archive
  int64_t size = 0;
  std::string provider;
  std::string manufacturer;
};

struct DeviceAnswer {
  std::string key;
  int64_t dbId = 0;
  std::string name;
  int32_t categoryId = 0;
  int64_t manufacturerId = 0;
  bool used = false;  // the repository has a driver for it on the client's system
  std::vector<VersionAnswer> versions;
  // Repeated in the single-device answer, so a client without the lists
  // still has names to show.
  std::string categoryName;
  std::string categoryPic;
  std::string manufacturerName;
};

struct ManufacturerEntry {
  int64_t id = 0;
  std::string name;
};

std::string ErrorAnswer(int errorCode, std::string_view message);
// An accepted driver upload: the id of the package it was filed under.
std::string DriverUploadAnswer(int64_t packageId);
// One "Item" (Id, DeviceDbId) per uploaded device, the computer's included.
std::string UploadAnswer(const std::vector<UploadedDevice>& devices, const std::vector<int64_t>& ids);
// The device detail document: categories, manufacturers, devices.
std::string DeviceListAnswer(const std::vector<Category>& categories,
                             const std::vector<ManufacturerEntry>& manufacturers,
                             const std::vector<DeviceAnswer>& devices);
// The same document with one device, which also carries its own category
// name and picture ("name", "Pic") and manufacturer name ("manufactory").
std::string SingleDeviceAnswer(const std::vector<Category>& categories,
                               const std::vector<ManufacturerEntry>& manufacturers, const DeviceAnswer& device);

}  // namespace driver_server
