/*
 * Wraps the message dialogs: one call takes its settings from a record and writes the result back
 * there, the other asks about overwriting.
 */
#include "MessageQueries.h"

#include <filesystem>

void InitQueryOptions(TQueryOptions& Options) { Options = TQueryOptions{}; }

void MessageQuery_Show(TQueryOptions& Options) {
  Options.ModalResult = MessageDlgPos(Options.MessageStr, Options.DlgType, Options.DlgBtns, Options.WindowPos.x(),
                                      Options.WindowPos.y());
}

int32_t MessageQuery_FileExists(const std::string& FileName) {
  // With ec a failed lookup does not throw but counts as no file: mrCancel, no question.
  std::error_code ec;
  if (!std::filesystem::exists(FileName, ec)) return mrCancel;
  return MessageDlg(std::string("File already exists") + " (" + FileName + "), " + "do you want to overwrite it?",
                    mtConfirmation, MsgDlgButtons({mbYes, mbNo}));
}
