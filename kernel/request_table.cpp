/*
 * Files at most one command per request id in a map that owns them; every call takes the same
 * mutex for its whole run, so inserting, looking up, running work on and moving commands out never
 * overlap.
 */
#include "kernel/request_table.h"

namespace velmor {

// Ownership moves only on success: for a null command or an id already filed, `command` stays with
// the caller, which still holds it after a refusal.
bool CRequestTable::Insert(int id, std::unique_ptr<CRequestCommand>& command) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!command || commands_.count(id)) return false;
  commands_.emplace(id, std::move(command));
  return true;
}

bool CRequestTable::With(int id, const std::function<void(CRequestCommand&)>& work) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = commands_.find(id);
  if (it == commands_.end()) return false;
  // The work runs under the lock, so it must not call back into this table, whose mutex isn't
  // recursive.
  work(*it->second);
  return true;
}

std::unique_ptr<CRequestCommand> CRequestTable::Take(int id) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = commands_.find(id);
  if (it == commands_.end()) return nullptr;
  auto command = std::move(it->second);
  commands_.erase(it);
  return command;
}

std::unique_ptr<CRequestCommand> CRequestTable::TakeFinished(int id) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = commands_.find(id);
  // A filed command that hasn't finished stays where it is and nothing is returned, so a running
  // request is not taken away.
  if (it == commands_.end() || !it->second->HasFinished()) return nullptr;
  auto command = std::move(it->second);
  commands_.erase(it);
  return command;
}

std::vector<std::unique_ptr<CRequestCommand>> CRequestTable::TakeAll() {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::unique_ptr<CRequestCommand>> all;
  // The commands are moved out before the clear, leaving them all with the caller.
  for (auto& [id, command] : commands_) all.push_back(std::move(command));
  commands_.clear();
  return all;
}

bool CRequestTable::Contains(int id) const {
  std::lock_guard<std::mutex> guard(lock_);
  return commands_.count(id) != 0;
}

}  // namespace velmor
