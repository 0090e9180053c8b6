/*
 * Checks how layers end up placed and sized after rotation, scaling and group operations. Each
 * test starts a new project, adds patterned layers at known boxes, runs one or more operations on
 * the global CurOutput, then reads positions and sizes back through layer indices. Group
 * operations either receive their group or, through Group_ApplyOperation, get none, so the fixture
 * makes each new group the current one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numbers>

#include "EditorOpsEnv.h"
#include "Zarvo_Editor_LayerGeometry.h"
#include "Zarvo_Editor_LayerOps.h"
#include "Zarvo_Editor_OpenSave.h"

class LayerGeometry : public EditorOpsEnv {
protected:
  TZarvo_Output_Img_Layer* Layer(int32_t i) { return CurOutput->Img_Layer(i); }
  // A group of new layers of the given sizes at the given places.
  TZarvo_LayersGroup* Group(std::initializer_list<TRect> boxes) {
    TZarvo_LayersGroup* g = CurOutput->LayersGroup_Add();
    for (const TRect& b : boxes) {
      ++made_;
      const int32_t idx = AddLayer("L" + std::to_string(made_), Pattern32(b.Width(), b.Height(), made_), {b.Left, b.Top});
      g->AddLayer(Layer(idx));
    }
    CurOutput->LayersGroup_SetCurrent(g);
    return g;
  }
  // Counts layers across all groups of a test, so names and pattern seeds differ from group to
  // group.
  int32_t made_ = 0;
};

TEST_F(LayerGeometry, RotationKeepsOrTurnsTheCentre) {
  NewProject(300, 300, clWhite);
  const int32_t a = AddLayer("a", Pattern32(100, 50, 1), {100, 100});
  // The pivot is the layer's own centre, 100 + 100 / 2 and 100 + 50 / 2, so only the sides swap.
  Layer_ApplyRotation(a, nullptr, TPoint{150, 125}, false, std::numbers::pi / 2);
  EXPECT_EQ(Layer(a)->w(), 50);
  EXPECT_EQ(Layer(a)->h(), 100);
  EXPECT_EQ(Layer(a)->x() + Layer(a)->w() / 2, 150);
  EXPECT_EQ(Layer(a)->y() + Layer(a)->h() / 2, 125);
  // A positive layer angle turns clockwise on the screen (y grows downward): source pixel (i, j)
  // of the 100 x 50 picture lands at (49 - j, i), colour and opacity alike.
  {
    const auto src = Pattern32(100, 50, 1);
    TBitmap turned;
    Layer_GetBitmap(false, a, turned);
    ASSERT_EQ(turned.Width(), 50);
    // Walks the destination, so the mapping is inverted: pixel (x, y) comes from source column y,
    // row 49 - x.
    for (int32_t y = 0; y < 100; ++y)
      for (int32_t x = 0; x < 50; ++x)
        ASSERT_EQ(std::memcmp(static_cast<const uint8_t*>(turned.ScanLine(y)) + x * 4,
                              static_cast<const uint8_t*>(src->ScanLine(49 - x)) + y * 4, 4),
                  0)
            << x << "," << y;
  }
  const int32_t b = AddLayer("b", Pattern32(40, 40, 2), {100, 100});  // centre 120,120
  // The pivot lies 10 left of the centre, so a half turn carries the centre from 120 to 100.
  Layer_ApplyRotation(b, nullptr, TPoint{110, 120}, false, std::numbers::pi);
  EXPECT_EQ(Layer(b)->x() + Layer(b)->w() / 2, 100);
  EXPECT_EQ(Layer(b)->y() + Layer(b)->h() / 2, 120);
}

TEST_F(LayerGeometry, ResizeAllScalesEachLayer) {
  NewProject(100, 100, clWhite);
  const int32_t a = AddLayer("a", Pattern32(10, 20, 1), {5, 6});
  // The vertical factor comes first: height 20 * 0.5 = 10, width 10 * 3 = 30.
  Layers_ResizeAll(0.5, 3.0);
  EXPECT_EQ(Layer(a)->w(), 30);
  EXPECT_EQ(Layer(a)->h(), 10);
  EXPECT_EQ(Layer(a)->x(), 5);
}

TEST_F(LayerGeometry, AlignCentreAndDistribute) {
  NewProject(400, 300, clWhite);
  // Centring below is measured against this area, not the 400 wide picture.
  WorkArea = TRect{0, 0, 100, 100};
  TZarvo_LayersGroup* g = Group({TRect{0, 0, 40, 10}, TRect{150, 20, 200, 40}, TRect{60, 50, 70, 60}});
  Group_ApplyOperation(GroupOp_AlignRight);
  // The rightmost box ends at 200 exclusive, so every layer's last column becomes 199.
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(g->GetLayer(i)->x() + g->GetLayer(i)->w() - 1, 199);

  // A group 40 wide centred in 0..100: left edge 50 - 39 div 2.
  TZarvo_LayersGroup* c = Group({TRect{0, 0, 40, 10}});
  Group_DoOperation(GroupOp_CenterHorizontally, c);
  EXPECT_EQ(c->GetLayer(0)->x(), 31);

  // Centres at 100, 10, 15 (group order) end with the middle one at 55.
  TZarvo_LayersGroup* d = Group({TRect{90, 0, 110, 5}, TRect{0, 0, 20, 5}, TRect{5, 0, 25, 5}});
  Group_DoOperation(GroupOp_DistributeHorizontally, d);
  EXPECT_EQ(d->GetLayer(2)->x() + 10, 55);
  EXPECT_EQ(d->GetLayer(0)->x(), 90);
  EXPECT_EQ(d->GetLayer(1)->x(), 0);

  // Acts on the group made last, leaving two of the three.
  Group_ApplyOperation(GroupOp_Remove);
  EXPECT_EQ(CurOutput->LayersGroup_Count(), 2);
}
