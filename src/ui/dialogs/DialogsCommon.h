// Small services the dialogs share: the question asked through the host's hook, and the
// program's decimal separator in numbers written as text.
#pragma once

#include <functional>
#include <string>

#include "ui/main/Dialogs.h"

using TDialogs_AskEvent = std::function<int32_t(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons)>;

// Asks through Hook when the host set one, else with a message box.
int32_t Dialogs_Ask(const TDialogs_AskEvent& Hook, const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons);
