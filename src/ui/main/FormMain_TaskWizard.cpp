// The task wizard: a guided start for common photo jobs from the "Tasks" menu. The form names the
// job and offers its choice; on "Do Task" the window sets up the tool, the edit mode and what the
// job needs, and the user goes on working as usual.
#include <QComboBox>
#include "editor/core/Zarvo_Editor_UndoRing.h"
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include "FormGradients.h"
#include "FormMain_Zarvo.h"
#include "FormTasks.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"

namespace {

const char* TaskTitle(TTaskWizardType T) {
  switch (T) {
    case twColorize: return "Recolor Photo";
    case twRedEye: return "Red Eye";
    case twClone: return "Clone";
    case twQuickFix: return "Quick Fix";
    case twImproveSharpness: return "Sharpness";
    case twSmoothSkin: return "Skin Smoothing";
  }
  return "";
}

}  // namespace

void TFormMain_Zarvo::CreateActions_TaskWizard() {
  QMenu* tasks = MainMenu(QStringLiteral("&Tasks"));
  tasks->menuAction()->setObjectName(QStringLiteral("Tasks1"));
  const std::pair<const char*, const char*> items[] = {{"Recolorapicture1", "Recolor a Photo"},
                                                       {"RemoveRedEye1", "Remove Red Eye"},
                                                       {"Clone1", "Clone a Picture"},
                                                       {"QuickFixaPhoto1", "Quick Fix a Photo"},
                                                       {"ImproveSharpness1", "Improve Sharpness"}};
  int32_t task = 0;
  for (const auto& [name, caption] : items) {
    QAction* a = tasks->addAction(QString::fromLatin1(caption));
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, [this, t = task] {
      TZarvo_UndoStep step;  // whatever the task records is one undo step
      DoTask(t);
    });
    ++task;
  }
  // A job whose dialog or panel is not in the program yet says so.
  connect(tasks, &QMenu::aboutToShow, this, [this] {
    const std::pair<const char*, bool> needs[] = {{"QuickFixaPhoto1", static_cast<bool>(DialogLaunchers().QuickFixFrame)},
                                                  {"ImproveSharpness1", static_cast<bool>(DialogLaunchers().Filters)}};
    for (const auto& [name, ok] : needs)
      if (QAction* a = findChild<QAction*>(QString::fromLatin1(name))) {
        a->setEnabled(ok);
        a->setToolTip(ok ? a->text()
                         : QString::fromStdString(CommandTable_NotAvailableText(
                               std::string(name) == "QuickFixaPhoto1" ? "the quick-fix frame" : "the filters dialog")));
      }
  });
}

void TFormMain_Zarvo::DoTask(int32_t aTask) {
  const auto task = static_cast<TTaskWizardType>(aTask);
  if (!ProjectsShell || ProjectsShell->Numproj() == 0) {
    if (Ask("There are no pictures loaded in the editor, do you want to load a new one?", mtConfirmation,
            MsgDlgButtons({mbYes, mbNo})) == mrYes)
      MenuItem_File_OpenFileClick();
    else
      MenuItem_File_New_BlankClick();
    // The wizard goes on, whether a picture came or not.
  }
  if (!FormTasks_Running) FormTasks_Running = new TFormTasks(this);
  TFormTasks* f = FormTasks_Running.data();
  f->setWindowTitle(QStringLiteral("Task Wizard"));
  f->ftasktype = task;
  f->Label_TaskTitle->setText(QString::fromLatin1(TaskTitle(task)));
  // The form is released whatever the answer, so the next call builds a new one.
  struct TRelease {
    QPointer<TFormTasks>& F;
    ~TRelease() {
      delete F.data();
      F = nullptr;
    }
  } release{FormTasks_Running};
  if (f->exec() != QDialog::Accepted) return;
  const bool usePalette = f->Recolor_Palette->isChecked();
  const bool useBrush = f->Redeye_Paintbrush->isChecked();
  const bool hasPicture = Env_ProjectActive();
  switch (task) {
    case twColorize:
      if (usePalette) {
        Env_SetCurrentEditMode(emColor);
        if (ComboBox_ColorBlendMode) {
          const QSignalBlocker block(ComboBox_ColorBlendMode);
          ComboBox_ColorBlendMode->setCurrentIndex(8);
        }
        SetColorBlendMode(8);
        LoadPalette1Click();
      } else {
        Env_SetCurrentEditMode(emGradientReplace);
        ShowGradientsWindow();
        if (FormGradients) {
          FormGradients->CB_BlendMode->setCurrentIndex(8);
          FormGradients->button_LoadGradient->click();
        }
      }
      LoadTool(tmPaint);
      break;
    case twRedEye:
      Env_SetCurrentEditMode(emRedeye);
      LoadTool(useBrush ? tmPaint : tmEllipse);
      break;
    case twClone: LoadTool(tmCloneBrush); break;
    case twQuickFix:
      // The quick-fix panel previews the picture: without one it has nothing to show.
      if (!hasPicture) {
        Ask("Open a picture first: this task works on the current picture.", mtInformation, MsgDlgButtons({mbOK}));
        break;
      }
      QuickFixWizard_Shown = true;
      Env_SetQuickFixWizard(false);
      break;
    case twImproveSharpness:
      if (!hasPicture) {
        Ask("Open a picture first: this task works on the current picture.", mtInformation, MsgDlgButtons({mbOK}));
        break;
      }
      if (CommandCode_Available(TZarvo_CommandKind::SpecialSelection, 14)) Specialselection(14);
      openfilterbrowser(10002);
      break;
    case twSmoothSkin: break;
  }
}
