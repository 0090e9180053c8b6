// TMAPIMail: hands a message with attached files to the desktop's mail program through
// "xdg-email", which opens the program's compose window.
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

  // The arguments of "xdg-email" for this message: subject, body, every attachment, then the
  // recipients; each an argument of its own, never a shell text.
  std::vector<std::string> Arguments() const;
  // Starts the mail program; true when it started. FLastError holds the launcher's result.
  bool Send();
  // Starts Program with Args; 0 when it started. The desktop's own launcher unless set.
  std::function<int32_t(const std::string& Program, const std::vector<std::string>& Args)> OnLaunch;
};
