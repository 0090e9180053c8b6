// A standard message box with an optional position, and the "file already exists" question.
#pragma once

#include <QPoint>
#include <cstdint>
#include <string>

#include "Dialogs.h"

struct TQueryOptions {
  int32_t ModalResult = mrCancel;
  std::string MessageStr;
  QPoint WindowPos{Unset_Value, Unset_Value};
  TMsgDlgType DlgType = mtInformation;
  TMsgDlgButtons DlgBtns = 0;
};

// Sets the initial values: cancel, no text, unset position, information, no buttons.
void InitQueryOptions(TQueryOptions& Options);
// Shows MessageStr with DlgType and DlgBtns, centred when WindowPos.X is -12345, else at WindowPos;
// ModalResult gets the result.
void MessageQuery_Show(TQueryOptions& Options);
// When the file exists, asks whether to overwrite it and returns mrYes or mrNo; mrCancel (2) when
// it does not exist.
int32_t MessageQuery_FileExists(const std::string& FileName);
