// The device detail document script gets from GetDeviceDetail: the snapshot's
// devices grouped by setup class, each with its installed driver, what the
// server says about it and the upload and upgrade verdicts.
#pragma once

#include <string>

#include "kernel/device_detail.h"
#include "kernel/device_store.h"

namespace velmor {

// The document's text, or an empty string when it can't be built. The caller
// holds the store's server data (ReadServerData()) while it runs.
std::u16string BuildDeviceDetailDocument(const CDeviceStore& store, const DeviceDetailData& server);

}  // namespace velmor
