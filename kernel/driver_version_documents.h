// The small documents about the server's driver versions: the versions newer
// than a device's installed driver, one device as the server knows it, and
// the parameter document naming the devices whose drivers the server wants
// uploaded. Each builder returns the document's text, or nothing when the
// device is unknown, has no server data, or the document can't be built.
// Callers hold the store's server data (ReadServerData()) while one runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kernel/device_detail.h"
#include "kernel/device_store.h"

namespace velmor {

// `systemVersion` is the running system's packed version, written in every
// "version" element whatever the server sent.
std::optional<std::u16string> BuildUpgradeDocument(const CDeviceStore& store, const DeviceDetailData& server,
                                                   std::u16string_view deviceKey, uint32_t systemVersion);

// `computerDeviceId` names the computer itself: its server data is looked up
// under the key as given, since the computer has no device entry.
std::optional<std::u16string> BuildVersionDocument(const CDeviceStore& store, const DeviceDetailData& server,
                                                   std::u16string_view deviceKey,
                                                   std::u16string_view computerDeviceId, uint32_t systemVersion);

// Every device whose upload verdict is 1, in ascending device key, under one
// "param" whose "path" is `folder`.
std::optional<std::u16string> BuildUploadListDocument(const CDeviceStore& store, const DeviceDetailData& server,
                                                      std::u16string_view folder);

}  // namespace velmor
