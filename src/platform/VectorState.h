// Worker threads inherit their creator's vector-register state. After some libraries have run
// wide vector code without clearing it (Qt's start-up does, on AVX-512 machines), every later SSE
// instruction pays a merge penalty, which makes maths-heavy loops many times slower. Worker
// threads call this first to start clean.
#pragma once

inline void ClearUpperVectorState() {
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx")) __asm__ volatile("vzeroupper" ::: "memory");
#endif
}
