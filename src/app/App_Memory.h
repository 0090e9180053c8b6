// How the program's heap treats the large buffers pictures live in.
#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// glibc serves every buffer above 32 MiB from fresh pages of the system and hands them back on
// free, so each picture, mask or copy pays again for the first touch of every page (tens of
// microseconds a page on virtual machines). Served from the heap instead, and with up to 1 GiB
// of freed memory kept there, the next buffer reuses pages already touched. The peak stays what
// the largest operation needs.
inline void App_KeepFreedMemory() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}
