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

// The socket's side in the listening thread: it reads each request whole, answers at once and
// hands the files to the main thread.
class TSingleInstanceListener : public QObject {
public:
  std::function<void(std::vector<std::string> Files)> OnRequest;  // called in the listening thread

  bool Start(const QString& Name) {
    fServer = new QLocalServer(this);
    fServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!fServer->listen(Name)) {
      QLocalServer::removeServer(Name);
      if (!fServer->listen(Name)) {
        qWarning("Single instance: cannot listen on %s: %s", qPrintable(Name), qPrintable(fServer->errorString()));
        delete fServer;
        fServer = nullptr;
        return false;
      }
    }
    connect(fServer, &QLocalServer::newConnection, this, [this] { HandleConnection(); });
    return true;
  }

private:
  void HandleConnection() {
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
        // The files are ours from here: answer and let the sender go; one request per connection.
        s->write(&kAnswer, 1);
        s->flush();
        s->disconnectFromServer();
        if (OnRequest) OnRequest(std::move(files));
      });
    }
  }

  QLocalServer* fServer = nullptr;
};

TSingleInstance::TSingleInstance(std::string ServerName)
    : fServerName(ServerName.empty() ? SingleInstance_ServerName() : std::move(ServerName)) {}

TSingleInstance::~TSingleInstance() { StopListening(); }

std::string TSingleInstance::SingleInstance_ServerName() {
  std::string folder = qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString();
  if (folder.empty() || !QDir(QString::fromStdString(folder)).exists()) {
    folder = SystemFolders_Temp() + "zarvo-lumigrafter-" + std::to_string(::getuid()) + "/";
    SystemFolders_EnsurePrivateFolder(folder);
  }
  if (folder.back() != '/') folder += '/';
  return folder + "zarvo-lumigrafter-" + SingleInstance_MutexName;
}

bool TSingleInstance::Listening() const { return fListening; }

namespace {
// Sends the request once on a connected socket.
TSingleInstance::TSendResult SendOn(QLocalSocket& S, const std::vector<std::string>& Files, int AnswerTimeoutMs) {
  const QByteArray frame = Frame(SingleInstance_EncodeFiles(Files));
  if (S.write(frame) != frame.size()) return TSingleInstance::srNotWritten;
  while (S.bytesToWrite() > 0)
    if (!S.waitForBytesWritten(AnswerTimeoutMs)) return TSingleInstance::srNotWritten;
  // Written whole: the running copy has the request, whether or not its answer comes in time.
  while (S.bytesAvailable() < 1)
    if (!S.waitForReadyRead(AnswerTimeoutMs)) return TSingleInstance::srWritten;
  char c = 0;
  const bool ok = S.read(&c, 1) == 1 && c == kAnswer;
  S.disconnectFromServer();
  return ok ? TSingleInstance::srAnswered : TSingleInstance::srWritten;
}
}  // namespace

TSingleInstance::TSendResult TSingleInstance::SingleInstance_Send(const std::string& ServerName,
                                                                  const std::vector<std::string>& Files,
                                                                  int AnswerTimeoutMs) {
  QLocalSocket s;
  s.connectToServer(QString::fromStdString(ServerName));
  if (!s.waitForConnected(kConnectTimeoutMs)) return srNotConnected;
  return SendOn(s, Files, AnswerTimeoutMs);
}

bool TSingleInstance::SingleInstance_SendFiles(const std::string& ServerName, const std::vector<std::string>& Files,
                                               int AnswerTimeoutMs) {
  const TSendResult r = SingleInstance_Send(ServerName, Files, AnswerTimeoutMs);
  return r == srWritten || r == srAnswered;
}

bool TSingleInstance::SingleInstance_Check(const std::vector<std::string>& Files) {
  // Two starts at once: the second waits until the first listens.
  fLock = std::make_unique<QLockFile>(QString::fromStdString(fServerName + ".lock"));
  fLock->setStaleLockTime(30000);
  fLock->tryLock(5000);
  for (int attempt = 0; attempt < Attempts; ++attempt) {
    QLocalSocket s;
    s.connectToServer(QString::fromStdString(fServerName));
    if (!s.waitForConnected(kConnectTimeoutMs)) {
      const auto err = s.error();
      if (err == QLocalSocket::ServerNotFoundError || err == QLocalSocket::ConnectionRefusedError) {
        // Nobody there (a socket left by a copy that died is replaced).
        Listen();
        fLock.reset();
        return false;
      }
    } else {
      const TSendResult r = SendOn(s, Files, AnswerTimeoutMs);
      if (r == srWritten)
        qWarning("Single instance: the running copy took the files but did not confirm; they open when it can.");
      // Sent once: a request that went out is never sent again, so it opens once.
      if (r == srWritten || r == srAnswered) {
        fLock.reset();
        return true;
      }
    }
    QThread::msleep(kRetryPauseMs);
  }
  // A copy holds the name but takes nothing: start normally and keep the files.
  fLock.reset();
  return false;
}

void TSingleInstance::Listen() {
  StopListening();
  fThread = std::make_unique<QThread>();
  fThread->setObjectName(QStringLiteral("SingleInstance"));
  fListener = new TSingleInstanceListener;
  fListener->moveToThread(fThread.get());
  connect(fThread.get(), &QThread::finished, fListener, &QObject::deleteLater);
  // Received in the listening thread, opened from the main thread's event loop.
  fListener->OnRequest = [this](std::vector<std::string> Files) {
    QMetaObject::invokeMethod(
        this,
        [this, Files = std::move(Files)]() mutable {
          fPending.push_back(std::move(Files));
          DeliverPending();
        },
        Qt::QueuedConnection);
  };
  fThread->start();
  bool ok = false;
  const QString name = QString::fromStdString(fServerName);
  TSingleInstanceListener* l = fListener;
  QMetaObject::invokeMethod(l, [l, name, &ok] { ok = l->Start(name); }, Qt::BlockingQueuedConnection);
  if (!ok) {
    StopListening();
    return;
  }
  fListening = true;
}

void TSingleInstance::StopListening() {
  fListening = false;
  if (!fThread) return;
  fThread->quit();
  fThread->wait();
  fThread.reset();
  fListener = nullptr;  // deleted with the thread's end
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
