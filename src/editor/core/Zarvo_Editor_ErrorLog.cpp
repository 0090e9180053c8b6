#include "Zarvo_Editor_ErrorLog.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "Zarvo_Editor_Settings.h"
#include "Zarvo_Editor_TaggedStream.h"

TZarvo_ShowMessageEvent ErrorLog_OnShowMessage;

namespace {

// The locale's long time format without its time-zone part.
QString LongTimeText() {
  const QString fmt = QLocale::system().timeFormat(QLocale::LongFormat);
  QString kept;
  bool quoted = false;
  for (const QChar ch : fmt) {
    if (ch == u'\'') quoted = !quoted;
    if (!quoted && ch == u't') continue;
    kept += ch;
  }
  return QLocale::system().toString(QTime::currentTime(), kept.trimmed());
}

}  // namespace

std::string ErrorLog_HeaderLine() {
  const QString date = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
  return "Zarvo Lumigrafter v. 7.0.5  7.0.5           " + date.toStdString() + " " + LongTimeText().toStdString();
}

void ErrorLog_HandleException(TObject*, const std::exception& E) {
  const std::string message = E.what();
  const std::string fileName = ErrorLogFile;
  const std::string text = Utf8ToCp1252(ErrorLog_HeaderLine()) + "\r\n" + Utf8ToCp1252(message) + "\r\n";
  // One write to a file opened for appending, so the two lines stay together even when two
  // copies of the program log at once.
  const int fd = ::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw EInOutError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
  const ssize_t written = ::write(fd, text.data(), text.size());
  const int err = errno;
  ::close(fd);
  if (written != static_cast<ssize_t>(text.size()))
    throw EInOutError("Cannot write file \"" + fileName + "\". " + std::strerror(written < 0 ? err : ENOSPC));
  if (ErrorLog_OnShowMessage)
    ErrorLog_OnShowMessage("An Unexpected Error occurred: Please Send us a Report to help to improve the program; Error: " +
                           message);
}
