// The application-wide handler of uncaught errors: each one is appended to "errors.txt"
// (ErrorLogFile, in the user's data folder) and then reported to the user.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "Classes.h"

// Shows a plain message box with an OK button; assigned by the main window.
using TZarvo_ShowMessageEvent = std::function<void(const std::string& Text)>;
extern TZarvo_ShowMessageEvent ErrorLog_OnShowMessage;

// Appends two lines to the error log (the program line with the date and time, then the error's
// message; Windows-1252 text, CR LF line ends), then shows "An Unexpected Error occurred: ..." once.
// When the log cannot be written, EInOutError replaces the error and no message is shown.
void ErrorLog_HandleException(TObject* Sender, const std::exception& E);

// The first of the two lines, without its line end.
std::string ErrorLog_HeaderLine();
