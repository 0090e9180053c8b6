#include "plugins8bf/PSRunnerProtocol.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zl8bf {

namespace {

bool WriteAll(int Fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = send(Fd, p, n, MSG_NOSIGNAL);  // a dead peer must not kill us with SIGPIPE
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool ReadAll(int Fd, uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t r = recv(Fd, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

}  // namespace

bool SendMsg(int Fd, uint32_t Type, const void* Data, uint32_t Size, int PassFd) {
  TMsgHeader h{Type, Size};
  if (PassFd >= 0) {
    // The descriptor rides on the header's bytes.
    msghdr msg{};
    iovec iov{&h, sizeof h};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char ctrl[CMSG_SPACE(sizeof(int))] = {};
    msg.msg_control = ctrl;
    msg.msg_controllen = sizeof ctrl;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &PassFd, sizeof(int));
    ssize_t w;
    do w = sendmsg(Fd, &msg, MSG_NOSIGNAL); while (w < 0 && errno == EINTR);
    if (w != static_cast<ssize_t>(sizeof h)) return false;
  } else if (!WriteAll(Fd, reinterpret_cast<const uint8_t*>(&h), sizeof h)) {
    return false;
  }
  return Size == 0 || WriteAll(Fd, static_cast<const uint8_t*>(Data), Size);
}

bool SendMsg(int Fd, uint32_t Type, const std::vector<uint8_t>& Data) {
  return SendMsg(Fd, Type, Data.data(), static_cast<uint32_t>(Data.size()));
}

bool RecvMsg(int Fd, uint32_t& Type, std::vector<uint8_t>& Data, int* ReceivedFd) {
  if (ReceivedFd) *ReceivedFd = -1;
  TMsgHeader h{};
  msghdr msg{};
  iovec iov{&h, sizeof h};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char ctrl[CMSG_SPACE(sizeof(int))] = {};
  msg.msg_control = ctrl;
  msg.msg_controllen = sizeof ctrl;
  ssize_t r;
  do r = recvmsg(Fd, &msg, MSG_CMSG_CLOEXEC); while (r < 0 && errno == EINTR);
  if (r <= 0) return false;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len >= CMSG_LEN(sizeof(int))) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
      if (ReceivedFd && *ReceivedFd < 0)
        *ReceivedFd = fd;
      else
        close(fd);
    }
  }
  if (static_cast<size_t>(r) < sizeof h &&
      !ReadAll(Fd, reinterpret_cast<uint8_t*>(&h) + r, sizeof h - static_cast<size_t>(r)))
    return false;
  if (h.Size > kMaxMessage) return false;
  Type = h.Type;
  Data.resize(h.Size);
  return h.Size == 0 || ReadAll(Fd, Data.data(), h.Size);
}

}  // namespace zl8bf
