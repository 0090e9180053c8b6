#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EditorTestEnv.h"
#include "Zarvo_Editor_LayerOps.h"
#include "Zarvo_Editor_Output.h"
#include "Zarvo_Editor_Project.h"
#include "Zarvo_Editor_Settings.h"
#include "Zarvo_Editor_Undo.h"
#include "Zarvo_Editor_UndoRing.h"
#include "Zarvo_Editor_WorkingFiles.h"

namespace {

// A current project with its output (five image layers over a 640 x 480 background) and a
// temporary folder of its own.
class UndoTest : public EditorTestEnv {
protected:
  void SetUp() override {
    EditorTestEnv::SetUp();
    savedTemp_ = TempFolder;
    TempFolder = root_ + "tmp/";
    output_.Back_BMP()->SetSize(640, 480);
    for (int i = 0; i < 5; ++i) output_.Add_ImgLayer();
    project_.SetOutput(&output_);
    CurOutput = &output_;
    CurProject = &project_;
  }
  void TearDown() override {
    CurOutput = nullptr;
    CurProject = nullptr;
    OnBackgroundSave_Failed = nullptr;
    TempFolder = savedTemp_;
    EditorTestEnv::TearDown();
  }

  std::string savedTemp_;
  TZarvo_Output output_;
  TZarvo_Project project_;
};

TEST_F(UndoTest, NamesInOneSecondDifferByADigitAndSkipTakenFiles) {
  EXPECT_EQ(Undo_FileNameOf("$undo_2024_01_02_03_04_05.undo"), TempFolder + "$undo_2024_01_02_03_04_05.undo");
  EXPECT_EQ(Undo_FileNameOf("a.b.tmp"), TempFolder + "a.b.undo");
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::string n1 = Undo_NewShortName();
    ASSERT_EQ(n1.rfind("$undo_", 0), 0u);
    const std::string stem = n1.substr(0, std::string("$undo_yyyy_mm_dd_hh_nn_ss").size());
    ASSERT_EQ(stem[10], '_');
    ASSERT_EQ(n1.substr(n1.size() - 5), ".undo");
    const std::string n2 = Undo_NewShortName();
    const std::string file = Undo_FileNameOf(stem + "2.undo");
    WriteAll(file, "x");  // left by someone else
    const std::string n3 = Undo_NewShortName();
    if (n3.rfind(stem, 0) != 0) continue;  // the second turned meanwhile: try again
    EXPECT_NE(n2, n1);
    EXPECT_NE(n3, n2);
    EXPECT_NE(Undo_FileNameOf(n3), file);
    if (n1.size() == stem.size() + 5) {  // the first name of this second in this process
      EXPECT_EQ(n2, stem + "1.undo");    // handed out, its file not there yet: still taken
      EXPECT_EQ(n3, stem + "3.undo");    // "2" has a file
    }
    return;
  }
  FAIL() << "the clock never stood still long enough";
}

TEST_F(UndoTest, RecordsOfTheBackgroundAndOfALayer) {
  const TZarvo_Undo_Info bg = UndoInfo_Make(0, false, true, 4);
  EXPECT_TRUE(bg.Initialized);
  EXPECT_EQ(bg.layer_position, (TPoint{0, 0}));
  EXPECT_EQ(bg.layer_width, 640);
  EXPECT_EQ(bg.layer_height, 480);
  EXPECT_TRUE(bg.Layer_visible);
  EXPECT_TRUE(bg.BelongsToSeries);
  EXPECT_EQ(bg.SeriesHead_Idx, 4);

  TZarvo_Output_Img_Layer* l = output_.Img_Layer(2);
  l->Setx(-4);
  l->Setw(30);
  l->SetBlendMode(9);
  l->SetTransp(25);
  l->SetVisible(false);
  const TZarvo_Undo_Info r = UndoInfo_Make(2, true, false, 0);
  EXPECT_EQ(r.layer_index, 2);
  EXPECT_EQ(r.layer_position, (TPoint{-4, 0}));
  EXPECT_EQ(r.layer_width, 30);
  EXPECT_EQ(r.Layer_BlendMode, 9);
  EXPECT_EQ(r.Layer_Transp, 25);
  EXPECT_FALSE(r.Layer_visible);
  EXPECT_TRUE(r.onlyInfo);
  EXPECT_TRUE(r.FileNameShort.empty());

  const TZarvo_Undo_Info missing = UndoInfo_Make(9, false, false, 3);  // read error: blank but initialised
  EXPECT_TRUE(missing.Initialized);
  EXPECT_EQ(missing.layer_index, 0);
  EXPECT_EQ(missing.SeriesHead_Idx, 3);

  TZarvo_Undo_Info copy;
  UndoInfo_Copy(copy, r);
  EXPECT_EQ(copy.Layer_Transp, 25);
}

// Settings-only entries recorded the way the editor records them: each holds a layer's opacity
// before a change; a layer is then deleted through the layer routine. The deletion is one undo step
// that brings the layer back in its place, and the edits before it, the deleted layer's included,
// are undone after it.
TEST_F(UndoTest, UndoBringsADeletedLayerBackAndGoesOn) {
  struct Case {
    int32_t Ring;       // the undo buffer size
    int32_t Edits;      // edits before the deletion, layers 1, 2, 3, 1, 2, 3, ...
    int32_t UndoneFirst;  // undone before the deletion (the rest stays redoable until then)
  };
  for (const Case c : {Case{50, 3, 0}, Case{4, 7, 0}, Case{50, 6, 2}}) {
    SCOPED_TRACE(testing::Message() << "ring " << c.Ring << ", edits " << c.Edits << ", undone " << c.UndoneFirst);
    project_.UndoArray = TZarvo_Undo_Array{};
    project_.Undo_Idx = 0;
    project_.Opt_UndoBuffer_Max = c.Ring;
    for (int32_t L = 1; L <= 3; ++L) output_.Img_Layer(L)->SetTransp(0);
    const uint32_t second = output_.Img_Layer(2)->UniqueId();
    // Transp of layer L after edit k: k + 1; the state before it is remembered by the entry.
    std::vector<std::pair<int32_t, int32_t>> history;  // (layer, opacity before) per edit
    for (int32_t k = 0; k < c.Edits; ++k) {
      const int32_t L = k % 3 + 1;
      history.emplace_back(L, output_.Img_Layer(L)->Transp());
      Undo_Save(L, true, false, 0);
      output_.Img_Layer(L)->SetTransp(k + 1);
    }
    for (int32_t u = 0; u < c.UndoneFirst; ++u) Project_Undo(project_.Undo_Idx);
    const int32_t left = c.Edits - c.UndoneFirst;
    const int32_t transpAtDeletion = output_.Img_Layer(2)->Transp();
    const int32_t count = output_.ImgLayers_Count();
    Layer_Delete(2, false, true);
    ASSERT_EQ(output_.ImgLayers_Count(), count - 1);
    EXPECT_FALSE(Undo_CanRedo()) << "a new step ends what redo could reach";
    ASSERT_TRUE(Undo_CanUndo());
    Project_Undo(project_.Undo_Idx);
    ASSERT_EQ(output_.ImgLayers_Count(), count);
    EXPECT_EQ(output_.Img_Layer(2)->UniqueId(), second);
    EXPECT_EQ(output_.Img_Layer(2)->Transp(), transpAtDeletion);
    // The ring keeps one entry free, and the deletion took one.
    const int32_t kept = std::min(left, c.Ring - 2);
    for (int32_t k = left - 1; k >= left - kept; --k) {
      ASSERT_TRUE(Undo_CanUndo()) << "edit " << k;
      Project_Undo(project_.Undo_Idx);
      EXPECT_EQ(output_.Img_Layer(history[size_t(k)].first)->Transp(), history[size_t(k)].second) << "edit " << k;
    }
    EXPECT_FALSE(Undo_CanUndo());
    EXPECT_TRUE(Undo_CanRedo());
  }
}

// One user action is one step: the layer list as the step found it rides on the step's first
// entry, so the action takes the entries it always took (one for a record, one more for each layer
// it adds) and never one more for the list; an action that records nothing but changes the list
// takes one entry of the list alone. One undo then puts back the picture and the whole list, and
// one redo the state after the action.
TEST_F(UndoTest, OneActionIsOneStepAndItsListRidesOnItsFirstEntry) {
  project_.Opt_UndoBuffer_Max = 50;
  auto state = [this] {
    std::string s = "background " + std::to_string(output_.Back_BMP()->PixelColor(7, 9)) + ";";
    for (int32_t i = 1; i <= output_.ImgLayers_HighIdx(); ++i) {
      const TZarvo_Output_Img_Layer* l = output_.Img_Layer(i);
      s += " [" + std::to_string(l->UniqueId()) + (l->Visible() ? " shown" : " hidden") + " transp " +
           std::to_string(l->Transp()) + "]";
    }
    for (int32_t i = 1; i <= output_.TextLayers_HighIdx(); ++i) s += " [text " + output_.Txt_Layer(i)->Text() + "]";
    return s;
  };
  struct Case {
    const char* Action;
    int32_t Entries;  // what the action takes of the ring
    std::function<void()> Act;
  };
  const std::vector<Case> cases = {
      {"an opacity recorded", 1, [&] { Undo_Save(2, true, false, -1), output_.Img_Layer(2)->SetTransp(40); }},
      {"a layer hidden and moved up, nothing recorded", 1, [&] {
         output_.Img_Layer(3)->SetVisible(false);
         Layer_Move(3, 5);
       }},
      {"the background painted, then a layer deleted", 1, [&] {
         Undo_Save(0, false, false, -1);
         output_.Back_BMP()->SetPixelColor(7, 9, 0x123456);
         Layer_Delete(1, false, true);
       }},
      {"a layer added, then its opacity recorded", 2, [&] {
         const int32_t n = output_.Add_ImgLayer();
         Undo_SaveAddedLayer(n);
         Undo_Save(n, true, false, -1);
         output_.Img_Layer(n)->SetTransp(70);
       }},
      {"an opacity recorded and a text layer added", 1, [&] {
         Undo_Save(1, true, false, -1);
         output_.Img_Layer(1)->SetTransp(15);
         TextLayer_New(nullptr);
         output_.Txt_Layer(output_.TextLayers_HighIdx())->SetText("Hello");
       }},
      {"a layer deleted, then the background painted", 1, [&] {
         Layer_Delete(2, false, true);
         Undo_Save(0, false, false, -1);
         output_.Back_BMP()->SetPixelColor(7, 9, 0x654321);
       }},
      {"nothing changed", 0, [] {}},
  };
  std::vector<std::string> states{state()};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Action);
    const std::string before = state();
    const int32_t idx = project_.Undo_Idx;
    {
      TZarvo_UndoStep step;
      c.Act();
    }
    WaitForUndoSaves();
    const std::string after = state();
    EXPECT_EQ(project_.Undo_Idx - idx, c.Entries);
    if (c.Entries == 0) continue;
    Project_Undo(project_.Undo_Idx);
    EXPECT_EQ(state(), before);
    EXPECT_EQ(project_.Undo_Idx, idx);
    Project_Redo(project_.Undo_Idx);
    EXPECT_EQ(state(), after);
    states.push_back(after);
  }
  // Back to the start one undo per action, and forth again one redo per action.
  for (size_t k = states.size() - 1; k > 0; --k) {
    ASSERT_TRUE(Undo_CanUndo()) << k;
    Project_Undo(project_.Undo_Idx);
    EXPECT_EQ(state(), states[k - 1]) << k;
  }
  EXPECT_FALSE(Undo_CanUndo());
  for (size_t k = 1; k < states.size(); ++k) {
    ASSERT_TRUE(Undo_CanRedo()) << k;
    Project_Redo(project_.Undo_Idx);
    EXPECT_EQ(state(), states[k]) << k;
  }
  EXPECT_FALSE(Undo_CanRedo());
}

TEST_F(UndoTest, AFailedEntryWriteIsSteppedOverNotRestored) {
  output_.Img_Layer(1)->SetTransp(0);
  output_.Img_Layer(2)->SetTransp(0);
  Undo_Save(1, true, false, 0);
  output_.Img_Layer(1)->SetTransp(11);
  Undo_Save(2, true, false, 0);
  output_.Img_Layer(2)->SetTransp(22);
  Undo_Save(1, true, false, 0);
  output_.Img_Layer(1)->SetTransp(33);
  // The middle entry's file could not be written: the save thread's report marks it so
  // (BackgroundWritesClearTheirFlagAndReportFailures).
  project_.UndoArray[2].WriteFailed = true;
  Project_Undo(project_.Undo_Idx);
  EXPECT_EQ(output_.Img_Layer(1)->Transp(), 11);
  ASSERT_TRUE(Undo_CanUndo());
  Project_Undo(project_.Undo_Idx);  // the lost state: nothing changes
  EXPECT_EQ(output_.Img_Layer(2)->Transp(), 22);
  ASSERT_TRUE(Undo_CanUndo());  // no hole: the edits before it stay undoable
  Project_Undo(project_.Undo_Idx);
  EXPECT_EQ(output_.Img_Layer(1)->Transp(), 0);
}

TEST_F(UndoTest, BackgroundWritesClearTheirFlagAndReportFailures) {
  TMessageReceiver mainWindow;
  mainWindow.OnMessage = [](TMessage& m) { Handle_SaveThreadMessage(m); };
  std::vector<std::string> failures;
  OnBackgroundSave_Failed = [&](TObject* s, int32_t id, const std::string& f, const std::string& e) {
    EXPECT_NE(dynamic_cast<TZarvoSaveThread*>(s), nullptr);
    EXPECT_FALSE(e.empty());
    failures.push_back(std::to_string(id) + " " + f);
  };
  TBitmap bmp;
  bmp.SetPixelFormat(pf32bit);
  bmp.SetSize(3, 2);
  bmp.SetPixelColor(2, 1, 0x0A0B0C);
  bmp.SetPixelColor(0, 0, 0);

  TZarvo_Output_Img_Layer* layer5 = output_.Img_Layer(5);
  TZarvo_Undo_Info& entry7 = project_.UndoArray[7];
  struct Kind {
    int32_t Id;
    std::function<bool&()> Flag;  // set by the launcher, cleared by the main window
  };
  bool layerBusy = false;
  const std::vector<Kind> kinds = {
      {SaveID_InitialBitmap, [&]() -> bool& { return InitialBitmapBusy; }},
      {SaveID_Layer + 5, [&]() -> bool& { return layerBusy; }},
      {SaveID_UndoSaving + 7, [&]() -> bool& { return entry7.Undo_busysaving; }},
      {SaveID_UndoSwapping + 7, [&]() -> bool& { return entry7.Undo_busyswapping; }},
  };
  auto run = [&](const Kind& k, const std::string& file, bool fromStream) {
    entry7.Initialized = true;
    k.Flag() = true;
    if (k.Id == SaveID_Layer + 5) layer5->SetBusySaving(true);
    auto t = TZarvoSaveThread::Create();
    t->SetPriority(tpNormal);
    t->ThreadSender = mainWindow.Handle();
    if (fromStream) {
      TMemoryStream ms;
      bmp.SaveToStream(ms);
      t->LaunchSave(ms, file, k.Id, WM_ZARVO_SAVETHREAD);
      t->Start();
    } else {
      t->LaunchSave(bmp, file, k.Id, WM_ZARVO_SAVETHREAD);
    }
    bmp.SetPixelColor(0, 0, 0x777777);  // the thread has its own copy already
    WaitWhileBusy([&] { return k.Id == SaveID_Layer + 5 ? layer5->BusySaving() : k.Flag(); });
    k.Flag() = false;
    while (!t->Finished()) std::this_thread::yield();
    EXPECT_TRUE(t->Terminated());
    bmp.SetPixelColor(0, 0, 0);
  };

  for (const Kind& k : kinds) {
    const std::string file = TempFolder + "saved" + std::to_string(k.Id) + ".bmp";
    run(k, file, k.Id % 2 == 0);
    TBitmap back;
    back.LoadFromFile(file);
    EXPECT_EQ(back.PixelColor(2, 1), 0x0A0B0Cu) << k.Id;
    EXPECT_EQ(back.PixelColor(0, 0), 0u) << k.Id;
  }
  EXPECT_TRUE(failures.empty());
  EXPECT_TRUE(entry7.Initialized);
  EXPECT_FALSE(layer5->FileSaveFailed());
  EXPECT_FALSE(InitialBitmapSaveFailed);

  // A missing folder: the flag is still cleared, but nothing counts as saved.
  for (const Kind& k : kinds) run(k, TempFolder + "missing/f.bmp", false);
  EXPECT_EQ(failures.size(), kinds.size());
  EXPECT_EQ(failures[1], "2005 " + TempFolder + "missing/f.bmp");
  EXPECT_TRUE(InitialBitmapSaveFailed);
  EXPECT_TRUE(layer5->FileSaveFailed());
  // The entry keeps its place in the ring, marked lost, so undo steps over it.
  EXPECT_TRUE(entry7.Initialized);
  EXPECT_TRUE(entry7.WriteFailed);
  EXPECT_FALSE(std::filesystem::exists(TempFolder + "missing"));
  InitialBitmapSaveFailed = false;
}

}  // namespace
