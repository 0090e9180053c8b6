#include "Zarvo_Editor_ExitSignals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <memory>

namespace {

int gFds[2] = {-1, -1};
std::unique_ptr<QSocketNotifier> gNotifier;
std::function<void()> gOnSignal;
struct sigaction gOldTerm {}, gOldInt {};
bool gInstalled = false;

void Handler(int) {
  // Only async-signal-safe calls here.
  const int saved = errno;
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(gFds[0], &c, 1);
  errno = saved;
}

}  // namespace

bool ExitSignals_Install(std::function<void()> OnSignal) {
  gOnSignal = std::move(OnSignal);
  if (gInstalled) return true;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gFds) != 0) return false;
  gNotifier = std::make_unique<QSocketNotifier>(gFds[1], QSocketNotifier::Read);
  QObject::connect(gNotifier.get(), &QSocketNotifier::activated, [] {
    char buf[16];
    while (::read(gFds[1], buf, sizeof buf) > 0) {
    }
    if (gOnSignal) gOnSignal();
  });
  struct sigaction sa {};
  sa.sa_handler = Handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  // Marked first, so that a failure half-way puts back whatever was replaced.
  gInstalled = true;
  if (::sigaction(SIGTERM, &sa, &gOldTerm) != 0 || ::sigaction(SIGINT, &sa, &gOldInt) != 0) {
    ExitSignals_Uninstall();
    return false;
  }
  return true;
}

void ExitSignals_Uninstall() {
  if (gInstalled) {
    ::sigaction(SIGTERM, &gOldTerm, nullptr);
    ::sigaction(SIGINT, &gOldInt, nullptr);
    gInstalled = false;
  }
  gNotifier.reset();
  for (int& fd : gFds)
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
  gOnSignal = nullptr;
}
