#include "DialogsCommon.h"

int32_t Dialogs_Ask(const TDialogs_AskEvent& Hook, const std::string& Msg, TMsgDlgType DlgType,
                    TMsgDlgButtons Buttons) {
  return Hook ? Hook(Msg, DlgType, Buttons) : MessageDlg(Msg, DlgType, Buttons);
}
