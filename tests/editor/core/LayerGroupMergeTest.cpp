#include <gtest/gtest.h>

#include <numbers>

#include "EditorOpsEnv.h"
#include "Zarvo_Editor_LayerGeometry.h"
#include "Zarvo_Editor_ObjectRepository.h"
#include "Zarvo_Editor_OpenSave.h"

// Applying tools' results, moving all layers, and merging and deleting groups and ranges.
class LayerGroupMerge : public EditorOpsEnv {
protected:
  void SetUp() override {
    EditorOpsEnv::SetUp();
    ObjectContainer_Initialization();
  }
  void TearDown() override {
    EditingTool_GetState = nullptr;
    EditingTool_Reset = nullptr;
    OnLayer_Operation_Ended = nullptr;
    EditorOpsEnv::TearDown();
    ObjectContainer_Finalization();
  }
  static TZarvo_Output_Img_Layer* Layer(int32_t i) { return CurOutput->Img_Layer(i); }
  static std::shared_ptr<TBitmap> Solid(int32_t w, int32_t h, TColor c) {
    auto b = std::make_shared<TBitmap>();
    b->SetPixelFormat(pf32bit);
    b->SetSize(w, h);
    Fill(*b, c);
    return b;
  }
  static TColor Colour(const TBitmap& b, int32_t x, int32_t y) { return b.PixelColor(x, y) & 0xFFFFFF; }
  static uint8_t Alpha(const TBitmap& b, int32_t x, int32_t y) {
    return static_cast<const uint8_t*>(b.ScanLine(y))[4 * x + 3];
  }
  // The selection: pixels with x below Columns selected, the rest not.
  static void SelectLeftColumns(int32_t Columns) {
    const TBitmap* bg = CurOutput->Back_BMP();
    TBitmap m;
    Bitmap_MakeGray8(m, bg->Width(), bg->Height());
    for (int32_t y = 0; y < m.Height(); ++y)
      for (int32_t x = 0; x < m.Width(); ++x)
        static_cast<uint8_t*>(m.ScanLine(y))[x] = x < Columns ? AlphaConst : Mask_UncoveredLevel;
    SelectionMask->SetMaskBMP(&m, false, true);
    SelectionMask->Active = true;
  }
  // Undoes every entry of the ring.
  static void UndoAll() {
    for (int32_t n = 0; n < 50 && Undo_CanUndo(); ++n) Project_Undo(CurProject->Undo_Idx);
  }
  // Layers 1 and 2 grouped, 1 active; the tool's resets and the ended operations are recorded.
  std::vector<int32_t> resets, ended;
  void GroupFirstTwoForTool() {
    TZarvo_LayersGroup* g = CurOutput->LayersGroup_Add();
    g->AddLayer(Layer(1));
    g->AddLayer(Layer(2));
    Layer_SetActive(1);
    EditingTool_Reset = [this](int32_t k) { resets.push_back(k); };
    OnLayer_Operation_Ended = [this](TObject*, TZarvo_Layer_OperationType k) { ended.push_back(int32_t(k)); };
  }
  // What a tool leaves before its result is applied: the kept copy of the active layer.
  static void KeepActiveForTool() {
    TBitmap current;
    Layer_GetBitmap(false, CurProject->activelayer(), current);  // the memory copy is valid
    TZarvo_Output_Img_Layer* temp = CurOutput->TempImgLayer();
    temp->Assign(*CurProject->CurLayer_Img());
    temp->SetTempInitialized(true);
  }
};

TEST_F(LayerGroupMerge, MergeLayersIntoTheLowestAndUndo) {
  NewProject(40, 30, clWhite);
  for (int32_t i = 1; i <= 7; ++i) AddLayer("L" + std::to_string(i), Solid(4, 4, RGB(i * 30, 0, 0)), {i * 2, i});
  Layer(5)->SetTransp(100);  // merged at its own opacity: contributes nothing
  TZarvo_LayersGroup* g = CurOutput->LayersGroup_Add();
  for (int32_t i : {7, 2, 5}) g->AddLayer(Layer(i));
  Layer_SetActive(1);
  CurOutput->LayersGroup_SetCurrent(g);

  Group_ApplyOperation(GroupOp_MergeLayers);
  EXPECT_EQ(CurOutput->LayersGroup_Count(), 0);
  EXPECT_EQ(CurProject->activelayer(), 2);
  EXPECT_EQ(Layer(2)->x(), 0);
  ASSERT_EQ(Layer(2)->w(), 40);
  ASSERT_EQ(Layer(2)->h(), 30);
  EXPECT_FALSE(Layer(5)->Visible());
  EXPECT_FALSE(Layer(7)->Visible());
  TBitmap m;
  Layer_GetBitmap(false, 2, m);
  EXPECT_EQ(Colour(m, 4, 2), RGB(60, 0, 0));    // layer 2 at (4, 2)
  EXPECT_EQ(Colour(m, 14, 7), RGB(210, 0, 0));  // layer 7 at (14, 7)
  EXPECT_EQ(Alpha(m, 10, 5), AlphaNotConst);    // layer 5 was fully transparent
  EXPECT_EQ(Alpha(m, 0, 0), AlphaNotConst);

  UndoAll();
  EXPECT_EQ(Layer(2)->w(), 4);
  EXPECT_EQ(Layer(2)->x(), 4);
  EXPECT_TRUE(Layer(5)->Visible());
  EXPECT_TRUE(Layer(7)->Visible());
}

TEST_F(LayerGroupMerge, MergeIntoBackgroundThroughMaskInStackingOrderAndOneUndo) {
  NewProject(20, 20, clWhite);
  AddLayer("red", Solid(10, 10, clRed), {0, 0});
  AddLayer("blue", Solid(10, 10, clBlue), {5, 5});
  AddLayer("alone", Solid(2, 2, clLime), {0, 0});
  TZarvo_LayersGroup* g = CurOutput->LayersGroup_Add();
  g->AddLayer(Layer(2));  // joined before the layer below it
  g->AddLayer(Layer(1));
  CurOutput->LayersGroup_SetCurrent(g);
  SelectLeftColumns(8);
  WorkArea = TRect{0, 0, 20, 20};

  Group_ApplyOperation(GroupOp_MergeIntoBackground);
  const TBitmap& bg = *CurOutput->Back_BMP();
  EXPECT_EQ(Colour(bg, 7, 7), clBlue);   // blue lies above red
  EXPECT_EQ(Colour(bg, 2, 2), clRed);
  EXPECT_EQ(Colour(bg, 9, 9), clWhite);  // not selected
  EXPECT_FALSE(Layer(1)->Visible());
  EXPECT_FALSE(Layer(2)->Visible());
  EXPECT_TRUE(Layer(3)->Visible());
  EXPECT_EQ(CurOutput->LayersGroup_Count(), 0);

  Project_Undo(CurProject->Undo_Idx);
  EXPECT_EQ(Colour(*CurOutput->Back_BMP(), 7, 7), clWhite);
  EXPECT_TRUE(Layer(1)->Visible());
  EXPECT_TRUE(Layer(2)->Visible());
  EXPECT_FALSE(Undo_CanUndo());
}

TEST_F(LayerGroupMerge, MergesNeedTwoLayers) {
  NewProject(10, 10, clWhite);
  AddLayer("a", Solid(4, 4, clRed));
  TZarvo_LayersGroup* g = CurOutput->LayersGroup_Add();
  g->AddLayer(Layer(1));
  const int32_t before = CurProject->Undo_Idx;
  Group_DoOperation(GroupOp_MergeLayers, g);
  Group_DoOperation(GroupOp_MergeIntoBackground, g);
  EXPECT_EQ(CurProject->Undo_Idx, before);
  EXPECT_TRUE(Layer(1)->Visible());
  EXPECT_EQ(Colour(*CurOutput->Back_BMP(), 1, 1), clWhite);
}

TEST_F(LayerGroupMerge, ApplyRangesWithoutHidingRecordsNothing) {
  NewProject(20, 20, clWhite);
  AddLayer("red", Solid(4, 4, clRed), {1, 1});
  AddLayer("blue", Solid(4, 4, clBlue), {10, 10});
  Layer(2)->SetVisible(false);  // hidden layers are left out
  TextLayer_New(nullptr);
  TZarvo_Output_Txt_Layer* t = CurOutput->Txt_Layer(1);
  t->SetText("W");
  t->SetFont_Name("DejaVu Sans");
  t->SetFont_Height(14);
  t->SetFont_Color(clBlack);
  t->Setx(12);
  t->Sety(0);
  WorkArea = TRect{0, 0, 20, 20};
  TBitmap target;
  target.Assign(*CurOutput->Back_BMP());
  const int32_t before = CurProject->Undo_Idx;

  Layers_ApplyToGroupOrRange(target, false, false, false, true, true, nullptr, 1, 2, 1, 1, Unset_Value);
  EXPECT_EQ(Colour(target, 2, 2), clRed);
  EXPECT_EQ(Colour(target, 11, 11), clWhite);
  EXPECT_TRUE(Layer(1)->Visible());
  EXPECT_GT(t->w(), 0);
  bool inked = false;
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 12; x < 20; ++x) inked |= Colour(target, x, y) != clWhite;
  EXPECT_TRUE(inked);
  EXPECT_EQ(CurProject->Undo_Idx, before);

  // An unset bound leaves its range out; a merge with hiding and a head records each layer.
  TBitmap other;
  other.Assign(*CurOutput->Back_BMP());
  Layers_ApplyToGroupOrRange(other, false, true, false, true, false, nullptr, 1, Unset_Value, 1, 1, 3);
  EXPECT_EQ(Colour(other, 2, 2), clWhite);
  Layers_ApplyToGroupOrRange(other, false, true, false, true, false, nullptr, 1, 1, Unset_Value, 1, Unset_Value);
  EXPECT_EQ(Colour(other, 2, 2), clRed);
  EXPECT_FALSE(Layer(1)->Visible());
  EXPECT_EQ(CurProject->Undo_Idx, before);
}

TEST_F(LayerGroupMerge, DeleteGroupAndRanges) {
  NewProject(20, 20, clWhite);
  for (int32_t i = 1; i <= 5; ++i) AddLayer("L" + std::to_string(i), Solid(2, 2, RGB(i, i, i)));
  for (int32_t i = 0; i < 3; ++i) TextLayer_New(nullptr);
  TZarvo_LayersGroup* g = CurOutput->LayersGroup_Add();
  g->AddLayer(Layer(4));
  g->AddLayer(Layer(2));
  Undo_Save(4, true, false, -1);
  const int32_t e4 = CurProject->Undo_Idx;
  Undo_Save(5, true, false, -1);
  const int32_t e5 = CurProject->Undo_Idx;
  Layer_SetActive(5);
  int32_t deletes = 0;
  OnImgLayer_Delete = [&](TObject*) { ++deletes; };

  Layers_DeleteGroupOrRange(false, false, true, 0, Unset_Value, Unset_Value, Unset_Value, Unset_Value);
  OnImgLayer_Delete = nullptr;
  ASSERT_EQ(CurOutput->ImgLayers_Count(), 3);
  EXPECT_EQ(Layer(1)->Name(), "L1");
  EXPECT_EQ(Layer(2)->Name(), "L3");
  EXPECT_EQ(Layer(3)->Name(), "L5");
  EXPECT_EQ(CurOutput->LayersGroup_Count(), 0);
  EXPECT_GT(deletes, 0);
  EXPECT_LE(CurProject->activelayer(), 3);
  // The entries follow their layers: the one of the layer left is number 3 now, the deleted one's
  // waits out of the list for the undo that brings it back.
  EXPECT_EQ(Undo_LayerIndexOf(CurProject->UndoArray[size_t(e5)]), 3);
  EXPECT_EQ(Undo_LayerIndexOf(CurProject->UndoArray[size_t(e4)]), -1);

  Layers_DeleteGroupOrRange(true, true, false, -1, 3, 2, 3, 2);
  EXPECT_EQ(CurOutput->ImgLayers_Count(), 1);
  EXPECT_EQ(CurOutput->TextLayers_Count(), 1);
  EXPECT_LE(CurProject->activelayer(), 1);
  EXPECT_LE(CurOutput->ActiveString(), 1);

  // Unset bounds and a missing group change nothing.
  Layers_DeleteGroupOrRange(true, true, true, 7, Unset_Value, 1, 1, Unset_Value);
  EXPECT_EQ(CurOutput->ImgLayers_Count(), 1);
  EXPECT_EQ(CurOutput->TextLayers_Count(), 1);
}

TEST_F(LayerGroupMerge, OffsetAndScaleAllLayersUndoneAtOnce) {
  NewProject(50, 40, clWhite);
  AddLayer("a", Solid(4, 4, clRed), {10, 20});
  AddLayer("b", Solid(4, 4, clRed), {4, 6});
  TextLayer_New(nullptr);
  CurOutput->Txt_Layer(1)->Setx(3);
  CurOutput->Txt_Layer(1)->Sety(7);
  WorkArea = TRect{5, 5, 10, 10};
  Undo_Save(0, false, false, -1);
  TZarvo_BG_Transformation_Info info;
  info.shiftX = -2;
  info.shiftY = -3;
  info.ResizeRatioX = 2.0;
  info.ResizeRatioY = 0.5;
  Layers_OffsetAndScale(info, true, true, CurProject->Undo_Idx);
  EXPECT_EQ(Layer(1)->x(), 16);
  EXPECT_EQ(Layer(1)->y(), 8);  // 8.5 rounds to even
  EXPECT_EQ(Layer(2)->x(), 4);
  EXPECT_EQ(Layer(2)->y(), 2);  // 1.5 rounds to even
  EXPECT_EQ(Layer(1)->w(), 4);  // sizes stay
  EXPECT_EQ(CurOutput->Txt_Layer(1)->x(), 2);
  EXPECT_EQ(CurOutput->Txt_Layer(1)->y(), 2);
  EXPECT_EQ(WorkArea.Right, 50);
  EXPECT_EQ(WorkArea.Left, 0);

  Project_Undo(CurProject->Undo_Idx);
  EXPECT_EQ(Layer(1)->x(), 10);
  EXPECT_EQ(Layer(1)->y(), 20);
  EXPECT_EQ(Layer(2)->x(), 4);
  EXPECT_EQ(Layer(2)->y(), 6);
  // What is left to undo is the text layer's creation.
  ASSERT_TRUE(Undo_CanUndo());
  Project_Undo(CurProject->Undo_Idx);
  EXPECT_EQ(CurOutput->TextLayers_Count(), 0);
  EXPECT_FALSE(Undo_CanUndo());

  // The default record moves nothing and records nothing; the work area is reset all the same.
  WorkArea = TRect{1, 1, 2, 2};
  const int32_t before = CurProject->Undo_Idx;
  Layers_OffsetAndScale(TZarvo_BG_Transformation_Info{}, false, false, -1);
  EXPECT_EQ(CurProject->Undo_Idx, before);
  EXPECT_EQ(WorkArea.Bottom, 40);
  EXPECT_EQ(Layer(1)->x(), 10);
}

TEST_F(LayerGroupMerge, ApplyToolResultsToGroupAndUndo) {
  NewProject(200, 200, clWhite);
  AddLayer("a", Solid(10, 10, clRed), {0, 0});
  AddLayer("b", Solid(20, 10, clBlue), {50, 50});
  AddLayer("c", Solid(20, 10, clLime), {100, 100});
  GroupFirstTwoForTool();

  // The move tool left the active layer at 5,5 and 20 x 20: the whole group follows.
  KeepActiveForTool();
  Layer(1)->Setx(5);
  Layer(1)->Sety(5);
  Layer(1)->Setw(20);
  Layer(1)->Seth(20);
  Layer_ApplyEditingTool(1, true);
  EXPECT_EQ(Layer(1)->w(), 20);
  EXPECT_EQ(Layer(1)->x(), 5);
  EXPECT_EQ(Layer(2)->w(), 40);
  EXPECT_EQ(Layer(2)->h(), 20);
  EXPECT_EQ(Layer(2)->x(), 55);
  EXPECT_EQ(Layer(3)->w(), 20);
  EXPECT_FALSE(CurOutput->TempImgLayer()->TempInitialized());
  EXPECT_EQ(resets, std::vector<int32_t>{1});
  EXPECT_EQ(ended, std::vector<int32_t>{int32_t(loResize)});

  Project_Undo(CurProject->Undo_Idx);
  EXPECT_EQ(Layer(1)->w(), 10);
  EXPECT_EQ(Layer(1)->x(), 0);
  EXPECT_EQ(Layer(2)->w(), 20);
  EXPECT_EQ(Layer(2)->x(), 50);

  // Rotation of the active layer alone, about its own centre.
  Layer_SetActive(3);
  EditingTool_GetState = [](int32_t) {
    TZarvo_LayerToolState s;
    s.Angle = std::numbers::pi / 2;
    s.Quadrilateral = {TPoint{0, 0}, TPoint{39, 0}, TPoint{39, 9}, TPoint{0, 9}};
    return s;
  };
  Layer_ApplyEditingTool(2, false);
  EXPECT_EQ(Layer(3)->w(), 10);
  EXPECT_EQ(Layer(3)->h(), 20);
  EXPECT_EQ(Layer(3)->x() + Layer(3)->w() / 2, 110);
  EXPECT_EQ(Layer(3)->y() + Layer(3)->h() / 2, 105);

  // The transform's result reaches the layer's file, not only its memory copy.
  Layer_SetActive(2);
  KeepActiveForTool();
  Layer_ApplyEditingTool(3, false);
  EXPECT_EQ(Layer(2)->w(), 40);
  EXPECT_EQ(Layer(2)->h(), 10);
  WaitForLayerSaves();
  TBitmap onFile;
  onFile.LoadFromFile(Layer_GetTempFileName(2));
  EXPECT_EQ(onFile.Width(), 40);
  EXPECT_EQ(resets, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(ended.back(), int32_t(loTransform));
}

// A tool's result that would make a layer past the picture limits is refused whole before anything
// is made: a group's panorama member grows with its small active layer (twice as wide: 60000) or
// turns with it (45 degrees: 21355 x 21355); a transform's box is 40000 wide. Every layer stays as
// it was, the tool is reset and no operation is reported ended.
TEST_F(LayerGroupMerge, ToolResultsPastThePictureLimitsAreRefusedWhole) {
  NewProject(200, 200, clWhite);
  AddLayer("small", Solid(10, 10, clRed), {0, 0});
  AddLayer("panorama", Solid(30000, 200, clBlue), {0, 50});
  GroupFirstTwoForTool();
  EditingTool_GetState = [](int32_t) {
    TZarvo_LayerToolState s;
    s.Angle = std::numbers::pi / 4;
    s.Quadrilateral = {TPoint{0, 0}, TPoint{39999, 0}, TPoint{9, 9}, TPoint{0, 9}};
    return s;
  };
  const TPoint at1{Layer(1)->x(), Layer(1)->y()}, at2{Layer(2)->x(), Layer(2)->y()};
  auto unchanged = [&](const char* What) {
    SCOPED_TRACE(What);
    EXPECT_EQ(Layer(1)->w(), 10);
    EXPECT_EQ(Layer(1)->h(), 10);
    EXPECT_EQ((TPoint{Layer(1)->x(), Layer(1)->y()}), at1);
    EXPECT_EQ(Layer(2)->w(), 30000);
    EXPECT_EQ(Layer(2)->h(), 200);
    EXPECT_EQ((TPoint{Layer(2)->x(), Layer(2)->y()}), at2);
  };

  KeepActiveForTool();
  Layer(1)->Setw(20);
  Layer(1)->Seth(20);
  EXPECT_FALSE(Layer_ApplyEditingTool(1, true));
  unchanged("resize");
  KeepActiveForTool();
  EXPECT_FALSE(Layer_ApplyEditingTool(2, true));
  unchanged("rotate");
  KeepActiveForTool();
  EXPECT_FALSE(Layer_ApplyEditingTool(3, false));
  unchanged("transform");
  EXPECT_EQ(resets, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_TRUE(ended.empty());

  // The small layer alone turns: 14 x 14 is within the limits.
  KeepActiveForTool();
  EXPECT_TRUE(Layer_ApplyEditingTool(2, false));
  EXPECT_EQ(Layer(1)->w(), 14);
  EXPECT_EQ(ended, std::vector<int32_t>{int32_t(loRotate)});
}
