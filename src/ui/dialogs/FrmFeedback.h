// The user's ratings and comments; the main window shows it modally and reads the controls when
// the user presses Send.
#pragma once

#include <QDialog>

#include "platform/Classes.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

class TFormFeedback : public QDialog, public TObject {
public:
  explicit TFormFeedback(QWidget* Parent = nullptr);

  QLabel* Label7 = nullptr;
  QLabel* LabVote[5] = {};
  QSpinBox* Vote[5] = {};
  QPlainTextEdit* Memo1 = nullptr;
  QCheckBox* CheckBox2 = nullptr;  // attach the errors file
  QCheckBox* CheckBox1 = nullptr;  // newsletter, hidden
  QPushButton* BtnOk = nullptr;
  QPushButton* btncancel = nullptr;
};
