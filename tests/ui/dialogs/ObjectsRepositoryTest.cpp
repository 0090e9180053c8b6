/*
 * Drives the repository window by mouse clicks and compares the results with the shared
 * ObjectContainer and, for layers, with the current project. Each test fills the container before
 * opening the window, so the thumbnails start out matching the objects. Selections are given as
 * thumbnail positions, and the preset answer_ settles the confirmation questions.
 */
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "DialogsTestEnv.h"
#include "FSpin.h"
#include "InputQueries.h"
#include "ui/dialogs/FrmObjectsRepository.h"
#include "ui/dialogs/FrmProgress.h"

class ObjectsRepositoryTest : public DialogsTestEnv {
protected:
  // Objects named "o0".."o<n-1>", object i of (i + 2) x 3 pixels.
  static void Fill(int n) {
    for (int i = 0; i < n; ++i) {
      TBitmap b;
      b.SetPixelFormat(pf24bit);
      b.SetSize(2 * (i + 2), 3);  // side by side: colour and mask
      ASSERT_TRUE(ObjectContainer->Repository_AddObject("o" + std::to_string(i), b, TPoint{0, 0}));
    }
  }
  static std::vector<std::string> Names() {
    std::vector<std::string> n;
    for (int i = 0; i < ObjectContainer->ItemsCount(); ++i) n.push_back(ObjectContainer->GetObjectName(i));
    return n;
  }
  TFormObjectsRepository* Open() {
    Trigger("ObjectsRepository1");
    return TopLevel<TFormObjectsRepository>();
  }
  // Clears every thumbnail first, so the selection is exactly the given positions whatever an
  // earlier step left behind.
  static void Select(TFormObjectsRepository* f, std::initializer_list<int> Positions) {
    for (int i = 0; i < f->ThumbsBrowser1->Count(); ++i) f->ThumbsBrowser1->SetSelected(i, false);
    for (int p : Positions) f->ThumbsBrowser1->SetSelected(p, true);
  }
};

TEST_F(ObjectsRepositoryTest, DeletesExactlyTheSelectedAndClears) {
  Fill(7);
  TFormObjectsRepository* f = Open();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->ThumbsBrowser1->Count(), 7);
  EXPECT_FALSE(f->Button_Delete->isEnabled());
  Select(f, {2, 5});
  EXPECT_TRUE(f->Button_Delete->isEnabled());
  QTest::mouseClick(f->Button_Delete, Qt::LeftButton);
  EXPECT_EQ(asked_.back(), "Are you sure you want to delete selected objects ?");
  // Positions 2 and 5 both refer to the list before the deletion: if removing o2 shifted the
  // second index, o6 would go instead of o5.
  EXPECT_EQ(Names(), (std::vector<std::string>{"o0", "o1", "o3", "o4", "o6"}));
  EXPECT_EQ(f->ThumbsBrowser1->Count(), 5);
  answer_ = mrNo;
  QTest::mouseClick(f->Button_ClearAll, Qt::LeftButton);
  EXPECT_EQ(ObjectContainer->ItemsCount(), 5);
  answer_ = mrYes;
  QTest::mouseClick(f->Button_ClearAll, Qt::LeftButton);
  EXPECT_EQ(ObjectContainer->ItemsCount(), 0);
  EXPECT_FALSE(f->Button_SaveCollection->isEnabled());
  f->close();
}

TEST_F(ObjectsRepositoryTest, ResizeAndToLayerInThumbnailOrder) {
  NewProject(40, 40);
  Fill(3);
  TFormObjectsRepository* f = Open();
  ASSERT_NE(f, nullptr);

  // Resize the first and third to 200 %: the query starts from 1 %.
  Select(f, {0, 2});
  // The handler has to be set before the click, since it answers the query that the click opens.
  OnNextModal([](QWidget* D) {
    auto* q = dynamic_cast<TFormInputQuery_Edit1*>(D);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->SpinEdit1->MinValue(), 1);
    q->SpinEdit1->SetText("200");
    q->ButtonOk->click();
  });
  QTest::mouseClick(f->Button_Resize, Qt::LeftButton);
  EXPECT_TRUE(FormProgress.isNull());
  // A 24-bit object stores colour and mask side by side, so its real width is half the bitmap's; a
  // 32-bit one counts at full width. Taking either format keeps the checks valid whichever one the
  // resize leaves.
  auto width = [](int i) {
    TZarvoObject o = ObjectContainer->GetObject(i, false);
    return o.Bmp->PixelFormat() == pf32bit ? o.Bmp->Width() : o.Bmp->Width() / 2;
  };
  EXPECT_EQ(width(0), 4);
  // At 200 % the widths 2 and 4 become 4 and 8, while the unselected object keeps its 3.
  EXPECT_EQ(width(1), 3);
  EXPECT_EQ(width(2), 8);

  // Three layers in thumbnail order.
  Select(f, {0, 1, 2});
  QTest::mouseClick(f->Button_PromoteToLayer, Qt::LeftButton);
  ASSERT_EQ(CurProject->numlayers(), 3);
  EXPECT_EQ(CurOutput->Img_Layer(1)->w(), 4);
  EXPECT_EQ(CurOutput->Img_Layer(2)->w(), 3);
  EXPECT_EQ(CurOutput->Img_Layer(3)->w(), 8);

  f->close();
}
