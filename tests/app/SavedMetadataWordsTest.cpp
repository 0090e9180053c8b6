// A camera photo (EXIF, IPTC, XMP, an sRGB profile and a stated resolution) saved as every type that
// cannot hold all of that, on every road a user takes: the system-style dialog, the program's own
// dialog (its words before the save and after it), Quick Save and the batch's SAVE TO FILE. The
// words name exactly what exiftool finds in the photo and not in the file; a picture with none of it
// (of 16 bits a sample) saved alike is written with its colours and gets no such words.
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QListWidget>
#include <QToolBar>
#include <QWindow>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

#include "AppTestEnv.h"
#include "BatchSaveRun.h"
#include "OutsideTool.h"
#include "TestData.h"
#include "batch/BatchProcessor.h"
#include "batch/BatchRun.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "ui/main/CheckCombo.h"

namespace fs = std::filesystem;

namespace saved_metadata_words_test {

std::string Quoted(const std::string& S) { return "'" + S + "'"; }

// What exiftool finds of the four kinds of metadata the words name, and whether ImageMagick finds a
// resolution (with its unit: a type that holds none reads as an undefined one).
std::set<std::string> Kinds(const std::string& File) {
  int rc = 0;
  const std::string out = RunTool("exiftool -a -G0 -s " + Quoted(File) + " 2>/dev/null", rc);
  std::set<std::string> k;
  bool noBmpResolution = false;  // a BMP's header stating none (ImageMagick reads 72 then)
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const size_t close = line.find(']');
    if (line.empty() || line[0] != '[' || close == std::string::npos) continue;
    const std::string group = line.substr(1, close - 1);
    if (group == "EXIF" || group == "MakerNotes") k.insert("EXIF");
    if (group == "IPTC") k.insert("IPTC");
    if (group == "XMP") k.insert("XMP");
    if (group == "ICC_Profile") k.insert("colour profile");
    if (line.find("PixelsPerMeterX") != std::string::npos && line.ends_with(": 0")) noBmpResolution = true;
  }
  // The resolution as ImageMagick reads it: exiftool reads no Targa, nor a PCX stored without
  // run-length coding.
  if (noBmpResolution) return k;
  std::istringstream res(RunTool("/usr/bin/identify -format '%U %x' " + Quoted(File + "[0]") + " 2>/dev/null", rc));
  std::string units;
  double x = 0;
  if (res >> units >> x && units != "Undefined" && x > 0) k.insert("resolution");
  return k;
}

// The names a text gives between After and the Before nearest it ("EXIF, XMP and resolution"), split.
std::set<std::string> Named(const std::string& Text, const std::string& Before, const std::string& After,
                            const std::string& Last) {
  std::set<std::string> r;
  const size_t to = Text.find(After);
  if (to == std::string::npos) return r;
  const size_t at = Text.rfind(Before, to);
  if (at == std::string::npos) return r;
  const size_t from = at + Before.size();
  std::string list = Text.substr(from, to - from);
  for (size_t p; (p = list.find(Last)) != std::string::npos;) list.replace(p, Last.size(), ", ");
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ',');) {
    item.erase(0, item.find_first_not_of(' '));
    if (!item.empty()) r.insert(item);
  }
  return r;
}

std::string Joined(const std::set<std::string>& S) {
  std::string t;
  for (const std::string& s : S) t += (t.empty() ? "" : ", ") + s;
  return "{" + t + "}";
}

// The names of a save's messages: "... was written without its EXIF and XMP (the type holds none)",
// "... without its EXIF, XMP (a JPEG 2000 code stream holds none: ...)".
std::set<std::string> NamedAfter(const std::vector<std::string>& Messages) {
  std::set<std::string> r;
  for (const std::string& m : Messages) {
    r.merge(Named(m, "without its ", " (the type holds none)", " and "));
    r.merge(Named(m, "without its ", " (a JPEG 2000 code stream holds none", " and "));
    r.merge(Named(m, "without its ", " (the batch writes none into this type)", " and "));
  }
  return r;
}

enum TRoad { rdSystemStyle, rdOwnDialog, rdQuickSave, rdBatch };

// Each road with the photo, and with the picture that has no metadata.
class SavedMetadataWordsTest : public AppTestEnv, public ::testing::WithParamInterface<std::tuple<TRoad, bool>> {
protected:
  void SetUp() override {
    AppTestEnv::SetUp();
    if (!TestDataAvailable()) GTEST_SKIP() << "no test pictures";
    int rc = 0;
    if (RunTool("exiftool -ver", rc).empty() || rc != 0) GTEST_SKIP() << "exiftool missing";
    photo_ = root_ + "pictures/photo.jpg";
    fs::copy_file(TestDataPath("exif-samples/jpg/Nikon_D70.jpg"), photo_);
    RunTool("exiftool -q -overwrite_original -IPTC:Keywords=sunflower " + Quoted(photo_), rc);
    plain_ = root_ + "pictures/plain.png";
    RunTool("/usr/bin/convert -size 40x30 gradient:red-blue -depth 16 " + Quoted(plain_), rc);
    ASSERT_EQ(Kinds(photo_), (std::set<std::string>{"EXIF", "IPTC", "XMP", "colour profile", "resolution"}));
    ASSERT_TRUE(Kinds(plain_).empty()) << Joined(Kinds(plain_));
  }
  std::string photo_, plain_;
};

TEST_P(SavedMetadataWordsTest, EachSaveNamesWhatTheFileLeavesOut) {
  const TRoad road = std::get<0>(GetParam());
  const std::string source = std::get<1>(GetParam()) ? photo_ : plain_;
  std::vector<std::string> exts{".bmp", ".gif", ".pcx", ".tga", ".ico", ".ppm", ".pgm", ".pbm"};
  if (road == rdOwnDialog) exts.push_back(".pxm");
  // A JPEG 2000 code stream (the JP2 file holds it all).
  if (road == rdSystemStyle || road == rdOwnDialog) exts.push_back(".J2C");
  // The batch's types that hold none of a photo's metadata.
  if (road == rdBatch) exts = {".bmp", ".gif"};
  struct TSaved {
    std::string Source, File;
    std::set<std::string> Before;  // the own dialog's words before the save
    std::set<std::string> After;   // the words once written
    std::string Said;
  };
  std::vector<TSaved> saved;
  RunProgram([&](TFormMain_Zarvo& W) {
    std::vector<std::string> messages;
    W.OnAsk = [&messages](const std::string& M, TMsgDlgType, TMsgDlgButtons) {
      messages.push_back(M);
      return mrYes;
    };
    std::string chosen;
    W.OnChooseSaveFile = [&chosen](const std::string&, const std::string&, const std::string&, const std::string&) {
      return chosen;
    };
    GlobalOptions->Opt_IO_SaveDlgStyle = road == rdOwnDialog ? sd_ZarvoStyle : sd_WindowsStyle;
    {
      const std::string stem = fs::path(source).stem().string();
      if (road == rdBatch) {
        W.findChild<QAction*>(QStringLiteral("MenuItem_File_CloseAll"))->trigger();
        Open(W, {source});
        for (const std::string& ext : exts) {
          SCOPED_TRACE("batch " + ext + " " + stem);
          const std::string folder = root_ + "documents/batch-" + stem + ext.substr(1) + "/";
          messages.clear();
          ASSERT_NO_FATAL_FAILURE(RunBatchSaveTo(W, folder, ext));
          TSaved t{source, folder + stem + ext, {}, NamedAfter(messages), ""};
          for (const std::string& m : messages) t.Said += m + " | ";
          saved.push_back(t);
        }
      }
      for (const std::string& ext : road == rdBatch ? std::vector<std::string>{} : exts) {
        SCOPED_TRACE(ext + " " + stem);
        W.findChild<QAction*>(QStringLiteral("MenuItem_File_CloseAll"))->trigger();
        Open(W, {source});
        ASSERT_TRUE(CurProject);
        TSaved t;
        t.Source = source;
        t.File = root_ + "documents/" + stem + ext;
        chosen = t.File;
        messages.clear();
        TriggerAction(W, "MenuItem_File_SaveFile");
        if (road == rdOwnDialog)
          SaveThroughOwnDialog(t.File, messages, [&t](TForm_Save* f, QWindow*) {
            if (f->Label_MetadataLoss->isVisibleTo(f))
              t.Before = Named(f->Label_MetadataLoss->text().toStdString(), "This type holds no ", ": the file", " or ");
          });
        if (road == rdQuickSave) {
          // Saved once through the dialog, edited, then Quick Save writes the same file again.
          ASSERT_TRUE(fs::exists(t.File));
          W.findChild<QAction*>(QStringLiteral("InvertColors1"))->trigger();
          WaitForBackgroundSaves();
          fs::remove(t.File);
          messages.clear();
          TriggerAction(W, "MenuItem_File_QuickSave");
        }
        ASSERT_TRUE(fs::exists(t.File)) << t.File;
        t.After = NamedAfter(messages);
        for (const std::string& m : messages) t.Said += m + " | ";
        saved.push_back(t);
      }
    }
    W.OnAsk = nullptr;
  });

  ASSERT_EQ(saved.size(), exts.size());
  for (const TSaved& s : saved) {
    SCOPED_TRACE(s.File + ": " + s.Said);
    ASSERT_TRUE(fs::exists(s.File));
    std::set<std::string> lost = Kinds(s.Source);
    for (const std::string& k : Kinds(s.File)) lost.erase(k);
    if (s.Source == plain_) {
      EXPECT_TRUE(lost.empty());
      // A picture of 16 bits a sample is written at the 8 bits these types hold, its colours kept
      // (Quick Save wrote it inverted).
      const std::string ext = fs::path(s.File).extension().string();
      if (road != rdQuickSave && (ext == ".bmp" || ext == ".pcx" || ext == ".tga" || ext == ".ppm")) {
        int rc = 0;
        const std::string mae =
            RunTool("/usr/bin/compare -metric MAE " + Quoted(s.Source) + " " + Quoted(s.File) + " null: 2>&1", rc);
        const size_t open = mae.find('(');
        ASSERT_NE(open, std::string::npos) << mae;
        EXPECT_LT(std::atof(mae.c_str() + open + 1), 0.005) << mae;
      }
    }
    EXPECT_EQ(Joined(s.After), Joined(lost)) << "the words after the save";
    if (road == rdOwnDialog) EXPECT_EQ(Joined(s.Before), Joined(lost)) << "the own dialog's words before the save";
  }
}

std::string RoadName(const ::testing::TestParamInfo<std::tuple<TRoad, bool>>& Info) {
  static const char* const kNames[] = {"SystemStyleDialog", "OwnDialog", "QuickSave", "Batch"};
  return std::string(kNames[std::get<0>(Info.param)]) + (std::get<1>(Info.param) ? "Photo" : "NoMetadata");
}

INSTANTIATE_TEST_SUITE_P(EveryRoad, SavedMetadataWordsTest,
                         ::testing::Combine(::testing::Values(rdSystemStyle, rdOwnDialog, rdQuickSave, rdBatch),
                                            ::testing::Bool()),
                         RoadName);

// A JPEG 2000 file's XML boxes, saved through the own dialog: its words name them ("JPEG 2000 XML
// box") exactly for the types where exiftool finds none of the source's XML fields in the file
// written (a .jp2 file keeps them).
class JP2BoxWordsTest : public AppTestEnv {};

TEST_F(JP2BoxWordsTest, TheOwnDialogNamesTheXmlBoxesATypeLeavesOut) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test pictures";
  int rc = 0;
  if (RunTool("exiftool -ver", rc).empty() || rc != 0) GTEST_SKIP() << "exiftool missing";
  const std::string source = TestDataPath("exiftool/Jpeg2000.jp2").string();
  // The fields exiftool reads from a file's XML boxes (its warnings aside).
  auto xmlFields = [](const std::string& File) {
    int rc = 0;
    std::istringstream in(RunTool("exiftool -a -u -s -G0 -XML:all " + Quoted(File), rc));
    std::string r;
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("[XML")) r += line + "\n";
    return r;
  };
  ASSERT_FALSE(xmlFields(source).empty());
  const std::vector<std::string> exts{".jpg", ".png", ".tif", ".jp2", ".J2C"};
  std::vector<std::set<std::string>> before(exts.size());
  RunProgram([&](TFormMain_Zarvo& W) {
    std::vector<std::string> messages;
    W.OnAsk = [](const std::string&, TMsgDlgType, TMsgDlgButtons) { return mrYes; };
    GlobalOptions->Opt_IO_SaveDlgStyle = sd_ZarvoStyle;
    for (size_t i = 0; i < exts.size(); ++i) {
      SCOPED_TRACE(exts[i]);
      W.findChild<QAction*>(QStringLiteral("MenuItem_File_CloseAll"))->trigger();
      Open(W, {source});
      ASSERT_TRUE(CurProject);
      const std::string file = root_ + "documents/Jpeg2000" + exts[i];
      messages.clear();
      TriggerAction(W, "MenuItem_File_SaveFile");
      SaveThroughOwnDialog(file, messages, [&](TForm_Save* f, QWindow*) {
        if (f->Label_MetadataLoss->isVisibleTo(f))
          before[i] = Named(f->Label_MetadataLoss->text().toStdString(), "This type holds no ", ": the file", " or ");
      });
      ASSERT_TRUE(fs::exists(file)) << file;
    }
    W.OnAsk = nullptr;
  });
  for (size_t i = 0; i < exts.size(); ++i) {
    SCOPED_TRACE(exts[i] + ": " + Joined(before[i]));
    const bool lost = xmlFields(root_ + "documents/Jpeg2000" + exts[i]).empty();
    EXPECT_EQ(before[i].count("JPEG 2000 XML box") == 1, lost);
  }
}

}  // namespace saved_metadata_words_test
