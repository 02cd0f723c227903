// A driver upload's multipart body, read as it arrives through
// libmicrohttpd's form reader: the form fields into memory (a bounded number,
// each of bounded length), the file part straight into a temporary file of
// the service's archive store, up to the service's size limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "server/driver_service.h"

struct MHD_Connection;
struct MHD_PostProcessor;

namespace driver_server {

inline constexpr size_t kMaxUploadFields = 32;
inline constexpr size_t kMaxUploadFieldBytes = 4096;

class MultipartUpload {
 public:
  // Null when the request is not "multipart/form-data" with a boundary.
  static std::unique_ptr<MultipartUpload> Start(MHD_Connection* connection, DriverService& service);
  ~MultipartUpload();
  MultipartUpload(const MultipartUpload&) = delete;
  MultipartUpload& operator=(const MultipartUpload&) = delete;

  // Reads on in the body. Once the form is found unusable the rest is only
  // counted, never kept.
  void Feed(const char* data, size_t size);
  // The whole body has arrived: the upload, with the fields decoded.
  DriverUpload Finish();

 private:
  explicit MultipartUpload(DriverService& service) : service_(service) {}
  static int Iterate(void* self, int kind, const char* key, const char* filename, const char* contentType,
                     const char* transferEncoding, const char* data, uint64_t offset, size_t size);
  bool Take(const char* key, const char* filename, const char* data, uint64_t offset, size_t size);

  DriverService& service_;
  MHD_PostProcessor* reader_ = nullptr;
  DriverUpload upload_;
  std::string* field_ = nullptr;  // the field being read
  bool inFile_ = false;           // the file part being read
  bool failed_ = false;
};

}  // namespace driver_server
