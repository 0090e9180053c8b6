/*
 * Tests the image layer, text layer and layer group classes on their own, without a project or
 * files. The layer tests set values away from their defaults, assign one layer to another and
 * check what is copied, what is reset and what stays with the target. The group test records its
 * events in a log and compares the whole sequence, so both the membership and the order of
 * notifications are fixed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Zarvo_Editor_Layers.h"

TEST(ImgLayer, NewLayerDefaultsAndBackgroundSizeFollowsItsBitmap) {
  TZarvo_Output_Img_Layer l;
  EXPECT_TRUE(l.Visible());
  EXPECT_EQ(l.Transp(), 0);
  EXPECT_EQ(l.BlendMode(), 0);
  EXPECT_TRUE(l.EditAlpha());
  EXPECT_TRUE(l.PreserveRatio());
  EXPECT_FALSE(l.MemoryIsValid());
  EXPECT_FALSE(l.DisplayIsValid());
  EXPECT_FALSE(l.BusySaving());
  EXPECT_TRUE(l.Memory_PxBMP()->Empty());
  EXPECT_EQ(l.Memory_Icon_Stream()->Size(), 0);

  TBitmap back;
  back.SetPixelFormat(pf24bit);
  back.SetSize(64, 48);
  // The layer refers to this bitmap without owning it and reads its size anew on each call, so the
  // bitmap has to outlive the layer.
  TZarvo_Output_Img_Layer bg(&back);
  bg.Setw(5);  // stored, not reported
  EXPECT_EQ(bg.w(), 64);
  back.SetSize(30, 20);
  EXPECT_EQ(bg.w(), 30);
  EXPECT_EQ(bg.h(), 20);

  l.Assign_Basic(bg);  // the target has no bitmap: it keeps the size as plain values
  back.SetSize(1, 1);
  EXPECT_EQ(l.w(), 30);
  EXPECT_EQ(l.h(), 20);

  // Working files are named by the layer's own number, never by what the user calls it.
  TZarvo_Output_Img_Layer other;
  // Used as a file name, this would lead out of the working folder.
  other.SetName("../Background");
  EXPECT_NE(other.UniqueId(), l.UniqueId());
  EXPECT_EQ(other.WorkFileName(), "$layer_" + std::to_string(other.UniqueId()) + ".bmp");
}

TEST(ImgLayer, AssignCopiesPixelsIconAndFlagsButNotIdentity) {
  TZarvo_Output_Img_Layer src, dst;
  src.SetName("Sky");
  src.Setx(-3);
  src.SetTransp(40);
  src.SetBlendMode(3);
  src.SetVisible(false);
  src.SetEditAlpha(false);
  src.SetBusySaving(true);
  src.SetTempInitialized(true);
  src.SetMemoryIsValid(true);
  src.SetDisplayIsValid(true);
  src.SetDisplay_Rect(Rect(1, 2, 3, 4));
  src.Memory_PxBMP()->SetPixelFormat(pf32bit);
  src.Memory_PxBMP()->SetSize(3, 2);
  src.Memory_PxBMP()->SetPixelColor(1, 1, 0x123456);
  src.Memory_Icon_Stream()->WriteBuffer("icon", 4);
  // Assign appends the source's icon to whatever the target's stream already holds, so this byte
  // stays in front and the result is "<icon".
  dst.Memory_Icon_Stream()->WriteBuffer("<", 1);
  dst.SetDisplayIsValid(true);

  // The display rectangle is copied but the display flag is cleared, even though it is set on both
  // layers here. The saving flags come over as they are.
  dst.Assign(src);
  EXPECT_EQ(dst.Name(), "Sky");
  EXPECT_EQ(dst.x(), -3);
  EXPECT_EQ(dst.Transp(), 40);
  EXPECT_EQ(dst.BlendMode(), 3);
  EXPECT_FALSE(dst.Visible());
  EXPECT_FALSE(dst.EditAlpha());
  EXPECT_TRUE(dst.BusySaving());
  EXPECT_TRUE(dst.TempInitialized());
  EXPECT_TRUE(dst.MemoryIsValid());
  EXPECT_FALSE(dst.DisplayIsValid());
  EXPECT_EQ(dst.Display_Rect(), Rect(1, 2, 3, 4));
  EXPECT_EQ(dst.Memory_PxBMP()->PixelFormat(), pf32bit);
  EXPECT_EQ(dst.Memory_PxBMP()->PixelColor(1, 1), 0x123456u);
  EXPECT_EQ(std::string(static_cast<const char*>(dst.Memory_Icon_Stream()->Memory()), 5), "<icon");
  EXPECT_NE(dst.UniqueId(), src.UniqueId());

  TZarvo_Output_Txt_Layer t;
  // Image and text layers cannot be assigned to each other in either direction.
  EXPECT_THROW(dst.Assign(t), EConvertError);
  EXPECT_THROW(t.Assign(dst), EConvertError);
}

TEST(TxtLayer, AssignCopiesEverySettingIncludingTheHiddenEffects) {
  TZarvo_Output_Txt_Layer a, b;
  // Layers start visible, so a hidden copy later shows that the flag was really copied.
  EXPECT_TRUE(a.Visible());
  a.SetText("Hi");
  a.SetFx1(7);
  a.SetFx2(-2);
  a.SetFont_Style(fsBold | fsItalic);
  a.SetFont_Color(clRed);
  a.Setangle(30);
  a.SetVisible(false);
  b.Assign(a);
  EXPECT_EQ(b.Text(), "Hi");
  EXPECT_EQ(b.Fx1(), 7);
  EXPECT_EQ(b.Fx2(), -2);
  EXPECT_EQ(b.Font_Style(), fsBold | fsItalic);
  EXPECT_EQ(b.Font_Color(), clRed);
  EXPECT_EQ(b.angle(), 30);
  EXPECT_FALSE(b.Visible());
}

TEST(LayersGroup, MembershipAndEvents) {
  TZarvo_Output_Img_Layer l1, l2, stranger;
  // The group keeps plain pointers and does not own its layers, which are locals here.
  TZarvo_LayersGroup g;
  EXPECT_FALSE(g.Visible());
  std::vector<std::string> log;
  g.OnLayerAdded = [&](TZarvo_Output_Img_Layer* l) { log.push_back(l == &l1 ? "+1" : "+2"); };
  g.OnLayerRemoved = [&](TZarvo_Output_Img_Layer* l) { log.push_back(l == &stranger ? "-s" : "-"); };
  TObject* clearedBy = nullptr;
  g.OnClear = [&](TObject* s) { clearedBy = s; };

  g.AddLayer(&l1);
  g.AddLayer(&l2);
  // The list is now l1, l2, l1. Removing l1 once leaves l2, l1, so the remaining entry is found at
  // 1 until the swap brings it to 0.
  g.AddLayer(&l1);  // twice: two entries
  EXPECT_EQ(g.Count(), 3);
  g.RemoveLayer(&stranger);  // not a member: nothing changes, the event still fires
  EXPECT_EQ(g.Count(), 3);
  g.RemoveLayer(&l1);  // the first occurrence only
  EXPECT_EQ(g.GetLayer(0), &l2);
  EXPECT_EQ(g.Indexof(&l1), 1);
  g.Swap(0, 1);
  EXPECT_EQ(g.Indexof(&l1), 0);
  EXPECT_EQ(g.Indexof(&stranger), -1);
  // Two entries remain, so 2 is the first index out of range.
  EXPECT_THROW(g.GetLayer(2), EListError);
  EXPECT_THROW(g.Swap(0, -1), EListError);
  // Compared before Clear, so the log covers single additions and removals only, with the
  // stranger's removal among them.
  EXPECT_EQ(log, (std::vector<std::string>{"+1", "+2", "+1", "-s", "-"}));
  g.Clear();
  EXPECT_EQ(g.Count(), 0);
  // The clear event passes the group itself as sender.
  EXPECT_EQ(clearedBy, &g);
}
