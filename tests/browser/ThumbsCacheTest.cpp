#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>

#include <filesystem>

#include "BrowserTestUtil.h"
#include "browser/ThumbsBrowser.h"
#include "browser/ThumbsBrowserUtils.h"
#include "browser/ThumbsCache.h"
#include "imaging/io/PixoIO.h"

using namespace brtest;
namespace fs = std::filesystem;

namespace {

// sqlite3's answer to a query on the cache file, rows joined by newlines.
std::string Sql(const std::string& File, const std::string& Query) {
  int rc = 0;
  std::string out = RunTool("sqlite3 '" + File + "' \"" + Query + "\"", rc);
  EXPECT_EQ(rc, 0) << out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

void MakePicture(const std::string& File, int w, int h, double grey) {
  TPxBitmap b(w, h, px24RGB);
  b.Fill(grey);
  auto io = TPixoIO::CreateFromBitmap(&b);
  io->SaveToFile(File);
  ASSERT_FALSE(io->Aborting());
}

struct TCachedBrowser {
  TThumbsBrowser b;
  bool finished = false;
  TCachedBrowser(const std::string& Location, uint32_t Buffer = 100) {
    b.OnfinishedLoading = [this](TObject*) { finished = true; };
    b.SetDBLocation(Location);
    b.SetBuffer_ThumbSize(Buffer);
    b.SetDBActive(true);
  }
  void Browse(const std::string& Folder, bool Refresh = false) {
    finished = false;
    if (Refresh)
      b.RefreshFiles();
    else
      b.StartBrowsing(Folder);
    ASSERT_TRUE(WaitUntil([&] { return finished; }));
  }
};

bool NeedsSqlite() { return ToolAvailable("sqlite3"); }

}  // namespace

TEST(ThumbsCache, OneRowPerFileAndNoDecodeOnTheSecondBrowse) {
  if (!NeedsSqlite()) GTEST_SKIP() << "needs sqlite3";
  TScratch pics, db;
  fs::create_directory(pics.Path("in"));
  const std::string in = pics.Path("in");
  MakePicture(in + "/A.png", 300, 200, 50);
  MakePicture(in + "/a.png", 300, 200, 120);  // differs only in case: its own row
  MakePicture(in + "/c.png", 200, 300, 200);
  const std::string file = db.Path("TBthumbs.sqlite");
  {
    TCachedBrowser c(db.Path());
    c.Browse(in);
    EXPECT_EQ(Sql(file, "select count(*), count(distinct IDString), min(ThumbSize) from TBthumbs"), "3|3|100");
    EXPECT_EQ(Sql(file, "select DBKind, DBVersion from TBthumbs_Dict"), "TThumbBrowser DB|2.0");
    EXPECT_EQ(Sql(file, "select count(*) from TBthumbs where length(Thumb) > 0 and Picture_Width > 0"), "3");
  }
  // Every file's bytes replaced, time stamp and size kept: the keys are the same, so a browse that
  // decoded anything would show nothing.
  for (const char* n : {"/A.png", "/a.png", "/c.png"}) {
    struct stat st{};
    ASSERT_EQ(stat((in + n).c_str(), &st), 0);
    WriteFileBytes(in + n, std::string(static_cast<size_t>(st.st_size), 'x'));
    struct timespec ts[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, (in + n).c_str(), ts, 0), 0);
  }
  TCachedBrowser c(db.Path());
  c.Browse(in);
  ASSERT_EQ(c.b.ThumbsCount(), 3);
  for (int i = 0; i < 3; ++i) {
    TThumbEx* t = c.b.Thumbat(i);
    EXPECT_FALSE(t->IsEmpty()) << t->SourceFileName();
    EXPECT_EQ(std::max(t->PxBitmap()->Width(), t->PxBitmap()->Height()), 100);
    EXPECT_EQ(t->SourceFileWidth() + t->SourceFileHeight(), 500);
  }
}

TEST(ThumbsCache, TouchedDeletedAndLargerThumbs) {
  if (!NeedsSqlite()) GTEST_SKIP() << "needs sqlite3";
  TScratch pics, db;
  const std::string in = pics.Path();
  for (int i = 0; i < 3; ++i) MakePicture(in + "p" + std::to_string(i) + ".png", 400, 300, 60.0 * i);
  const std::string file = db.Path("TBthumbs.sqlite");
  TCachedBrowser c(db.Path());
  c.Browse(in);
  const std::string oldKey = Sql(file, "select IDString from TBthumbs where cast(FileName_Full as text) like '%p1.png'");
  ASSERT_FALSE(oldKey.empty()) << Sql(file, "select Rec, IDString, FileName_Full, ThumbSize from TBthumbs");
  // A new time stamp: the thumb is refreshed in place and the old key deleted.
  struct timespec ts[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (in + "p1.png").c_str(), ts, 0), 0);
  c.Browse(in, true);
  EXPECT_EQ(Sql(file, "select count(*) from TBthumbs"), "3");
  EXPECT_EQ(Sql(file, "select count(*) from TBthumbs where IDString = '" + oldKey + "'"), "0");
  EXPECT_EQ(c.b.ThumbsCount(), 3);
  // A deleted file's row goes.
  fs::remove(in + "p2.png");
  c.Browse(in, true);
  EXPECT_EQ(Sql(file, "select count(*) from TBthumbs"), "2");
  EXPECT_EQ(c.b.ThumbsCount(), 2);
  // A larger off-screen size: every record is too small and is written again.
  c.b.SetBuffer_ThumbSize(180);
  EXPECT_EQ(c.b.ThumbsCount_Total(), 0);
  c.Browse(in);
  EXPECT_EQ(Sql(file, "select count(*), min(ThumbSize) from TBthumbs"), "2|180");
  EXPECT_EQ(c.b.Thumbat(0)->PxBitmap()->Width(), 180);
  // Cleaning: the records of files in the browsed folders.
  c.b.CleanDatabase(false, true);
  EXPECT_EQ(Sql(file, "select count(*) from TBthumbs"), "0");
}

TEST(ThumbsCache, OpenDecisionAndRebuilds) {
  if (!NeedsSqlite()) GTEST_SKIP() << "needs sqlite3";
  // An older layout: no ThumbSize column, one record.
  const std::string oldTable =
      "create table T (Rec integer primary key autoincrement, DBKind text, DBVersion real, IDString text unique, "
      "Path blob, FileName_Full blob, FileDate real, Picture_Width integer); "
      "insert into T (IDString, FileName_Full, Picture_Width) values ('k1', '/x/k1.png', 7); "
      "create table T_Dict (DBKind text, DBVersion real, Dictionary blob); ";
  struct Case {
    const char* name;
    std::string setup;  // sqlite3 script, or "bytes:" + raw file content
    TTB_ThumbCache::TCheck check;
    const char* rows;  // rows of T afterwards
  } cases[] = {
      {"restructure", oldTable + "insert into T_Dict values ('TThumbBrowser DB', 1.9, x'');",
       TTB_ThumbCache::ccRestructure, "1"},
      {"open", oldTable + "insert into T_Dict values ('TThumbBrowser DB', 1.9999999, x'');", TTB_ThumbCache::ccOpen,
       "1"},
      {"other kind", oldTable + "insert into T_Dict values ('other', 2.0, x'');", TTB_ThumbCache::ccCreate, "0"},
      {"empty side table", oldTable, TTB_ThumbCache::ccCreate, "0"},
      {"garbage", "bytes:this is not a database at all, only some words", TTB_ThumbCache::ccCreate, "0"},
      {"empty file", "bytes:", TTB_ThumbCache::ccCreate, "0"},
      {"truncated", "truncate", TTB_ThumbCache::ccCreate, "0"},
  };
  for (const Case& c : cases) {
    TScratch db;
    const std::string file = db.Path("T.sqlite");
    if (c.setup.rfind("bytes:", 0) == 0) {
      WriteFileBytes(file, c.setup.substr(6));
    } else if (c.setup == "truncate") {
      Sql(file, oldTable + "insert into T_Dict values ('TThumbBrowser DB', 2.0, x'');" +
                    "create table Pad (b blob); insert into Pad values (randomblob(200000));");
      fs::resize_file(file, fs::file_size(file) / 2);
    } else {
      Sql(file, c.setup);
    }
    TTB_ThumbCache cache;
    ASSERT_TRUE(cache.Open(db.Path(), "T")) << c.name;
    EXPECT_EQ(cache.LastCheck(), c.check) << c.name;
    cache.Close();
    EXPECT_EQ(Sql(file, "select count(*) from T"), c.rows) << c.name;
    if (c.check != TTB_ThumbCache::ccOpen) {
      EXPECT_EQ(Sql(file, "select DBKind, DBVersion from T_Dict"), "TThumbBrowser DB|2.0") << c.name;
      EXPECT_EQ(Sql(file, "select count(*) from pragma_table_info('T') where name = 'ThumbSize'"), "1") << c.name;
    }
    if (c.check == TTB_ThumbCache::ccRestructure) {
      EXPECT_EQ(Sql(file, "select IDString, Picture_Width from T"), "k1|7");
    }
  }
}

TEST(ThumbsCache, KeysNamesAndErrorsDuringARun) {
  if (!NeedsSqlite()) GTEST_SKIP() << "needs sqlite3";
  TScratch db;
  // Table names are quoted, never pasted into the SQL; a name that would leave the folder is refused.
  TTB_ThumbCache odd;
  EXPECT_TRUE(odd.Open(db.Path(), "x\"; drop table y; --"));
  TTB_CacheRecord r;
  r.IDString = "/p/Img.png2020";
  r.ThumbSize = 100;
  EXPECT_TRUE(odd.Post(r, dbmInsert, false));
  r.IDString = "/p/img.png2020";
  EXPECT_TRUE(odd.Post(r, dbmInsert, false));
  int64_t rec = -1;
  EXPECT_EQ(odd.CheckRecord("/p/IMG.png2020", 100, rec), dbrsNotFound);  // keys count case
  EXPECT_EQ(odd.CheckRecord("/p/img.png2020", 100, rec), dbrsParamsIncomplete);
  EXPECT_EQ(odd.CheckRecord("/p/img.png2020", 101, rec), dbrsThumbTooSmall);
  EXPECT_EQ(odd.CheckRecord(std::string(255, 'k'), 100, rec), dbrsNameTooLong);
  odd.Close();
  TTB_ThumbCache bad;
  EXPECT_FALSE(bad.Open(db.Path(), "../escape"));
  EXPECT_FALSE(bad.Active());

  // The table dropped under a running cache: lookups answer "not found", writes do nothing, and
  // the next open starts a new file.
  TTB_ThumbCache c;
  ASSERT_TRUE(c.Open(db.Path(), "R"));
  r.IDString = "k";
  ASSERT_TRUE(c.Post(r, dbmInsert, false));
  Sql(db.Path("R.sqlite"), "drop table R;");
  EXPECT_EQ(c.CheckRecord("k", 100, rec), dbrsNotFound);
  EXPECT_FALSE(c.Active());
  EXPECT_FALSE(c.Post(r, dbmInsert, false));
  ASSERT_TRUE(c.Open(db.Path(), "R"));
  EXPECT_TRUE(c.Active());
  EXPECT_EQ(c.LastCheck(), TTB_ThumbCache::ccCreate);
}

TEST(ThumbsCache, UniqueNamesOf299And300Characters) {
  if (!NeedsSqlite()) GTEST_SKIP() << "needs sqlite3";
  TScratch db;
  TTB_ThumbCache c;
  ASSERT_TRUE(c.Open(db.Path(), "U"));
  for (size_t len : {299u, 300u}) {
    TThumbEx t;
    t.SetUnique_Name(std::string(len, 'n'));
    t.SavetoDB(&c, dbmInsert, true);
  }
  c.Close();
  EXPECT_EQ(Sql(db.Path("U.sqlite"), "select length(IDString) from U"), "299");
}

// The half of the next test that is killed: run only as a child process of it.
TEST(ThumbsCache, ChildKilledMidLoad) {
  const char* db = std::getenv("ZL_CACHE_KILL_DB");
  const char* folder = std::getenv("ZL_CACHE_KILL_FOLDER");
  if (!db || !folder) GTEST_SKIP() << "runs as the child of KillNineMidLoadLeavesASoundCache";
  TCachedBrowser c(db);
  c.b.StartBrowsing(folder);
  auto loaded = [&] {
    int n = 0;
    for (int i = 0; i < c.b.ThumbsCount(); ++i) n += !c.b.Thumbat(i)->IsEmpty();
    return n;
  };
  // Past the first transaction of queued records, short of the last.
  ASSERT_TRUE(WaitUntil([&] { return loaded() >= static_cast<int>(TTB_ThumbCache::QueueLength) + 8; }));
  std::raise(SIGKILL);  // mid-load, cache writes under way
}

// A browsing process killed (kill -9) while it fills the cache leaves a cache that passes sqlite3's
// integrity check; the next browse fills in the rest and every thumbnail shows.
TEST(ThumbsCache, KillNineMidLoadLeavesASoundCache) {
  if (!NeedsSqlite()) GTEST_SKIP() << "needs sqlite3";
  TScratch pics, db;
  const std::string in = pics.Path("in");
  fs::create_directory(in);
  for (int k = 0; k < 60; ++k) MakePicture(in + "/p" + std::to_string(100 + k) + ".png", 400 + k, 300, 3.0 * k);
  int rc = 0;
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string out = RunTool("ZL_CACHE_KILL_DB='" + db.Path() + "' ZL_CACHE_KILL_FOLDER='" + in + "' '" + self +
                                      "' --gtest_filter=ThumbsCache.ChildKilledMidLoad",
                                  rc);
  ASSERT_NE(rc, 0) << out;  // killed, not finished
  const std::string file = db.Path("TBthumbs.sqlite");
  ASSERT_TRUE(fs::exists(file)) << out;
  EXPECT_EQ(Sql(file, "PRAGMA integrity_check"), "ok");
  const int before = std::atoi(Sql(file, "select count(*) from TBthumbs").c_str());
  EXPECT_GT(before, 0);
  EXPECT_LT(before, 60);
  TCachedBrowser c(db.Path());
  c.Browse(in);
  ASSERT_EQ(c.b.ThumbsCount(), 60);
  for (int i = 0; i < 60; ++i) EXPECT_FALSE(c.b.Thumbat(i)->IsEmpty()) << c.b.Thumbat(i)->SourceFileName();
  EXPECT_EQ(Sql(file, "select count(*), count(distinct IDString) from TBthumbs"), "60|60");
  EXPECT_EQ(Sql(file, "PRAGMA integrity_check"), "ok");
}
