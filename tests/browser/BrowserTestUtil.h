// Helpers of the browser tests: a scratch folder, pictures read back through an outside tool,
// pixel comparison and waiting for the main thread's work without fixed sleeps.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "OutsideTool.h"
#include "TestFiles.h"
#include "imaging/core/PxBitmap.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxMetaInject.h"
#include "platform/Messages.h"

namespace brtest {

struct TScratch {
  QTemporaryDir dir;
  std::string Path(const std::string& name = std::string()) const {
    return dir.path().toStdString() + "/" + name;
  }
};

// A binary PPM (P6, 8 bits) into a 24-bit bitmap; false for anything else.
inline bool ReadPpm(const std::string& File, TPxBitmap& B) {
  const std::vector<uint8_t> f = ReadFileBytes(File);
  size_t i = 0;
  auto token = [&]() {
    while (i < f.size() && (isspace(f[i]) || f[i] == '#')) {
      if (f[i] == '#')
        while (i < f.size() && f[i] != '\n') ++i;
      else
        ++i;
    }
    std::string t;
    while (i < f.size() && !isspace(f[i])) t += static_cast<char>(f[i++]);
    return t;
  };
  if (token() != "P6") return false;
  const int w = std::atoi(token().c_str()), h = std::atoi(token().c_str()), mx = std::atoi(token().c_str());
  ++i;
  if (w <= 0 || h <= 0 || mx != 255 || f.size() < i + static_cast<size_t>(w) * h * 3) return false;
  B.Allocate(w, h, px24RGB);
  for (int y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(B.GetScanLine(y));
    for (int x = 0; x < w; ++x, i += 3) {
      row[x * 3] = f[i + 2];
      row[x * 3 + 1] = f[i + 1];
      row[x * 3 + 2] = f[i];
    }
  }
  return true;
}

// Mean absolute difference per channel of two 24-bit bitmaps of one size; -1 when the sizes differ.
inline double MeanAbsDiff(TPxBitmap& A, TPxBitmap& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height() || A.IsEmpty()) return -1;
  double sum = 0;
  for (int y = 0; y < A.Height(); ++y) {
    const auto* a = static_cast<const uint8_t*>(A.GetScanLine(y));
    const auto* b = static_cast<const uint8_t*>(B.GetScanLine(y));
    for (int x = 0; x < A.Width() * 3; ++x) sum += std::abs(int(a[x]) - int(b[x]));
  }
  return sum / (double(A.Width()) * A.Height() * 3);
}

// Runs the main thread's queued work until Done holds or the time-out passes (then false).
inline bool WaitUntil(const std::function<bool()>& Done, int TimeoutMs = 60000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // Blocks until an event arrives (or 50 ms pass), then runs the queued work.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ProcessMessages();
  }
  return true;
}

// Four quadrants of clearly different colours: every one of the eight orientations gives another picture.
inline void FillQuadrants(TPxBitmap& B, int w, int h) {
  B.Allocate(w, h, px24RGB);
  const TRGB q[4] = {{0, 0, 230}, {0, 200, 0}, {220, 0, 0}, {240, 240, 240}};  // B, G, R: red, green, blue, white
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) B.SetPixels_px24RGB(x, y, q[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)]);
}

// A 240 x 160 JPEG of quadrants with the orientation tag (and, when asked, a 120 x 80 EXIF thumbnail of the
// same stored picture), written by our EXIF writer and checked with exiftool.
inline void MakeOrientedJpeg(const std::string& File, int Orientation, bool WithThumb) {
  TPxBitmap pic;
  FillQuadrants(pic, 240, 160);
  auto io = TPixoIO::CreateFromBitmap(&pic);
  io->Params()->SetJPEG_Quality(95);
  io->SaveToFile(File);
  ASSERT_FALSE(io->Aborting());
  auto t = std::make_unique<TPxBitmap>();
  if (WithThumb) FillQuadrants(*t, 120, 80);
  io->Params()->SetEXIF_HasEXIFData(true);
  io->Params()->SetEXIF_Bitmap(std::move(t));
  io->Params()->SetEXIF_Orientation(Orientation);
  ASSERT_TRUE(InjectJpegEXIF(*io, File));
  int rc = 0;
  const std::string o = RunTool("exiftool -n -s3 -Orientation '" + File + "'", rc);
  ASSERT_EQ(std::atoi(o.c_str()), Orientation) << o;
  const std::string len = RunTool("exiftool -s3 -ThumbnailLength '" + File + "'", rc);
  ASSERT_EQ(std::atoi(len.c_str()) > 0, WithThumb) << len;
}

// A 240 x 160 PNG of quadrants whose eXIf chunk carries the orientation, as a phone writes it: the PNG
// written plain, the tag added by exiftool (which writes it as eXIf) and read back by it.
inline void MakeOrientedPng(const std::string& File, int Orientation) {
  TPxBitmap pic;
  FillQuadrants(pic, 240, 160);
  auto io = TPixoIO::CreateFromBitmap(&pic);
  io->SaveToFile(File);
  ASSERT_FALSE(io->Aborting());
  int rc = 0;
  RunTool("exiftool -q -overwrite_original -n -Orientation=" + std::to_string(Orientation) + " '" + File + "'", rc);
  ASSERT_EQ(rc, 0);
  const std::string o = RunTool("exiftool -n -s3 -EXIF:Orientation '" + File + "'", rc);
  ASSERT_EQ(std::atoi(o.c_str()), Orientation) << o;
}

// The picture as vipsthumbnail makes it (orientation applied), fitted into a size such as "100" or "80x120!".
inline bool VipsThumbnail(const std::string& File, const std::string& Size, const std::string& Ppm, TPxBitmap& Out) {
  int rc = 0;
  RunTool("vipsthumbnail '" + File + "' -s " + Size + " -o '" + Ppm + "'", rc);
  return rc == 0 && ReadPpm(Ppm, Out);
}

}  // namespace brtest
