// For readers that take a file name: one in-memory file, rewritten for every input.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Made on the first call and never closed, because the file name below contains this descriptor's
// number.
inline int FuzzInputFd() {
  static const int fd = ::memfd_create("zl_fuzz_input", 0);
  if (fd < 0) __builtin_trap();
  return fd;
}

inline const std::string& FuzzInputFileName() {
  static const std::string name = "/proc/self/fd/" + std::to_string(FuzzInputFd());
  return name;
}

inline void FuzzSetInput(const uint8_t* Data, size_t Size) {
  const int fd = FuzzInputFd();
  // Emptied first, or a shorter input would keep the tail of a longer one before it.
  if (::ftruncate(fd, 0) != 0) __builtin_trap();
  size_t done = 0;
  while (done < Size) {
    // A write may be partial, so each pass resumes at offset done.
    const ssize_t n = ::pwrite(fd, Data + done, Size - done, static_cast<off_t>(done));
    if (n <= 0) __builtin_trap();
    done += static_cast<size_t>(n);
  }
}
