// Standard message boxes in the shapes the editor's windows call them: a kind, a set of buttons,
// a modal result, an optional screen position.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "editor/core/Zarvo_types.h"

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll,
                  mbHelp, mbClose };
// A set of TMsgDlgBtn, one bit per value.
using TMsgDlgButtons = uint32_t;
inline TMsgDlgButtons MsgDlgButtons(std::initializer_list<TMsgDlgBtn> Btns) {
  TMsgDlgButtons r = 0;
  for (TMsgDlgBtn b : Btns) r |= 1u << b;
  return r;
}

// A file the user chose that could not be read, said plainly: its name, then why (the reader's
// reason stands alone where it names the file itself).
inline std::string FileNotReadText(const std::string& FileName, const std::string& Why) {
  if (Why.find(FileName) != std::string::npos) return Why;
  return "\"" + FileName + "\" could not be read: " + Why;
}

// Modal results.
constexpr int32_t mrNone = 0;
constexpr int32_t mrOk = 1;
constexpr int32_t mrCancel = 2;
constexpr int32_t mrAbort = 3;
constexpr int32_t mrRetry = 4;
constexpr int32_t mrIgnore = 5;
constexpr int32_t mrYes = 6;
constexpr int32_t mrNo = 7;
constexpr int32_t mrClose = 8;
constexpr int32_t mrHelp = 9;
constexpr int32_t mrAll = 12;
constexpr int32_t mrNoToAll = 13;
constexpr int32_t mrYesToAll = 14;

// Shows a modal message box; X, Y is its top-left corner unless X is the unset value -12345.
int32_t MessageDlgPos(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int32_t X,
                      int32_t Y);
int32_t MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons);
// An information box with an OK button, titled with the application name.
void ShowMessage(const std::string& Msg);
// An application message box with the error icon and an OK button.
void ShowErrorBox(const std::string& Text, const std::string& Caption);
