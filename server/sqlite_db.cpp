/*
 * Wraps the SQLite C API so that every failing call becomes a DatabaseError carrying SQLite's
 * message. Statement borrows its SqliteDb's handle, so the SqliteDb must outlive every Statement
 * and Transaction made from it. Transaction runs BEGIN IMMEDIATE when it is constructed and
 * ROLLBACK in its destructor unless Commit succeeded.
 */
#include "server/sqlite_db.h"

#include <sqlite3.h>

namespace driver_server {

namespace {

[[noreturn]] void Fail(sqlite3* db, std::string_view what) {
  throw DatabaseError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

}  // namespace

SqliteDb::SqliteDb(const std::string& path) {
  // FULLMUTEX opens the connection in serialized mode, so it can be used from several threads at
  // once.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    std::string message = "cannot open database " + path + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
    // sqlite3_open_v2 usually returns a handle even on failure, and that handle must still be
    // closed; closing null is a no-op.
    sqlite3_close(db_);
    db_ = nullptr;
    throw DatabaseError(message);
  }
  // Another process holding the file briefly (a backup, the sqlite3 tool)
  // delays a request instead of failing it.
  sqlite3_busy_timeout(db_, 5000);
}

SqliteDb::~SqliteDb() { sqlite3_close(db_); }

void SqliteDb::Execute(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : sqlite3_errmsg(db_);
    sqlite3_free(error);
    throw DatabaseError(message);
  }
}

Statement::Statement(SqliteDb& db, const char* sql) : db_(db.handle()) {
  if (sqlite3_prepare_v2(db_, sql, -1, &statement_, nullptr) != SQLITE_OK) Fail(db_, "prepare");
}

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement& Statement::Bind(int index, std::string_view text) {
  if (sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
    Fail(db_, "bind");
  return *this;
}

Statement& Statement::BindBlob(int index, std::string_view bytes) {
  if (sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK)
    Fail(db_, "bind");
  return *this;
}

Statement& Statement::Bind(int index, int64_t value) {
  if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) Fail(db_, "bind");
  return *this;
}

bool Statement::Step() {
  int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Fail never returns, so this path needs no return value; SQLITE_BUSY after the busy timeout
  // also lands here.
  Fail(db_, "step");
}

void Statement::Run() {
  while (Step()) {
  }
}

void Statement::Reset() {
  sqlite3_reset(statement_);
  // Resetting alone keeps earlier values bound; clearing them makes any unbound parameter NULL on
  // the next run.
  sqlite3_clear_bindings(statement_);
}

int64_t Statement::ColumnInt(int column) const { return sqlite3_column_int64(statement_, column); }

std::string Statement::ColumnText(int column) const {
  // Read as a blob so embedded zero bytes survive and no text conversion happens; a NULL column
  // gives an empty string.
  const void* bytes = sqlite3_column_blob(statement_, column);
  int size = sqlite3_column_bytes(statement_, column);
  return bytes ? std::string(static_cast<const char*>(bytes), static_cast<size_t>(size)) : std::string();
}

// IMMEDIATE takes the write lock up front, so contention waits in the busy timeout here instead of
// failing a later write.
Transaction::Transaction(SqliteDb& db) : db_(db) { db_.Execute("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  if (done_) return;
  try {
    db_.Execute("ROLLBACK");
  } catch (const DatabaseError&) {
    // Nothing more to undo: SQLite already rolled back on the failure.
  }
}

void Transaction::Commit() {
  db_.Execute("COMMIT");
  // Set only after COMMIT succeeds, so a failed commit leaves the destructor to try ROLLBACK.
  done_ = true;
}

}  // namespace driver_server
