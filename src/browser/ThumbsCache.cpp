/*
 * Keeps thumbnail records in an SQLite file through one connection, with every public operation
 * that touches it serialized by a recursive lock. Opening checks the file's soundness, then the
 * side table decides whether the cache table is used as it is, converted or made anew. A lookup
 * copies the row found into a cursor record, and a later edit rewrites that row, so the two belong
 * under one hold of the lock. New records may wait in a queue that is written as one transaction
 * before other writes, and before lookups that ask for a queued name. An SQLite error switches the
 * cache off until it is opened again.
 */
#include "browser/ThumbsCache.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <set>

#include "browser/ThumbsBrowserThumbs.h"
#include "browser/ThumbsBrowserUtils.h"

namespace fs = std::filesystem;

namespace {

// Identifiers cannot be bound: they are quoted, with every quote doubled.
std::string Quote(const std::string& Id) {
  // The name a"b becomes "a""b", so a quote inside a table name cannot end the identifier early.
  std::string s = "\"";
  for (char c : Id) {
    if (c == '"') s += '"';
    s += c;
  }
  return s + "\"";
}

// The UNIQUE on IDString gives lookups their index and makes a second insert of the same name fail
// with a constraint error. BINARY collation keeps a.jpg and A.jpg as two records, and
// AUTOINCREMENT never hands the Rec of a deleted row to a new one.
const char* const kColumns =
    "Rec INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, DBKind TEXT, DBVersion REAL, "
    "IDString TEXT COLLATE BINARY UNIQUE, Path BLOB, FileName_Full BLOB, FileDate REAL, ExifFileDate REAL, "
    "ExifXPTitle TEXT, ExifXPAuthor TEXT, ExifXPComments TEXT, FileSize INTEGER, Picture_Res INTEGER, "
    "Picture_Width INTEGER, Picture_Height INTEGER, ThumbSize INTEGER, Thumb BLOB";

// Must name the same columns as kColumns: restructuring copies just the columns listed here, so a
// name left out would lose its stored data.
const char* const kFieldNames[] = {"Rec", "DBKind", "DBVersion", "IDString", "Path", "FileName_Full",
                                   "FileDate", "ExifFileDate", "ExifXPTitle", "ExifXPAuthor", "ExifXPComments",
                                   "FileSize", "Picture_Res", "Picture_Width", "Picture_Height", "ThumbSize",
                                   "Thumb"};

// Owns one prepared statement and finalizes it at the end of its scope. Scopes are therefore kept
// tight where a COMMIT, a schema change or a close follows.
struct TStmt {
  sqlite3_stmt* s = nullptr;
  int rc = SQLITE_OK;
  TStmt(sqlite3* db, const std::string& sql) { rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr); }
  ~TStmt() { sqlite3_finalize(s); }
  bool ok() const { return rc == SQLITE_OK && s; }
  // SQLITE_TRANSIENT makes SQLite take its own copy, so the argument may be gone before the
  // statement is stepped. The length is given in bytes, with no reliance on a closing zero.
  void text(int i, const std::string& v) { sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT); }
  void blob(int i, const std::string& v) { sqlite3_bind_blob(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT); }
  void blob(int i, const std::vector<uint8_t>& v) {
    sqlite3_bind_blob(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  void real(int i, double v) { sqlite3_bind_double(s, i, v); }
  void integer(int i, int64_t v) { sqlite3_bind_int64(s, i, v); }
  void null(int i) { sqlite3_bind_null(s, i); }
  int step() { return rc = sqlite3_step(s); }
  // Reads text and blob columns alike as raw bytes. The pointer is fetched before the byte count,
  // the order SQLite asks for; NULL and a zero-length value both come back as an empty string.
  std::string coltext(int i) {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(s, i));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(s, i))) : std::string();
  }
  bool isnull(int i) { return sqlite3_column_type(s, i) == SQLITE_NULL; }
};

std::string SchemaText(const std::string& Table) { return "CREATE TABLE " + Quote(Table) + " (" + kColumns + ")"; }

}  // namespace

TTB_ThumbCache::TTB_ThumbCache() = default;

TTB_ThumbCache::~TTB_ThumbCache() { Close(); }

void TTB_ThumbCache::Close() {
  std::lock_guard<std::recursive_mutex> lk(fLock);
  // The queue goes out while the connection and fTable still belong to the file being closed.
  FlushQueued();
  fQueued.clear();
  if (fDB) sqlite3_close_v2(fDB);
  fDB = nullptr;
  // fRebuildNext is left as it is: a failure, even one in the flush above, must outlive the close
  // so that the next Open can act on it.
  fFailed = false;
  fHasCurrent = false;
}

bool TTB_ThumbCache::Exec(const std::string& Sql) {
  if (!fDB) return false;
  return sqlite3_exec(fDB, Sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Active() is false from here on, which stops lookups and writes without closing the handle.
// Dropping the cursor keeps a later edit from acting on a record read before the error.
void TTB_ThumbCache::Fail() {
  fFailed = true;
  fRebuildNext = true;
  fHasCurrent = false;
}

bool TTB_ThumbCache::OpenConnection(bool bAllowRebuild) {
  // NOMUTEX turns off SQLite's own locking of the connection, so each use of fDB from several
  // threads depends on fLock being held.
  if (sqlite3_open_v2(fFileName.c_str(), &fDB, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails, and that handle has to be closed
    // too.
    if (fDB) sqlite3_close_v2(fDB);
    fDB = nullptr;
  }
  bool good = fDB != nullptr;
  if (good) {
    sqlite3_busy_timeout(fDB, 2000);
    // A sound file answers with the single row "ok"; any other first row describes damage. A file
    // that is no database already fails when the statement is prepared or stepped.
    TStmt q(fDB, "PRAGMA quick_check");
    good = q.ok() && q.step() == SQLITE_ROW && q.coltext(0) == "ok";
  }
  // With a write-ahead log, NORMAL syncs less often: a power cut may cost the latest commits but
  // does not damage the file.
  if (good) good = Exec("PRAGMA journal_mode=WAL") && Exec("PRAGMA synchronous=NORMAL");
  if (good) return true;
  if (fDB) sqlite3_close_v2(fDB);
  fDB = nullptr;
  if (!bAllowRebuild) return false;
  // Not a database, truncated or damaged: moved aside, and a new one is made in its place.
  MoveAside();
  // Passing false limits this to one retry, so a folder where no database can be made ends in
  // false and not in endless recursion.
  return OpenConnection(false);
}

// The connection must be closed before this runs. A file that cannot be renamed is deleted, since
// the aim is to free the name for a new database.
void TTB_ThumbCache::MoveAside() {
  const auto stamp = std::chrono::system_clock::now().time_since_epoch().count();
  std::error_code ec;
  if (!fs::exists(fFileName, ec)) return;
  fs::rename(fFileName, fFileName + ".damaged-" + std::to_string(stamp), ec);
  if (ec) fs::remove(fFileName, ec);
  // The log and shared-memory files belong to the old database; left behind, they would sit beside
  // a new file of the same name that they do not match.
  fs::remove(fFileName + "-wal", ec);
  fs::remove(fFileName + "-shm", ec);
}

bool TTB_ThumbCache::Open(const std::string& Location, const std::string& TableName) {
  std::lock_guard<std::recursive_mutex> lk(fLock);
  // Comes before fTable and fFileName change, because closing writes the queued records into the
  // table those still name. The lock is recursive, so Close may take it again.
  Close();
  // The table name also names the file: it must stay a plain name inside the cache folder.
  if (TableName.empty() || TableName.find('/') != std::string::npos || TableName.find('\0') != std::string::npos ||
      TableName == "." || TableName == "..")
    return false;
  if (!TB_DirectoryExists(Location)) return false;
  fTable = TableName;
  fFileName = TB_IncludeTrailingBackslash(Location) + TableName + ".sqlite";
  // The flag is cleared before the move, so one failure costs one rebuild.
  if (fRebuildNext) {
    fRebuildNext = false;
    MoveAside();
  }
  if (!OpenConnection(true)) return false;
  fLastCheck = CheckCacheFiles();
  bool ok = false;
  switch (fLastCheck) {
    case ccOpen: ok = true; break;
    // A failed restructure has been rolled back, so the fallback starts from the old tables and
    // replaces them with empty ones.
    case ccRestructure: ok = RestructureCacheTable() || CreateCacheTable(); break;
    default: ok = CreateCacheTable(); break;
  }
  if (!ok) {
    Close();
    return false;
  }
  return true;
}

// Decides from the side table alone whether the stored rows can be kept. A missing table, an empty
// side table or another kind leads to ccCreate, which discards them; the right kind with another
// version leads to ccRestructure.
TTB_ThumbCache::TCheck TTB_ThumbCache::CheckCacheFiles() {
  auto tableExists = [&](const std::string& t) {
    TStmt q(fDB, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1");
    if (!q.ok()) return false;
    q.text(1, t);
    return q.step() == SQLITE_ROW;
  };
  if (!tableExists(fTable) || !tableExists(fTable + "_Dict")) return ccCreate;
  TStmt q(fDB, "SELECT DBKind, DBVersion FROM " + Quote(fTable + "_Dict") + " LIMIT 1");
  if (!q.ok() || q.step() != SQLITE_ROW) return ccCreate;
  if (q.coltext(0) != TB_DBKind) return ccCreate;
  const double v = sqlite3_column_double(q.s, 1);
  // Versions are compared as reals with a tolerance: 2.0000005 still opens, while 1.0 and 3.0 both
  // differ too much and are restructured.
  if (std::fabs(v - TB_DBVersion) <= 0.000001) return ccOpen;
  return ccRestructure;
}

bool TTB_ThumbCache::CreateCacheTable() {
  if (!fDB) return false;
  // The chain stops at the first step that fails, and the rollback then brings back the old
  // tables. IMMEDIATE takes the write lock at the start, so another writer is met before anything
  // is dropped. If BEGIN itself failed, the ROLLBACK merely returns an error that is ignored.
  const bool ok = Exec("BEGIN IMMEDIATE") && Exec("DROP TABLE IF EXISTS " + Quote(fTable)) &&
                  Exec("DROP TABLE IF EXISTS " + Quote(fTable + "_Dict")) && Exec(SchemaText(fTable)) &&
                  Exec("CREATE TABLE " + Quote(fTable + "_Dict") + " (DBKind TEXT, DBVersion REAL, Dictionary BLOB)") &&
                  WriteDictionaryRecord() && Exec("COMMIT");
  if (!ok) Exec("ROLLBACK");
  return ok;
}

bool TTB_ThumbCache::WriteDictionaryRecord() {
  // Emptying the side table first keeps it at one row, which CheckCacheFiles relies on when it
  // reads with LIMIT 1. Both statements run inside the caller's transaction.
  if (!Exec("DELETE FROM " + Quote(fTable + "_Dict"))) return false;
  TStmt q(fDB, "INSERT INTO " + Quote(fTable + "_Dict") + " (DBKind, DBVersion, Dictionary) VALUES (?1, ?2, ?3)");
  if (!q.ok()) return false;
  q.text(1, TB_DBKind);
  q.real(2, TB_DBVersion);
  q.blob(3, SchemaText(fTable));
  return q.step() == SQLITE_DONE;
}

// Builds a table of the current layout beside the old one, copies the shared columns and swaps the
// names, all in one transaction. Rec is copied when the old table has it, so record numbers
// survive.
bool TTB_ThumbCache::RestructureCacheTable() {
  if (!fDB) return false;
  // The columns of the stored layout that the current one keeps, copied by name.
  std::set<std::string> old;
  {
    // Column 1 of each table_info row is the column's name. The inner scope finalizes the
    // statement before the table is dropped.
    TStmt q(fDB, "PRAGMA table_info(" + Quote(fTable) + ")");
    if (!q.ok()) return false;
    while (q.step() == SQLITE_ROW) old.insert(q.coltext(1));
  }
  // table_info gives no rows for a table that does not exist, so there is nothing to convert.
  if (old.empty()) return false;
  // If the old table has Rec, IDString and Foo, this becomes "Rec", "IDString": Foo is left
  // behind, and columns new to the layout stay NULL in the copied rows.
  std::string cols;
  for (const char* f : kFieldNames)
    if (old.count(f)) cols += (cols.empty() ? "" : ", ") + Quote(f);
  const std::string tmp = fTable + "__restructure";
  const bool ok = Exec("BEGIN IMMEDIATE") && Exec("DROP TABLE IF EXISTS " + Quote(tmp)) && Exec(SchemaText(tmp)) &&
                  (cols.empty() || Exec("INSERT INTO " + Quote(tmp) + " (" + cols + ") SELECT " + cols + " FROM " +
                                        Quote(fTable))) &&
                  Exec("DROP TABLE " + Quote(fTable)) &&
                  Exec("ALTER TABLE " + Quote(tmp) + " RENAME TO " + Quote(fTable)) && WriteDictionaryRecord() &&
                  Exec("COMMIT");
  if (!ok) Exec("ROLLBACK");
  return ok;
}

namespace {

// The order is a contract with ReadRow, which reads by position from 0 (Rec) to 16 (Thumb). A
// change here needs the same change there.
const char* const kRecordColumns =
    "Rec, DBKind, DBVersion, IDString, Path, FileName_Full, FileDate, ExifFileDate, ExifXPTitle, "
    "ExifXPAuthor, ExifXPComments, FileSize, Picture_Res, Picture_Width, Picture_Height, ThumbSize, Thumb";

void ReadRow(TStmt& q, TTB_CacheRecord& r) {
  // Starts from an empty record, so fields that are NULL in this row cannot keep values from the
  // record read before.
  r = TTB_CacheRecord{};
  r.Rec = sqlite3_column_int64(q.s, 0);
  r.DBKind = q.coltext(1);
  r.DBVersion = sqlite3_column_double(q.s, 2);
  r.IDString = q.coltext(3);
  r.Path = q.coltext(4);
  r.FileName_Full = q.coltext(5);
  r.FileDate = sqlite3_column_double(q.s, 6);
  if (!q.isnull(7)) r.ExifFileDate = sqlite3_column_double(q.s, 7);
  r.ExifXPTitle = q.coltext(8);
  r.ExifXPAuthor = q.coltext(9);
  r.ExifXPComments = q.coltext(10);
  r.FileSize = sqlite3_column_int64(q.s, 11);
  r.Picture_Res = sqlite3_column_int(q.s, 12);
  if (!q.isnull(13)) r.Picture_Width = sqlite3_column_int(q.s, 13);
  if (!q.isnull(14)) r.Picture_Height = sqlite3_column_int(q.s, 14);
  if (!q.isnull(15)) r.ThumbSize = sqlite3_column_int(q.s, 15);
  const auto* b = static_cast<const uint8_t*>(sqlite3_column_blob(q.s, 16));
  if (b) r.Thumb.assign(b, b + sqlite3_column_bytes(q.s, 16));
}

}  // namespace

TTB_DBRecordState TTB_ThumbCache::RecordState(const TTB_CacheRecord& r, uint32_t SizeOffScreen) {
  // The sign is tested before the cast, since -1 as uint32_t is 4294967295 and would pass as big
  // enough. For an off-screen size of 160, a stored 120 is too small and 160 is enough. Size comes
  // before the other fields because a thumbnail that is too small has to be replaced in either
  // case.
  if (!r.ThumbSize || *r.ThumbSize < 0 || static_cast<uint32_t>(*r.ThumbSize) < SizeOffScreen)
    return dbrsThumbTooSmall;
  // An Exif date of 0 counts as present; an absent or negative one does not.
  if (!r.Picture_Width || !r.Picture_Height || !r.ExifFileDate || *r.ExifFileDate < 0) return dbrsParamsIncomplete;
  return dbrsComplete;
}

TTB_DBRecordState TTB_ThumbCache::CheckRecord(const std::string& UniqueName, uint32_t SizeOffScreen, int64_t& Rec) {
  std::lock_guard<std::recursive_mutex> lk(fLock);
  // Set before any early return, so a caller sees -1 and no cursor unless a record was really
  // found.
  Rec = -1;
  fHasCurrent = false;
  if (!Active() || UniqueName.empty()) return dbrsNotFound;
  // Counted in bytes: 254 is still looked up, 255 is not.
  if (UniqueName.size() >= 255) return dbrsNameTooLong;
  // The query sees the table alone, so a record still waiting in the queue must be written first.
  // Other names leave the queue alone, which keeps its batches large.
  if (IsQueued(UniqueName) && (!FlushQueued() || !Active())) return dbrsNotFound;
  TStmt q(fDB, std::string("SELECT ") + kRecordColumns + " FROM " + Quote(fTable) + " WHERE IDString = ?1");
  if (!q.ok()) {
    Fail();
    return dbrsNotFound;
  }
  q.text(1, UniqueName);
  const int rc = q.step();
  // No row is the ordinary miss. Any other result except a row, a lock held too long included,
  // takes the cache out of use.
  if (rc == SQLITE_DONE) return dbrsNotFound;
  if (rc != SQLITE_ROW) {
    Fail();
    return dbrsNotFound;
  }
  ReadRow(q, fCurrent);
  fHasCurrent = true;
  Rec = fCurrent.Rec;
  return RecordState(fCurrent, SizeOffScreen);
}

std::unordered_map<std::string, TTB_CacheRecord> TTB_ThumbCache::ReadRecords(const std::vector<std::string>& UniqueNames) {
  std::lock_guard<std::recursive_mutex> lk(fLock);
  std::unordered_map<std::string, TTB_CacheRecord> out;
  // Points into UniqueNames to avoid copying the strings. Names that are empty or too long are
  // skipped and so are simply absent from the result.
  std::vector<const std::string*> keys;
  for (const std::string& k : UniqueNames)
    if (!k.empty() && k.size() < 255) keys.push_back(&k);
  if (!Active() || keys.empty()) return out;
  if (std::any_of(keys.begin(), keys.end(), [this](const std::string* k) { return IsQueued(*k); }) &&
      (!FlushQueued() || !Active()))
    return out;
  // One statement for the whole page; SQLite takes far more parameters than a page holds.
  for (size_t from = 0; from < keys.size(); from += 500) {
    // For 1200 names the queries take 500, 500 and 200.
    const size_t n = std::min<size_t>(500, keys.size() - from);
    std::string sql = std::string("SELECT ") + kRecordColumns + " FROM " + Quote(fTable) + " WHERE IDString IN (";
    for (size_t i = 0; i < n; ++i) sql += i ? ",?" : "?";
    sql += ")";
    TStmt q(fDB, sql);
    if (!q.ok()) {
      Fail();
      return {};
    }
    // SQLite counts parameters from 1, the vector from 0.
    for (size_t i = 0; i < n; ++i) q.text(static_cast<int>(i + 1), *keys[from + i]);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
      TTB_CacheRecord r;
      ReadRow(q, r);
      std::string key = r.IDString;
      out.emplace(std::move(key), std::move(r));
    }
    // The loop also ends on an error, and then the rows already read are discarded, so a caller
    // never takes a partial answer for a full one.
    if (rc != SQLITE_DONE) {
      Fail();
      return {};
    }
  }
  return out;
}

namespace {

// Rec is left out so that SQLite assigns it. The numbers ?1 to ?15 mean the same fields in the
// UPDATE that Post builds, which lets BindRecord serve both.
const char* const kInsertColumns =
    " (DBKind, DBVersion, IDString, Path, FileName_Full, FileDate, ExifFileDate, ExifXPTitle, ExifXPAuthor, "
    "ExifXPComments, FileSize, Picture_Res, Picture_Width, Picture_Height, ThumbSize, Thumb) VALUES "
    "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)";

// Parameters 1 to 15, and 16 (the thumbnail, NULL without it) when Thumb16 is set.
void BindRecord(TStmt& q, const TTB_CacheRecord& R, bool Thumb16, bool bWithThumb) {
  q.text(1, R.DBKind);
  q.real(2, R.DBVersion);
  q.text(3, R.IDString);
  // Bound as blobs, so path bytes are stored unchanged whatever their encoding.
  q.blob(4, R.Path);
  q.blob(5, R.FileName_Full);
  q.real(6, R.FileDate);
  if (R.ExifFileDate) q.real(7, *R.ExifFileDate); else q.null(7);
  q.text(8, R.ExifXPTitle);
  q.text(9, R.ExifXPAuthor);
  q.text(10, R.ExifXPComments);
  q.integer(11, R.FileSize);
  q.integer(12, R.Picture_Res);
  if (R.Picture_Width) q.integer(13, *R.Picture_Width); else q.null(13);
  if (R.Picture_Height) q.integer(14, *R.Picture_Height); else q.null(14);
  if (R.ThumbSize) q.integer(15, *R.ThumbSize); else q.null(15);
  if (Thumb16) {
    if (bWithThumb) q.blob(16, R.Thumb); else q.null(16);
  }
}

}  // namespace

bool TTB_ThumbCache::Post(const TTB_CacheRecord& R, TTB_Browser_DB_Mode Mode, bool bWithThumb) {
  std::lock_guard<std::recursive_mutex> lk(fLock);
  if (!Active()) return false;
  if (Mode == dbmEdit && !fHasCurrent) return false;
  // Earlier records go in first. Should that fail, the cache is no longer active and the next line
  // gives up, also protecting an edit whose cursor was dropped.
  FlushQueued();
  if (!Active()) return false;
  std::string sql;
  if (Mode == dbmInsert) {
    sql = "INSERT INTO " + Quote(fTable) + kInsertColumns;
  } else {
    sql = "UPDATE " + Quote(fTable) +
          " SET DBKind=?1, DBVersion=?2, IDString=?3, Path=?4, FileName_Full=?5, FileDate=?6, ExifFileDate=?7, "
          "ExifXPTitle=?8, ExifXPAuthor=?9, ExifXPComments=?10, FileSize=?11, Picture_Res=?12, Picture_Width=?13, "
          "Picture_Height=?14, ThumbSize=?15" +
          std::string(bWithThumb ? ", Thumb=?16" : "") + " WHERE Rec=?17";
  }
  TStmt q(fDB, sql);
  if (!q.ok()) {
    Fail();
    return false;
  }
  BindRecord(q, R, Mode == dbmInsert || bWithThumb, bWithThumb);
  // The row is found by the number of the record last looked up, so IDString itself may change.
  // The parameter stays 17 even when the statement has no ?16.
  if (Mode == dbmEdit) q.integer(17, fCurrent.Rec);
  // The low byte of a result is its primary code: a unique violation reported as 2067 gives 19,
  // SQLITE_CONSTRAINT, after masking with 0xFF.
  const int rc = q.step();
  if (rc == SQLITE_DONE) return true;
  // A key written meanwhile is no failure of the cache; anything else is.
  if ((rc & 0xFF) != SQLITE_CONSTRAINT) Fail();
  return false;
}

void TTB_ThumbCache::QueueInsert(TTB_CacheRecord R) {
  std::lock_guard<std::recursive_mutex> lk(fLock);
  // With the cache closed or failed, the record is dropped silently.
  if (!Active()) return;
  fQueued.push_back(std::move(R));
  if (fQueued.size() >= QueueLength) FlushQueued();
}

// Takes no lock itself; its callers hold fLock. A plain search is enough, as the queue is flushed
// on reaching QueueLength.
bool TTB_ThumbCache::IsQueued(const std::string& UniqueName) const {
  for (const TTB_CacheRecord& r : fQueued)
    if (r.IDString == UniqueName) return true;
  return false;
}

bool TTB_ThumbCache::FlushQueued() {
  std::lock_guard<std::recursive_mutex> lk(fLock);
  if (fQueued.empty()) return true;
  std::vector<TTB_CacheRecord> queued;
  // Emptied before anything can fail, so a bad batch is dropped and not tried again with each
  // later call.
  queued.swap(fQueued);
  if (!Active()) return false;
  // One transaction for the batch saves a commit for each record.
  if (!Exec("BEGIN IMMEDIATE")) {
    Fail();
    return false;
  }
  bool ok = true;
  {
    TStmt q(fDB, "INSERT INTO " + Quote(fTable) + kInsertColumns);
    ok = q.ok();
    for (size_t i = 0; ok && i < queued.size(); ++i) {
      BindRecord(q, queued[i], true, !queued[i].Thumb.empty());
      // A constraint error undoes just this INSERT and leaves the transaction open, so the loop
      // can go on.
      const int rc = q.step();
      // A key written meanwhile (another browser) is no failure: that record stays, the rest go in.
      ok = rc == SQLITE_DONE || (rc & 0xFF) == SQLITE_CONSTRAINT;
      // A statement must be reset before it can be bound again, and a reset keeps the old values,
      // hence the clearing.
      sqlite3_reset(q.s);
      sqlite3_clear_bindings(q.s);
    }
  }
  if (ok && Exec("COMMIT")) return true;
  Exec("ROLLBACK");
  Fail();
  return false;
}

bool TTB_ThumbCache::DeleteKey(const std::string& UniqueName) {
  std::lock_guard<std::recursive_mutex> lk(fLock);
  // A queued record with this name must reach the table first, or it would appear there after the
  // delete.
  FlushQueued();
  if (!Active() || UniqueName.empty()) return false;
  TStmt q(fDB, "DELETE FROM " + Quote(fTable) + " WHERE IDString = ?1");
  if (!q.ok()) {
    Fail();
    return false;
  }
  q.text(1, UniqueName);
  if (q.step() != SQLITE_DONE) {
    Fail();
    return false;
  }
  fHasCurrent = false;
  // True only if a row was removed, unlike DeleteRec, which also returns true when no row had that
  // number.
  return sqlite3_changes(fDB) > 0;
}

bool TTB_ThumbCache::DeleteRec(int64_t Rec) {
  std::lock_guard<std::recursive_mutex> lk(fLock);
  FlushQueued();
  if (!Active()) return false;
  TStmt q(fDB, "DELETE FROM " + Quote(fTable) + " WHERE Rec = ?1");
  if (!q.ok()) {
    Fail();
    return false;
  }
  q.integer(1, Rec);
  if (q.step() != SQLITE_DONE) {
    Fail();
    return false;
  }
  fHasCurrent = false;
  return true;
}

std::vector<std::pair<int64_t, std::string>> TTB_ThumbCache::AllRecords() {
  std::lock_guard<std::recursive_mutex> lk(fLock);
  FlushQueued();
  std::vector<std::pair<int64_t, std::string>> out;
  if (!Active()) return out;
  TStmt q(fDB, "SELECT Rec, FileName_Full FROM " + Quote(fTable) + " ORDER BY Rec");
  if (!q.ok()) {
    Fail();
    return out;
  }
  int rc;
  while ((rc = q.step()) == SQLITE_ROW) out.emplace_back(sqlite3_column_int64(q.s, 0), q.coltext(1));
  // After an error the rows read so far are still returned, and Active() tells the caller that the
  // list may be short.
  if (rc != SQLITE_DONE) Fail();
  return out;
}

TTB_DBRecordState TB_DBCheckThumbRecord(TThumbEx* Thumb, TTB_ThumbCache* Table, int64_t& Rec) {
  Rec = -1;
  if (!Thumb || !Table) return dbrsNotFound;
  // When a record is found the cursor stays on it, ready for a Post with dbmEdit under the same
  // hold of the lock.
  return Table->CheckRecord(Thumb->Unique_Name(), Thumb->SizeOffScreen(), Rec);
}
