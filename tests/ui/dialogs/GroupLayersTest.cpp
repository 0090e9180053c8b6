/*
 * Tests the dialogs that group layers and create a new one, along with the list logic beneath
 * them. The dialog tests install a handler with OnNextModal, then trigger the menu command that
 * opens the dialog. The handler works the controls and ends by closing the dialog, after which the
 * test inspects the project. Settings kept in the registry carry over from one opening to the
 * next, and the tests rely on that order.
 */
#include <QButtonGroup>
#include <QLabel>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include "DialogsTestEnv.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_Layers.h"
#include "ui/dialogs/FrmGroupLayers.h"
#include "ui/dialogs/FrmNewLayer.h"
#include "ui/dialogs/GroupLayersLogic.h"

namespace {

std::vector<std::string> Texts(const QListWidget* L) {
  std::vector<std::string> t;
  for (int i = 0; i < L->count(); ++i) t.push_back(L->item(i)->text().toStdString());
  return t;
}

// Item views take mouse input on their viewport, and visualItemRect gives coordinates relative to
// it, so the click goes there and not to the list itself.
void ClickRow(QListWidget* L, int Row, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
  QTest::mouseClick(L->viewport(), Qt::LeftButton, Mods, L->visualItemRect(L->item(Row)).center());
}

}  // namespace

// Rows 0, 2 and 3 are A, B and C. They arrive as C, B, A, while the unselected X stays behind.
TEST(GroupLayersLogic, MovedItemsArriveReversedAndStoredOrderIsChecked) {
  TGroupLayers_Items from = {{"A", nullptr}, {"X", nullptr}, {"B", nullptr}, {"C", nullptr}}, to;
  EXPECT_EQ(GroupLayers_MoveSelected(from, to, {0, 2, 3}), 0);
  ASSERT_EQ(to.size(), 3u);
  EXPECT_EQ(to[0].Name, "C");
  EXPECT_EQ(to[1].Name, "B");
  EXPECT_EQ(to[2].Name, "A");
  ASSERT_EQ(from.size(), 1u);
  EXPECT_EQ(from[0].Name, "X");
  EXPECT_EQ(GroupLayers_MoveSelected(from, to, {5}), -1);  // out of range: nothing moves
  // Only a stored 1 is kept as 1; 2, -1 and 77 all fall back to 0.
  for (auto [stored, expected] : {std::pair{0, 0}, {1, 1}, {2, 0}, {-1, 0}, {77, 0}})
    EXPECT_EQ(NewLayer_ZOrderFromStored(stored), expected) << stored;
}

class GroupDialogTest : public DialogsTestEnv {};

TEST_F(GroupDialogTest, OffersFreeVisibleLayersAndKeepsTheMovedOrder) {
  NewProject(60, 60);
  AddLayer(0, 0, 5, 5, "A");
  AddLayer(0, 0, 5, 5, "B");
  AddLayer(0, 0, 5, 5, "C");
  AddLayer(0, 0, 5, 5, "Hidden");
  // Layers count from 1 here, so 4 is "Hidden" and 5 below is "Other".
  CurOutput->Img_Layer(4)->SetVisible(false);
  AddLayer(0, 0, 5, 5, "Other");
  TZarvo_LayersGroup* other = CurOutput->LayersGroup_Add();
  // Membership of another group is what keeps "Other" out of the list offered below.
  other->AddLayer(CurOutput->Img_Layer(5));

  OnNextModal([](QWidget* D) {
    auto* f = dynamic_cast<TFormGroupLayers*>(D);
    // A failed ASSERT inside the lambda leaves only the lambda, not the test around it.
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Texts(f->SrcList), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(Texts(f->DstList).empty());
    EXPECT_FALSE(f->IncludeBtn->isEnabled());  // the list has no keyboard input yet
    // The plain click selects A alone; the Ctrl clicks then add B and C to the selection.
    ClickRow(f->SrcList, 0);
    ClickRow(f->SrcList, 1, Qt::ControlModifier);
    ClickRow(f->SrcList, 2, Qt::ControlModifier);
    EXPECT_TRUE(f->IncludeBtn->isEnabled());
    EXPECT_FALSE(f->Image1->pixmap().isNull());  // the layer under the cursor
    QTest::mouseClick(f->IncludeBtn, Qt::LeftButton);
    EXPECT_EQ(Texts(f->DstList), (std::vector<std::string>{"C", "B", "A"}));
    EXPECT_TRUE(Texts(f->SrcList).empty());
    QTest::mouseClick(f->btnOk, Qt::LeftButton);
  });
  Trigger("grouplayers1");
  ASSERT_EQ(CurOutput->LayersGroup_Count(), 2);
  TZarvo_LayersGroup* g = CurOutput->LayersGroup_Get(1);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->Count(), 3);
  // Makes the new group the current one before "Redefine1", whose dialog is expected to list its
  // layers.
  CurOutput->LayersGroup_SetCurrent(g);
  EXPECT_EQ(g->GetLayer(0)->Name(), "C");
  EXPECT_EQ(g->GetLayer(2)->Name(), "A");

  // Emptying the group and OK removes it.
  OnNextModal([](QWidget* D) {
    auto* f = dynamic_cast<TFormGroupLayers*>(D);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Texts(f->DstList), (std::vector<std::string>{"C", "B", "A"}));
    // Moving everything back keeps the order C, B, A, unlike the include button, which reversed
    // it.
    QTest::mouseClick(f->ExAllBtn, Qt::LeftButton);
    EXPECT_EQ(Texts(f->SrcList), (std::vector<std::string>{"C", "B", "A"}));
    QTest::mouseClick(f->btnOk, Qt::LeftButton);
  });
  Trigger("Redefine1");
  ASSERT_EQ(CurOutput->LayersGroup_Count(), 1);
  EXPECT_EQ(CurOutput->LayersGroup_Get(0), other);

  // A new group left without OK does not stay behind empty.
  OnNextModal([](QWidget* D) { static_cast<QDialog*>(D)->reject(); });
  Trigger("grouplayers1");
  EXPECT_EQ(CurOutput->LayersGroup_Count(), 1);
}

TEST_F(GroupDialogTest, NewLayerDialogKeepsFillSettingsAndRefusesAStrangeOrder) {
  NewProject(40, 30);
  // 5 is not a usable order, so the dialog must come up with Radio_Top checked.
  Reg_WriteInteger("TFormNewLayer", "Layer_ZOrderType", 5);
  Reg_WriteBool("TFormNewLayer", "Layer_Filled", true);
  Reg_WriteInteger("TFormNewLayer", "Layer_FillColor", static_cast<int32_t>(RGB(1, 2, 3)));
  OnNextModal([](QWidget* D) {
    auto* f = dynamic_cast<TFormNewLayer*>(D);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->Radio_Top->isChecked());
    // The proposed width is that of the 40 x 30 project.
    EXPECT_EQ(f->PrismaIntEdit1->value(), 40);
    EXPECT_FALSE(f->CB_UseSelectionAsAlpha->isEnabled());  // no selection
    f->Edit_Name->setText(QStringLiteral("Blue"));
    f->PrismaIntEdit1->setValue(10);
    QTest::mouseClick(f->Radio_Current, Qt::LeftButton);
    QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
  });
  Trigger("BlankLayer1");
  ASSERT_EQ(CurProject->numlayers(), 1);
  EXPECT_EQ(CurOutput->Img_Layer(1)->Name(), "Blue");
  EXPECT_EQ(CurOutput->Img_Layer(1)->w(), 10);
  TBitmap pic;
  Layer_GetBitmap(false, 1, pic);
  // The mask drops the top byte, so only the three colour channels are compared.
  EXPECT_EQ(pic.PixelColor(2, 2) & 0xFFFFFF, RGB(1, 2, 3));

  // Cancel makes no layer but still keeps the choices.
  OnNextModal([](QWidget* D) {
    auto* f = dynamic_cast<TFormNewLayer*>(D);
    ASSERT_NE(f, nullptr);
    // Left by the OK above, which replaced the stored 5.
    EXPECT_TRUE(f->Radio_Current->isChecked());
    f->cb_Filled->setChecked(false);
    QTest::mouseClick(f->BitBtn2, Qt::LeftButton);
  });
  Trigger("BlankLayer1");
  EXPECT_EQ(CurProject->numlayers(), 1);
  // The default is the opposite of the expected value, so a missing entry would fail the check.
  // The same holds for the 0 on the next line.
  EXPECT_FALSE(Reg_ReadBool("TFormNewLayer", "Layer_Filled", true));
  EXPECT_EQ(Reg_ReadInteger("TFormNewLayer", "Layer_ZOrderType", 0), 1);
}
