// The task wizard: a modal explanation of a guided task with its picture (when the program's
// "Wizards" folder holds it) and, for recolouring and red eyes, a choice of how to do it.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "platform/Classes.h"

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

enum TTaskWizardType { twColorize, twRedEye, twClone, twQuickFix, twImproveSharpness, twSmoothSkin };

// The memo's lines for a task, the empty lines included.
std::vector<std::string> Tasks_Lines(TTaskWizardType Task);
// The task's picture in the wizards folder ("" for none).
std::string Tasks_PictureName(TTaskWizardType Task);

class TFormTasks : public QDialog, public TObject {
  Q_OBJECT
public:
  explicit TFormTasks(QWidget* Parent = nullptr);
  TTaskWizardType ftasktype = twColorize;
  // The program's "Wizards" folder under share/ (ends with "/").
  std::string WizardsFolder;
  // Fills the memo, the options and the picture for ftasktype (what showing the window does).
  void PrepareTask();

  QPlainTextEdit* Memo1 = nullptr;
  QLabel* PixoView1 = nullptr;
  QLabel* Label_TaskTitle = nullptr;
  QWidget* Panel_options = nullptr;
  QGroupBox* RadioGroup_Redeye = nullptr;
  QRadioButton* Redeye_Paintbrush = nullptr;
  QRadioButton* Redeye_Ellipse = nullptr;
  QGroupBox* RadioGroup_Recolor = nullptr;
  QRadioButton* Recolor_Palette = nullptr;
  QRadioButton* Recolor_Gradients = nullptr;
  QPushButton* BtnOk = nullptr;
  QPushButton* btncancel = nullptr;

protected:
  void showEvent(QShowEvent* Event) override;
};
