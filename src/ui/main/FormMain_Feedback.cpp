// Help > "Feedback..": the user's ratings and comments go by e-mail as "feedback.txt", with the
// error log attached when the user ticks it.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <filesystem>
#include <fstream>

#include "FormMain_Zarvo.h"
#include "SendMail.h"
#include "ZLVersion.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "ui/dialogs/FrmFeedback.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* kFeedbackAddress = "feedback@zarvo-lumigrafter.example";
}

void TFormMain_Zarvo::JointheNewsLetter1Click() {
  std::vector<std::string> lines;
  bool newsletter = false, attachErrors = false;
  {
    TFormFeedback form(this);
    form.setWindowTitle(QStringLiteral("Share Your Opinion with us"));
    if (form.exec() != QDialog::Accepted) return;
    for (int i = 0; i < 5; ++i)
      lines.push_back(form.LabVote[i]->text().toStdString() + ": " + std::to_string(form.Vote[i]->value()) + "  ;  ");
    for (const QString& l : form.Memo1->toPlainText().split(QLatin1Char('\n'))) lines.push_back(l.toStdString());
    newsletter = form.CheckBox1->isChecked();
    attachErrors = form.CheckBox2->isChecked();
  }
  // The program's own working folder, not a shared one: no other user can swap the file.
  const std::string feedback = TempFolder + "feedback.txt";
  {
    std::ofstream out(feedback, std::ios::binary | std::ios::trunc);
    for (const std::string& l : lines) out << l << "\r\n";
    if (!out) {
      ShowInfo("The feedback could not be written to " + feedback);
      return;
    }
  }
  TMAPIMail mail;
  mail.Recipients.Add(kFeedbackAddress);
  mail.Subject = "Zarvo Lumigrafter 7 Feedback";
  mail.Attachments.Add(feedback);
  std::error_code ec;
  if (attachErrors && !ErrorLogFile.empty() && fs::exists(ErrorLogFile, ec)) mail.Attachments.Add(ErrorLogFile);
  mail.Body = std::string("Zarvo Lumigrafter v. ") + ZL_VERSION + "   " + ZL_VERSION +
              "; Join NewsLetter: " + (newsletter ? "yes" : "No");
  mail.EditDialog = false;
  mail.OnLaunch = [this](const std::string& Program, const std::vector<std::string>& Args) {
    return RunProgram(Program, Args, true);
  };
  bool sent = false;
  try {
    sent = mail.Send();
  } catch (const std::exception&) {
    sent = false;
  }
  if (!sent) {
    fs::remove(feedback, ec);
    ShowInfo("The mail program could not be started (xdg-email)");
    return;
  }
  // The mail program reads "feedback.txt" after it started: it goes with the working folder at
  // the end. The error log is the user's and stays.
  ShowInfo(std::string("Thank You very Much for letting us know your ideas on Zarvo Lumigrafter v. ") +
           ZL_VERSION + " ");
}
