/*
 * Keeps the server's devices, computers, packages, manufacturers and uploaded archives in one
 * SQLite connection guarded by lock_. The constructor creates any tables that are absent and gives
 * an older computer_devices table its per-computer columns. StoreDeviceList replaces one
 * computer's form fields and device list in a single transaction, while ComputerDevices and
 * FindDevice read devices back through ReadDevice. PackageId and ManufacturerId both go through
 * IdFor, which looks a name up and inserts it only when it is absent. Every public method except
 * those two takes the lock itself; in those two, IdFor takes it.
 */
#include "server/driver_database.h"

#include <sqlite3.h>

namespace driver_server {

namespace {

// A device key names the same device for every computer, so the key and its
// id are shared; what a computer reports about the device (its IDs, texts
// and driver) belongs to that computer's list alone, since any client can
// claim anything for any key.
constexpr char kSchema[] = R"sql(
CREATE TABLE IF NOT EXISTS devices(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  device_key TEXT NOT NULL UNIQUE COLLATE NOCASE);
CREATE TABLE IF NOT EXISTS computers(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  pcid TEXT NOT NULL UNIQUE,
  uploaded_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE IF NOT EXISTS computer_fields(
  computer_id INTEGER NOT NULL REFERENCES computers(id),
  name TEXT NOT NULL,
  value BLOB,
  PRIMARY KEY(computer_id, name));
CREATE TABLE IF NOT EXISTS computer_devices(
  computer_id INTEGER NOT NULL REFERENCES computers(id),
  device_id INTEGER NOT NULL REFERENCES devices(id),
  position INTEGER NOT NULL,
  driver_version TEXT NOT NULL DEFAULT '',
  driver_date TEXT NOT NULL DEFAULT '',
  driver_provider TEXT NOT NULL DEFAULT '',
  model_id TEXT NOT NULL DEFAULT '',
  hardware_id TEXT NOT NULL DEFAULT '',
  compatible_id TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  company TEXT NOT NULL DEFAULT '',
  class_name TEXT NOT NULL DEFAULT '',
  is_computer INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(computer_id, device_id));
CREATE TABLE IF NOT EXISTS packages(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  folder TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS manufacturers(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS uploaded_archives(
  package_id INTEGER PRIMARY KEY REFERENCES packages(id),
  file TEXT NOT NULL,
  size INTEGER NOT NULL,
  pcid TEXT NOT NULL,
  device_key TEXT NOT NULL,
  uploaded_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);
)sql";

// Databases written before each computer kept its own device reports held
// them once per device (the last upload's); each list gets a copy of those.
constexpr char kPerComputerColumns[] = R"sql(
ALTER TABLE computer_devices ADD COLUMN model_id TEXT NOT NULL DEFAULT '';
ALTER TABLE computer_devices ADD COLUMN hardware_id TEXT NOT NULL DEFAULT '';
ALTER TABLE computer_devices ADD COLUMN compatible_id TEXT NOT NULL DEFAULT '';
ALTER TABLE computer_devices ADD COLUMN description TEXT NOT NULL DEFAULT '';
ALTER TABLE computer_devices ADD COLUMN company TEXT NOT NULL DEFAULT '';
ALTER TABLE computer_devices ADD COLUMN class_name TEXT NOT NULL DEFAULT '';
ALTER TABLE computer_devices ADD COLUMN is_computer INTEGER NOT NULL DEFAULT 0;
UPDATE computer_devices SET (model_id, hardware_id, compatible_id, description, company, class_name, is_computer) =
  (SELECT d.model_id, d.hardware_id, d.compatible_id, d.description, d.company, d.class_name, d.is_computer
   FROM devices d WHERE d.id = computer_devices.device_id);
)sql";

// The order must match the indexes ReadDevice reads (0 to 7), and every query using it must alias
// devices as d and computer_devices as c.
constexpr char kDeviceColumns[] =
    "d.id, d.device_key, c.hardware_id, c.compatible_id, c.description, c.company, c.class_name, c.is_computer";

bool HasColumn(SqliteDb& db, const char* table, const char* column) {
  Statement columns(db, (std::string("PRAGMA table_info(") + table + ")").c_str());
  while (columns.Step())
    if (columns.ColumnText(1) == column) return true;
  return false;
}

// Reads only result columns 0 to 7. Extra columns a query appends, such as FindDevice's counts,
// are ignored.
StoredDevice ReadDevice(const Statement& row) {
  StoredDevice device;
  device.id = row.ColumnInt(0);
  device.key = row.ColumnText(1);
  device.hardwareId = row.ColumnText(2);
  device.compatibleId = row.ColumnText(3);
  device.description = row.ColumnText(4);
  device.company = row.ColumnText(5);
  device.className = row.ColumnText(6);
  device.isComputer = row.ColumnInt(7) != 0;
  return device;
}

}  // namespace

DriverDatabase::DriverDatabase(const std::string& path) : db_(path) {
  db_.Execute("PRAGMA foreign_keys = ON");
  // Readers never wait for the writer of a file database; ignored in memory.
  db_.Execute("PRAGMA journal_mode = WAL");
  db_.Execute(kSchema);
  // The hardware_id check stands for all seven per-computer columns. A table lacking it gets them
  // added and filled from the per-device columns of the older devices table, inside one
  // transaction.
  if (!HasColumn(db_, "computer_devices", "hardware_id")) {
    Transaction transaction(db_);
    db_.Execute(kPerComputerColumns);
    transaction.Commit();
  }
}

std::vector<int64_t> DriverDatabase::StoreDeviceList(const ComputerUpload& computer,
                                                     const std::vector<UploadedDevice>& devices) {
  // One lock for the whole upload, so no other method's statements can interleave with this
  // transaction on the shared connection.
  std::lock_guard<std::mutex> guard(lock_);
  Transaction transaction(db_);

  // A known pcid keeps its id and only has uploaded_at refreshed. RETURNING hands back the id on
  // both the insert and the update path.
  Statement upsertComputer(db_,
                           "INSERT INTO computers(pcid) VALUES(?1) ON CONFLICT(pcid) DO UPDATE SET "
                           "uploaded_at = CURRENT_TIMESTAMP RETURNING id");
  upsertComputer.Bind(1, computer.pcid);
  if (!upsertComputer.Step()) throw DatabaseError("computer not filed");
  const int64_t computerId = upsertComputer.ColumnInt(0);
  upsertComputer.Reset();  // a statement still stepping would hold the commit back

  // The old fields are deleted first, so fields absent from this upload disappear. Within one
  // upload, a repeated field name keeps its last value through INSERT OR REPLACE.
  Statement clearFields(db_, "DELETE FROM computer_fields WHERE computer_id = ?1");
  clearFields.Bind(1, computerId).Run();
  Statement addField(db_, "INSERT OR REPLACE INTO computer_fields(computer_id, name, value) VALUES(?1, ?2, ?3)");
  for (const auto& [name, value] : computer.fields) {
    addField.Bind(1, computerId).Bind(2, name).BindBlob(3, value).Run();
    addField.Reset();
  }

  // The computer's previous list is removed whole before the new one is linked, so devices no
  // longer reported are dropped from it.
  Statement clearDevices(db_, "DELETE FROM computer_devices WHERE computer_id = ?1");
  clearDevices.Bind(1, computerId).Run();
  // A known key keeps its id (and the case it was first seen in).
  Statement fileDevice(db_,
                       "INSERT INTO devices(device_key) VALUES(?1) "
                       "ON CONFLICT(device_key) DO UPDATE SET device_key = device_key RETURNING id");
  // The primary key is (computer_id, device_id) and keys are unique without regard to case. A key
  // uploaded twice, even in different case, is therefore linked only once with its first report,
  // while ids still gets its id at both places.
  Statement link(db_,
                 "INSERT OR IGNORE INTO computer_devices(computer_id, device_id, position, driver_version, "
                 "driver_date, driver_provider, model_id, hardware_id, compatible_id, description, company, "
                 "class_name, is_computer) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
  std::vector<int64_t> ids;
  ids.reserve(devices.size());
  // The position is the device's index in the upload, counting duplicates. For the list [A, B, A],
  // the positions stored are 0 and 1 and ids is [idA, idB, idA].
  for (const UploadedDevice& device : devices) {
    fileDevice.Bind(1, device.key);
    // A throw here leaves the transaction uncommitted, so none of this upload's changes are
    // committed.
    if (!fileDevice.Step()) throw DatabaseError("device not filed");
    const int64_t deviceId = fileDevice.ColumnInt(0);
    fileDevice.Reset();
    // Bind returns the statement, so the chain binds all 13 parameters before Run executes the
    // insert.
    link.Bind(1, computerId)
        .Bind(2, deviceId)
        .Bind(3, static_cast<int64_t>(ids.size()))
        .Bind(4, device.driverVersion)
        .Bind(5, device.driverDate)
        .Bind(6, device.driverProvider)
        .Bind(7, device.modelId)
        .Bind(8, device.hardwareId)
        .Bind(9, device.compatibleId)
        .Bind(10, device.description)
        .Bind(11, device.company)
        .Bind(12, device.className)
        .Bind(13, int64_t{device.isComputer ? 1 : 0})
        .Run();
    link.Reset();
    ids.push_back(deviceId);
  }
  // Only after every device is linked does the new list become visible to readers.
  transaction.Commit();
  return ids;
}

// An unknown pcid gives nullopt, while a known computer that uploaded no devices gives an empty
// vector.
std::optional<std::vector<StoredDevice>> DriverDatabase::ComputerDevices(std::string_view pcid) {
  std::lock_guard<std::mutex> guard(lock_);
  Statement computer(db_, "SELECT id FROM computers WHERE pcid = ?1");
  computer.Bind(1, pcid);
  if (!computer.Step()) return std::nullopt;
  const int64_t computerId = computer.ColumnInt(0);

  // Ordering by position restores the upload order that StoreDeviceList recorded.
  std::string sql = std::string("SELECT ") + kDeviceColumns +
                    " FROM computer_devices c JOIN devices d ON d.id = c.device_id WHERE c.computer_id = ?1 "
                    "ORDER BY c.position";
  Statement rows(db_, sql.c_str());
  rows.Bind(1, computerId);
  std::vector<StoredDevice> devices;
  while (rows.Step()) devices.push_back(ReadDevice(rows));
  return devices;
}

// Inner-joined, so a key that is filed but listed by no computer yields nothing.
std::optional<StoredDevice> DriverDatabase::FindDevice(std::string_view key) {
  std::lock_guard<std::mutex> guard(lock_);
  // The request names no computer, so the device is described as most
  // computers listing it report it (the earliest computer's report on a tie):
  // one client's claims outweigh nobody else's.
  std::string sql = std::string("SELECT ") + kDeviceColumns +
                    ", COUNT(*) AS reports, MIN(c.computer_id) AS first"
                    " FROM devices d JOIN computer_devices c ON c.device_id = d.id WHERE d.device_key = ?1"
                    " GROUP BY c.hardware_id COLLATE NOCASE, c.compatible_id COLLATE NOCASE"
                    " ORDER BY reports DESC, first LIMIT 1";
  Statement row(db_, sql.c_str());
  row.Bind(1, key);
  if (!row.Step()) return std::nullopt;
  return ReadDevice(row);
}

// The same folder always maps to the same id, and a new folder gets the next AUTOINCREMENT id.
int64_t DriverDatabase::PackageId(const std::string& folder) {
  return IdFor("INSERT OR IGNORE INTO packages(folder) VALUES(?1)", "SELECT id FROM packages WHERE folder = ?1",
               folder);
}

// Id 0 stands for no manufacturer and is never stored, so callers can skip it.
int64_t DriverDatabase::ManufacturerId(std::string_view name) {
  if (name.empty()) return 0;
  return IdFor("INSERT OR IGNORE INTO manufacturers(name) VALUES(?1)",
               "SELECT id FROM manufacturers WHERE name = ?1", name);
}

// package_id is the primary key, so a second archive for the same package is ignored rather than
// replacing the first.
bool DriverDatabase::RecordUploadedArchive(const UploadedArchive& archive) {
  std::lock_guard<std::mutex> guard(lock_);
  Statement insert(db_,
                   "INSERT OR IGNORE INTO uploaded_archives(package_id, file, size, pcid, device_key) "
                   "VALUES(?1, ?2, ?3, ?4, ?5)");
  insert.Bind(1, archive.packageId)
      .Bind(2, archive.file)
      .Bind(3, archive.size)
      .Bind(4, archive.pcid)
      .Bind(5, archive.deviceKey)
      .Run();
  // sqlite3_changes reports rows changed by the connection's latest statement. Holding the lock
  // keeps that statement the insert above.
  return sqlite3_changes(db_.handle()) > 0;
}

std::vector<UploadedArchive> DriverDatabase::UploadedArchives() {
  std::lock_guard<std::mutex> guard(lock_);
  // Ordered by package id.
  Statement rows(db_, "SELECT package_id, file, size, pcid, device_key FROM uploaded_archives ORDER BY package_id");
  std::vector<UploadedArchive> archives;
  while (rows.Step())
    archives.push_back({rows.ColumnInt(0), rows.ColumnText(1), rows.ColumnInt(2), rows.ColumnText(3),
                        rows.ColumnText(4)});
  return archives;
}

// Deleting an id with no record changes nothing.
void DriverDatabase::ForgetUploadedArchive(int64_t packageId) {
  std::lock_guard<std::mutex> guard(lock_);
  Statement remove(db_, "DELETE FROM uploaded_archives WHERE package_id = ?1");
  remove.Bind(1, packageId).Run();
}

// The lock makes lookup, insert and second lookup one step for this object's callers. Looking up
// first avoids an insert when the name is already filed.
int64_t DriverDatabase::IdFor(const char* insertSql, const char* selectSql, std::string_view name) {
  std::lock_guard<std::mutex> guard(lock_);
  Statement select(db_, selectSql);
  select.Bind(1, name);
  if (select.Step()) return select.ColumnInt(0);
  Statement insert(db_, insertSql);
  // OR IGNORE lets the insert pass even if the row appeared in between, and the second lookup then
  // finds whichever row exists.
  insert.Bind(1, name).Run();
  // Reset is needed before the same statement can be stepped again with a new binding.
  select.Reset();
  select.Bind(1, name);
  if (!select.Step()) throw DatabaseError("id not assigned");
  return select.ColumnInt(0);
}

}  // namespace driver_server
