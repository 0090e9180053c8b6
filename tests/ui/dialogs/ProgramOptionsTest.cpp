/*
 * Exercises the program options dialog against the global options and the current project. A
 * fixture loads the global options before each test and puts the changed values back afterwards.
 * One test edits both pages and presses Apply, then reads the project, the options in memory and a
 * freshly loaded copy. The other presses Cancel with no project open. Dialog steps are handed to
 * OnNextModal before the menu command is triggered, because the checks after Trigger rely on them
 * having run.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include "DialogsTestEnv.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "ui/dialogs/FrmProgramOptions.h"

TEST(ProgramOptionsLogic, RawConversionIds) {
  // Ids and box positions are numbered differently: id 7 sits first, at position 0. Ids 3 and 0
  // have no entry and give -1, so the round trip below starts from positions.
  for (auto [id, pos] : {std::pair{7, 0}, {4, 1}, {5, 2}, {2, 3}, {3, -1}, {0, -1}})
    EXPECT_EQ(ProgramOptions_RawPositionOfId(id), pos) << id;
  for (int pos = 0; pos < 4; ++pos) EXPECT_EQ(ProgramOptions_RawPositionOfId(ProgramOptions_RawIdOfPosition(pos)), pos);
}

class ProgramOptionsTest : public DialogsTestEnv {
protected:
  void SetUp() override {
    DialogsTestEnv::SetUp();
    GlobalOptions_Initialization();  // as the program's start-up does
    ASSERT_NE(GlobalOptions, nullptr);
    // Kept because the first test flips this option and its stored value has to be put back.
    centred_ = GlobalOptions->Opt_Appearence_PictureCentered;
  }
  void TearDown() override {
    // What the tests change goes back to the defaults, stored.
    GlobalOptions->Opt_IO_SaveSuffix = "_edited";
    // Id 7 is the entry at position 0.
    GlobalOptions->Opt_IO_Save_DefaultRawConversion = 7;
    GlobalOptions->Opt_Appearence_PictureCentered = centred_;
    GlobalOptions_Finalization();
    DialogsTestEnv::TearDown();
  }
  bool centred_ = true;
};

TEST_F(ProgramOptionsTest, ApplyStoresBothPagesAndRaisesTheChangedFlags) {
  NewProject(20, 20);
  OnNextModal([](QWidget* D) {
    auto* f = dynamic_cast<TFormProgramOptions*>(D);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->PageControl1->isTabVisible(1));
    EXPECT_EQ(f->PageControl1->currentIndex(), 1);
    // "Use Default" shows the default name and locks the edit.
    EXPECT_EQ(f->Edit_NamingConventions_Project_NewLayer->text().toStdString(),
              GlobalOptions->Opt_NamingConventions_Default_NewLayer);
    EXPECT_FALSE(f->Edit_NamingConventions_Project_NewLayer->isEnabled());
    QTest::mouseClick(f->CheckBox_Default_NamingConventions_NewLayer, Qt::LeftButton);
    EXPECT_TRUE(f->Edit_NamingConventions_Project_NewLayer->isEnabled());
    f->Edit_NamingConventions_Project_NewLayer->setText(QStringLiteral("Sheet"));
    f->Edit_GridSize_X_Project->setValue(25);
    f->PageControl1->setCurrentIndex(0);
    // Position 2 belongs to id 5, which is the value expected in the options after Apply.
    f->ComboBox_RawDefaultConversion->setCurrentIndex(2);  // PNG
    f->Edit_NamingConventions_DEF_SaveSuffix->setText(QStringLiteral("_mine"));
    QTest::mouseClick(f->CheckBox_CenterPicture, Qt::LeftButton);
    QTest::mouseClick(f->Button_Apply, Qt::LeftButton);
  });
  // Emitted by hand because the test opens no menu; the enabled state checked next depends on it.
  emit W->findChild<QMenu*>(QStringLiteral("Options1"))->aboutToShow();  // the user opens the menu
  ASSERT_TRUE(W->findChild<QAction*>(QStringLiteral("menuitem_Options_CurrentProject"))->isEnabled());
  Trigger("menuitem_Options_CurrentProject");
  EXPECT_EQ(CurProject->Opt_NamingConventions_NewLayer(), "Sheet");
  EXPECT_FALSE(CurProject->Opt_UseDefault_NamingConventions_NewLayer);
  EXPECT_EQ(CurProject->Opt_GridSize_X, 25);
  EXPECT_EQ(GlobalOptions->Opt_IO_Save_DefaultRawConversion, 5);
  EXPECT_EQ(GlobalOptions->Opt_IO_SaveSuffix, "_mine");
  // Stored: a fresh load reads the new values back.
  TZarvo_GlobalOptions fresh;  // loads what is stored
  EXPECT_EQ(fresh.Opt_IO_SaveSuffix, "_mine");
  EXPECT_EQ(fresh.Opt_Appearence_PictureCentered, !centred_);
}

TEST_F(ProgramOptionsTest, CancelRereadsTheStoredValuesAndNoProjectHidesItsPage) {
  QAction* current = W->findChild<QAction*>(QStringLiteral("menuitem_Options_CurrentProject"));
  ASSERT_NE(current, nullptr);
  emit W->findChild<QMenu*>(QStringLiteral("Options1"))->aboutToShow();
  EXPECT_FALSE(current->isEnabled());
  const std::string stored = GlobalOptions->Opt_NamingConventions_Default_NewProject;
  // Id 3 maps to position -1, so the dialog must still open with a valid row.
  GlobalOptions->Opt_IO_Save_DefaultRawConversion = 3;  // no entry: the box keeps its place
  OnNextModal([stored](QWidget* D) {
    auto* f = dynamic_cast<TFormProgramOptions*>(D);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->PageControl1->isTabVisible(1));
    EXPECT_GE(f->ComboBox_RawDefaultConversion->currentIndex(), 0);
    f->Edit_NamingConventions_DEF_NewProject->setText(QStringLiteral("Dropped"));
    QTest::mouseClick(f->Button_Cancel, Qt::LeftButton);
    // The form still exists inside this handler, so the edit can be read after Cancel and must
    // show the stored name, not "Dropped".
    EXPECT_EQ(f->Edit_NamingConventions_DEF_NewProject->text().toStdString(), stored);
  });
  Trigger("menu_Options_ProgramOptions");
  EXPECT_EQ(GlobalOptions->Opt_NamingConventions_Default_NewProject, stored);
}
