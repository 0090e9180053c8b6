/*
 * Builds a dialog that collects five scores, a free text and two check box states. The constructor
 * creates the controls and leaves them in public fields, so a caller can read them once the dialog
 * has ended. Nothing is sent or stored here: the two buttons only end the dialog with an accepted
 * or a rejected result.
 */
#include "FrmFeedback.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

TFormFeedback::TFormFeedback(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("TFormFeedback"));
  setWindowTitle(QStringLiteral("Error Reports and Feedback"));
  setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  resize(593, 291);
  auto* v = new QVBoxLayout(this);
  Label7 = new QLabel(QStringLiteral("Please tell us whether you liked the program or not and what we can improve"), this);
  Label7->setObjectName(QStringLiteral("Label7"));
  v->addWidget(Label7);
  auto* grid = new QGridLayout;
  // The order fixes what each index means to a reader of the fields: Vote[0] belongs to "Amount of
  // Features", Vote[4] to "Documentation".
  static const char* const kVotes[5] = {"Amount of Features", "Quality of Features", "Performance", "Design (UI)",
                                        "Documentation"};
  for (int i = 0; i < 5; ++i) {
    LabVote[i] = new QLabel(QString::fromLatin1(kVotes[i]), this);
    LabVote[i]->setObjectName(QStringLiteral("LabVote%1").arg(i + 1));
    Vote[i] = new QSpinBox(this);
    Vote[i]->setObjectName(QStringLiteral("Vote%1").arg(i + 1));
    // A score of 0 cannot be entered, and a box the user leaves alone counts as 6.
    Vote[i]->setRange(1, 10);
    Vote[i]->setValue(6);
    grid->addWidget(LabVote[i], i, 0);
    grid->addWidget(Vote[i], i, 1);
  }
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setPlainText(QStringLiteral("\n"));  // two empty lines
  // Spans all five score rows in the third column, which alone takes the spare width.
  grid->addWidget(Memo1, 0, 2, 5, 1);
  grid->setColumnStretch(2, 1);
  v->addLayout(grid, 1);
  CheckBox2 = new QCheckBox(QStringLiteral("Attach the errors file"), this);
  CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
  CheckBox2->setChecked(true);
  CheckBox1 = new QCheckBox(QStringLiteral("I want to join Zarvo Lumigrafter NewsLetter"), this);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  // A hidden widget takes no room in the layout and stays unchecked.
  CheckBox1->setVisible(false);
  v->addWidget(CheckBox2);
  v->addWidget(CheckBox1);
  auto* h = new QHBoxLayout;
  h->addStretch(1);
  BtnOk = new QPushButton(QStringLiteral("Send"), this);
  BtnOk->setObjectName(QStringLiteral("BtnOk"));
  BtnOk->setToolTip(QStringLiteral("Send us your feedback!"));
  btncancel = new QPushButton(QStringLiteral("Cancel"), this);
  btncancel->setObjectName(QStringLiteral("btncancel"));
  btncancel->setToolTip(QStringLiteral("Exit"));
  h->addWidget(BtnOk);
  h->addWidget(btncancel);
  v->addLayout(h);
  setResult(QDialog::Rejected);  // FormCreate: no modal result yet
  connect(BtnOk, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
  connect(btncancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
}
