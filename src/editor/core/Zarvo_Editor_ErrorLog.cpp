#include "Zarvo_Editor_ErrorLog.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "Zarvo_Editor_Settings.h"

TZarvo_ShowMessageEvent ErrorLog_OnShowMessage;

namespace {

// Windows-1252 codes 0x80..0x9F; 0 where the code page leaves one unused.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

char ToCp1252(char32_t C) {
  if (C < 0x80 || (C >= 0xA0 && C <= 0xFF)) return static_cast<char>(C);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == C && C != 0) return static_cast<char>(0x80 + i);
  return '?';
}

// UTF-8 to Windows-1252; what the code page lacks, and broken UTF-8, becomes "?".
std::string Utf8ToCp1252(const std::string& S) {
  std::string out;
  for (size_t i = 0; i < S.size();) {
    const unsigned char c = static_cast<unsigned char>(S[i]);
    int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (n < 0 || i + static_cast<size_t>(n) > S.size() - 1) {
      out += '?';
      ++i;
      continue;
    }
    char32_t cp = n == 0 ? c : (c & (0x3F >> n));
    bool ok = true;
    for (int k = 1; k <= n; ++k) {
      const unsigned char cc = static_cast<unsigned char>(S[i + static_cast<size_t>(k)]);
      if ((cc & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok) {
      out += '?';
      ++i;
      continue;
    }
    out += ToCp1252(cp);
    i += static_cast<size_t>(n) + 1;
  }
  return out;
}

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
  const std::string fileName = TempRootFolder + "errors.txt";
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
