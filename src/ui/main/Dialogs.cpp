/*
 * Builds modal message boxes on QMessageBox and turns the button the user clicked into an mr...
 * code. MessageDlgPos does the main work: it walks a table that pairs each button flag with its Qt
 * button and its result, adds the requested ones, runs the box and looks the clicked button up
 * again. MessageDlg is the same call without a position. The two plain boxes at the end have one
 * OK button and return nothing.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <utility>
#include <vector>

namespace {

QMessageBox::Icon IconOf(TMsgDlgType t) {
  switch (t) {
    case mtWarning: return QMessageBox::Warning;
    case mtError: return QMessageBox::Critical;
    case mtInformation: return QMessageBox::Information;
    case mtConfirmation: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
  }
}

// A kind outside the four named ones, such as mtCustom, takes the application's name as title and,
// in IconOf, no icon.
QString TitleOf(TMsgDlgType t) {
  switch (t) {
    case mtWarning: return QStringLiteral("Warning");
    case mtError: return QStringLiteral("Error");
    case mtInformation: return QStringLiteral("Information");
    case mtConfirmation: return QStringLiteral("Confirmation");
    default: return QApplication::applicationName();
  }
}

struct BtnInfo {
  TMsgDlgBtn Btn;
  QMessageBox::StandardButton Std;
  int32_t Result;
};

const BtnInfo kButtons[] = {
    {mbYes, QMessageBox::Yes, mrYes},         {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},            {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},   {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore}, {mbAll, QMessageBox::YesToAll, mrAll},
    {mbNoToAll, QMessageBox::NoToAll, mrNoToAll}, {mbYesToAll, QMessageBox::YesToAll, mrYesToAll},
    {mbHelp, QMessageBox::Help, mrHelp},      {mbClose, QMessageBox::Close, mrClose},
};

}  // namespace

int32_t MessageDlgPos(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int32_t X,
                      int32_t Y) {
  QMessageBox box(IconOf(DlgType), TitleOf(DlgType), QString::fromStdString(Msg), QMessageBox::NoButton,
                  QApplication::activeWindow());
  std::vector<std::pair<QAbstractButton*, int32_t>> results;
  for (const BtnInfo& b : kButtons) {
    // Bit n stands for the enum value n: mbOK is 2 and mbCancel is 3, so a set of both is 4 + 8 =
    // 12.
    if (!(Buttons & (1u << b.Btn))) continue;
    // mbAll has no standard button of its own.
    QAbstractButton* btn = b.Btn == mbAll ? box.addButton(QStringLiteral("&All"), QMessageBox::YesRole)
                                          : box.addButton(b.Std);
    results.emplace_back(btn, b.Result);
  }
  // X alone decides: when it is unset, Y is ignored and Qt places the box.
  if (X != Unset_Value) box.move(X, Y);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  // The buttons belong to the box, so these pointers are compared while it still lives. With an
  // empty set Qt adds an OK button of its own, which is not in the list; that case ends in mrOk
  // below.
  for (const auto& r : results)
    if (r.first == clicked) return r.second;
  // Closed without a button: cancel, as the window's close box does.
  return results.empty() ? mrOk : mrCancel;
}

int32_t MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons) {
  return MessageDlgPos(Msg, DlgType, Buttons, Unset_Value, Unset_Value);
}

void ShowMessage(const std::string& Msg) {
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), QString::fromStdString(Msg),
                  QMessageBox::Ok, QApplication::activeWindow());
  box.exec();
}

void ShowErrorBox(const std::string& Text, const std::string& Caption) {
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(Caption), QString::fromStdString(Text),
                  QMessageBox::Ok, QApplication::activeWindow());
  box.exec();
}
