// The proxy's running server requests by request id.
//
// Threads: the owner's thread starts, cancels and ends requests; the
// notification thread looks a request up when its report arrives and ends it
// when it is complete. One lock guards the map: a lookup runs its work on the
// command while holding it, and removal happens under it too, so a command is
// never used while another thread removes it. A removed command belongs to
// the thread that removed it, which ends and deletes it outside the lock
// (ending waits for its worker, and the worker may be waiting to report).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "kernel/velmor_export.h"

namespace velmor {

// One running server request (the commands themselves come with the dispatcher).
class VELMOR_API CRequestCommand {
 public:
  virtual ~CRequestCommand() = default;
  // Takes the answer of a finish record of `kind`; 0 rejects it.
  virtual int Accept(int kind) = 0;
  // 1 when a finish record of `kind` completes the whole request.
  virtual int IsFinal(int kind) = 0;
  // Asks the request to stop early; returns at once.
  virtual void Cancel() = 0;
  // Waits for the request's worker to stop and releases what it holds.
  virtual void End() = 0;
  // 1 when the request did all its work while starting and will report
  // nothing more (so it holds its id only until a new request of that id).
  virtual int HasFinished() { return 0; }
};

class VELMOR_API CRequestTable {
 public:
  CRequestTable() = default;
  CRequestTable(const CRequestTable&) = delete;
  CRequestTable& operator=(const CRequestTable&) = delete;

  // Files a command under its id; false (and the command is given back
  // untouched in `command`) when the id is taken.
  bool Insert(int id, std::unique_ptr<CRequestCommand>& command);
  // Runs `work` on the command under the lock; false when there is none.
  bool With(int id, const std::function<void(CRequestCommand&)>& work);
  // Removes the command and hands it over; null when there is none.
  std::unique_ptr<CRequestCommand> Take(int id);
  // Take, but only a command whose work is over (HasFinished).
  std::unique_ptr<CRequestCommand> TakeFinished(int id);
  std::vector<std::unique_ptr<CRequestCommand>> TakeAll();
  bool Contains(int id) const;

 private:
  mutable std::mutex lock_;
  std::map<int, std::unique_ptr<CRequestCommand>> commands_;
};

}  // namespace velmor
