/*
 * Reads a multipart body through libmicrohttpd's post processor, whose callback reaches Take for
 * each chunk of each part. Start must succeed before Feed is called, and Finish ends the reading
 * and hands over the collected DriverUpload. Take puts non-file parts into bounded in-memory
 * fields and the first file part into an archive from the service. upload_.malformed holds the
 * first reason the form is refused.
 */
#include "server/multipart_upload.h"

#include <microhttpd.h>

#include "server/form_body.h"

namespace driver_server {

namespace {

// The form reader's own buffer; it holds a part's headers and the bytes
// that might be the start of a boundary.
constexpr size_t kReaderBufferBytes = 16 * 1024;

}  // namespace

std::unique_ptr<MultipartUpload> MultipartUpload::Start(MHD_Connection* connection, DriverService& service) {
  const char* type = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE);
  // rfind at position 0 only tests whether Content-Type starts with the multipart type; parameters
  // such as the boundary may follow it.
  if (!type || std::string(type).rfind(MHD_HTTP_POST_ENCODING_MULTIPART_FORMDATA, 0) != 0) return nullptr;
  std::unique_ptr<MultipartUpload> upload(new MultipartUpload(service));
  upload->reader_ = MHD_create_post_processor(
      connection, kReaderBufferBytes,
      [](void* self, MHD_ValueKind kind, const char* key, const char* filename, const char* contentType,
         const char* transferEncoding, const char* data, uint64_t offset, size_t size) {
        // The reader takes a plain function pointer, so this lambda has no captures and receives
        // the object through its closure argument. When Take returns false, the lambda answers
        // MHD_NO, which stops the reader.
        return Iterate(self, kind, key, filename, contentType, transferEncoding, data, offset, size) ? MHD_YES
                                                                                                      : MHD_NO;
      },
      upload.get());
  if (!upload->reader_) return nullptr;
  return upload;
}

MultipartUpload::~MultipartUpload() {
  if (reader_) MHD_destroy_post_processor(reader_);
}

int MultipartUpload::Iterate(void* self, int, const char* key, const char* filename, const char*, const char*,
                             const char* data, uint64_t offset, size_t size) {
  return static_cast<MultipartUpload*>(self)->Take(key, filename, data, offset, size) ? 1 : 0;
}

bool MultipartUpload::Take(const char* key, const char* filename, const char* data, uint64_t offset, size_t size) {
  // Offset 0 marks the first chunk of a part. Later chunks of the same part go on into the field_
  // or the archive chosen here.
  if (offset == 0) {
    // A new part begins.
    field_ = nullptr;
    inFile_ = false;
    if (filename) {
      inFile_ = true;
      // Only the first file part asks the service for an archive. Later file parts are only
      // counted, so the upload shows fileParts above 1.
      if (++upload_.fileParts == 1) {
        upload_.archive = service_.ReceiveArchive();
        if (!upload_.archive) {
          upload_.malformed = "the server can't take the archive now";
          return false;
        }
      }
    } else {
      if (upload_.fields.size() >= kMaxUploadFields) {
        upload_.malformed = "more than " + std::to_string(kMaxUploadFields) + " fields";
        return false;
      }
      // The pointer into the multimap stays valid while later fields are added, because map nodes
      // never move.
      field_ = &upload_.fields.emplace(key ? key : "", std::string())->second;
    }
  }
  if (inFile_) {
    // Only the first file is kept; a second makes the form refused anyway.
    if (upload_.fileParts > 1 || upload_.archiveTooLarge || !upload_.archive) return true;
    // With a 128 MiB limit, 127 MiB already written plus a 2 MiB chunk passes the limit, so the
    // archive is dropped. Returning true still lets the reader go through the rest of the body.
    if (upload_.archive->size() + size > service_.MaxUploadBytes()) {
      upload_.archiveTooLarge = true;
      upload_.archive.reset();  // nothing of it is kept
      return true;
    }
    if (!upload_.archive->Write(data, size)) {
      upload_.malformed = "the server can't write the archive";
      return false;
    }
    return true;
  }
  // A non-file chunk without a current field stops the reading.
  if (!field_) return false;
  if (field_->size() + size > kMaxUploadFieldBytes) {
    upload_.malformed = "a field is longer than " + std::to_string(kMaxUploadFieldBytes) + " bytes";
    return false;
  }
  field_->append(data, size);
  return true;
}

void MultipartUpload::Feed(const char* data, size_t size) {
  // After a failure the reader is never called again, so the rest of the body is dropped.
  if (failed_ || size == 0) return;
  if (MHD_post_process(reader_, data, size) != MHD_YES) {
    failed_ = true;
    if (upload_.malformed.empty()) upload_.malformed = "the body is not a readable multipart form";
  }
}

DriverUpload MultipartUpload::Finish() {
  // Destroying the reader reports whether the body reached its closing boundary.
  bool complete = MHD_destroy_post_processor(reader_) == MHD_YES;
  reader_ = nullptr;
  if (!complete && !failed_ && upload_.malformed.empty()) upload_.malformed = "the multipart body ends before its last boundary";
  // A refused form keeps no archive, whatever was already written to it.
  if (!upload_.malformed.empty()) upload_.archive.reset();
  // The client sends each value form-encoded, as in its other requests.
  FormFields decoded;
  // Names stay as sent; only the values are form-decoded.
  for (const auto& [name, value] : upload_.fields) decoded.emplace(name, DecodeFormValue(value));
  upload_.fields = std::move(decoded);
  return std::move(upload_);
}

}  // namespace driver_server
