// Named shared memory sections (CreateFileMapping on the page file with a
// name, then MapViewOfFile for reading and writing), visible to every process
// of the machine.
// State: <root>/run/<name>.section, the name without its "Global\" or "Local\"
// namespace prefix; a file of the section's size, readable and writable by
// every user (the stand-in for an access list granting Everyone all access),
// mapped shared.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class SharedSection {
 public:
  // Opens the section named `name`, creating it with `size` zero bytes when
  // it does not exist yet, and maps `size` bytes of it shared and writable.
  // Nothing, with `problem` set, when the name is unusable, the file can't be
  // made or opened, an existing one is smaller than `size`, or the map fails.
  // Several processes creating the same section at once get one section: a
  // new one appears under its name only when complete.
  static std::unique_ptr<SharedSection> CreateOrOpen(std::string_view name, size_t size, std::string* problem = nullptr);

  // Unmaps the view and closes the section.
  ~SharedSection();
  SharedSection(const SharedSection&) = delete;
  SharedSection& operator=(const SharedSection&) = delete;

  void* data() const { return data_; }
  size_t size() const { return size_; }
  // Whether this call made the section (the platform's "already exists" answer negated).
  bool created() const { return created_; }

  // The file that holds the section named `name`; empty when the name is unusable.
  static std::string FileName(std::string_view name);

 private:
  SharedSection(int fd, void* data, size_t size, bool created) : fd_(fd), data_(data), size_(size), created_(created) {}
  int fd_;
  void* data_;
  size_t size_;
  bool created_;
};

}  // namespace platform
