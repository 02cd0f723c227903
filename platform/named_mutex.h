// Named mutexes that serialise work between processes (CreateMutexW with a
// name, not initially owned; WaitForSingleObject without time limit;
// ReleaseMutex).
// State: <root>/run/<name>.mutex, the name without its "Global\" or "Local\"
// namespace prefix, opened for every user; held with an exclusive advisory
// lock while owned, so a process that ends while owning it releases it.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace platform {

class NamedMutex {
 public:
  // Opens (creating when missing) the mutex named `name`. A name that can't
  // be a file name (empty, "." or "..", a '/' or '\' after the namespace
  // prefix) gives an invalid mutex.
  explicit NamedMutex(std::string_view name);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  bool valid() const { return fd_ >= 0; }

  // Waits without time limit until this thread owns the mutex; false when it
  // is invalid or the wait failed. Threads of one process exclude each other
  // as well. Not recursive: the owner must not wait again before releasing.
  bool Wait();
  void Release();

 private:
  int fd_ = -1;
  std::mutex inProcess_;
};

// The file name below <root>/run/ for a named object: `name` without its
// "Global\" or "Local\" prefix, followed by `suffix`. Empty when the name
// can't be a file name.
std::string NamedObjectFileName(std::string_view name, std::string_view suffix);

}  // namespace platform
