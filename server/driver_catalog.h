// What the server knows about a device for one client system: the matching
// repository packages as driver versions, the device's category and its
// manufacturer.
#pragma once

#include <string_view>
#include <vector>

#include "server/answers.h"
#include "server/driver_database.h"
#include "server/repository.h"

namespace driver_server {

// `system` filters the versions; `systemText` is the client's packed number
// as it sent it, repeated in every version. The category comes from the
// newest matching package that names one (whatever its systems), else from
// the device's setup class; the manufacturer from the newest matching
// package, else the company the client reported.
DeviceAnswer DescribeDevice(const StoredDevice& device, const Repository& repository, const SystemVersion& system,
                            std::string_view systemText, DriverDatabase& database);

// The manufacturers the devices name, once each, by ascending id.
std::vector<ManufacturerEntry> ManufacturersOf(const std::vector<DeviceAnswer>& devices);

}  // namespace driver_server
