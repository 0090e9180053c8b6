#include "SendMail.h"

#include <QProcess>
#include <QStringList>

std::vector<std::string> TMAPIMail::Arguments() const {
  std::vector<std::string> a;
  if (!Subject.empty()) a.insert(a.end(), {"--subject", Subject});
  if (!Body.empty()) a.insert(a.end(), {"--body", Body});
  for (int32_t i = 0; i < Attachments.Count(); ++i) a.insert(a.end(), {"--attach", Attachments.Strings(i)});
  for (int32_t i = 0; i < Recipients.Count(); ++i) a.push_back(Recipients.Strings(i));
  return a;
}

bool TMAPIMail::Send() {
  const std::vector<std::string> args = Arguments();
  if (OnLaunch) {
    FLastError = OnLaunch("xdg-email", args);
  } else {
    QStringList qa;
    for (const std::string& s : args) qa << QString::fromStdString(s);
    // The mail program may stay open long after: it is not waited for.
    FLastError = QProcess::startDetached(QStringLiteral("xdg-email"), qa) ? 0 : -1;
  }
  return FLastError == 0;
}
