/*
 * Checks the files behind open projects: their names, the layout of the store data file, and what
 * survives when a project is put away and brought back. Project_Deactivate moves the active
 * project's state into its store folder and Project_Activate reads it back by index, so most tests
 * run that pair and compare pixels or fields afterwards. Layer and undo saves may still be running
 * in the background, so a test waits for them before it looks for their files. The last test
 * covers that waiting on its own.
 */
#include <filesystem>
#include <fstream>

#include "EditorOpsEnv.h"

namespace {

class WorkingFilesTest : public EditorOpsEnv {
protected:
  // Reads in binary mode so that the CR stays visible: getline removes only the LF, and a line
  // without a CR before it fails the test. The CR is then dropped so callers compare plain text.
  static std::vector<std::string> Lines(const std::string& f) {
    std::vector<std::string> r;
    std::ifstream in(f, std::ios::binary);
    std::string s;
    while (std::getline(in, s)) {
      EXPECT_TRUE(!s.empty() && s.back() == '\r') << "line not ended by CR LF: " << s;
      if (!s.empty() && s.back() == '\r') s.pop_back();
      r.push_back(s);
    }
    return r;
  }
  // Makes one undoable change. The undo state must be saved before the pixels are replaced, or
  // undo would bring back the new picture. The bitmap is fetched only for its size, and different
  // seeds give pictures that can be told apart.
  static void Edit(int32_t idx, int32_t seed) {
    Undo_Save(idx, false, false, 0);
    TBitmap b;
    Layer_GetBitmap(false, idx, b);
    auto p = Pattern32(b.Width(), b.Height(), seed);
    Layer_SetBitmap(idx, *p, true);
  }
};

TEST_F(WorkingFilesTest, NamesOfTheWorkingAndStoreFiles) {
  EXPECT_EQ(Project_GetStoreDirName(0), TempFolder + "project0");
  EXPECT_EQ(Project_GetDataFileName(0), TempFolder + "project0/project0.dat");
  EXPECT_EQ(Project_GetInitialFileName(3), TempFolder + "project3/$Initial.bmp");
  EXPECT_EQ(Batch_GetTempFileName(2), TempFolder + "project2/batchfile2.bmp");
  EXPECT_EQ(InitialBitmap_GetFileName(), TempFolder + "$initial.bmp");
  EXPECT_EQ(UndoMask_GetFileName(7), TempFolder + "$undomask7.undomask");
}

TEST_F(WorkingFilesTest, ALayerNamedLikeAPathOrAFixedFileStaysInsideTheWorkingFolder) {
  NewProject(8, 8, clBlack);
  const int32_t a = AddLayer("../x", Pattern32(4, 4, 1));
  const int32_t b = AddLayer("maskobj", Pattern32(4, 4, 2));
  const int32_t c = AddLayer("MASKOBJ", Pattern32(4, 4, 3));
  WaitForLayerSaves();
  EXPECT_EQ(CurOutput->Img_Layer(a)->Name(), ".._x");
  // Names are compared without regard to case, so "MASKOBJ" collides with "maskobj" and gets a
  // number. On a file system that ignores case the two would otherwise share one file.
  EXPECT_EQ(CurOutput->Img_Layer(c)->Name(), "MASKOBJ1");
  for (int32_t i : {a, b, c}) {
    const std::filesystem::path f = Layer_GetTempFileName(i);
    EXPECT_EQ(f.parent_path().string() + "/", TempFolder);
    EXPECT_TRUE(Exists(f.string()));
  }
  // This is where "../x" would have landed if the name had been used as a path.
  EXPECT_FALSE(Exists(root_ + "tmp/x.bmp"));
  EXPECT_FALSE(Exists(MaskObj_GetFileName()));
  // A name with a line break survives the store data file.
  CurOutput->Img_Layer(b)->SetName("two\r\nlines\\n");
  TZarvo_Output_Txt_Layer t;
  t.SetText("a\nb");
  TextLayer_New(&t);
  // The name holds a real line break and also a backslash followed by n. Storing must keep the two
  // apart, since the data file holds one value per line.
  Project_Deactivate();
  Project_Activate(0);
  EXPECT_EQ(CurOutput->Img_Layer(b)->Name(), "two\r\nlines\\n");
  EXPECT_EQ(CurOutput->Txt_Layer(1)->Text(), "a\nb");
  EXPECT_EQ(LayerBytes(a), Bytes(*Pattern32(4, 4, 1)));
}

TEST_F(WorkingFilesTest, TheStoreDataFileLayout) {
  NewProject(30, 20, clBlack);
  CurProject->userxpixperinch = 72;
  Project_Deactivate();
  const auto lines = Lines(Project_GetDataFileName(0));
  // Width, height and pixels per inch are the second to fourth lines. The last two lines count the
  // image and text layers, both 0 here and both 1 in the text written below.
  EXPECT_EQ(lines, (std::vector<std::string>{"5", "30", "20", "72", "120", "0", "0", "0"}));
  EXPECT_TRUE(Exists(Project_GetStoreDir(0) + "$$$$$$$$$background$$$$$$$$$.bmp"));
  EXPECT_TRUE(Exists(Project_GetInitialFileName(0)));
  // The initial bitmap now lives in the store folder, so the working copy must be gone.
  EXPECT_FALSE(Exists(InitialBitmap_GetFileName()));
  EXPECT_FALSE(EnvironmentReady);

  // Image-layer flags count only as exactly "true", text-layer flags ignoring case.
  const std::string text =
      "5\r\n30\r\n20\r\n72\r\n120\r\n0\r\n1\r\n1\r\n"
      "L\r\n4\r\n4\r\n0\r\n1\r\n2\r\n30\r\n3\r\nTRUE\r\ntrue\r\nfalse\r\n"
      "T\r\nArial\r\n255\r\n-12\r\n0\r\nTRUE\r\nfalse\r\nTrue\r\nfalse\r\n5\r\n6\r\n10\r\n45\r\n0\r\n0\r\nTRUE\r\n";
  // The project is inactive at this point, so its data file can be replaced and the next
  // activation parses this text.
  WriteAll(Project_GetDataFileName(0), text);
  Project_Activate(0);
  const TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(1);
  EXPECT_EQ(l->Name(), "L");
  EXPECT_EQ(l->y(), 2);
  EXPECT_EQ(l->BlendMode(), 3);
  EXPECT_FALSE(l->Visible());
  EXPECT_TRUE(l->EditAlpha());
  const TZarvo_Output_Txt_Layer* t = CurOutput->Txt_Layer(1);
  // The four flags after the font fields are TRUE, false, True, false, which sets the first and
  // third style.
  EXPECT_EQ(t->Font_Style(), fsBold | fsUnderline);
  EXPECT_EQ(t->angle(), 45);
  EXPECT_TRUE(t->Visible());
  EXPECT_EQ(CurProject->Proj_Width, 30);
}

TEST_F(WorkingFilesTest, EditsUndosAndRedosAcrossAProjectSwitchRestoreExactPixels) {
  // Image layers count from 1, and index 0 in Undo_Save means the background. The undo steps build
  // up as a, b, a, background, and the undos below walk back through them in reverse.
  TZarvo_Project* first = NewProject(32, 24, RGB(1, 2, 3));
  const int32_t a = AddLayer("a", Pattern32(10, 8, 1), {2, 3});
  const int32_t b = AddLayer("b", Pattern32(12, 6, 2), {5, 1});
  const auto a1 = LayerBytes(a), b1 = LayerBytes(b);
  Edit(a, 3);
  Edit(b, 4);
  const auto a2 = LayerBytes(a), b2 = LayerBytes(b);
  Edit(a, 5);
  Undo_Save(0, false, false, 0);
  Fill(*CurOutput->Back_BMP(), RGB(9, 9, 9));
  TBitmap m;
  Bitmap_MakeGray8(m, 32, 24);
  // One zero byte at column 6 of row 4 is the whole selection. BoundRect later returns 6, 4, 6, 4,
  // so its right and bottom edges are inclusive.
  static_cast<uint8_t*>(m.ScanLine(4))[6] = 0;
  SelectionMask->SetMaskBMP(&m, true, true);
  Project_Undo(CurProject->Undo_Idx);  // the background back
  Project_Undo(CurProject->Undo_Idx);  // a back to a2
  // Computed from the pattern because the layer itself is already back at a2.
  const auto a3 = Bytes(*Pattern32(10, 8, 5));

  NewProject(16, 16, clWhite);  // the first project is stored away
  AddLayer("other", Pattern32(3, 3, 7));
  EXPECT_TRUE(Exists(Project_GetDataFileName(0)));
  Project_Deactivate();
  Project_Activate(0);
  // The project object stays the same across a store; only its contents are written out and read
  // back.
  ASSERT_EQ(CurProject, first);
  EXPECT_EQ(CurOutput->ImgLayers_Count(), 2);
  EXPECT_EQ(LayerBytes(a), a2);
  EXPECT_EQ(LayerBytes(b), b2);
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(0, 0), RGB(1, 2, 3));
  EXPECT_EQ(SelectionMask->BoundRect(), (TRect{6, 4, 6, 4}));
  // The redo step taken before the switch must still work, which brings back seed 5. The three
  // undos after it return a to a2, b to b1 and a to a1.
  Project_Redo(CurProject->Undo_Idx);
  EXPECT_EQ(LayerBytes(a), a3);
  Project_Undo(CurProject->Undo_Idx);
  Project_Undo(CurProject->Undo_Idx);
  Project_Undo(CurProject->Undo_Idx);
  EXPECT_EQ(LayerBytes(a), a1);
  EXPECT_EQ(LayerBytes(b), b1);
  EXPECT_EQ(CurOutput->Img_Layer(a)->x(), 2);

  // The second project comes back as it was.
  Project_Deactivate();
  Project_Activate(1);
  EXPECT_EQ(LayerBytes(1), Bytes(*Pattern32(3, 3, 7)));
}

TEST_F(WorkingFilesTest, AStoreThatCannotWriteItsDataFileDeletesNothing) {
  NewProject(8, 8, clBlack);
  const int32_t a = AddLayer("a", Pattern32(4, 4, 1));
  Edit(a, 2);
  // The files must be on disk before the failing store, or the existence checks below would prove
  // nothing.
  WaitForBackgroundSaves();
  TBitmap m;
  Bitmap_MakeGray8(m, 8, 8);
  SelectionMask->SetMaskBMP(&m, true, true);
  const std::string layerFile = Layer_GetTempFileName(a);
  const std::string undoFile = Undo_GetFileName(CurProject->Undo_Idx);
  // The data file's place is taken by a folder.
  OnEnvironment_Store = [](TObject*, const std::string&) {
    std::filesystem::create_directories(Project_GetDataFileName(0));
  };
  EXPECT_THROW(Project_Deactivate(), EInOutError);
  EXPECT_TRUE(Env_ProjectActive());
  for (const std::string& f : {layerFile, undoFile, MaskObj_GetFileName(), InitialBitmap_GetFileName()})
    EXPECT_TRUE(Exists(f)) << f;
  EXPECT_EQ(LayerBytes(a), Bytes(*Pattern32(4, 4, 2)));
  OnEnvironment_Store = nullptr;
  // A failed store can be tried again. With the hook gone it succeeds, and only now is the working
  // layer file removed.
  Project_Deactivate();
  EXPECT_FALSE(Exists(layerFile));
}

TEST_F(WorkingFilesTest, AFailedRetrievalIsReported) {
  NewProject(8, 8, clBlack);
  AddLayer("a", Pattern32(4, 4, 1));
  Project_Deactivate();
  // The text breaks off at the fourth line, where a number is expected. A data file that is
  // missing altogether raises the same exception.
  WriteAll(Project_GetDataFileName(0), "5\r\n8\r\n8\r\nnot a number\r\n");
  EXPECT_THROW(Project_Activate(0), EInOutError);
  std::filesystem::remove(Project_GetDataFileName(0));
  EXPECT_THROW(Project_Activate(0), EInOutError);
}

TEST_F(WorkingFilesTest, StoreFoldersFollowRemovedAndExchangedProjects) {
  // Widths 4, 5, 6 and 7 identify the projects after their indexes change.
  for (int32_t i = 0; i < 4; ++i) NewProject(4 + i, 4, clBlack);
  Project_Deactivate();  // all four stored
  // Closes the gap for project 1: the stores above it move down one index, so folder 3 disappears.
  // The project list is then shortened to match, leaving widths 4, 6, 7, and the swap of 0 and 2
  // makes that 7, 6, 4.
  Project_ScaleData(1);
  EXPECT_FALSE(Exists(Project_GetStoreDirName(3)));
  EXPECT_TRUE(Exists(Project_GetDataFileName(1)));
  EXPECT_TRUE(Exists(Project_GetDataFileName(2)));
  ProjectsShell->Project_Remove(1);
  Projects_SwapData(0, 2);
  Project_Activate(2);
  EXPECT_EQ(CurOutput->Back_BMP()->Width(), 4);
  Project_Deactivate();
  Project_Activate(0);
  EXPECT_EQ(CurOutput->Back_BMP()->Width(), 7);
}

TEST_F(WorkingFilesTest, WaitsWaitOnTheSaveItselfNotOnItsFile) {
  bool busy = true;
  int32_t rounds = 0;
  // The posted call runs only if the wait lets the main thread's queue run. The file never
  // appears, so a wait on the file would not end.
  PostToMainThread([&] { busy = false; });
  WaitWhileFileBusy(busy, TempFolder + "never-written.bmp");
  EXPECT_FALSE(busy);
  // An existing file with its flag clear still gives the others one pause.
  WriteAll(TempFolder + "f.bmp", "x");
  PostToMainThread([&] { ++rounds; });
  WaitWhileFileBusy(busy, TempFolder + "f.bmp");
  EXPECT_EQ(rounds, 1);
  EXPECT_FALSE(ProgramBusy);
}

}  // namespace
