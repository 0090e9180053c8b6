// One running copy per user: the first start listens on a local socket named after the program's
// mutex name, in the user's own runtime folder; a later start sends it its files and ends. The
// message is a 4-byte little-endian length followed by the hand-over payload (each file name in
// UTF-8 followed by a NUL); the running copy answers with one byte once it holds the files.
#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;
class QLockFile;

class TSingleInstance : public QObject {
  Q_OBJECT

public:
  // ServerName: the socket's name (a full path); the default is SingleInstance_ServerName().
  explicit TSingleInstance(std::string ServerName = {});
  ~TSingleInstance() override;

  // How long a start waits for the running copy's answer, and how often it tries.
  int AnswerTimeoutMs = 3000;
  int Attempts = 3;

  // True when another copy runs and has taken the files (the caller then ends). False when this
  // copy is the first: it then listens for later starts. False as well when a copy runs but does
  // not answer after the attempts: this copy starts normally (without listening) and keeps its
  // files, so none are lost.
  bool SingleInstance_Check(const std::vector<std::string>& Files);
  bool Listening() const;

  // Files handed over by a later start, on the main thread, from the event loop (never inside the
  // socket's signals) and not while a modal dialog is open.
  std::function<void(const std::vector<std::string>& Files)> OnFilesReceived;
  // False while the program cannot take files now (they wait and are tried again); none: always.
  std::function<bool()> OnMayDeliver;

  // The socket's file in $XDG_RUNTIME_DIR (or a folder of this user's own under the temporary
  // folder when there is none).
  static std::string SingleInstance_ServerName();
  // Sends the files to the copy listening on ServerName; true when it answered.
  static bool SingleInstance_SendFiles(const std::string& ServerName, const std::vector<std::string>& Files,
                                       int AnswerTimeoutMs);

private:
  void Listen();
  void HandleConnection();
  void DeliverPending();

  std::string fServerName;
  std::unique_ptr<QLocalServer> fServer;
  std::unique_ptr<QLockFile> fLock;
  std::deque<std::vector<std::string>> fPending;  // hand-overs received, not yet delivered
  bool fDelivering = false;
};
