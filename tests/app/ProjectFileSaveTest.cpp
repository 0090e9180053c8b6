// The project file through the program's own commands: names and texts in any script, the name the
// file is written under, a full disk, and the photo's metadata kept whatever its size.
#include <QImage>
#include <QMessageBox>

#include <fstream>
#include <sstream>

#include "AppTestEnv.h"
#include "OutsideTool.h"
#include "TestData.h"
#include "../ui/main/UITestHelpers.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "imaging/io/PixoIO.h"

namespace fs = std::filesystem;

// Named, not anonymous: the test files of a program are built together.
namespace project_file_save_test {

using ProjectFileSaveTest = AppTestEnv;

// Reads the bytes unconverted, so two results can be compared as exact file contents. A file that
// cannot be opened gives an empty string and no error, so a test that must know the file is there
// asks fs::exists as well.
std::string ReadAll(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Makes S one shell word, keeping spaces and Cyrillic as they are. Nothing inside is escaped, so S
// must not hold a single quote itself.
std::string Quoted(const std::string& S) { return "'" + S + "'"; }

// A new image layer of one colour named Name.
void AddImageLayer(const std::string& Name, TColor Color) {
  TZarvoObject obj;
  obj.Name = Name;
  obj.Bmp = std::make_shared<TBitmap>();
  // The format has to be 32 bit before the rows are filled: the loop below steps 4 bytes a pixel,
  // so a row of 6 pixels is 24 bytes.
  obj.Bmp->SetPixelFormat(pf32bit);
  obj.Bmp->SetSize(6, 4);
  for (int32_t y = 0; y < 4; ++y) {
    auto* p = static_cast<uint8_t*>(obj.Bmp->ScanLine(y));
    for (int32_t x = 0; x < 6; ++x, p += 4) {
      // The bytes of a pixel lie blue, green, red, alpha, so the colour is taken apart here and
      // not copied as one number.
      p[0] = GetBValue(Color);
      p[1] = GetGValue(Color);
      p[2] = GetRValue(Color);
      p[3] = AlphaConst;
    }
  }
  // Image layers count from 1, so 0 or less means none was made. The assertion ends just this
  // helper; the calling test goes on and meets the failure in its own checks.
  const int32_t idx = Layer_NewFromObject(obj, true, -1);
  ASSERT_GT(idx, 0);
  CurOutput->Img_Layer(idx)->SetName(Name);
}

// Saves the current project through File > Save Project, the dialog answered with Path.
void SaveProjectAs(TFormMain_Zarvo& W, const std::string& Path, std::string* Proposed = nullptr) {
  // The handler stands in for the dialog and must be in place before the action is triggered. It
  // hands Path back unchanged, and Proposed, when given, receives the name the program offered.
  W.OnChooseSaveFile = [&](const std::string&, const std::string&, const std::string& File, const std::string&) {
    if (Proposed) *Proposed = File;
    return Path;
  };
  TriggerAction(W, "MenuItem_File_SaveZarvo");
}

TEST_F(ProjectFileSaveTest, NamesTextsAndGroupsInEveryScriptComeBackInAFreshProgram) {
  const std::string picture = Picture("photo.png", qRgb(40, 80, 120), 40, 30);
  const std::string project = root_ + "documents/scripts.zlp";
  // The first two names have no form in Windows-1252. The third does, and the search of the file's
  // bytes at the end of the test relies on it.
  const std::vector<std::string> layerNames = {"Слой-один", "你好图层", "Plain café"};
  const std::vector<std::string> texts = {"Привет, мир!", "你好世界", "Ελληνικά και עברית"};
  const std::vector<std::string> groupNames = {"Группа", "组一"};
  const std::string suffix = "_правка";
  // One run writes and a second one reads, so what the second finds can have come just from the
  // file on disk.
  RunProgram([&](TFormMain_Zarvo& W) {
    Open(W, {picture});
    for (size_t i = 0; i < layerNames.size(); ++i) AddImageLayer(layerNames[i], RGB(10 * i, 200, 30));
    for (const std::string& t : texts) {
      TZarvo_Output_Txt_Layer tl;
      tl.SetText(t);
      tl.SetFont_Name("DejaVu Sans");
      tl.SetFont_Height(12);
      TextLayer_New(&tl);
    }
    for (size_t g = 0; g < groupNames.size(); ++g) {
      TZarvo_LayersGroup* grp = CurOutput->LayersGroup_Add();
      grp->SetName(groupNames[g]);
      // Group 0 takes image layer 1 and group 1 takes layer 2, as groups count from 0 and image
      // layers from 1. The third layer stays outside both groups.
      grp->AddLayer(CurOutput->Img_Layer(static_cast<int32_t>(g) + 1));
    }
    // The default suffix is switched off for this project and its own one set, in Cyrillic, so the
    // option is checked for scripts just as the names are.
    CurProject->Opt_UseDefault_IO_SaveSuffix = false;
    CurProject->SetOpt_IO_SaveSuffix(suffix);
    SaveProjectAs(W, project);
    ASSERT_TRUE(fs::exists(project));
  });
  RunProgram([&](TFormMain_Zarvo& W) {
    Open(W, {project});
    ASSERT_NE(CurOutput, nullptr);
    TZarvo_Output& out = *CurOutput;
    // The counts are asserted before the loops, so a missing layer ends the test here and is not
    // looked up by an index that does not exist. The background is not counted among the image
    // layers.
    ASSERT_EQ(out.ImgLayers_Count(), static_cast<int32_t>(layerNames.size()));
    for (size_t i = 0; i < layerNames.size(); ++i)
      EXPECT_EQ(out.Img_Layer(static_cast<int32_t>(i) + 1)->Name(), layerNames[i]);
    ASSERT_EQ(out.TextLayers_Count(), static_cast<int32_t>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(out.Txt_Layer(static_cast<int32_t>(i) + 1)->Text(), texts[i]);
    ASSERT_EQ(out.LayersGroup_Count(), static_cast<int32_t>(groupNames.size()));
    for (size_t g = 0; g < groupNames.size(); ++g) {
      EXPECT_EQ(out.LayersGroup_Get(static_cast<int32_t>(g))->Name(), groupNames[g]);
      // Compares the objects and not their names: the group read back must point at the very layer
      // the output holds, not at a copy of it.
      EXPECT_EQ(out.LayersGroup_Get(static_cast<int32_t>(g))->GetLayer(0), out.Img_Layer(static_cast<int32_t>(g) + 1));
    }
    EXPECT_EQ(CurProject->Opt_IO_SaveSuffix(), suffix);
  });
  // Readers of the earlier kind still find every name in Windows-1252 where they always did.
  EXPECT_NE(ReadAll(project).find("Plain caf\xE9"), std::string::npos);
}

// A project written by the version before names in any script: every layer, text, group, option
// and the photo's EXIF come back.
TEST_F(ProjectFileSaveTest, AProjectOfTheEarlierKindStillOpensWhole) {
  const std::string project = root_ + "documents/earlier.zlp";
  // Works on a copy, so whatever the program does to the opened project leaves the fixture as it
  // was. A failed copy throws and fails the test at once.
  fs::copy_file(TestFixturePath("project/earlier.zlp"), project);
  RunProgram([&](TFormMain_Zarvo& W) {
    Open(W, {project});
    ASSERT_NE(CurOutput, nullptr);
    TZarvo_Output& out = *CurOutput;
    EXPECT_EQ(std::make_pair(CurProject->Proj_Width, CurProject->Proj_Height), std::make_pair(9, 7));
    EXPECT_EQ(out.Back_BMP()->PixelColor(2, 3), RGB(200, 100, 50));
    ASSERT_EQ(out.ImgLayers_Count(), 2);
    // The euro sign tells Windows-1252 from Latin-1: its byte 80 is a control character in the
    // latter, while Ü and ï read the same in both.
    EXPECT_EQ(out.Img_Layer(1)->Name(), "Ünïcode €");
    EXPECT_EQ(out.Img_Layer(2)->Name(), "second");
    EXPECT_EQ(std::make_tuple(out.Img_Layer(2)->Transp(), out.Img_Layer(2)->BlendMode(), out.Img_Layer(2)->Visible()),
              std::make_tuple(40, 7, false));
    ASSERT_EQ(out.TextLayers_Count(), 2);
    EXPECT_EQ(out.Txt_Layer(1)->Text(), "Hello");
    EXPECT_EQ(out.Txt_Layer(1)->Font_Style(), fsBold | fsUnderline);
    EXPECT_EQ(out.Txt_Layer(2)->Text(), "second text");
    ASSERT_EQ(out.LayersGroup_Count(), 1);
    EXPECT_EQ(out.LayersGroup_Get(0)->Name(), "grp");
    EXPECT_EQ(CurProject->Opt_IO_SaveSuffix(), "_mine");
    EXPECT_EQ(CurProject->Opt_NamingConventions_BackgroundLAyer(), "Fond");
    // The project holds its metadata through a pointer that can be empty, so this must stop the
    // test before the next line follows it.
    ASSERT_TRUE(CurProject->Metadata);
    TIOParamsVals& meta = *CurProject->Metadata->Params();
    EXPECT_TRUE(meta.EXIF_HasEXIFData());
    // Goes a level deeper than the check before: the latitude reference sits in the GPS part of
    // the EXIF, which has to come back too.
    EXPECT_FALSE(meta.EXIF_GPSLatitudeRef().empty());
  });
}

// Save Project writes the name as accepted with ".zlp" added, and asks only about that file.
TEST_F(ProjectFileSaveTest, ADottedNameIsWrittenWholeAndTheQuestionNamesTheFileWritten) {
  struct Case {
    const char* Name;
    const char* Existing;  // a project already in the folder
    bool Asked;
  };
  // Taking ".05" for an extension would turn "trip 2024.05" into "trip 2024.zlp". The first case
  // puts a project under that shortened name, where no question may come; the second puts one
  // under the full name, where it must.
  const Case cases[] = {
      {"the proposal beside a project of the name cut at its dot", "trip 2024.zlp", false},
      {"the proposal over a project of the same name", "trip 2024.05.zlp", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A folder for each case, such as "documents/trip 2024.zlp.d/", keeps the file saved in one
    // case from raising a question in the other.
    const std::string folder = root_ + "documents/" + c.Existing + ".d/";
    fs::create_directories(folder);
    const std::string picture = Picture("trip 2024.05.jpg", qRgb(200, 10, 10));
    const std::string existing = folder + c.Existing;
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the program starts.
    std::ofstream(existing) << "another project";
    RunProgram([&](TFormMain_Zarvo& W) {
      Open(W, {picture});
      std::vector<std::string> questions;
      W.OnAsk = [&](const std::string& Msg, TMsgDlgType, TMsgDlgButtons) {
        questions.push_back(Msg);
        // No is the answer in both cases, so a needless question in the first would also show as a
        // file not written.
        return mrNo;
      };
      std::string proposed;
      W.OnChooseSaveFile = [&](const std::string&, const std::string&, const std::string& File, const std::string&) {
        proposed = File;
        return folder + File;  // the proposal accepted as it stands
      };
      TriggerAction(W, "MenuItem_File_SaveZarvo");
      EXPECT_EQ(proposed, "trip 2024.05");
      // Holds in both cases for different reasons: in the first the save goes to another file, in
      // the second the answer No stops it.
      EXPECT_EQ(ReadAll(existing), "another project");
      if (c.Asked) {
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_NE(questions[0].find(folder + "trip 2024.05.zlp"), std::string::npos) << questions[0];
        EXPECT_FALSE(CurProject->Saved_Status.Contains(ps_SavedToProject));
      } else {
        EXPECT_TRUE(questions.empty());
        EXPECT_TRUE(fs::exists(folder + "trip 2024.05.zlp"));
        // After a project save the current name is the bare file name, without its folder. A
        // picture save leaves the full path there.
        EXPECT_EQ(CurProject->FileName_Current(), "trip 2024.05.zlp");
      }
      // The handler refers to the local list of questions, which ends with this block, so it is
      // taken off before the program is closed.
      W.OnAsk = nullptr;
    });
    fs::remove(picture);
  }
}

// "Name.ZLP" beside "Name.zlp": the file written is the one named, so the other stays; a second
// save to it asks about it, and No keeps it. The tab names the file written.
TEST_F(ProjectFileSaveTest, AnExtensionInCapitalsWritesTheFileNamedAndAsksAboutIt) {
  const std::string folder = root_ + "documents/";
  // The names differ in case alone, so the test needs a file system that tells "Name.zlp" from
  // "Name.ZLP"; elsewhere both would be one file.
  const std::string other = folder + "Name.zlp", named = folder + "Name.ZLP";
  std::ofstream(other) << "another project";
  RunProgram([&](TFormMain_Zarvo& W) {
    Open(W, {Picture("name.png", qRgb(9, 90, 200))});
    std::vector<std::string> questions;
    W.OnAsk = [&](const std::string& Msg, TMsgDlgType, TMsgDlgButtons) {
      questions.push_back(Msg);
      return mrNo;
    };
    SaveProjectAs(W, named);
    EXPECT_TRUE(ReadAll(other) == "another project");
    // The text after << is evaluated on failure alone, and then the list has an entry, so front()
    // is not called on an empty list.
    EXPECT_TRUE(questions.empty()) << questions.front();
    ASSERT_TRUE(fs::exists(named));
    EXPECT_EQ(CurProject->FileName_Current(), "Name.ZLP");
    const int tab = ProjectsShell->CurProj_idx();
    EXPECT_EQ(W.PageControl_Projects->tabText(tab).trimmed(), QStringLiteral("Name.ZLP"));

    const std::string first = ReadAll(named);
    // Changes the project, so a second save that went ahead in spite of No would leave other bytes
    // than those kept in first.
    AddImageLayer("more", RGB(1, 2, 3));
    SaveProjectAs(W, named);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find(named), std::string::npos) << questions[0];
    // Compared inside EXPECT_TRUE, so a failure does not print two whole project files.
    EXPECT_TRUE(ReadAll(named) == first);
    EXPECT_TRUE(ReadAll(other) == "another project");
    W.OnAsk = nullptr;
  });
}

// The system-style picture dialog: a name typed without extension gets the offered type's.
TEST_F(ProjectFileSaveTest, ThePictureDialogOfTheSystemAddsTheTypesExtension) {
  const std::string picture = Picture("holiday.jpg", qRgb(20, 200, 10));
  RunProgram([&](TFormMain_Zarvo& W) {
    Open(W, {picture});
    // Has to be set before the save is triggered: this style asks through OnChooseSaveFile, while
    // the program's own style shows a form instead.
    GlobalOptions->Opt_IO_SaveDlgStyle = sd_WindowsStyle;
    std::string filter;
    W.OnChooseSaveFile = [&](const std::string&, const std::string&, const std::string&, const std::string& Filter) {
      filter = Filter;
      return root_ + "documents/no extension";
    };
    TriggerAction(W, "MenuItem_File_SaveFile");
    // rfind from position 0 can match at the very start alone, so this asks whether the filter
    // list begins with JPEG, the type of the opened picture.
    EXPECT_EQ(filter.rfind("JPEG", 0), 0u) << filter;
    const std::string written = root_ + "documents/no extension.jpg";
    ASSERT_TRUE(fs::exists(written));
    // QImage gives Format_Invalid for a file it cannot decode, so this proves a real picture was
    // written and not just a name with the right ending.
    EXPECT_EQ(QImage(QString::fromStdString(written)).format() != QImage::Format_Invalid, true);
    EXPECT_EQ(CurProject->FileName_Current(), written);
  });
}

// A project saved over an older one on a disk that fills up: the message says so and names the
// file; the old file stays and the project unsaved. Runs again by itself in a mount namespace of
// its own with a small memory file system.
TEST_F(ProjectFileSaveTest, AFullDiskIsToldInWordsAndTheOldFileStays) {
  // The variable tells the two runs apart. Without it the test starts itself again on a small disk
  // and judges the outcome; with it, it goes on to the real checks further down.
  const char* disk = std::getenv("ZL_TEST_SMALL_DISK");
  if (!disk) {
    int rc = -1;
    // A trial run, since many systems and containers forbid user or mount namespaces. Starting rc
    // at -1 makes a tool that never reports a status count as a failure.
    RunTool("unshare -rm true", rc);
    if (rc != 0) GTEST_SKIP() << "no mount namespace for a small file system";
    const std::string dir = root_ + "small";
    fs::create_directories(dir);
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(t->test_suite_name()) + "." + t->name();
    // The folder, program and filter reach the inner shell as $0, $1 and $2, which spares a second
    // layer of quoting. The sharding variables are dropped because a shard could leave out the one
    // test wanted, and the output variable so the inner run does not write over the outer report.
    // The program's path is resolved here, as /proc/self/exe would name another process in the
    // child.
    const std::string out =
        RunTool("env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX -u GTEST_OUTPUT unshare -rm sh -c "
            "'mount -t tmpfs -o size=256k tmpfs \"$0\" && ZL_TEST_SMALL_DISK=\"$0\" exec \"$1\" --gtest_filter=\"$2\"' " +
            Quoted(dir) + " " + Quoted(fs::read_symlink("/proc/self/exe").string()) + " " + Quoted(filter),
                rc);
    EXPECT_EQ(rc, 0) << out;
    // Exit status 0 is not enough: a run whose test was skipped, or whose filter matched none,
    // ends with 0 as well but reports 0 tests passed.
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    return;
  }
  const std::string project = std::string(disk) + "/p.zlp";
  const std::string small = Picture("small.png", qRgb(1, 200, 3), 8, 8);
  // 400 x 300 pixels at 3 bytes are 360000 bytes, more than the 262144 of the 256k disk, while the
  // 8 x 8 picture fits easily. Both pictures lie outside that disk.
  const std::string large = Picture("large.png", qRgb(200, 1, 3), 400, 300);  // 360 KB as a bitmap
  RunProgram([&](TFormMain_Zarvo& W) {
    Open(W, {small});
    SaveProjectAs(W, project);
    ASSERT_TRUE(fs::exists(project));
    const std::string before = ReadAll(project);
    Open(W, {large});
    // Yes lets the save pass the question about the existing file and reach the writing, where the
    // space runs out.
    W.OnAsk = [](const std::string&, TMsgDlgType, TMsgDlgButtons) { return mrYes; };
    auto message = CatchNextMessage();
    SaveProjectAs(W, project);
    EXPECT_NE(message->find("There is not enough space to save \"" + project + "\""), std::string::npos) << *message;
    EXPECT_EQ(message->find("Unexpected"), std::string::npos) << *message;
    // Byte for byte the first project, so the new data must not have been written over it before
    // it was known to fit.
    EXPECT_EQ(ReadAll(project), before);
    EXPECT_FALSE(CurProject->Saved_Status.Contains(ps_SavedToProject));
    EXPECT_EQ(CurProject->FileName_Current(), large);
    // The old project should be the single entry left; a half-written file beside it would make 2.
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(disk)) ++files;
    EXPECT_EQ(files, 1u) << "a temporary file was left";
  });
  // A full disk is expected to be reported to the user and not logged as an error. The existence
  // test comes first because file_size throws for a missing file.
  EXPECT_FALSE(fs::exists(ErrorLogFile) && fs::file_size(ErrorLogFile) > 0);
}

// A photo with an EXIF block near or over 64 KB, saved as a project, reopened in a fresh program
// and saved as TIFF, gives the EXIF that saving the photo as TIFF directly gives.
TEST_F(ProjectFileSaveTest, APhotosWholeExifSurvivesTheProject) {
  if (!ToolAvailable("exiftool")) GTEST_SKIP() << "exiftool missing";
  struct Photo {
    const char* Name;
    int DescriptionSize;
  };
  // A JPEG segment has a 16-bit length, at most 65535 bytes, so 62000 plus the other tags stays
  // just below it. A PNG chunk has a 32-bit length, which leaves room for 70000.
  for (const Photo& ph : {Photo{"near.jpg", 62000}, Photo{"over.png", 70000}}) {
    SCOPED_TRACE(ph.Name);
    const std::string photo = Picture(ph.Name, qRgb(90, 120, 150), 32, 24);
    int rc = -1;
    const std::string out = RunTool("exiftool -q -overwrite_original -Make=Testmaker -Model=Big -Artist='Ана Мария' "
                                    "-GPSLatitude=48.5 -GPSLatitudeRef=N -ImageDescription=" +
                                        std::string(static_cast<size_t>(ph.DescriptionSize), 'd') + " " + Quoted(photo),
                                    rc);
    ASSERT_EQ(rc, 0) << out;
    const std::string stem = root_ + "documents/" + fs::path(ph.Name).stem().string();
    const std::string direct = stem + "-direct.tif", project = stem + ".zlp", again = stem + "-again.tif";
    auto saveAs = [](TFormMain_Zarvo& W, const std::string& Name) {
      GlobalOptions->Opt_IO_SaveDlgStyle = sd_WindowsStyle;
      // Name is captured by value because the handler outlives this call and stays in the window
      // until the next one replaces it.
      W.OnChooseSaveFile = [Name](const std::string&, const std::string&, const std::string&, const std::string&) {
        return Name;
      };
      TriggerAction(W, fs::path(Name).extension() == ".zlp" ? "MenuItem_File_SaveZarvo" : "MenuItem_File_SaveFile");
    };
    RunProgram([&](TFormMain_Zarvo& W) {
      Open(W, {photo});
      saveAs(W, direct);
      saveAs(W, project);
    });
    RunProgram([&](TFormMain_Zarvo& W) {
      Open(W, {project});
      saveAs(W, again);
    });
    ASSERT_TRUE(fs::exists(direct) && fs::exists(again));
    // StripOffsets is left out because it tells where the pixels lie in the file, which may differ
    // between two TIFFs with the same metadata.
    const std::string exif = "exiftool -a -G1 -n -s -EXIF:all -x StripOffsets ";
    const std::string want = RunTool(exif + Quoted(direct), rc);
    // Checks the yardstick first: had the direct save cut the description too, two equally short
    // results would compare as equal.
    EXPECT_NE(want.find(std::string(static_cast<size_t>(ph.DescriptionSize), 'd')), std::string::npos);
    EXPECT_NE(want.find("Ана Мария"), std::string::npos) << want.substr(0, 2000);
    EXPECT_EQ(RunTool(exif + Quoted(again), rc), want);
  }
}

// A project cut where its metadata should begin is told incomplete, not opened without it.
TEST_F(ProjectFileSaveTest, AProjectCutBeforeItsMetadataIsToldIncomplete) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test pictures";
  const std::string photo = root_ + "pictures/gps.jpg";
  fs::copy_file(TestDataPath("exiftool/GPS.jpg"), photo);
  const std::string project = root_ + "documents/gps.zlp", cut = root_ + "documents/cut.zlp";
  RunProgram([&](TFormMain_Zarvo& W) {
    Open(W, {photo});
    SaveProjectAs(W, project);
    const std::string bytes = ReadAll(project);
    const std::string styles = "<<HEADER_ZRV_TEXTLAYERS_STYLES_END>>";
    // The last occurrence is taken, and the cut falls just behind the marker, so the text layer
    // styles are still complete and what follows them is gone.
    const size_t at = bytes.rfind(styles);
    ASSERT_NE(at, std::string::npos);
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, at + styles.size());
    auto message = CatchNextMessage();
    Open(W, {cut});
    // The one project is the photo opened before; the cut file must not add a second.
    EXPECT_EQ(ProjectsShell->Numproj(), 1);
    EXPECT_NE(message->find(cut + ": the project file is incomplete"), std::string::npos) << *message;
    EXPECT_NE(message->find("metadata"), std::string::npos) << *message;
    EXPECT_EQ(message->find("Unexpected"), std::string::npos) << *message;
  });
}

}  // namespace project_file_save_test
