#include "plugins8bf/PSRunnerProtocol.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zl8bf {

namespace {

// Writes with SIGPIPE blocked in this thread; a SIGPIPE raised by a dead runner is taken back
// before the mask is restored, so the editor never dies of it.
bool WriteAll(int Fd, const uint8_t* p, size_t n) {
  sigset_t pipe, old;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &old);
  bool ok = true;
  while (n > 0) {
    const ssize_t w = write(Fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      ok = false;
      break;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  if (!ok && errno == EPIPE) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe, nullptr, &zero) > 0) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

bool ReadAll(int Fd, uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t r = read(Fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

}  // namespace

bool SendMsg(int Fd, uint32_t Type, const void* Data, uint32_t Size) {
  // One write for small messages keeps a frame whole on the pipe.
  std::vector<uint8_t> frame(sizeof(TMsgHeader) + (Size <= 65536 ? Size : 0));
  const TMsgHeader h{Type, Size};
  std::memcpy(frame.data(), &h, sizeof h);
  if (Size <= 65536) {
    if (Size > 0) std::memcpy(frame.data() + sizeof h, Data, Size);
    return WriteAll(Fd, frame.data(), frame.size());
  }
  return WriteAll(Fd, frame.data(), frame.size()) && WriteAll(Fd, static_cast<const uint8_t*>(Data), Size);
}

bool SendMsg(int Fd, uint32_t Type, const std::vector<uint8_t>& Data) {
  return SendMsg(Fd, Type, Data.data(), static_cast<uint32_t>(Data.size()));
}

bool RecvMsg(int Fd, uint32_t& Type, std::vector<uint8_t>& Data) {
  TMsgHeader h{};
  if (!ReadAll(Fd, reinterpret_cast<uint8_t*>(&h), sizeof h)) return false;
  if (h.Size > kMaxMessage) return false;
  Type = h.Type;
  Data.resize(h.Size);
  return h.Size == 0 || ReadAll(Fd, Data.data(), h.Size);
}

}  // namespace zl8bf
