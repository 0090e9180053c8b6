// The thumbnail cache: one SQLite file, <location><table>.sqlite, holding the cache table (one row
// per thumbnail, keyed by the thumb's unique name, case counting) and the side table
// <table>_Dict, whose one row marks the kind ("TThumbBrowser DB") and version (2.0) of the cache
// table and keeps its schema text.
//
// One connection, used under the cache's own lock by the user-interface thread and the load
// threads. The table is a single cursor: Check positions it on a record, RetrieveFromDB and
// SavetoDB (edit) act on that record. A file that is not a database, is truncated or fails the
// quick check is moved aside and rebuilt; an SQLite error during a run makes every lookup "not
// found" and every write nothing until the next open rebuilds.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "browser/ThumbsBrowserTypes.h"

struct sqlite3;
class TThumbEx;

constexpr const char* TB_DBKind = "TThumbBrowser DB";
constexpr double TB_DBVersion = 2.0;

// One record of the cache table; a field that is absent is NULL in the table.
struct TTB_CacheRecord {
  int64_t Rec = -1;
  std::string DBKind;
  double DBVersion = 0;
  std::string IDString, Path, FileName_Full;
  TDateTime FileDate = 0;
  std::optional<TDateTime> ExifFileDate;
  std::string ExifXPTitle, ExifXPAuthor, ExifXPComments;
  int64_t FileSize = 0;
  int32_t Picture_Res = 0;
  std::optional<int32_t> Picture_Width, Picture_Height;
  std::optional<int32_t> ThumbSize;
  std::vector<uint8_t> Thumb;  // JPEG
};

class TTB_ThumbCache {
public:
  // What CheckCacheFiles decided.
  enum TCheck { ccCreate = 0, ccRestructure = 1, ccOpen = 2 };

  TTB_ThumbCache();
  ~TTB_ThumbCache();
  TTB_ThumbCache(const TTB_ThumbCache&) = delete;
  TTB_ThumbCache& operator=(const TTB_ThumbCache&) = delete;

  // The lock every lookup, read and write is made under (the loaders' cache lock).
  std::recursive_mutex& Lock() { return fLock; }

  // Opens <Location><TableName>.sqlite: create, restructure or open as the side table says.
  // False when it could not be opened; the cache is then closed.
  bool Open(const std::string& Location, const std::string& TableName);
  void Close();
  bool Active() const { return fDB != nullptr && !fFailed; }
  std::string FileName() const { return fFileName; }
  // The decision of the last Open (for the caller's information).
  TCheck LastCheck() const { return fLastCheck; }

  // Looks the unique name up and positions the cursor on the record found.
  TTB_DBRecordState CheckRecord(const std::string& UniqueName, uint32_t SizeOffScreen, int64_t& Rec);
  // The records of these unique names that exist, keyed by name, in one query (the cursor stays).
  std::unordered_map<std::string, TTB_CacheRecord> ReadRecords(const std::vector<std::string>& UniqueNames);
  // What a found record offers a thumb of this off-screen size.
  static TTB_DBRecordState RecordState(const TTB_CacheRecord& R, uint32_t SizeOffScreen);
  // The record the cursor is on; nullptr when none.
  const TTB_CacheRecord* Current() const { return fHasCurrent ? &fCurrent : nullptr; }
  // dbmInsert appends, dbmEdit rewrites the current record; without the thumbnail the stored one
  // stays. False on any failure (nothing is written then).
  bool Post(const TTB_CacheRecord& R, TTB_Browser_DB_Mode Mode, bool bWithThumb);
  // A new record (a name the cache did not hold) kept back and written with others in one transaction
  // once QueueLength are waiting, or at FlushQueued. A transaction is there whole or not at all, so a
  // process killed meanwhile leaves a sound cache that lacks only the queued records. Every other
  // lookup of a queued name, and every other write, writes the queue first.
  void QueueInsert(TTB_CacheRecord R);
  // False when the queue could not be written (the records are dropped: their files load again).
  bool FlushQueued();
  static constexpr size_t QueueLength = 16;
  bool DeleteKey(const std::string& UniqueName);
  bool DeleteRec(int64_t Rec);
  // (Rec, FileName_Full) of every record, in record order.
  std::vector<std::pair<int64_t, std::string>> AllRecords();

private:
  TCheck CheckCacheFiles();
  bool CreateCacheTable();
  bool RestructureCacheTable();
  bool WriteDictionaryRecord();
  bool Exec(const std::string& Sql);
  void Fail();  // an SQLite error during a run
  bool OpenConnection(bool bAllowRebuild);
  void MoveAside();
  bool IsQueued(const std::string& UniqueName) const;

  std::recursive_mutex fLock;
  sqlite3* fDB = nullptr;
  bool fFailed = false;
  bool fRebuildNext = false;  // an error during a run: the next open starts a new file
  std::string fFileName, fTable;
  TCheck fLastCheck = ccCreate;
  bool fHasCurrent = false;
  TTB_CacheRecord fCurrent;
  std::vector<TTB_CacheRecord> fQueued;
};

// The cache check of one thumb (the caller holds the cache lock): not found for a missing or
// closed cache or an empty unique name, name too long from 255 characters on.
TTB_DBRecordState TB_DBCheckThumbRecord(TThumbEx* Thumb, TTB_ThumbCache* Table, int64_t& Rec);
