// RGB <-> XYZ <-> CIE Lab with this library's own primaries, white point and gamma, and the table
// of the Lab values of all 16,777,216 RGB colours.
//
// The table takes 192 MiB, so nothing is allocated until it is first needed: the first
// RGBToLabBytes call (or an explicit StartLabLutThread) starts a background thread that fills a
// table of its own and, when complete, posts it to the main thread, which makes it the global
// table the next time it handles its events. Until then RGBToLabBytes computes the same values
// directly, so callers see identical results at every time.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "platform/Messages.h"

// Three singles: R, G, B (0..1) or L (0..100), a, b.
using TSingleTriple = std::array<float, 3>;

// Chromaticities of the red, green and blue primaries.
inline constexpr float LabPrimariesX[3] = {0.64f, 0.30f, 0.15f};
inline constexpr float LabPrimariesY[3] = {0.33f, 0.60f, 0.06f};
// White point.
inline constexpr float LabXn = 0.95f;
inline constexpr float LabYn = 1.0f;
inline constexpr float LabZn = 1.09f;
// 2.2222223 in single precision.
inline constexpr float LabGamma = 1.0f / 0.45f;

// The RGB-to-XYZ matrix M and its inverse, row-major, computed by InitLabMatrices.
extern float LabRGBToXYZ[3][3];
extern float LabXYZToRGB[3][3];

// Computes M from the primaries and the white point, and its inverse (adjugate / determinant).
// Runs once before first use; calling it again recomputes the same values.
void InitLabMatrices();

// rgb 0..1 -> Lab.
void RGBToLab(const TSingleTriple& rgb, TSingleTriple& lab);
// Lab -> rgb, each channel clamped to 0..1.
void LabToRGB(const TSingleTriple& lab, TSingleTriple& rgb);
// The table entry when the table is ready, else RGBToLab of the bytes / 255. The first call
// starts the table's thread.
void RGBToLabBytes(uint8_t R, uint8_t G, uint8_t B, TSingleTriple& lab);

// Starts the thread that fills the table (once per process; later calls do nothing). Never
// raises: without memory or a thread for the table, lookups keep computing directly.
void StartLabLutThread();
// True once the whole table is in place (set after the hand-over).
bool LabLutReady();
// True once the table's memory has been asked for.
bool LabLutAllocated();

// Number of floats in a table: 256 x 256 x 256 entries [red][green][blue] of L, a, b.
inline constexpr size_t LabLutFloats = size_t{256} * 256 * 256 * 3;

// Fills a table of its own, blue fastest, then posts it to the main thread for the hand-over. A
// termination request is tested after every entry; a terminated thread hands nothing over.
class TLabLutThread {
public:
  // The window handle is kept for the caller's reference and not used.
  explicit TLabLutThread(HWND WindowHandle);
  ~TLabLutThread();
  TLabLutThread(const TLabLutThread&) = delete;
  TLabLutThread& operator=(const TLabLutThread&) = delete;

  void Start();
  void Terminate() { fTerminated.store(true, std::memory_order_relaxed); }
  bool Terminated() const { return fTerminated.load(std::memory_order_relaxed); }
  void WaitFor();
  // The thread's own table; read it only before Start or after WaitFor (null once handed over).
  const float* LUT() const { return fLUT.get(); }
  HWND WindowHandle() const { return fWindowHandle; }

private:
  void Execute();

  HWND fWindowHandle;
  std::unique_ptr<float[]> fLUT;
  std::atomic<bool> fTerminated{false};
  std::thread fThread;
};
