// How the program's heap treats the large buffers pictures live in.
#pragma once

#include <QObject>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "ui/main/LongWork.h"

// glibc serves every buffer above 32 MiB from fresh pages of the system and hands them back on
// free, so each picture, mask or copy pays again for the first touch of every page (tens of
// microseconds a page on virtual machines). Served from the heap instead, and with up to 1 GiB
// of freed memory kept there, the next buffer of a command reuses pages already touched. The peak
// stays what the largest operation needs.
inline void App_KeepFreedMemory() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

// Hands the heap's free pages back to the system (those in the middle of the heap as well as at
// its top) when they add up to more than a few buffers' worth. Main thread.
inline void App_ReturnFreedMemory() {
#if defined(__GLIBC__)
  constexpr size_t kWorthReturning = size_t{64} << 20;
  if (mallinfo2().fordblks > kWorthReturning) malloc_trim(0);
#endif
}

// Kept freed memory would otherwise stay with the program for good: a large picture saved a few
// times held gigabytes it no longer used. Once the program has been idle for a moment (no long
// edit running), what the last command freed goes back; within a command it is still reused.
inline void App_ReturnFreedMemoryWhenIdle(QObject* Owner) {
  auto* t = new QTimer(Owner);
  t->setInterval(1500);
  QObject::connect(t, &QTimer::timeout, t, [] {
    if (!LongWork_Running()) App_ReturnFreedMemory();
  });
  t->start();
}
