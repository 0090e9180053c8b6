// One running copy per user: the first start listens on a local socket named after the program's
// mutex name, in the user's own runtime folder; a later start sends it its files and ends. The
// message is a 4-byte little-endian length followed by the hand-over payload (each file name in
// UTF-8 followed by a NUL); the running copy answers with one byte once it holds the files.
// The running copy reads and answers on a thread of its own, so a command that keeps the window
// busy does not keep a later start waiting; the files themselves open once the command is over.
// A request is sent once: after it was written whole the later start ends whatever happens, so a
// request is never delivered twice and a start whose files were taken never becomes a second copy.
#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLockFile;
class QThread;
class TSingleInstanceListener;

class TSingleInstance : public QObject {
  Q_OBJECT

public:
  // ServerName: the socket's name (a full path); the default is SingleInstance_ServerName().
  explicit TSingleInstance(std::string ServerName = {});
  ~TSingleInstance() override;

  // How long a start waits for the running copy's answer, and how often it tries.
  int AnswerTimeoutMs = 3000;
  int Attempts = 3;

  // True when another copy runs and the files were handed to it (the caller then ends). False when
  // this copy is the first: it then listens for later starts. False as well when a copy holds the
  // name but the files could not be written to it after the attempts: this copy starts normally
  // (without listening) and keeps its files, so none are lost.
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
  enum TSendResult {
    srNotConnected,  // nobody listens, or the connection failed
    srNotWritten,    // connected, but the request did not go out whole: nothing was delivered
    srWritten,       // the request went out whole; no answer came in time
    srAnswered,      // the running copy answered that it holds the files
  };
  // Sends the files once to the copy listening on ServerName.
  static TSendResult SingleInstance_Send(const std::string& ServerName, const std::vector<std::string>& Files,
                                         int AnswerTimeoutMs);
  // The same; true when the files were handed over (written whole, answered or not).
  static bool SingleInstance_SendFiles(const std::string& ServerName, const std::vector<std::string>& Files,
                                       int AnswerTimeoutMs);

private:
  void Listen();
  void StopListening();
  void DeliverPending();

  std::string fServerName;
  std::unique_ptr<QThread> fThread;            // where the socket is read and answered
  TSingleInstanceListener* fListener = nullptr;  // lives in fThread
  bool fListening = false;
  std::unique_ptr<QLockFile> fLock;
  std::deque<std::vector<std::string>> fPending;  // hand-overs received, not yet delivered
  bool fDelivering = false;
};
