// Shared pieces of the codec tests: a progress record with its flag, streams that fail on purpose,
// pictures built from a function, pixel read-outs, reference pictures through Qt, outside tools.
#pragma once

#include "OutsideTool.h"
#include "TestFiles.h"

#include <QImage>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxMask.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PxIOTypes.h"

struct TTestProgress {
  std::atomic<bool> Abort{false};
  TProgressRec Rec;
  TTestProgress() { Rec.Aborting = &Abort; }
  bool Failed() const { return Abort.load(); }
};

// Takes the first Limit bytes written and then refuses more (a full disk).
class TLimitedStream : public TMemoryStream {
public:
  explicit TLimitedStream(int64_t Limit) : fLimit(Limit) {}
  int32_t Write(const void* Buffer, int32_t Count) override {
    const int64_t room = fLimit - Position();
    const int32_t n = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(Count, room)));
    return n > 0 ? TMemoryStream::Write(Buffer, n) : 0;
  }

private:
  int64_t fLimit;
};

inline std::unique_ptr<TPxBitmap> MakePicture(int32_t W, int32_t H, TPxPixelFormat F,
                                              const std::function<TRGB(int32_t, int32_t)>& Colour) {
  auto b = std::make_unique<TPxBitmap>(W, H, F);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) b->SetPixels(x, y, Colour(x, y));
  return b;
}

// 0xAARRGGBB of every pixel; alpha from the mask when given, else from the alpha channel, else 255.
inline std::vector<uint32_t> Pixels(TPxBitmap* B, TPxMask* Mask = nullptr) {
  std::vector<uint32_t> out;
  for (int32_t y = 0; y < B->Height(); ++y)
    for (int32_t x = 0; x < B->Width(); ++x) {
      const TRGB c = B->GetPixels(x, y);
      const uint32_t a = Mask ? static_cast<uint32_t>(Mask->GetPixel(x, y)) : B->GetAlpha(x, y);
      out.push_back(a << 24 | static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b);
    }
  return out;
}

inline std::vector<uint8_t> StreamBytes(TStream& m) {
  std::vector<uint8_t> out(static_cast<size_t>(m.Size()));
  m.SetPosition(0);
  if (!out.empty()) m.ReadBuffer(out.data(), static_cast<int64_t>(out.size()));
  return out;
}

inline void LoadBytes(TMemoryStream& m, const std::vector<uint8_t>& bytes) {
  m.SetSize(0);
  if (!bytes.empty()) m.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  m.SetPosition(0);
}

// A fresh folder under the test program's private temporary folder.
inline std::filesystem::path TestFolder(const std::string& Name) {
  auto p = std::filesystem::temp_directory_path() / ("codecs-" + Name);
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p;
}


// The reference picture as 0xAARRGGBB values (empty when it cannot be read).
inline std::vector<uint32_t> ReferencePixels(const std::filesystem::path& Png, int32_t& W, int32_t& H) {
  QImage img(QString::fromStdString(Png.string()));
  std::vector<uint32_t> out;
  W = H = 0;
  if (img.isNull()) return out;
  img = img.convertToFormat(QImage::Format_ARGB32);
  W = img.width();
  H = img.height();
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) out.push_back(img.pixel(x, y));
  return out;
}

// Largest channel difference: colours where the reference is opaque, alpha everywhere when
// Alpha; -1 when sizes differ.
inline int32_t MaxDifference(const std::vector<uint32_t>& A, const std::vector<uint32_t>& Ref, bool Alpha) {
  if (A.size() != Ref.size()) return -1;
  int32_t worst = 0;
  for (size_t i = 0; i < A.size(); ++i) {
    const uint32_t ra = Ref[i] >> 24;
    for (int sh = 0; sh < 32; sh += 8) {
      if (sh == 24 && !Alpha) continue;
      if (sh < 24 && ra != 255) continue;  // colour under transparency may be premultiplied or free
      const int32_t d = std::abs(static_cast<int32_t>((A[i] >> sh) & 0xFF) - static_cast<int32_t>((Ref[i] >> sh) & 0xFF));
      worst = std::max(worst, d);
    }
  }
  return worst;
}
