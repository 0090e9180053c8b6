/*
 * Builds the argument list for one mail message and starts the mail program with it. Send takes
 * the list from Arguments and gives it to the OnLaunch hook when one is set, or to a detached
 * process otherwise. Either way the outcome lands in FLastError, which LastErrorText turns into
 * words, so that text speaks of the latest Send.
 */
#include "SendMail.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <cctype>

namespace {

// Upper-cases S but not P, so P must be given in capitals: "cc:x" matches "CC:".
bool HasPrefix(const std::string& S, const char* P) {
  size_t i = 0;
  // The length test comes before the read, so "CC" against "CC:" fails at i = 2 instead of reading
  // past the end.
  for (; P[i]; ++i)
    if (i >= S.size() || std::toupper(static_cast<unsigned char>(S[i])) != P[i]) return false;
  return true;
}

// The address without surrounding blanks; empty when it could be read as an option.
std::string CleanAddress(std::string S) {
  const size_t b = S.find_first_not_of(" \t");
  const size_t e = S.find_last_not_of(" \t");
  S = b == std::string::npos ? std::string() : S.substr(b, e - b + 1);
  // Tested after the trimming, so a dash behind leading blanks is caught too.
  if (!S.empty() && S[0] == '-') S.clear();
  return S;
}

}  // namespace

std::vector<std::string> TMAPIMail::Arguments() const {
  std::vector<std::string> a{"--utf8"};
  std::vector<std::string> to;
  for (int32_t i = 0; i < Recipients.Count(); ++i) {
    const std::string& r = Recipients.Strings(i);
    // The prefix is cut off before the cleaning, so "CC: a@b" also loses the blank after its
    // colon.
    if (HasPrefix(r, "CC:")) {
      if (std::string s = CleanAddress(r.substr(3)); !s.empty()) a.insert(a.end(), {"--cc", s});
    } else if (HasPrefix(r, "BCC:")) {
      if (std::string s = CleanAddress(r.substr(4)); !s.empty()) a.insert(a.end(), {"--bcc", s});
    } else if (std::string s = CleanAddress(r); !s.empty()) {
      to.push_back(s);
    }
  }
  if (!Subject.empty()) a.insert(a.end(), {"--subject", Subject});
  if (!Body.empty()) a.insert(a.end(), {"--body", Body});
  for (int32_t i = 0; i < Attachments.Count(); ++i) a.insert(a.end(), {"--attach", Attachments.Strings(i)});
  // Main recipients were gathered apart so that they follow every option, in their own order.
  a.insert(a.end(), to.begin(), to.end());
  return a;
}

bool TMAPIMail::Send() {
  const std::vector<std::string> args = Arguments();
  // The hook replaces the search for the program too, and its return value is stored as it comes.
  if (OnLaunch) {
    FLastError = OnLaunch("xdg-email", args);
  } else {
    const QString prog = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (prog.isEmpty()) {
      FLastError = MAIL_E_NO_MAIL_PROGRAM;
      return false;
    }
    QStringList qa;
    for (const std::string& s : args) qa << QString::fromStdString(s);
    // The mail program may stay open long after: it is not waited for.
    FLastError = QProcess::startDetached(prog, qa) ? 0 : 2;
  }
  // True tells that the program started, not that a message was sent.
  return FLastError == 0;
}

std::string TMAPIMail::MAPIErrorDescription(int32_t intErrorCode) {
  // The code itself is the index; the null entries, 0 and 7, fall through to the "Unknown Error
  // Code" text.
  static const char* const kTexts[27] = {nullptr,
                                         "User cancelled request",
                                         "General MAPI failure",
                                         "Logon failure",
                                         "Disk full",
                                         "Insufficient memory",
                                         "Access denied",
                                         nullptr,
                                         "Too many sessions",
                                         "Too many files open",
                                         "Too many recipients",
                                         "Attachment not found",
                                         "Failed to open attachment",
                                         "Failed to write attachment",
                                         "Unknown recipient",
                                         "Invalid recipient type",
                                         "No messages",
                                         "Invalid message",
                                         "Text too large.",
                                         "Invalid session",
                                         "Type not supported",
                                         "Ambiguous recipient",
                                         "Message in use",
                                         "Network failure",
                                         "Invalid edit fields",
                                         "Invalid recipients",
                                         "Not supported"};
  if (intErrorCode >= 0 && intErrorCode <= 26 && kTexts[intErrorCode]) return kTexts[intErrorCode];
  return "Unknown Error Code: " + std::to_string(intErrorCode);
}

std::string TMAPIMail::LastErrorText() const {
  // Tested first because -2 lies outside the table and would read as an unknown code.
  if (FLastError == MAIL_E_NO_MAIL_PROGRAM) return "No mail program was found (xdg-email is not installed)";
  return MAPIErrorDescription(FLastError);
}
