/*
 * Presents a task with its instructions, a sample picture and, for two of the tasks, a choice of
 * method. ftasktype has to be set before the dialog is shown, because showEvent calls PrepareTask,
 * which fills everything from it. The buttons only end the dialog as accepted or rejected; nothing
 * here carries out the task or reads the radio buttons.
 */
#include "FormTasks.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "UICommon.h"
#include "platform/SystemFolders.h"

// Builds the instructions as separate lines, with empty strings as the gaps. For twColorize that
// makes 9 entries: 4 lines of text, 3 gaps, then the blank line and the closing sentence which are
// added for every task.
std::vector<std::string> Tasks_Lines(TTaskWizardType Task) {
  // A line followed by true gets an empty line after it.
  std::vector<std::pair<const char*, bool>> l;
  switch (Task) {
    case twColorize:
      l = {{"To Recolor a picture use one of these ways:", true},
           {"A) Paint Brush in \"Color Mode\" with the \"Hue and Saturation\" option", true},
           {"B) Paint Brush in \"Retouch Mode\" with the \"Gradient Replace\" option", true},
           {"C) Any Editing / Drawing Tool with one of the options specified above.", false}};
      break;
    case twRedEye:
      l = {{"To remove the red-eye problem use one of these ways:", true},
           {"A) Paint Brush over the eye with \"Retouch\" mode with the \"Anti Red Eye\" option", true},
           {"B) Ellipse over the eye with \"Retouch\" mode with the \"Anti Red Eye\" option", true},
           {"> Remember to pick the correct eye color if you need to restore colored parts of the eye", false}};
      break;
    case twClone:
      l = {{"To clone part of one picture on the top of another picture:", true},
           {"> Select the Clone brush tool", false},
           {"> The Source picture window will open:", false},
           {"> If you want to clone from a different source picture, choose the source file pressing the provided "
            "button",
            false},
           {"> If you want to clone from the same picture that you are editing, set the current project as source "
            "pressing the provided button",
            false},
           {"> To select a new source point just click on the Source Picture or Shift + Click on the target picture "
            "loaded in the editor",
            false},
           {"> Start to paint on the target", false}};
      break;
    case twQuickFix:
      l = {{"You can quickly fix a photo by opening the \"Quick Fix Wizard\"", true},
           {"> Press the \"Suggest\" button if you are unsure where to start the Correction", false},
           {"> Adjust the correction parameters and check the preview on top of the Wizard", false},
           {"> When you are satisfied with the result, press the \"Apply\" button", false}};
      break;
    case twImproveSharpness:
      l = {{"You can improve the sharpness of a photo by a selective sharpening algorithm.", true},
           {"This wizard will select for you those parts of the picture that need to be more sharp", false},
           {"You can ajdust the desired sharpness levels, by the Unsharp Mask Filter", false}};
      break;
    // Has no instructions of its own, so the result is just the blank line and the closing
    // sentence.
    case twSmoothSkin: break;
  }
  std::vector<std::string> r;
  for (const auto& [text, gap] : l) {
    r.emplace_back(text);
    if (gap) r.emplace_back();
  }
  r.emplace_back();
  r.emplace_back("I will Help You. Please continue by pressing the \"Do Task\" button..");
  return r;
}

// An empty name means that the task has no picture; PrepareTask then leaves the picture area
// blank.
std::string Tasks_PictureName(TTaskWizardType Task) {
  switch (Task) {
    case twColorize: return "wiz_recolor.jpg";
    case twRedEye: return "wiz_redeye.jpg";
    case twClone: return "wiz_clone.jpg";
    case twQuickFix: return "wiz_quickfix.jpg";
    case twImproveSharpness: return "wiz_sharpness.jpg";
    default: return "";
  }
}

TFormTasks::TFormTasks(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("FormTasks"));
  setWindowTitle(QStringLiteral("Task Wizard"));
  setModal(true);
  // The trailing slash is needed because PrepareTask appends the file name directly.
  WizardsFolder = SystemFolders_ProgramDataFolder() + "Wizards/";
  auto* v = new QVBoxLayout(this);
  Label_TaskTitle = new QLabel(QStringLiteral("Task:"), this);
  Label_TaskTitle->setObjectName(QStringLiteral("Label_TaskTitle"));
  v->addWidget(Label_TaskTitle);
  auto* row = new QHBoxLayout;
  PixoView1 = new QLabel(this);
  PixoView1->setObjectName(QStringLiteral("PixoView1"));
  // This fixed size is also the box that PrepareTask scales the picture into.
  PixoView1->setFixedSize(160, 120);
  PixoView1->setAlignment(Qt::AlignCenter);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  row->addWidget(PixoView1);
  row->addWidget(Memo1, 1);
  v->addLayout(row);
  Panel_options = new QWidget(this);
  Panel_options->setObjectName(QStringLiteral("Panel_options"));
  auto* po = new QHBoxLayout(Panel_options);
  // Creates a titled pair of radio buttons and hands them back through RA and RB, which refer to
  // the dialog's own fields. Each pair has its own group box as parent, so Qt keeps one button
  // checked per pair and the two pairs don't affect each other. The first option starts checked,
  // so there is always a choice to read.
  auto group = [this, po](const char* Name, const char* A, const char* B, QRadioButton*& RA, QRadioButton*& RB) {
    auto* g = new QGroupBox(QStringLiteral("Choose an option:"), Panel_options);
    g->setObjectName(QLatin1String(Name));
    auto* gl = new QVBoxLayout(g);
    RA = new QRadioButton(QLatin1String(A), g);
    RB = new QRadioButton(QLatin1String(B), g);
    RA->setChecked(true);
    gl->addWidget(RA);
    gl->addWidget(RB);
    po->addWidget(g);
    return g;
  };
  RadioGroup_Redeye = group("RadioGroup_Redeye", "Use Paintbrush", "Use Ellipse", Redeye_Paintbrush, Redeye_Ellipse);
  RadioGroup_Recolor =
      group("RadioGroup_Recolor", "Use Color  Palette", "Use Color Gradients", Recolor_Palette, Recolor_Gradients);
  v->addWidget(Panel_options);
  auto* b = new QHBoxLayout;
  BtnOk = new QPushButton(QStringLiteral("Do Task"), this);
  BtnOk->setObjectName(QStringLiteral("BtnOk"));
  btncancel = new QPushButton(QStringLiteral("Cancel"), this);
  btncancel->setObjectName(QStringLiteral("btncancel"));
  b->addStretch(1);
  b->addWidget(BtnOk);
  b->addWidget(btncancel);
  v->addLayout(b);
  connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btncancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Resets the text, options and picture, so the dialog can be shown again for another task. The
// radio buttons are not reset and keep an earlier choice.
void TFormTasks::PrepareTask() {
  Memo1->clear();
  Panel_options->hide();
  RadioGroup_Recolor->setVisible(ftasktype == twColorize);
  RadioGroup_Redeye->setVisible(ftasktype == twRedEye);
  // Both groups are switched while the panel is hidden. The panel itself appears only for the two
  // tasks that have a group, so the others get no empty strip.
  Panel_options->setVisible(ftasktype == twColorize || ftasktype == twRedEye);
  QStringList lines;
  for (const std::string& l : Tasks_Lines(ftasktype)) lines << QStr(l);
  Memo1->setPlainText(lines.join(QLatin1Char('\n')));
  // Cleared first, so that a task without a picture, or with a file that is absent or can't be
  // loaded, doesn't show the previous task's picture.
  PixoView1->clear();
  const std::string pic = Tasks_PictureName(ftasktype);
  if (!pic.empty() && !WizardsFolder.empty()) {
    const QString file = QStr(WizardsFolder + pic);
    QImage img;
    // A failed load is passed over silently, as the picture is only decoration. The image is
    // fitted into the label with its proportions kept: 800 x 400 becomes 160 x 80 in the 160 x 120
    // box, and smaller pictures are enlarged.
    if (QFileInfo::exists(file) && img.load(file))
      PixoView1->setPixmap(QPixmap::fromImage(img.scaled(PixoView1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  }
}

void TFormTasks::showEvent(QShowEvent* Event) {
  // Done before the base class handles the event, so the contents are ready when the dialog first
  // paints.
  PrepareTask();
  QDialog::showEvent(Event);
}
