#include <filesystem>
#include <set>

#include "EditorOpsEnv.h"

namespace {

class UndoRingTest : public EditorOpsEnv {
protected:
  // An edit of a layer as the editor makes one: record, then change the pixels.
  static void Edit(int32_t idx, int32_t seed) {
    Undo_Save(idx, false, false, 0);
    TBitmap b;
    Layer_GetBitmap(false, idx, b);
    auto p = Pattern32(b.Width(), b.Height(), seed);
    Layer_SetBitmap(idx, *p, true);
  }
  static int32_t InUseCount() {
    int32_t n = 0;
    for (int32_t i = 1; i <= Undo_MaxEntries; ++i) n += CurProject->UndoArray[static_cast<size_t>(i)].Initialized;
    return n;
  }
  static std::set<std::string> UndoFiles() {
    std::set<std::string> r;
    for (const auto& e : std::filesystem::directory_iterator(TempFolder))
      if (e.path().extension() == ".undo") r.insert(e.path().filename().string());
    return r;
  }
};

TEST_F(UndoRingTest, UndoAndRedoRestoreExactPixelsAndANewEditLeavesNoRedo) {
  NewProject(40, 30, RGB(10, 20, 30));
  const int32_t L = AddLayer("a", Pattern32(20, 10, 1), {3, 4});
  const auto v1 = LayerBytes(L);
  Edit(L, 2);
  const auto v2 = LayerBytes(L);
  Edit(L, 3);
  const auto v3 = LayerBytes(L);
  ASSERT_NE(v1, v2);
  ASSERT_NE(v2, v3);

  Project_Undo(CurProject->Undo_Idx);
  EXPECT_EQ(LayerBytes(L), v2);
  Project_Undo(CurProject->Undo_Idx);
  EXPECT_EQ(LayerBytes(L), v1);
  EXPECT_FALSE(Undo_CanUndo());
  Project_Redo(CurProject->Undo_Idx);
  EXPECT_EQ(LayerBytes(L), v2);
  Project_Redo(CurProject->Undo_Idx);
  EXPECT_EQ(LayerBytes(L), v3);
  EXPECT_FALSE(Undo_CanRedo());
  Project_Undo(CurProject->Undo_Idx);
  Project_Undo(CurProject->Undo_Idx);
  ASSERT_EQ(LayerBytes(L), v1);

  // A new edit here drops both states that redo would have brought back.
  Edit(L, 4);
  const auto v4 = LayerBytes(L);
  EXPECT_FALSE(Undo_CanRedo());
  Project_Redo(CurProject->Undo_Idx);
  EXPECT_EQ(LayerBytes(L), v4);
  Project_Undo(CurProject->Undo_Idx);
  EXPECT_EQ(LayerBytes(L), v1);
  EXPECT_FALSE(Undo_CanUndo());

  // Files of dropped and exchanged states are gone; every entry in use has its file.
  WaitForUndoSaves();
  std::set<std::string> named;
  for (int32_t i = 1; i <= Undo_MaxEntries; ++i) {
    const TZarvo_Undo_Info& e = CurProject->UndoArray[static_cast<size_t>(i)];
    if (e.Initialized && !e.onlyInfo) named.insert(e.FileNameShort);
  }
  EXPECT_EQ(UndoFiles(), named);
}

TEST_F(UndoRingTest, TheRingWrapsAndKeepsAFreeEntryAfterTheNewest) {
  NewProject(8, 8, clBlack);
  CurProject->Opt_UndoBuffer_Max = 10;
  const int32_t L = AddLayer("a", Pattern32(4, 4, 0));
  std::vector<std::vector<uint8_t>> states;
  for (int32_t i = 1; i <= 11; ++i) {
    states.push_back(LayerBytes(L));
    Edit(L, i);
  }
  EXPECT_EQ(CurProject->Undo_Idx, 1);  // the eleventh recording went to entry 1
  EXPECT_FALSE(CurProject->UndoArray[2].Initialized);  // the oldest gave way
  EXPECT_EQ(InUseCount(), 9);
  // Undo runs back over the wrap (1, 10, 9 ... 3) and stops at the free entry.
  int32_t undone = 0;
  while (Undo_CanUndo()) {
    Project_Undo(CurProject->Undo_Idx);
    ++undone;
    EXPECT_EQ(LayerBytes(L), states[states.size() - undone]) << undone;
  }
  EXPECT_EQ(undone, 9);
  EXPECT_EQ(CurProject->Undo_Idx, 2);
  // And redo runs forward to the newest state and no further.
  while (Undo_CanRedo()) Project_Redo(CurProject->Undo_Idx);
  EXPECT_EQ(CurProject->Undo_Idx, 1);
  TBitmap now;
  Layer_GetBitmap(false, L, now);
  EXPECT_EQ(Bytes(now), Bytes(*Pattern32(4, 4, 11)));
}

TEST_F(UndoRingTest, InformationOnlyEntriesAndSeriesAndTheBackground) {
  NewProject(16, 12, clWhite);
  const int32_t a = AddLayer("a", Pattern32(4, 4, 1), {1, 1});
  const int32_t b = AddLayer("b", Pattern32(4, 4, 2), {5, 5});
  // A move of two layers recorded as one series of information-only entries.
  Undo_Save(a, true, false, 0);
  const int32_t head = CurProject->Undo_Idx;
  CurProject->UndoArray[static_cast<size_t>(head)].BelongsToSeries = true;
  CurProject->UndoArray[static_cast<size_t>(head)].SeriesHead_Idx = head;
  Undo_Save(b, true, true, head);
  for (int32_t i : {a, b}) {
    CurOutput->Img_Layer(i)->Setx(CurOutput->Img_Layer(i)->x() + 3);
    CurOutput->Img_Layer(i)->SetTransp(40);
  }
  Project_Undo(CurProject->Undo_Idx);  // both in one step
  EXPECT_EQ(CurOutput->Img_Layer(a)->x(), 1);
  EXPECT_EQ(CurOutput->Img_Layer(b)->x(), 5);
  EXPECT_EQ(CurOutput->Img_Layer(b)->Transp(), 0);
  EXPECT_TRUE(CurProject->UndoArray[static_cast<size_t>(head)].onlyInfo);
  Project_Redo(CurProject->Undo_Idx);
  EXPECT_EQ(CurOutput->Img_Layer(a)->x(), 4);
  EXPECT_EQ(CurOutput->Img_Layer(b)->x(), 8);

  // A background state of another size re-initialises the project's size and the mask.
  Undo_Save(0, false, false, 0);
  TBitmap big;
  big.SetPixelFormat(pf24bit);
  big.SetSize(20, 18);
  Fill(big, clRed);
  CurOutput->Back_BMP()->Assign(big);
  Project_InitSizeAndMask();
  EXPECT_EQ(SelectionMask->Width(), 20);
  Project_Undo(CurProject->Undo_Idx);
  EXPECT_EQ(CurOutput->Back_BMP()->Width(), 16);
  EXPECT_EQ(CurProject->Proj_Height, 12);
  EXPECT_EQ(SelectionMask->Height(), 12);
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(0, 0), clWhite);
}

TEST_F(UndoRingTest, ALayerOnlyInMemoryTakesItsStateFromTheUndoFile) {
  NewProject(10, 10, clBlack);
  const int32_t src = AddLayer("a", Pattern32(6, 6, 5));
  WaitForLayerSaves();
  // A layer copied from another keeps only a memory copy: no working file.
  const int32_t L = Layer_NewFromLayer(*CurOutput->Img_Layer(src), -1);
  ASSERT_FALSE(LayerTempFile_Exists(L));
  const auto before = LayerBytes(L);
  Undo_Save(L, false, false, 0);
  auto p = Pattern32(6, 6, 9);
  Layer_SetBitmap(L, *p, false);
  Project_Undo(CurProject->Undo_Idx);
  EXPECT_EQ(LayerBytes(L), before);
  Project_Redo(CurProject->Undo_Idx);
  EXPECT_EQ(LayerBytes(L), Bytes(*Pattern32(6, 6, 9)));
}

TEST_F(UndoRingTest, MovingALayerThreePlacesAndUndoingRestoresEveryLayer) {
  NewProject(12, 12, clBlack);
  for (int32_t i = 1; i <= 5; ++i) AddLayer("l" + std::to_string(i), Pattern32(5, 5, i));
  std::vector<std::vector<uint8_t>> before;
  for (int32_t i = 1; i <= 5; ++i) before.push_back(LayerBytes(i));
  for (int32_t i = 1; i <= 5; ++i) Edit(i, 20 + i);  // one entry per layer
  Layer_Move(1, 4);  // layers 2, 3, 4 shift down one place
  for (int32_t i = 0; i < 5; ++i) Project_Undo(CurProject->Undo_Idx);
  // Undoing restored each layer where it now is: old 1 at 4, old 2..4 at 1..3, old 5 at 5.
  const int32_t now[5] = {4, 1, 2, 3, 5};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(LayerBytes(now[i]), before[static_cast<size_t>(i)]) << i;
}

TEST_F(UndoRingTest, TheMaskRingWrapsAfterTwentyFiles) {
  NewProject(6, 6, clBlack);
  UndoMask_Save();  // no mask file yet: nothing written, the counter stays
  EXPECT_EQ(MaskUndoCounter, 0);
  TBitmap m;
  Bitmap_MakeGray8(m, 6, 6);
  SelectionMask->SetMaskBMP(&m, true, true);
  for (int32_t i = 0; i < 21; ++i) UndoMask_Save();
  EXPECT_EQ(MaskUndoCounter, 1);
  for (int32_t k = 1; k <= 20; ++k) EXPECT_TRUE(Exists(UndoMask_GetFileName(k))) << k;
  EXPECT_FALSE(Exists(UndoMask_GetFileName(21)));
}

}  // namespace
