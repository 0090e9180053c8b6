// The batch run with its one step "SAVE TO FILE", driven as a user drives it.
#pragma once
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "batch/BatchProcessor.h"
#include "batch/BatchRun.h"
#include "editor/core/UReg.h"
#include "ui/main/CheckCombo.h"
#include "ui/main/FormMain_Zarvo.h"

// Runs the batch on the open pictures with "SAVE TO FILE" the only step checked, writing each
// under its own name into Folder as type Ext (".jpg"): the type picked in the step's dialog with
// the keys, Ok clicked through the window. Returns once the run has finished.
inline void RunBatchSaveTo(TFormMain_Zarvo& W, const std::string& Folder, const std::string& Ext) {
  TCheckedComboBox* steps = W.BatchScriptCombo;
  for (int i = 0; i < steps->ListBox()->count(); ++i)
    steps->ListBox()->item(i)->setCheckState(
        steps->ListBox()->item(i)->text() == QStringLiteral("SAVE TO FILE") ? Qt::Checked : Qt::Unchecked);
  W.OnBatchExplore = [](const std::string&) {};
  std::filesystem::create_directories(Folder);
  const std::string s = Batch_SettingsSection("TFormBatch_Save");
  Reg_WriteInteger(s, "Reg_Initialized", 1);
  Reg_WriteString(s, "directory", Folder);
  Reg_WriteInteger(s, "KeepOriginalNames", 1);
  W.OnBatchDialog = [Ext](QDialog& D) {
    D.show();
    auto* box = D.findChild<QComboBox*>(QStringLiteral("CBExtension"));
    ASSERT_NE(box, nullptr);
    box->setFocus();
    QTest::keyClick(D.windowHandle(), Qt::Key_Home);
    while (box->currentText().toLower().toStdString() != Ext.substr(1) && box->currentIndex() < box->count() - 1)
      QTest::keyClick(D.windowHandle(), Qt::Key_Down);
    auto* ok = D.findChild<QPushButton*>(QStringLiteral("BitBtn1"));
    QTest::mouseClick(D.windowHandle(), Qt::LeftButton, Qt::NoModifier, ok->mapTo(&D, ok->rect().center()));
  };
  QTest::mouseClick(W.toolbar_MenuBatch->findChild<QToolButton*>(QStringLiteral("ToolButton_BatchStart")),
                    Qt::LeftButton);
  ASSERT_TRUE(W.fbp);
  ASSERT_TRUE(QTest::qWaitFor([&W] { return W.fbp->Finished(); }, 120000));
  QApplication::processEvents();
}
