// The shell processor in temporary folders: the trash, copies and moves with conflicts, renaming
// patterns, date picking and folders, turning and saving pictures, and the clipboard's file lists.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <filesystem>
#include <set>
#include <sstream>

#include "BrowserTestUtil.h"
#include "browser/ThumbsBrowser.h"
#include "browser/ThumbsBrowserUtils.h"
#include "browser/ThumbsShellFiles.h"
#include "browser/ThumbsShellProcessor.h"
#include "imaging/core/PxEXIF.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxFormatEntries.h"
#include "imaging/io/PxMetaInject.h"

namespace fs = std::filesystem;
using namespace brtest;

namespace {

void FillColor(TPxBitmap& B, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  B.Allocate(w, h, px24RGB);
  for (int y = 0; y < h; ++y) {
    auto* p = static_cast<uint8_t*>(B.GetScanLine(y));
    for (int x = 0; x < w; ++x, p += 3) p[0] = b, p[1] = g, p[2] = r;
  }
}

void Touch(const std::string& f, const std::string& text) { WriteFileBytes(f, text); }

TDateTime Date(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
  return PxEncodeDate(y, m, d) + h / 24.0 + mi / 1440.0 + s / 86400.0;
}

// A thumb by code for the file, with the dates given (EXIF -1: none).
TThumbEx* AddFileThumb(TThumbsBrowser& b, const std::string& f, TDateTime FileDate, TDateTime Exif = -1) {
  TThumbEx* t = b.NewThumbAt(true, true, -1);
  t->SetSourceFileName(f);
  t->SetSourceFileDate(FileDate);
  t->SetSourceExifFileDate(Exif);
  return t;
}

}  // namespace

TEST(ThumbsShellFiles, TrashHoldsTheFileAndItsInfo) {
  TScratch s;
  const std::string data = getenv("XDG_DATA_HOME");
  Touch(s.Path("my pic.jpg"), "one");
  std::string why;
  ASSERT_TRUE(TB_MoveToTrash(s.Path("my pic.jpg"), why)) << why;
  EXPECT_FALSE(fs::exists(s.Path("my pic.jpg")));
  const std::string trash = TB_TrashFolderFor(s.Path("x"));
  EXPECT_EQ(trash, data + "/Trash");
  EXPECT_EQ(ReadFileText(trash + "/files/my pic.jpg"), "one");
  const std::string info = ReadFileText(trash + "/info/my pic.jpg.trashinfo");
  EXPECT_NE(info.find("[Trash Info]\nPath=" + TB_PercentEncodePath(fs::canonical(s.Path()).string()) + "/my%20pic.jpg\n"),
            std::string::npos)
      << info;
  EXPECT_NE(info.find("DeletionDate=20"), std::string::npos);
  // A second file of the same name gets a free name in the trash; both stay.
  Touch(s.Path("my pic.jpg"), "two");
  ASSERT_TRUE(TB_MoveToTrash(s.Path("my pic.jpg"), why));
  EXPECT_EQ(ReadFileText(trash + "/files/my pic.1.jpg"), "two");
  EXPECT_TRUE(fs::exists(trash + "/info/my pic.1.jpg.trashinfo"));
  EXPECT_FALSE(TB_MoveToTrash(s.Path("missing.jpg"), why));
}

TEST(ThumbsShellFiles, UriListsAndTheClipboard) {
  struct Case {
    const char* in;
    std::vector<std::string> out;
  };
  const Case cases[] = {
      {"file:///a%20b/c.jpg\r\n", {"/a b/c.jpg"}},
      {"# comment\nfile://localhost/x.png\n", {"/x.png"}},
      {"copy\nfile:///one\nfile:///two", {"/one", "/two"}},
      {"http://example.com/x.jpg\nfile://host/x.jpg\nfile:relative\n", {}},
      {"file:///bad%zz\nfile:///nul%00x\nfile:///cut%2", {}},
      {"FILE:///up.jpg?x#y", {"/up.jpg"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(TB_ParseUriList(QByteArray(c.in)), c.out) << c.in;

  TScratch s;
  const std::vector<std::string> files = {s.Path("a b.jpg"), s.Path("\xc3\xa9t\xc3\xa9 #1.png")};
  EXPECT_EQ(TB_ParseUriList(TB_MakeUriList(files)), files);
  TThumbsBrowser b;
  for (const auto& f : files) {
    Touch(f, "x");
    AddFileThumb(b, f, Date(2020, 1, 1));
  }
  TThumbsBrowserShellProcessor p;
  p.SetAttachedBrowser(&b);
  int changes = 0;
  bool has = false;
  p.OnClipBoardChanged = [&](bool& h, TObject*) {
    ++changes;
    has = h;
  };
  p.SH_OP_Copy_TO_ClipBoard(omPickAll, IfNo_condition);
  ASSERT_TRUE(WaitUntil([&] { return changes > 0; }, 5000));
  EXPECT_TRUE(has);
  EXPECT_EQ(p.ClipboardFiles(), files);
  EXPECT_EQ(TB_ClipboardGetFiles(), files);
  const QMimeData* m = QGuiApplication::clipboard()->mimeData();
  EXPECT_TRUE(m->data("x-special/gnome-copied-files").startsWith("copy\nfile://"));
  // Text on the clipboard holds no files.
  QGuiApplication::clipboard()->setText("file:///not/a/list");
  ASSERT_TRUE(WaitUntil([&] { return !has; }, 5000));
  EXPECT_TRUE(p.ClipboardFiles().empty());
}

TEST(ThumbsShellFiles, CopyAndMoveAskPerExistingTarget) {
  struct Case {
    bool move;
    TTB_Shell_ConflictAnswer answer;
    const char* target;     // the target's content afterwards
    const char* keptBoth;   // content of the second name, "" when none
    bool sourceStays;
  };
  const Case cases[] = {
      {false, ca_Replace, "new", "", true}, {false, ca_Skip, "old", "", true}, {false, ca_KeepBoth, "old", "new", true},
      {true, ca_Replace, "new", "", false}, {true, ca_Skip, "old", "", true},  {true, ca_KeepBoth, "old", "new", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.move << " " << int(c.answer));
    TScratch s;
    fs::create_directory(s.Path("dst"));
    Touch(s.Path("a.jpg"), "new");
    Touch(s.Path("dst/a.jpg"), "old");
    TThumbsBrowser b;
    TThumbEx* t = AddFileThumb(b, s.Path("a.jpg"), Date(2020, 1, 1));
    TThumbsBrowserShellProcessor p;
    p.SetAttachedBrowser(&b);
    std::vector<int> progress;
    p.OnProgress = [&](TObject*, int32_t v) { progress.push_back(v); };
    int asked = 0;
    p.OnConflict = [&](const std::string& src, const std::string& dst) {
      ++asked;
      EXPECT_EQ(src, s.Path("a.jpg"));
      EXPECT_EQ(dst, s.Path("dst/a.jpg"));
      return c.answer;
    };
    if (c.move)
      p.SH_OP_MovetoFolder(s.Path("dst"), omPickAll, IfNo_condition);
    else
      p.SH_OP_CopytoFolder(s.Path("dst"), omPickAll, IfNo_condition);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(ReadFileText(s.Path("dst/a.jpg")), c.target);
    EXPECT_EQ(fs::exists(s.Path("dst/a_1.jpg")) ? ReadFileText(s.Path("dst/a_1.jpg")) : "", c.keptBoth);
    EXPECT_EQ(fs::exists(s.Path("a.jpg")), c.sourceStays);
    if (c.move && !c.sourceStays) {  // the thumb follows its file
      EXPECT_EQ(t->SourceFileName(), c.answer == ca_KeepBoth ? s.Path("dst/a_1.jpg") : s.Path("dst/a.jpg"));
    }
    // No temporary copy is left behind.
    for (const auto& e : fs::directory_iterator(s.Path("dst")))
      EXPECT_EQ(e.path().string().find("zlpart"), std::string::npos);
  }
}

TEST(ThumbsShellFiles, MoveIntoReadOnlyFolderKeepsTheSource) {
  TScratch s;
  {
    // Across file systems into a place nobody may write (even root): the copy fails, the source stays.
    Touch(s.Path("p.jpg"), "data");
    std::string why;
    EXPECT_FALSE(TB_MoveFileSafe(s.Path("p.jpg"), "/proc/zl-test-p.jpg", false, why));
    EXPECT_EQ(ReadFileText(s.Path("p.jpg")), "data");
  }
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  fs::create_directory(s.Path("ro"));
  Touch(s.Path("a.jpg"), "data");
  fs::permissions(s.Path("ro"), fs::perms::owner_read | fs::perms::owner_exec);
  TThumbsBrowser b;
  AddFileThumb(b, s.Path("a.jpg"), Date(2020, 1, 1));
  TThumbsBrowserShellProcessor p;
  p.SetAttachedBrowser(&b);
  std::vector<std::string> errors;
  p.OnError = [&](const std::string& f, const std::string&) { errors.push_back(f); };
  EXPECT_EQ(p.SH_OP_MovetoFolder(s.Path("ro"), omPickAll, IfNo_condition), 0);
  EXPECT_EQ(ReadFileText(s.Path("a.jpg")), "data");
  EXPECT_EQ(errors, std::vector<std::string>{s.Path("a.jpg")});
  std::string why;
  EXPECT_FALSE(TB_CopyFileSafe(s.Path("a.jpg"), s.Path("ro/a.jpg"), true, why));
  EXPECT_FALSE(fs::exists(s.Path("ro/a.jpg")));
  fs::permissions(s.Path("ro"), fs::perms::owner_all);
}

TEST(ThumbsShellProcessor, RecycleAndDelete) {
  TScratch s;
  Touch(s.Path("a.jpg"), "a");
  Touch(s.Path("b.jpg"), "b");
  TThumbsBrowser b;
  AddFileThumb(b, s.Path("a.jpg"), Date(2020, 1, 1));
  AddFileThumb(b, s.Path("b.jpg"), Date(2020, 1, 1));
  b.SelectThumbNoUpdate(0);
  TThumbsBrowserShellProcessor p;
  p.SetAttachedBrowser(&b);
  EXPECT_EQ(p.SH_OP_RecycletoBin(omPickSelected, IfNo_condition), 1);
  EXPECT_FALSE(fs::exists(s.Path("a.jpg")));
  EXPECT_TRUE(fs::exists(TB_TrashFolderFor(s.Path("b.jpg")) + "/files/a.jpg"));
  // Delete asks; "no" keeps the file, "yes" removes it for good.
  std::vector<std::string> asked;
  bool answer = false;
  p.OnConfirm = [&](const std::string& q) {
    asked.push_back(q);
    return answer;
  };
  EXPECT_EQ(p.SH_OP_Delete(omPickAll, IfNo_condition), 0);
  EXPECT_TRUE(fs::exists(s.Path("b.jpg")));
  answer = true;
  EXPECT_EQ(p.SH_OP_Delete(omPickAll, IfNo_condition), 1);
  EXPECT_FALSE(fs::exists(s.Path("b.jpg")));
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], "Are you sure you want to permanently delete \"b.jpg\"?");
  // Without a browser nothing happens.
  TThumbsBrowserShellProcessor q;
  std::string msg;
  q.OnMessage = [&](const std::string& m) { msg = m; };
  EXPECT_EQ(q.SH_OP_RecycletoBin(omPickAll, IfNo_condition), 0);
  EXPECT_EQ(msg, "Attached Browser not assigned");
}

TEST(ThumbsShellProcessor, RenamePatterns) {
  TScratch s;
  TThumbsBrowser b;
  AddFileThumb(b, s.Path("dsc1.JPG"), Date(2012, 1, 2, 3, 4, 5), Date(2011, 7, 4, 10, 20, 30));
  AddFileThumb(b, s.Path("old.jpg"), Date(2015, 5, 6, 7, 8, 9), Date(1969, 12, 31, 23, 0, 0));
  TThumbsBrowserShellProcessor p;
  p.SetAttachedBrowser(&b);
  TTB_Shell_FileRenameFormat f = p.DefaultFormat_FileRename();
  f.RenameOptions = rf_Subject_Date;
  f.FixedStr = "Trip";
  f.CapitalizeOptions = fc_UncapitalizeExtension;
  p.SetDefaultFormat_RenameFile(f);
  struct Case {
    std::string old;
    int index;
    TTB_Shell_FileRenameOptions opt;
    std::string fixed;
    std::string expect;
  };
  const Case cases[] = {
      {s.Path("dsc1.JPG"), 0, rf_Subject_Date, "Trip", s.Path("Trip_2011-07-04 10-20-30.jpg")},
      {s.Path("dsc1.JPG"), 0, rf_Date_Subject, "Trip", s.Path("2011-07-04 10-20-30_Trip.jpg")},
      {s.Path("old.jpg"), 2, rf_usenumeration, "img", s.Path("img_3.jpg")},
      {s.Path("old.jpg"), 0, rf_Subject_Date, "", s.Path("2015-05-06 07-08-09.jpg")},  // 1969: the file date
      {s.Path("old.jpg"), 0, rf_Subject_Date, "../../etc/x", s.Path("..-..-etc-x_2015-05-06 07-08-09.jpg")},
      {s.Path("old.jpg"), 0, rf_donotrename, "x", s.Path("old.jpg")},
  };
  for (const Case& c : cases) {
    f.RenameOptions = c.opt;
    f.FixedStr = c.fixed;
    p.SetDefaultFormat_RenameFile(f);
    EXPECT_EQ(p.SH_OP_ReturnRenamedFile(true, c.old, "", c.index, f, false), c.expect) << c.fixed;
  }
  EXPECT_EQ(p.SH_OP_ReturnRenamedFile_SampleString(true, f), "ORIGINALNAME");
  f.RenameOptions = rf_Subject_Date;
  f.FixedStr = "Trip";
  EXPECT_EQ(p.SH_OP_ReturnRenamedFile_SampleString(false, f), "Trip_YYYY-MM-DD HH-NN-SS-ZZZ");
}

TEST(ThumbsShellProcessor, RenameNeverReplacesAnotherFile) {
  TScratch s;
  Touch(s.Path("a.JPG"), "upper");
  Touch(s.Path("a.jpg"), "lower");  // another file here: names are case-sensitive
  Touch(s.Path("b.JPG"), "b");
  TThumbsBrowser b;
  TThumbEx* ta = AddFileThumb(b, s.Path("a.JPG"), Date(2020, 1, 1));
  AddFileThumb(b, s.Path("b.JPG"), Date(2020, 1, 1));
  TThumbsBrowserShellProcessor p;
  p.SetAttachedBrowser(&b);
  std::vector<std::pair<std::string, std::string>> renamed;
  p.OnRenamedFile = [&](const std::string& o, const std::string& n) { renamed.emplace_back(o, n); };
  TTB_Shell_FileRenameFormat f = p.DefaultFormat_FileRename();
  f.CapitalizeOptions = fc_UncapitalizeExtension;
  p.SH_OP_Rename(false, false, f, p.DefaultFormat_FolderRename(), "", omPickAll, IfNo_condition);
  EXPECT_EQ(ReadFileText(s.Path("a.jpg")), "lower");
  EXPECT_EQ(ReadFileText(s.Path("a_1.jpg")), "upper");
  EXPECT_EQ(ReadFileText(s.Path("b.jpg")), "b");
  EXPECT_FALSE(fs::exists(s.Path("a.JPG")));
  EXPECT_EQ(ta->SourceFileName(), s.Path("a_1.jpg"));
  ASSERT_EQ(renamed.size(), 2u);
  EXPECT_TRUE(p.Aborted());
  // Copy-rename with a type folder.
  TTB_Shell_FolderRenameFormat d = p.DefaultFormat_FolderRename();
  d.TypeFolder_Capitalized = true;
  fs::create_directory(s.Path("out"));
  p.SH_OP_CopyRename(false, true, f, d, s.Path("out"), omPickAll, IfNo_condition);
  EXPECT_EQ(ReadFileText(s.Path("out/JPG/a_1.jpg")), "upper");
  EXPECT_EQ(ReadFileText(s.Path("a_1.jpg")), "upper");
}

TEST(ThumbsShellProcessor, PickingByDatesAndDateFolders) {
  TThumbsBrowser b;
  AddFileThumb(b, "/p/a.jpg", Date(2010, 1, 10));
  AddFileThumb(b, "/p/b.jpg", Date(2010, 2, 20, 12));
  AddFileThumb(b, "/p/c.jpg", Date(2010, 3, 10, 23));
  AddFileThumb(b, "/p/d.jpg", Date(2010, 3, 11), Date(2010, 2, 20, 8));
  TThumbsBrowserShellProcessor p;
  p.SetAttachedBrowser(&b);
  std::vector<std::string> l;
  p.Compare_DateRange_Start = Date(2010, 1, 15, 18);
  p.Compare_DateRange_End = Date(2010, 3, 10);
  p.SH_OP_GetFilenameList(l, omPickSameDateRange, IfNo_condition);
  EXPECT_EQ(l, (std::vector<std::string>{"/p/b.jpg", "/p/c.jpg"}));  // whole dates, both ends included
  p.SH_OP_GetFilenameList(l, omPickSameExifDateRange, IfNo_condition);
  EXPECT_EQ(l, (std::vector<std::string>{"/p/b.jpg", "/p/c.jpg", "/p/d.jpg"}));
  p.Compare_Date = Date(2010, 2, 20);
  p.SH_OP_GetFilenameList(l, omPickSameExifDate, IfNo_condition);
  EXPECT_EQ(l, (std::vector<std::string>{"/p/b.jpg", "/p/d.jpg"}));
  p.SH_OP_GetFilenameList(l, omPicksameYearMonth, IfNo_condition);
  EXPECT_EQ(l, (std::vector<std::string>{"/p/b.jpg"}));
  b.CheckMarkThumbNoUpdate(1, false);
  p.SH_OP_GetFilenameList(l, omPickSameExifDate, IfChecked);
  EXPECT_EQ(l, (std::vector<std::string>{"/p/d.jpg"}));

  TTB_Shell_Tree_Folders_NodeArray nodes;
  p.SH_OP_GetTreeNodes_byDate(nodes, fn_PickSameDate, false, IfNo_condition);
  ASSERT_EQ(nodes.size(), 3u);  // b and d share 2010-02-20 by EXIF
  EXPECT_EQ(nodes[1].FilesCount, 2);
  EXPECT_EQ(nodes[1].Files[1].idx, 3u);
  p.SH_OP_GetTreeNodes_byDate(nodes, fn_PickSameDate, true, IfNo_condition);
  EXPECT_EQ(nodes.size(), 4u);
  p.SH_OP_GetTreeNodes_byDate(nodes, fn_PickNone, false, IfNo_condition);
  EXPECT_EQ(nodes.size(), 4u);
  p.SH_OP_GetTreeNodes_byDate(nodes, fn_PicksameYear, false, IfNo_condition);
  EXPECT_EQ(nodes.size(), 1u);

  // Folder names: a "/" date separator nests date folders below the target, never above it.
  TTB_Shell_Tree_Folder_Node n = TThumbsBrowserShellProcessor::SH_Node_Folder_DefineNew("");
  TThumbsBrowserShellProcessor::SH_Node_Folder_SetInfo_Date(n, Date(2011, 7, 4), false);
  TTB_Shell_FolderRenameFormat d;
  d.RenameOptions = rfd_Date_Subject;
  d.Sep_Main = "_";
  d.Sep_Date = "/";
  d.DateFormat = "YYYY/MM/DD";
  d.FixedStr = "Trip";
  p.SH_OP_ReturnRenamedFolder_Node(n, false, "/t", d);
  EXPECT_EQ(n.node_name, "/t/2011/07/04_Trip");
  EXPECT_EQ(n.node_name_SubStrings, (std::vector<std::string>{"2011", "07", "04", "Trip"}));
  d.FixedStr = "..";
  d.RenameOptions = rfd_Subject;
  p.SH_OP_ReturnRenamedFolder_Node(n, false, "/t", d);
  EXPECT_EQ(n.node_name, "/t/_");
}

TEST(ThumbsShellProcessor, SaveToTakesFreeNamesAndFreshSettings) {
  TScratch s;
  TPxBitmap pic;
  FillColor(pic, 20, 10, 10, 200, 30);
  for (const char* n : {"photo.jpg"}) {
    auto io = TPixoIO::CreateFromBitmap(&pic);
    io->SaveToFile(s.Path(n));
    ASSERT_FALSE(io->Aborting());
  }
  Touch(s.Path("photo.png"), "keep");
  Touch(s.Path("photo1.png"), "keep");
  TThumbsBrowser b;
  AddFileThumb(b, s.Path("photo.jpg"), Date(2020, 1, 1));
  TThumbsBrowserShellProcessor p;
  p.SetAttachedBrowser(&b);
  const auto w = p.SH_OP_SaveTo(s.Path("nowhere"), "png", omPickAll, IfNo_condition);
  ASSERT_EQ(w, std::vector<std::string>{s.Path("photo2.png")});
  EXPECT_EQ(ReadFileText(s.Path("photo.png")), "keep");
  TPxBitmap back;
  TB_LoadPicture(&back, s.Path("photo2.png"));
  EXPECT_EQ(back.Width(), 20);
  // The user's settings are not changed by what one file held.
  EXPECT_EQ(p.SaveParameters.JPEG_Quality, p.SaveParametersDefault.JPEG_Quality);
}

// A JPEG cut short is a failure named to the user, as the batch counts it, and nothing is written
// for it; the whole ones beside it convert.
TEST(ThumbsShellProcessor, SaveToWritesNothingForAFileCutShort) {
  TScratch s;
  TPxBitmap pic;
  pic.Allocate(240, 180, px24RGB);
  for (int y = 0; y < 180; ++y) {
    auto* r = static_cast<uint8_t*>(pic.GetScanLine(y));
    for (int x = 0; x < 240; ++x)
      r[3 * x] = uint8_t(x * 5 + y), r[3 * x + 1] = uint8_t(y * 7 ^ x), r[3 * x + 2] = uint8_t((x * y) & 255);
  }
  for (const char* n : {"whole.jpg", "cut.jpg"}) {
    auto io = TPixoIO::CreateFromBitmap(&pic);
    io->SaveToFile(s.Path(n));
    ASSERT_FALSE(io->Aborting());
  }
  const std::uintmax_t size = std::filesystem::file_size(s.Path("cut.jpg"));
  ASSERT_GT(size, 6000u);
  std::filesystem::resize_file(s.Path("cut.jpg"), size / 3);
  TThumbsBrowser b;
  AddFileThumb(b, s.Path("whole.jpg"), Date(2020, 1, 1));
  AddFileThumb(b, s.Path("cut.jpg"), Date(2020, 1, 2));
  TThumbsBrowserShellProcessor p;
  p.SetAttachedBrowser(&b);
  std::vector<std::string> failed;
  p.OnError = [&](const std::string& F, const std::string& Why) {
    failed.push_back(F);
    EXPECT_NE(Why.find("cut short"), std::string::npos) << Why;
  };
  const auto w = p.SH_OP_SaveTo(s.Path("out"), "png", omPickAll, IfNo_condition);
  EXPECT_EQ(w, std::vector<std::string>{s.Path("whole.png")});
  EXPECT_EQ(failed, std::vector<std::string>{s.Path("cut.jpg")});
  EXPECT_FALSE(std::filesystem::exists(s.Path("cut.png")));
}

TEST(ThumbsShellProcessor, LosslessTurnMatchesJpegtran) {
  if (!ToolAvailable("jpegtran") || !ToolAvailable("djpeg")) GTEST_SKIP();
  TScratch s;
  TPxBitmap pic;
  pic.Allocate(48, 32, px24RGB);
  for (int y = 0; y < 32; ++y) {
    auto* r = static_cast<uint8_t*>(pic.GetScanLine(y));
    for (int x = 0; x < 48; ++x) r[3 * x] = uint8_t(x * 5), r[3 * x + 1] = uint8_t(y * 7), r[3 * x + 2] = 90;
  }
  auto io = TPixoIO::CreateFromBitmap(&pic);
  io->SaveToFile(s.Path("p.jpg"));
  ASSERT_FALSE(io->Aborting());
  auto t = std::make_unique<TPxBitmap>();
  FillColor(*t, 24, 16, 255, 0, 0);
  io->Params()->SetEXIF_HasEXIFData(true);
  io->Params()->SetEXIF_Bitmap(std::move(t));
  ASSERT_TRUE(InjectJpegEXIF(*io, s.Path("p.jpg")));
  int rc;
  RunTool("jpegtran -rotate 90 -copy all -outfile " + s.Path("theirs.jpg") + " " + s.Path("p.jpg"), rc);
  ASSERT_EQ(rc, 0);

  TThumbsBrowser b;
  TThumbEx* th = AddFileThumb(b, s.Path("p.jpg"), Date(2020, 1, 1));
  th->SetRotated(tRmRight);
  AddFileThumb(b, s.Path("gone.png"), Date(2020, 1, 1))->SetRotated(tRmLeft);
  TThumbsBrowserShellProcessor p;
  p.SetAttachedBrowser(&b);
  std::vector<std::string> errors;
  p.OnError = [&](const std::string& f, const std::string&) { errors.push_back(f); };
  EXPECT_EQ(p.SH_OP_Rotate(omPickRotated, IfNo_condition), 1);
  EXPECT_EQ(th->RotateMode(), TRmNone);
  // The missing file keeps its mark and is reported.
  EXPECT_EQ(b.RotatedCount(), 1);
  EXPECT_EQ(errors, std::vector<std::string>{s.Path("gone.png")});

  RunTool("djpeg -outfile " + s.Path("ours.ppm") + " " + s.Path("p.jpg"), rc);
  RunTool("djpeg -outfile " + s.Path("theirs.ppm") + " " + s.Path("theirs.jpg"), rc);
  TPxBitmap a, c;
  ASSERT_TRUE(ReadPpm(s.Path("ours.ppm"), a));
  ASSERT_TRUE(ReadPpm(s.Path("theirs.ppm"), c));
  EXPECT_EQ(a.Width(), 32);
  EXPECT_EQ(MeanAbsDiff(a, c), 0.0);
  // The EXIF thumbnail turned too.
  TPixoIO check;
  check.ParamsFromFile(s.Path("p.jpg"));
  ASSERT_NE(check.Params()->EXIF_Bitmap(), nullptr);
  EXPECT_EQ(check.Params()->EXIF_Bitmap()->Width(), 16);
  EXPECT_EQ(check.Params()->EXIF_Bitmap()->Height(), 24);
}

// A lossless turn that cannot be written leaves the photograph byte for byte as it was and nothing beside
// it; a process stopped in the middle of the write (files may not grow: the signal's default action kills
// it at its first write) leaves the photograph under its name too, never moved aside or half written.
TEST(ThumbsShellProcessor, FailedLosslessTurnKeepsThePhotograph) {
  if (!ToolAvailable("exiftool")) GTEST_SKIP() << "needs exiftool";
  TScratch s;
  const std::string f = s.Path("p.jpg");
  MakeOrientedJpeg(f, 6, true);
  const std::vector<uint8_t> before = ReadFileBytes(f);
  for (const bool killed : {false, true}) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN);
      const rlimit none{0, 0};
      setrlimit(RLIMIT_FSIZE, &none);
      TThumbsBrowser b;
      AddFileThumb(b, f, Date(2020, 1, 1))->SetRotated(tRmRight);
      TThumbsBrowserShellProcessor p;
      p.SetAttachedBrowser(&b);
      _exit(p.SH_OP_Rotate(omPickRotated, IfNo_condition) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (killed) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the turn did not fail: " << status;
    }
    EXPECT_EQ(ReadFileBytes(f), before) << killed;
    std::vector<std::string> others;
    for (const auto& e : fs::directory_iterator(s.Path("")))
      if (e.path().filename() != "p.jpg") others.push_back(e.path().filename().string());
    if (killed) {
      // Only the hidden temporary file of a write that never finished, which nothing shows.
      for (const std::string& n : others) EXPECT_EQ(n.rfind(".~p.jpg.", 0), 0u) << n;
    } else {
      EXPECT_TRUE(others.empty()) << others.front();
    }
  }
}

// Turning a photograph with an orientation tag turns what the user sees: the file shows afterwards what the
// thumbnail showed, turned once more by the user's choice; its tag reads 1 (exiftool) and its EXIF
// thumbnail shows what the picture shows.
TEST(ThumbsShellProcessor, LosslessTurnOfOrientedPhotographs) {
  if (!ToolAvailable("exiftool") || !ToolAvailable("vipsthumbnail")) GTEST_SKIP() << "needs exiftool, vipsthumbnail";
  TScratch s;
  // A phone's PNG (its orientation in the eXIf chunk) is turned by writing it again: the turned pixels with
  // the orientation 1.
  struct Case {
    int orientation;
    TTB_Thumb_RotationMode turn;
    bool png;
  } cases[] = {{3, tRmRight, false}, {6, tRmRight, false}, {6, tRmLeft, false}, {8, tRmRight, false},
               {8, tRmLeft, false},  {6, tRmRight, true},  {6, tRmLeft, true},  {8, tRmRight, true}};
  for (const Case& c : cases) {
    const std::string name = "o" + std::to_string(c.orientation) + (c.turn == tRmLeft ? "l" : "r");
    const std::string f = s.Path(name + (c.png ? ".png" : ".jpg"));
    if (c.png)
      MakeOrientedPng(f, c.orientation);
    else
      MakeOrientedJpeg(f, c.orientation, true);
    // What the user saw, turned by hand the way the user asked.
    TPxBitmap want;
    ASSERT_TRUE(VipsThumbnail(f, "240", s.Path(name + "_before.ppm"), want));
    TB_ApplyExifOrientation(&want, c.turn == tRmLeft ? 8 : 6);

    TThumbsBrowser b;
    AddFileThumb(b, f, Date(2020, 1, 1))->SetRotated(c.turn);
    TThumbsBrowserShellProcessor p;
    p.SetAttachedBrowser(&b);
    ASSERT_EQ(p.SH_OP_Rotate(omPickRotated, IfNo_condition), 1) << name;

    int rc = 0;
    EXPECT_EQ(RunTool("exiftool -n -s3 -Orientation '" + f + "'", rc), "1\n") << name;
    TPxBitmap got;
    ASSERT_TRUE(VipsThumbnail(f, "240", s.Path(name + "_after.ppm"), got));
    EXPECT_EQ(got.Width(), want.Width()) << name;
    EXPECT_EQ(got.Height(), want.Height()) << name;
    const double d = MeanAbsDiff(got, want);
    EXPECT_GE(d, 0) << name;
    EXPECT_LT(d, 6) << name;
    if (c.png) {
      // Written again without loss, as the lossless turn of a PNG is: the stored pixels are the turned ones.
      EXPECT_EQ(d, 0) << name;
      continue;
    }

    // The EXIF thumbnail as exiftool finds it: the stored 120 x 80 one stands the way the picture stands.
    RunTool("exiftool -b -ThumbnailImage '" + f + "' > '" + s.Path(name + "_thumb.jpg") + "'", rc);
    ASSERT_EQ(rc, 0);
    TPxBitmap thumb, small;
    RunTool("vips copy '" + s.Path(name + "_thumb.jpg") + "' '" + s.Path(name + "_thumb.ppm") + "'", rc);
    ASSERT_TRUE(ReadPpm(s.Path(name + "_thumb.ppm"), thumb)) << name;
    EXPECT_EQ(thumb.Width(), got.Width() / 2) << name;
    EXPECT_EQ(thumb.Height(), got.Height() / 2) << name;
    ASSERT_TRUE(VipsThumbnail(f, std::to_string(thumb.Width()) + "x" + std::to_string(thumb.Height()) + "!",
                              s.Path(name + "_small.ppm"), small));
    const double dt = MeanAbsDiff(thumb, small);
    EXPECT_GE(dt, 0) << name;
    EXPECT_LT(dt, 12) << name;
  }
}

namespace {

// A lossless turn of a JPEG whose side is not made of whole blocks cuts a strip: the user is asked
// first; "no" (or nobody to ask, which is said) leaves the file and its mark, "yes" turns and cuts.
TEST(ThumbsShellProcessor, ALosslessTurnThatCutsAnEdgeIsAskedFirst) {
  TScratch s;
  const std::string f = s.Path("edge.jpg");
  TPxBitmap pic;
  FillQuadrants(pic, 48, 36);
  auto io = TPixoIO::CreateFromBitmap(&pic);
  io->SaveToFile(f);
  ASSERT_FALSE(io->Aborting());
  const std::vector<uint8_t> before = ReadFileBytes(f);
  struct Case {
    const char* name;
    int answer;  // -1 nobody to ask, 0 no, 1 yes
  };
  for (const Case c : {Case{"nobody", -1}, Case{"no", 0}, Case{"yes", 1}}) {
    SCOPED_TRACE(c.name);
    TThumbsBrowser b;
    TThumbEx* th = AddFileThumb(b, f, Date(2020, 1, 1));
    th->SetRotated(tRmRight);
    TThumbsBrowserShellProcessor p;
    p.SetAttachedBrowser(&b);
    std::vector<std::string> questions, errors;
    if (c.answer >= 0)
      p.OnConfirm = [&](const std::string& q) {
        questions.push_back(q);
        return c.answer == 1;
      };
    p.OnError = [&](const std::string&, const std::string& why) { errors.push_back(why); };
    const int32_t turned = p.SH_OP_Rotate(omPickRotated, IfNo_condition);
    TPixoIO check;
    check.ParamsFromFile(f);
    if (c.answer == 1) {
      ASSERT_EQ(questions.size(), 1u);
      EXPECT_NE(questions[0].find("36 x 48 becomes 32 x 48"), std::string::npos) << questions[0];
      EXPECT_TRUE(errors.empty());
      EXPECT_EQ(turned, 1);
      EXPECT_EQ(th->RotateMode(), TRmNone);
      EXPECT_EQ(check.Params()->Width(), 32);
      EXPECT_EQ(check.Params()->Height(), 48);
    } else {
      EXPECT_EQ(questions.size(), c.answer == 0 ? 1u : 0u);
      // Refused, nothing more is said; with nobody to ask, the reason is.
      ASSERT_EQ(errors.size(), c.answer == 0 ? 0u : 1u);
      if (!errors.empty()) EXPECT_NE(errors[0].find("cuts a strip"), std::string::npos) << errors[0];
      EXPECT_EQ(turned, 0);
      EXPECT_EQ(th->RotateMode(), tRmRight);
      EXPECT_EQ(ReadFileBytes(f), before);
    }
  }
}

}  // namespace

// A TIFF whose metadata sit in IFD0 alone (a scanner's Make, Artist, Copyright, with ImageMagick's
// own tags) is turned by writing it again: every IFD0 field exiftool reads stays, only the size and
// how the pixels are stored change.
TEST(ThumbsShellProcessor, TurnedTiffKeepsItsOwnTags) {
  if (!ToolAvailable("exiftool") || !ToolAvailable("convert")) GTEST_SKIP() << "needs exiftool, ImageMagick";
  TScratch s;
  const std::string f = s.Path("scan.tif");
  int rc = 0;
  RunTool("convert -size 6x4 gradient:red-blue -depth 8 -compress none '" + f + "'", rc);
  RunTool("exiftool -q -overwrite_original -Make=Canon '-Artist=A. Scanner' '-Copyright=(c) 2026 A. Scanner' "
          "'-Software=ScanGear 4' '" + f + "'", rc);
  // IFD0's fields as exiftool names them, without those of the pixels' storage and size.
  auto fields = [&f, &rc] {
    std::string kept;
    std::istringstream lines(RunTool("exiftool -s -n -IFD0:all '" + f + "'", rc));
    for (std::string l; std::getline(lines, l);) {
      const std::string name = l.substr(0, l.find(' '));
      static const std::set<std::string> storage{"ImageWidth",     "ImageHeight",     "BitsPerSample", "Compression",
                                                 "PhotometricInterpretation", "FillOrder", "StripOffsets",
                                                 "SamplesPerPixel", "RowsPerStrip", "StripByteCounts",
                                                 "PlanarConfiguration", "SubfileType"};
      if (!storage.count(name)) kept += l + "\n";
    }
    return kept;
  };
  const std::string before = fields();
  ASSERT_NE(before.find("A. Scanner"), std::string::npos) << before;
  TThumbsBrowser b;
  AddFileThumb(b, f, Date(2020, 1, 1))->SetRotated(tRmRight);
  TThumbsBrowserShellProcessor p;
  p.SetAttachedBrowser(&b);
  ASSERT_EQ(p.SH_OP_Rotate(omPickRotated, IfNo_condition), 1);
  EXPECT_EQ(RunTool("exiftool -s3 -ImageWidth -ImageHeight '" + f + "'", rc), "4\n6\n");
  // The source has no resolution; a TIFF must name one, and "no unit" at 1:1 is how it says none.
  ASSERT_EQ(before.find("Resolution"), std::string::npos) << before;
  std::string after = fields();
  for (const char* none : {"XResolution                     : 1\n", "YResolution                     : 1\n",
                           "ResolutionUnit                  : 1\n"})
    if (const size_t at = after.find(none); at != std::string::npos) after.erase(at, std::string(none).size());
  EXPECT_EQ(after, before);
}
