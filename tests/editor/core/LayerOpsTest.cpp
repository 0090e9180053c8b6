/*
 * Runs the layer operations on small projects: adding, duplicating, deleting, moving and
 * converting layers, reading their pixels, and composing them. Image layers count from 1 and
 * number 0 means the background. Numbers shift as layers come and go, so the undo test follows a
 * layer by its unique id. Messages, confirmations and paste events arrive through global handlers
 * that the tests replace with lambdas writing to local variables. Where a check depends on a
 * working file or an undo entry, the test first waits for the saves to finish.
 */
#include "EditorOpsEnv.h"
#include "Zarvo_Editor_ImageProc.h"
#include "Zarvo_Editor_ObjectRepository.h"

namespace {

class LayerOpsTest : public EditorOpsEnv {};

TEST_F(LayerOpsTest, NamesAreMadeUniqueAndFreeOfForbiddenCharacters) {
  NewProject(8, 8, clBlack);
  // Names are compared without regard to case, so "new layer" clashes with "New Layer" and gets a
  // 1. The next unnamed layer then finds both the bare name and number 1 taken and ends up with 2.
  // The colon is replaced by an underscore.
  const int32_t a = AddLayer("", Pattern32(2, 2, 1));
  const int32_t b = AddLayer("new layer", Pattern32(2, 2, 1));
  const int32_t c = AddLayer("", Pattern32(2, 2, 1));
  const int32_t d = AddLayer("a:b", Pattern32(2, 2, 1));
  EXPECT_EQ(CurOutput->Img_Layer(a)->Name(), "New Layer");
  EXPECT_EQ(CurOutput->Img_Layer(b)->Name(), "new layer1");
  EXPECT_EQ(CurOutput->Img_Layer(c)->Name(), "New Layer2");
  EXPECT_EQ(CurOutput->Img_Layer(d)->Name(), "a_b");
  Layer_SetUniqueName(c, "New Layer2");  // its own name is no clash
  EXPECT_EQ(CurOutput->Img_Layer(c)->Name(), "New Layer2");
  EXPECT_TRUE(Layer_NameExists("NEW LAYER1"));
}

TEST_F(LayerOpsTest, NewLayersAreClampedIntoThePictureAndLimited) {
  NewProject(10, 10, clBlack);
  // The layer is larger than the picture, so the rightmost allowed place would be 10 - 14 = -4.
  // The position stops at 0 instead of going negative.
  const int32_t big = AddLayer("big", Pattern32(14, 12, 1), {5, 5});
  EXPECT_EQ(CurOutput->Img_Layer(big)->x(), 0);
  EXPECT_EQ(CurOutput->Img_Layer(big)->y(), 0);
  // A side-by-side picture counts half its width as the layer's.
  TZarvoObject o;
  o.Bmp = std::make_shared<TBitmap>();
  o.Bmp->SetPixelFormat(pf24bit);
  o.Bmp->SetSize(6, 2);
  o.Position = {9, 1};
  // The place is limited with the bitmap's 6 columns, giving 10 - 6 = 4, although the layer itself
  // is only 3 wide and would fit at 7.
  const int32_t sbs = Layer_NewFromObject(o, false, -1);
  EXPECT_EQ(CurOutput->Img_Layer(sbs)->w(), 3);
  EXPECT_EQ(CurOutput->Img_Layer(sbs)->x(), 4);  // the full width clamps the place

  std::string message;
  OnEditor_ShowMessage = [&](const std::string& t) { message = t; };
  while (CurOutput->ImgLayers_Count() < 300) CurOutput->Add_ImgLayer();
  // The project was filled to exactly 300, so this is the first refused layer: the result is -1
  // instead of a layer number, and the count stays put.
  EXPECT_EQ(AddLayer("one too many", Pattern32(1, 1, 1)), -1);
  EXPECT_EQ(message, "Reached Maximum Number of Layers (300)");
  EXPECT_EQ(CurOutput->ImgLayers_Count(), 300);
}

TEST_F(LayerOpsTest, DuplicatesOfALayerAndOfTheBackground) {
  NewProject(10, 10, RGB(4, 5, 6));
  // A different pattern number for each layer lets the byte comparison below tell the copy's
  // source from its neighbours.
  for (int32_t i = 1; i <= 5; ++i) AddLayer("L" + std::to_string(i), Pattern32(3, 3, i), {i, 0});
  TZarvo_Output_Img_Layer* two = CurOutput->Img_Layer(2);
  two->SetTransp(30);
  two->SetBlendMode(4);
  const auto pixels = LayerBytes(2);
  Layer_Duplicate(2);
  ASSERT_EQ(CurOutput->ImgLayers_Count(), 6);
  // The copy goes directly above its source, becomes the active layer and pushes the old layer 3
  // up to 4. Its name is "L2" with a 1 added, because "L2" is taken.
  const TZarvo_Output_Img_Layer* dup = CurOutput->Img_Layer(3);
  EXPECT_EQ(dup->Name(), "L21");
  EXPECT_EQ(dup->x(), 2);
  EXPECT_EQ(dup->Transp(), 30);
  EXPECT_EQ(dup->BlendMode(), 4);
  EXPECT_EQ(LayerBytes(3), pixels);
  EXPECT_EQ(CurOutput->Img_Layer(4)->Name(), "L3");
  EXPECT_EQ(CurOutput->ActiveLayer(), 3);

  // A copy of the background goes on top of all the layers, not next to its source.
  Layer_Duplicate(0);
  const int32_t n = CurOutput->ImgLayers_Count();
  EXPECT_EQ(CurOutput->Img_Layer(n)->Name(), "Background_Copy");
  TBitmap b;
  Layer_GetBitmap(false, n, b);
  EXPECT_EQ(b.PixelColor(9, 9), RGB(4, 5, 6));
  // Four bytes per pixel put the alpha of column 9 at offset 39. The background copy must be
  // opaque there.
  EXPECT_EQ(static_cast<const uint8_t*>(b.ScanLine(9))[9 * 4 + 3], AlphaConst);
}

TEST_F(LayerOpsTest, BitmapsGoThroughTheMemoryCopyAndTheFile) {
  NewProject(10, 10, clBlack);
  const int32_t L = AddLayer("a", Pattern32(4, 3, 2));
  // The file has to be complete before the memory copy is marked invalid, since from then on it is
  // the only source of the pixels.
  WaitForLayerSaves();
  Layer_SetValidity(L, false, false);  // the next read comes from the file
  TBitmap b;
  // Passing true asks for the side-by-side form, so 4 columns become 8 in 24 bits. The read also
  // makes the memory copy valid again.
  Layer_GetBitmap(true, L, b);
  EXPECT_EQ(b.PixelFormat(), pf24bit);
  EXPECT_EQ(b.Width(), 8);
  EXPECT_TRUE(Layer_MemoryIsValid(L));
  // The round trip through the side-by-side form must bring back the same 32-bit bytes, alpha
  // included.
  Layer_SetBitmap(L, b, false);  // side-by-side accepted
  EXPECT_EQ(LayerBytes(L), Bytes(*Pattern32(4, 3, 2)));
  TBitmap mask;
  Layer_AlphaToMaskBitmap(mask, L, 1);
  EXPECT_EQ(mask.PixelFormat(), pf8bit);
  EXPECT_EQ(static_cast<const uint8_t*>(mask.ScanLine(0))[0], 255 - AlphaConst);
  EXPECT_GT(CurOutput->Img_Layer(L)->Memory_Icon_Stream()->Size(), 0);

  // A file that cannot be read raises its error.
  Layer_SetValidity(L, false, false);
  // The damage is noticed only because the memory copy was invalidated first; a valid copy would
  // have served the read.
  WriteAll(Layer_GetTempFileName(L), "not a bitmap");
  EXPECT_THROW(Layer_GetBitmap(false, L, b), EInvalidGraphic);
}

// A deleted layer leaves the list and its groups, but the project keeps it, its working file and its
// entries while undo can bring it back: then it is back in its place with its pixels and undo goes
// on with its entries. Once no entry can bring it back any more, its file goes.
TEST_F(LayerOpsTest, DeletingALayerKeepsItForUndoUntilNothingCanBringItBack) {
  NewProject(10, 10, clBlack);
  for (int32_t i = 1; i <= 3; ++i) AddLayer("L" + std::to_string(i), Pattern32(3, 3, i));
  // These two entries, for layers 2 and 3, lie below the one the deletion adds, so undo meets the
  // deletion first, then layer 3, then layer 2.
  Undo_Save(2, false, false, 0);
  Undo_Save(3, false, false, 0);
  WaitForUndoSaves();
  const std::string entryOfSecond = Undo_GetFileName(1);
  const std::string layerFile = Layer_GetTempFileName(2);
  // The id stays with the layer while its number can change, so it proves that the same layer came
  // back.
  const uint32_t second = CurOutput->Img_Layer(2)->UniqueId();
  const std::vector<uint8_t> pixels = LayerBytes(2);
  TZarvo_LayersGroup* g = CurOutput->LayersGroup_Add();
  g->AddLayer(CurOutput->Img_Layer(2));
  bool asked = false;
  OnEditor_Confirm = [&](const std::string& q) {
    asked = q == "Are you sure you want to delete the current Layer (this cannot be undone) ?";
    return false;
  };
  Layer_Delete(2, true, true);
  EXPECT_TRUE(asked);
  EXPECT_EQ(CurOutput->ImgLayers_Count(), 3);  // answered No
  Layer_Delete(2, false, true);
  EXPECT_EQ(CurOutput->ImgLayers_Count(), 2);
  // The group held only this layer and disappears with it.
  EXPECT_EQ(CurOutput->LayersGroup_Count(), 0);
  EXPECT_TRUE(Exists(layerFile));
  EXPECT_TRUE(Exists(entryOfSecond));

  Project_Undo(CurProject->Undo_Idx);
  ASSERT_EQ(CurOutput->ImgLayers_Count(), 3);
  EXPECT_EQ(CurOutput->Img_Layer(2)->UniqueId(), second);
  EXPECT_EQ(LayerBytes(2), pixels);
  ASSERT_TRUE(Undo_CanUndo());
  Project_Undo(CurProject->Undo_Idx);  // layer 3's entry
  Project_Undo(CurProject->Undo_Idx);  // layer 2's entry, found by the layer and not by its number
  EXPECT_FALSE(Undo_CanUndo());

  // A layer whose adding was undone goes with its file once a new step leaves redo nothing to
  // bring it back with.
  const int32_t n = AddLayer("new", Pattern32(3, 3, 4));
  WaitForLayerSaves();
  // The name must be fetched now: once the adding is undone, number n no longer refers to a layer.
  const std::string newFile = Layer_GetTempFileName(n);
  Undo_SaveAddedLayer(n);
  Project_Undo(CurProject->Undo_Idx);
  EXPECT_EQ(CurOutput->ImgLayers_Count(), 3);
  EXPECT_TRUE(Exists(newFile));
  // Any new step discards redo, and with it the last entry that could restore the added layer.
  Undo_Save(1, true, false, 0);
  EXPECT_FALSE(Exists(newFile));
}

TEST_F(LayerOpsTest, TheCacheIsInvalidatedFromTheFirstChangedLayer) {
  NewProject(10, 10, clBlack);
  for (int32_t i = 1; i <= 3; ++i) AddLayer("L", Pattern32(3, 3, i));
  CurOutput->SetBuilt(true);
  // Marks the composition as cached up to layer 2, so a change to layer 3 can keep it while a
  // change to layer 2 cannot.
  CurOutput->SetBuilt_upToImgLayer({true, 2});
  // Set beforehand so the checks can see whether an invalidation clears it.
  CurProject->Saved_Status.Include(ps_SavedToFile);
  Output_InvalidateBuilt(Reb_SpecImgLayers, 5, 5);  // beyond the layers: nothing at all
  EXPECT_TRUE(CurOutput->Built());
  EXPECT_FALSE(CurProject->Saved_Status.Empty());
  Output_InvalidateBuilt(Reb_SpecImgLayers, 3, 3);  // above the cache
  EXPECT_FALSE(CurOutput->Built());
  EXPECT_TRUE(CurOutput->Built_upToImgLayer().Valid);
  EXPECT_TRUE(CurProject->Saved_Status.Empty());
  // The range ends before it starts, yet a layout change from layer 2 on still reaches into the
  // cache and drops it.
  Output_InvalidateBuilt(Reb_LayoutImgLayers, 2, 1);
  EXPECT_FALSE(CurOutput->Built_upToImgLayer().Valid);
}

TEST_F(LayerOpsTest, LayersComposeWithTheirAlpha) {
  NewProject(4, 1, clBlack);
  auto p = std::make_shared<TBitmap>();
  p->SetPixelFormat(pf32bit);
  p->SetSize(2, 1);
  SetPixel(*p, 0, 0, RGB(200, 100, 0), AlphaConst);
  SetPixel(*p, 1, 0, RGB(10, 20, 30), AlphaNotConst);
  // Two pixels placed at x = 1 cover columns 1 and 2 of the four, leaving column 0 empty.
  const int32_t L = AddLayer("a", p, {1, 0});
  CurOutput->Img_Layer(L)->SetTransp(50);
  TBitmap out;
  Project_ComposeLayersWithAlpha(out);
  ASSERT_EQ(out.PixelFormat(), pf32bit);
  const uint8_t* r = static_cast<const uint8_t*>(out.ScanLine(0));
  EXPECT_EQ(r[3], AlphaNotConst);                  // nothing there
  // A transparency of 50 takes 255 to 127.5, cut to 127, which is then swapped into the editor's
  // alpha convention.
  EXPECT_EQ(r[4 + 3], Alpha_SwapConvention(127));  // half covered
  EXPECT_EQ(r[8 + 3], AlphaNotConst);              // the layer's uncovered pixel
}

TEST_F(LayerOpsTest, TextLayersAreLimitedMovedAndDeletedOnYes) {
  NewProject(10, 10, clBlack);
  TZarvo_Output_Txt_Layer t;
  for (const char* s : {"a", "b", "c"}) {
    t.SetText(s);
    TextLayer_New(&t);
  }
  EXPECT_EQ(CurOutput->ActiveString(), 3);
  // The active number follows the moved layer to its new place.
  TextLayer_Move(3, 1);
  EXPECT_EQ(CurOutput->Txt_Layer(1)->Text(), "c");
  EXPECT_EQ(CurOutput->ActiveString(), 1);
  // With no confirm handler set, the question counts as answered No.
  TextLayer_Delete(1);  // nobody answers: kept
  EXPECT_EQ(CurOutput->TextLayers_Count(), 3);
  OnEditor_Confirm = [](const std::string&) { return true; };
  TextLayer_Delete(1);
  EXPECT_EQ(CurOutput->TextLayers_Count(), 2);
  std::string message;
  OnEditor_ShowMessage = [&](const std::string& m) { message = m; };
  while (CurOutput->TextLayers_Count() < 200) CurOutput->Add_TxtLayer();
  TextLayer_New(nullptr);
  EXPECT_EQ(message, "Reached Maximum Number of Layers (200)");
}

TEST_F(LayerOpsTest, LayersFromObjectSlotsAndFromTextLayers) {
  // The slots live in a global container, which must exist before any slot is used and is released
  // at the end of the test.
  ObjectContainer_Initialization();
  NewProject(40, 20, clBlack);
  std::string message;
  int32_t pasted = 0;
  OnEditor_ShowMessage = [&](const std::string& m) { message = m; };
  OnPaste = [&](TObject*) { ++pasted; };
  int32_t L = 0;
  // An empty slot gives false and a message, and the paste event does not fire.
  EXPECT_FALSE(Object_NewLayerFromSlot(-1, L));
  EXPECT_EQ(message, "No Object was found");
  EXPECT_EQ(pasted, 0);
  ObjectContainer->SetObject(-2, "obj", *Pattern32(5, 4, 3), TPoint{2, 3});
  EXPECT_TRUE(Object_NewLayerFromSlot(-2, L));
  EXPECT_EQ(pasted, 1);
  EXPECT_EQ(CurOutput->ActiveLayer(), L);
  EXPECT_EQ(CurOutput->Img_Layer(L)->x(), 2);
  EXPECT_EQ(LayerBytes(L), Bytes(*Pattern32(5, 4, 3)));

  TZarvo_Output_Txt_Layer t;
  t.SetText("Hi");
  t.SetFont_Height(-20);
  t.SetFont_Color(clWhite);
  t.Setx(3);
  TextLayer_New(&t);
  // The new layer takes the text as its name. The conversion also passes through slot -2,
  // replacing the "obj" stored there earlier.
  const int32_t n = TextLayer_ConvertToImageLayer(1);
  ASSERT_GT(n, 0);
  EXPECT_EQ(CurOutput->Img_Layer(n)->Name(), "Hi");
  EXPECT_EQ(ObjectContainer->GetObjectName(-2), "Hi");
  // The handler refers to a local counter, so it must be removed before the test returns.
  OnPaste = nullptr;
  ObjectContainer_Finalization();
}

}  // namespace
