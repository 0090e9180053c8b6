#include "LabTable.h"

#include <cmath>
#include <mutex>

#include "platform/VectorState.h"
#include "platform/Messages.h"

float LabRGBToXYZ[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
float LabXYZToRGB[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

namespace {

using TMat3 = double[3][3];

// Inverse by the adjugate (transposed cofactors) over the determinant.
void Invert3(const TMat3& m, TMat3& inv) {
  const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  inv[0][0] = c00 / det;
  inv[1][0] = c01 / det;
  inv[2][0] = c02 / det;
  inv[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  inv[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  inv[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  inv[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  inv[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  inv[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
}

// The unit's start-up: the matrices are ready before any caller can reach the conversions.
const bool gLabMatricesInitialised = (InitLabMatrices(), true);

constexpr double kLabEpsilon = 0.00885645167903563;
constexpr double kLabKappa = 7.787037037037037;
constexpr double kLabOffset = 0.13793103448275862;  // 16 / 116
constexpr double kLabInvKappa = 0.12841854934601665;
constexpr double kLabFyLimit = 0.20689655172413793;  // 6 / 29

inline double LabF(double t) { return t < kLabEpsilon ? kLabKappa * t + kLabOffset : std::cbrt(t); }
inline double LabFInv(double t) { return t < kLabFyLimit ? (t - kLabOffset) * kLabInvKappa : t * t * t; }

// The global table, published by the hand-over: gLabLutReady is set (release) after gLabLut.
std::mutex gLabLutLock;
std::shared_ptr<float[]> gLabLut;
std::atomic<bool> gLabLutReady{false};
std::atomic<bool> gLabLutAllocated{false};
std::atomic<bool> gLabLutStarted{false};
std::unique_ptr<TLabLutThread> gLabLutThread;

// Runs on the main thread: the finished table becomes the global one, then the thread (which has
// nothing left to do) is released.
void HandOverLabLut(std::shared_ptr<float[]> Table) {
  std::unique_ptr<TLabLutThread> finished;
  {
    std::lock_guard<std::mutex> lock(gLabLutLock);
    gLabLut = std::move(Table);
    gLabLutReady.store(true, std::memory_order_release);
    finished = std::move(gLabLutThread);
  }
}

// Unit finalisation: a thread still working is asked to stop, and waited for, before the
// globals it hands over to go away. Created with the first thread; its receiver makes sure the
// message layer, which the thread posts to, is torn down only after it.
struct TLabLutFinalizer {
  TMessageReceiver fMessageLayerUser;
  ~TLabLutFinalizer() {
    std::unique_ptr<TLabLutThread> t;
    {
      std::lock_guard<std::mutex> lock(gLabLutLock);
      t = std::move(gLabLutThread);
    }
    if (t) {
      t->Terminate();
      t->WaitFor();
    }
  }
};

}  // namespace

void InitLabMatrices() {
  // P: rows x, y and z = 1 - x - y of the primaries, columns red, green, blue.
  TMat3 P;
  for (int c = 0; c < 3; ++c) {
    P[0][c] = LabPrimariesX[c];
    P[1][c] = LabPrimariesY[c];
    P[2][c] = 1.0 - static_cast<double>(LabPrimariesX[c]) - LabPrimariesY[c];
  }
  TMat3 Pinv;
  Invert3(P, Pinv);
  const double W[3] = {LabXn, LabYn, LabZn};
  double S[3];
  for (int r = 0; r < 3; ++r) S[r] = Pinv[r][0] * W[0] + Pinv[r][1] * W[1] + Pinv[r][2] * W[2];
  TMat3 M;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      M[r][c] = P[r][c] * S[c];
      LabRGBToXYZ[r][c] = static_cast<float>(M[r][c]);
    }
  // The inverse is taken from the stored single-precision M.
  TMat3 Ms, Minv;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) Ms[r][c] = LabRGBToXYZ[r][c];
  Invert3(Ms, Minv);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) LabXYZToRGB[r][c] = static_cast<float>(Minv[r][c]);
}

void RGBToLab(const TSingleTriple& rgb, TSingleTriple& lab) {
  (void)gLabMatricesInitialised;
  double lin[3];
  for (int i = 0; i < 3; ++i) {
    const double c = rgb[i];
    lin[i] = c > 0.0 ? std::exp(static_cast<double>(LabGamma) * std::log(c)) : 0.0;
  }
  double xyz[3];
  for (int r = 0; r < 3; ++r)
    xyz[r] = LabRGBToXYZ[r][0] * lin[0] + LabRGBToXYZ[r][1] * lin[1] + LabRGBToXYZ[r][2] * lin[2];
  const double fx = LabF(xyz[0] / LabXn);
  const double fy = LabF(xyz[1] / LabYn);
  const double fz = LabF(xyz[2] / LabZn);
  lab[0] = static_cast<float>(116.0 * fy - 16.0);
  lab[1] = static_cast<float>(500.0 * (fx - fy));
  lab[2] = static_cast<float>(200.0 * (fy - fz));
}

void LabToRGB(const TSingleTriple& lab, TSingleTriple& rgb) {
  const double fy = (static_cast<double>(lab[0]) + 16.0) / 116.0;
  const double xyz[3] = {LabXn * LabFInv(fy + lab[1] / 500.0), LabYn * LabFInv(fy),
                         LabZn * LabFInv(fy - lab[2] / 200.0)};
  for (int r = 0; r < 3; ++r) {
    double c = LabXYZToRGB[r][0] * xyz[0] + LabXYZToRGB[r][1] * xyz[1] + LabXYZToRGB[r][2] * xyz[2];
    c = c > 0.0 ? std::pow(c, 1.0 / static_cast<double>(LabGamma)) : 0.0;
    rgb[r] = static_cast<float>(c < 0.0 ? 0.0 : (c > 1.0 ? 1.0 : c));
  }
}

void RGBToLabBytes(uint8_t R, uint8_t G, uint8_t B, TSingleTriple& lab) {
  if (gLabLutReady.load(std::memory_order_acquire)) {
    const float* e = gLabLut.get() + ((static_cast<size_t>(R) * 256 + G) * 256 + B) * 3;
    lab = {e[0], e[1], e[2]};
    return;
  }
  if (!gLabLutStarted.load(std::memory_order_relaxed)) StartLabLutThread();
  RGBToLab({R / 255.0f, G / 255.0f, B / 255.0f}, lab);
}

void StartLabLutThread() {
  static TLabLutFinalizer finalizer;
  std::lock_guard<std::mutex> lock(gLabLutLock);
  if (gLabLutStarted.exchange(true)) return;
  // The table only saves time: without the memory or a thread for it, every lookup keeps
  // computing its value directly.
  try {
    gLabLutThread = std::make_unique<TLabLutThread>(0);
    gLabLutThread->Start();
  } catch (const std::exception&) {
    gLabLutThread.reset();
    gLabLutAllocated.store(false, std::memory_order_release);
  }
}

bool LabLutReady() { return gLabLutReady.load(std::memory_order_acquire); }

bool LabLutAllocated() { return gLabLutAllocated.load(std::memory_order_acquire); }

TLabLutThread::TLabLutThread(HWND WindowHandle) : fWindowHandle(WindowHandle) {}

TLabLutThread::~TLabLutThread() {
  Terminate();
  WaitFor();
}

void TLabLutThread::Start() {
  if (fThread.joinable() || fLUT) return;
  gLabLutAllocated.store(true, std::memory_order_release);
  fLUT = std::make_unique_for_overwrite<float[]>(LabLutFloats);
  fThread = std::thread([this] { Execute(); });
}

void TLabLutThread::WaitFor() {
  if (fThread.joinable() && fThread.get_id() != std::this_thread::get_id()) fThread.join();
}

void TLabLutThread::Execute() {
  ClearUpperVectorState();
  float* out = fLUT.get();
  TSingleTriple lab;
  for (int r = 0; r < 256; ++r)
    for (int g = 0; g < 256; ++g)
      for (int b = 0; b < 256; ++b) {
        RGBToLab({r / 255.0f, g / 255.0f, b / 255.0f}, lab);
        *out++ = lab[0];
        *out++ = lab[1];
        *out++ = lab[2];
        if (Terminated()) return;
      }
  // Posted rather than waited for, so that a main thread that never runs its event loop again
  // (shut-down, a program without one) cannot leave this thread blocked.
  std::shared_ptr<float[]> table(fLUT.release());
  PostToMainThread([table] { HandOverLabLut(table); });
}
