// TMAPIMail: hands a message with recipients and attached files to the desktop's mail program
// through "xdg-email", which opens the program's compose window. Recipients prefixed "CC:" or
// "BCC:" (any case) become copy and blind-copy recipients.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Classes.h"

class TMAPIMail : public TObject {
public:
  std::string Subject, Body, SenderName, SenderAddress;
  TStringList Recipients;
  TStringList Attachments;
  // The mail program shows its compose window (xdg-email always does).
  bool EditDialog = true;
  int32_t FLastError = 0;

  // Results of our own beside the mail codes: no mail program is installed.
  static constexpr int32_t MAIL_E_NO_MAIL_PROGRAM = -2;

  // The arguments of "xdg-email" for this message: copy and blind-copy recipients, subject, body,
  // every attachment, then the main recipients; each an argument of its own, never a shell text.
  // A recipient that would read as an option (leading "-") or is empty is left out.
  std::vector<std::string> Arguments() const;
  // Starts the mail program; true when it started. FLastError holds the result: 0, or
  // MAIL_E_NO_MAIL_PROGRAM when "xdg-email" is not on the PATH, or 2 when it could not start.
  bool Send();
  // The text of a mail result code (the mail interface's table).
  static std::string MAPIErrorDescription(int32_t intErrorCode);
  // The text of FLastError, our own codes included.
  std::string LastErrorText() const;
  // Starts Program with Args; 0 when it started. The desktop's own launcher unless set.
  std::function<int32_t(const std::string& Program, const std::vector<std::string>& Args)> OnLaunch;
};
