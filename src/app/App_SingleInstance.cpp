#include "App_SingleInstance.h"

#include <QApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>
#include <QtGlobal>

#include <unistd.h>

#include <cstdint>

#include "editor/core/Zarvo_Editor_Startup.h"
#include "platform/Messages.h"
#include "platform/SystemFolders.h"

namespace {

constexpr uint32_t kMaxPayload = 64u << 20;  // far above any list of file names
constexpr char kAnswer = 'K';
constexpr int kConnectTimeoutMs = 1000;
constexpr int kRetryPauseMs = 300;
constexpr int kModalRetryMs = 100;

QByteArray Frame(const std::string& Payload) {
  QByteArray f;
  const uint32_t n = static_cast<uint32_t>(Payload.size());
  for (int i = 0; i < 4; ++i) f.append(static_cast<char>((n >> (8 * i)) & 0xFF));
  f.append(Payload.data(), static_cast<qsizetype>(Payload.size()));
  return f;
}

uint32_t FrameLength(const QByteArray& Buf) {
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(static_cast<uint8_t>(Buf[i])) << (8 * i);
  return n;
}

}  // namespace

TSingleInstance::TSingleInstance(std::string ServerName)
    : fServerName(ServerName.empty() ? SingleInstance_ServerName() : std::move(ServerName)) {}

TSingleInstance::~TSingleInstance() = default;

std::string TSingleInstance::SingleInstance_ServerName() {
  std::string folder = qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString();
  if (folder.empty() || !QDir(QString::fromStdString(folder)).exists()) {
    folder = SystemFolders_Temp() + "zarvo-lumigrafter-" + std::to_string(::getuid()) + "/";
    SystemFolders_EnsurePrivateFolder(folder);
  }
  if (folder.back() != '/') folder += '/';
  return folder + "zarvo-lumigrafter-" + SingleInstance_MutexName;
}

bool TSingleInstance::Listening() const { return fServer && fServer->isListening(); }

bool TSingleInstance::SingleInstance_SendFiles(const std::string& ServerName, const std::vector<std::string>& Files,
                                               int AnswerTimeoutMs) {
  QLocalSocket s;
  s.connectToServer(QString::fromStdString(ServerName));
  if (!s.waitForConnected(kConnectTimeoutMs)) return false;
  s.write(Frame(SingleInstance_EncodeFiles(Files)));
  if (!s.waitForBytesWritten(AnswerTimeoutMs)) return false;
  while (s.bytesAvailable() < 1)
    if (!s.waitForReadyRead(AnswerTimeoutMs)) return false;
  char c = 0;
  const bool ok = s.read(&c, 1) == 1 && c == kAnswer;
  s.disconnectFromServer();
  return ok;
}

bool TSingleInstance::SingleInstance_Check(const std::vector<std::string>& Files) {
  // Two starts at once: the second waits until the first listens.
  fLock = std::make_unique<QLockFile>(QString::fromStdString(fServerName + ".lock"));
  fLock->setStaleLockTime(30000);
  fLock->tryLock(5000);
  for (int attempt = 0; attempt < Attempts; ++attempt) {
    QLocalSocket probe;
    probe.connectToServer(QString::fromStdString(fServerName));
    if (!probe.waitForConnected(kConnectTimeoutMs)) {
      const auto err = probe.error();
      if (err == QLocalSocket::ServerNotFoundError || err == QLocalSocket::ConnectionRefusedError) {
        // Nobody there (a socket left by a copy that died is replaced).
        Listen();
        fLock.reset();
        return false;
      }
    } else {
      probe.disconnectFromServer();
      if (SingleInstance_SendFiles(fServerName, Files, AnswerTimeoutMs)) {
        fLock.reset();
        return true;
      }
    }
    QThread::msleep(kRetryPauseMs);
  }
  // A copy holds the name but does not answer: start normally and keep the files.
  fLock.reset();
  return false;
}

void TSingleInstance::Listen() {
  fServer = std::make_unique<QLocalServer>();
  fServer->setSocketOptions(QLocalServer::UserAccessOption);
  const QString name = QString::fromStdString(fServerName);
  if (!fServer->listen(name)) {
    QLocalServer::removeServer(name);
    if (!fServer->listen(name)) {
      qWarning("Single instance: cannot listen on %s: %s", fServerName.c_str(),
               qPrintable(fServer->errorString()));
      fServer.reset();
      return;
    }
  }
  connect(fServer.get(), &QLocalServer::newConnection, this, &TSingleInstance::HandleConnection);
}

void TSingleInstance::HandleConnection() {
  while (QLocalSocket* s = fServer->nextPendingConnection()) {
    // The socket lives until its peer is gone; it is deleted from the event loop, never under one of
    // its own signals.
    connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
    auto buffer = std::make_shared<QByteArray>();
    connect(s, &QLocalSocket::readyRead, this, [this, s, buffer] {
      buffer->append(s->readAll());
      if (buffer->size() < 4) return;
      const uint32_t n = FrameLength(*buffer);
      if (n > kMaxPayload) {
        s->abort();
        return;
      }
      if (static_cast<uint64_t>(buffer->size()) < 4ull + n) return;
      std::vector<std::string> files = SingleInstance_DecodeFiles(buffer->constData() + 4, n);
      buffer->clear();
      // The files are ours from here: answer and let the sender go. Opening them may show dialogs and
      // run nested event loops, so it happens later, outside this socket's signal.
      s->write(&kAnswer, 1);
      s->flush();
      s->disconnectFromServer();
      fPending.push_back(std::move(files));
      QMetaObject::invokeMethod(this, &TSingleInstance::DeliverPending, Qt::QueuedConnection);
    });
  }
}

void TSingleInstance::DeliverPending() {
  if (fDelivering || fPending.empty()) return;
  // A dialog open in the window (a question, a message, a window that holds the main window while
  // it works on the current picture) is closed first, and a command that waits for its work is
  // over first: neither is a place to open more pictures and change which one is current.
  if (QApplication::activeModalWidget() || QApplication::activePopupWidget() || InsideProcessMessages() ||
      (OnMayDeliver && !OnMayDeliver())) {
    QTimer::singleShot(kModalRetryMs, this, &TSingleInstance::DeliverPending);
    return;
  }
  fDelivering = true;
  while (!fPending.empty()) {
    std::vector<std::string> files = std::move(fPending.front());
    fPending.pop_front();
    if (OnFilesReceived) OnFilesReceived(files);
  }
  fDelivering = false;
}
