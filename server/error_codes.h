// The "ErrorCode" values of the server's answers. The client accepts an
// answer only when it is 0; the others tell an operator reading the request
// log (and the answer's "ErrorMessage") what was wrong.
#pragma once

namespace driver_server {

enum ErrorCode : int {
  kAnswerOk = 0,
  kBadRequest = 1,        // a required form field is missing, malformed or given twice
  kWrongVerifyCode = 2,   // "VerifyCode" is not the digest of the request's fields and the product code
  kBadDeviceList = 3,     // "DeviceData" is not a device list document
  kUnknownComputer = 4,   // a device list was asked for before the computer uploaded one
  kUnknownDevice = 5,     // no computer ever uploaded a device with this key
  kNotAskedFor = 6,       // an uploaded driver that is no package of the repository for this device
  kAlreadyHeld = 7,       // an uploaded driver whose package archive the server already holds
  kBadArchive = 8,        // an uploaded archive that is not a cabinet holding an INF file
  kServerFault = 9,       // the database or the disk failed; nothing was changed
  kArchiveTooLarge = 10,  // an uploaded archive over the server's size limit
};

}  // namespace driver_server
