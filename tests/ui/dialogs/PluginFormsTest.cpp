// The support-library picker and the feedback form, driven by clicks.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <fstream>

#include "ui/dialogs/FrmFeedback.h"
#include "ui/dialogs/FrmSelectPluginDll.h"

namespace {

// visualItemRect answers in the coordinates of the list's viewport, so the point is right for
// clicks sent to the viewport, not to the list itself.
QPoint ItemCentre(QListWidget* l, int row) { return l->visualItemRect(l->item(row)).center(); }

}  // namespace

TEST(SelectPluginDll, PickingAFileFiresTheEventAndMarksItInUse) {
  const std::string a = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/zl-a-plugin.dll";
  const std::string b = a + ".other";
  std::ofstream(a) << "a";
  std::ofstream(b) << "b";
  // Allocated with new because the form deletes itself once closed; the guard below turns null
  // when that happens.
  auto* f = new tFormSelectPluginDll;
  FormSelectPluginDll = f;
  QPointer<tFormSelectPluginDll> guard(f);
  f->show();
  EXPECT_EQ(f->windowTitle(), "Search Files");
  EXPECT_FALSE(f->Button_Select->isEnabled());
  f->AddFile(a);
  f->AddFile(b);
  // A click on the empty part of the list changes nothing.
  QTest::mouseClick(f->ListBox1->viewport(), Qt::LeftButton, {}, QPoint(5, f->ListBox1->viewport()->height() - 3));
  EXPECT_FALSE(f->Button_Select->isEnabled());
  EXPECT_EQ(f->Label_FileInfo->text(), "Info");

  std::vector<std::string> picked;
  f->OnSelectedFile = [&](TObject*, const std::string& name) { picked.push_back(name); };
  // The other file is marked as in use first, so choosing the first one has to leave the in-use
  // label empty until Select is clicked.
  f->SetFileNameInUse(b);
  QTest::mouseClick(f->ListBox1->viewport(), Qt::LeftButton, {}, ItemCentre(f->ListBox1, 0));
  EXPECT_TRUE(f->Button_Select->isEnabled());
  // The file holds a single letter and so no version data, which leaves each field blank after its
  // label.
  EXPECT_EQ(f->Label_FileInfo->text(), "File:  Version:  Company:  Product:  ");
  EXPECT_EQ(f->Label_Inuse->text(), "");
  QTest::mouseClick(f->Button_Select, Qt::LeftButton);
  ASSERT_EQ(picked, std::vector<std::string>{a});
  EXPECT_EQ(f->FileNameInUse(), a);
  EXPECT_EQ(f->Label_Inuse->text(), "FILE CURRENTLY IN USE");

  // "Stop" closes the form unless its owner binds it; the form frees itself and its reference.
  QTest::mouseClick(f->Btn_SearchControl, Qt::LeftButton);
  // Deferred deletions wait for an event loop, and none runs here, so they are delivered by hand
  // before the guard is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull());
  EXPECT_TRUE(FormSelectPluginDll.isNull());
  std::remove(a.c_str());
  std::remove(b.c_str());
}

TEST(FormFeedback, StartsAsDesignedAndSendOrCancelEndsTheModalRun) {
  TFormFeedback f;
  EXPECT_EQ(f.windowTitle(), "Error Reports and Feedback");
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(f.Vote[i]->value(), 6);
    EXPECT_EQ(f.Vote[i]->minimum(), 1);
    EXPECT_EQ(f.Vote[i]->maximum(), 10);
  }
  EXPECT_EQ(f.LabVote[3]->text(), "Design (UI)");
  EXPECT_EQ(f.Memo1->toPlainText(), "\n");
  EXPECT_TRUE(f.CheckBox2->isChecked());
  EXPECT_TRUE(f.CheckBox1->isHidden());
  EXPECT_EQ(f.BtnOk->toolTip(), "Send us your feedback!");

  // exec() blocks until the form ends, so the clicks are queued beforehand; the zero timer fires
  // once the modal loop runs.
  QTimer::singleShot(0, &f, [&] {
    QTest::keyClicks(f.Vote[0], "");
    f.Vote[0]->setValue(9);
    QTest::mouseClick(f.BtnOk, Qt::LeftButton);
  });
  EXPECT_EQ(f.exec(), QDialog::Accepted);
  EXPECT_EQ(f.Vote[0]->value(), 9);
  // The same form object runs a second time, which shows that the earlier acceptance does not
  // stick to the result.
  QTimer::singleShot(0, &f, [&] { QTest::mouseClick(f.btncancel, Qt::LeftButton); });
  EXPECT_EQ(f.exec(), QDialog::Rejected);
}
