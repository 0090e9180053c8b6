// Photos tagged with each EXIF orientation, made with outside tools in a folder of the test's own,
// and the pictures the outside tools show of them, for the tests that open, save and batch them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "OutsideTool.h"

namespace oriented {

// 8-bit RGB pixels, red first.
struct TRgb {
  int W = 0, H = 0;
  std::vector<uint8_t> Px;
  const uint8_t* At(int x, int y) const { return &Px[(static_cast<size_t>(y) * W + x) * 3]; }
};

inline bool ToolsAvailable() {
  return ToolAvailable("vips") && ToolAvailable("vipsthumbnail") && ToolAvailable("exiftool");
}

inline void WritePpm(const std::filesystem::path& File, const TRgb& P) {
  std::ofstream f(File, std::ios::binary | std::ios::trunc);
  f << "P6\n" << P.W << " " << P.H << "\n255\n";
  f.write(reinterpret_cast<const char*>(P.Px.data()), static_cast<std::streamsize>(P.Px.size()));
}

// A binary PPM as vips writes it (a comment line after the magic number); empty when it cannot be read.
inline TRgb ReadPpm(const std::filesystem::path& File) {
  std::ifstream f(File, std::ios::binary);
  std::string magic;
  int maxv = 0;
  TRgb p;
  f >> magic >> std::ws;
  while (f.peek() == '#') {
    std::string comment;
    std::getline(f, comment);
  }
  if (!(f >> p.W >> p.H >> maxv) || magic != "P6" || maxv != 255 || p.W <= 0 || p.H <= 0) return {};
  f.get();
  p.Px.resize(static_cast<size_t>(p.W) * p.H * 3);
  if (!f.read(reinterpret_cast<char*>(p.Px.data()), static_cast<std::streamsize>(p.Px.size()))) return {};
  return p;
}

// Any picture with Width(), Height() and PixelColor(x, y) as 0x00BBGGRR (the platform bitmap).
template <typename B>
TRgb FromBitmap(const B& Bitmap) {
  TRgb p;
  p.W = Bitmap.Width();
  p.H = Bitmap.Height();
  p.Px.reserve(static_cast<size_t>(p.W) * p.H * 3);
  for (int y = 0; y < p.H; ++y)
    for (int x = 0; x < p.W; ++x) {
      const uint32_t c = Bitmap.PixelColor(x, y);
      p.Px.push_back(static_cast<uint8_t>(c));
      p.Px.push_back(static_cast<uint8_t>(c >> 8));
      p.Px.push_back(static_cast<uint8_t>(c >> 16));
    }
  return p;
}

// The picture stored as P, shown as EXIF orientation O (1..8) shows it: a plain formula per tag.
inline TRgb Turned(const TRgb& P, int O) {
  const bool sideways = O >= 5;
  TRgb d;
  d.W = sideways ? P.H : P.W;
  d.H = sideways ? P.W : P.H;
  d.Px.resize(P.Px.size());
  const int w = P.W, h = P.H;
  for (int y = 0; y < d.H; ++y)
    for (int x = 0; x < d.W; ++x) {
      int sx = x, sy = y;
      switch (O) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = h - 1 - x; break;
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;
        case 8: sx = w - 1 - y; sy = x; break;
        default: break;
      }
      std::copy_n(P.At(sx, sy), 3, &d.Px[(static_cast<size_t>(y) * d.W + x) * 3]);
    }
  return d;
}

// The mean difference of the channels of two pictures of one size; 255 when the sizes differ.
inline double MeanDifference(const TRgb& A, const TRgb& B) {
  if (A.W != B.W || A.H != B.H || A.Px.empty()) return 255;
  double sum = 0;
  for (size_t i = 0; i < A.Px.size(); ++i) sum += std::abs(int(A.Px[i]) - int(B.Px[i]));
  return sum / static_cast<double>(A.Px.size());
}

inline std::string Run(const std::string& Cmd) {
  int rc = 0;
  std::string out = RunTool(Cmd, rc);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return rc == 0 ? out : "failed (" + std::to_string(rc) + "): " + out;
}

inline std::string Q(const std::filesystem::path& P) { return "'" + P.string() + "'"; }

// What vips shows of a picture file: turned by its orientation (vips autorot).
inline TRgb Shown(const std::filesystem::path& File) {
  const std::filesystem::path ppm = File.string() + ".shown.ppm";
  Run("vips autorot " + Q(File) + " " + Q(ppm));
  TRgb p = ReadPpm(ppm);
  std::filesystem::remove(ppm);
  return p;
}

// vipsthumbnail's picture of a file (turned by its orientation) at W x H.
inline TRgb Thumbnail(const std::filesystem::path& File, int W, int H) {
  const std::filesystem::path out = File.parent_path() / (File.stem().string() + ".vthumb.ppm");
  Run("vipsthumbnail " + Q(File) + " --size '" + std::to_string(W) + "x" + std::to_string(H) + "!' -o " + Q(out));
  TRgb p = ReadPpm(out);
  std::filesystem::remove(out);
  return p;
}

// The file's EXIF orientation as a number ("" without the tag).
inline std::string Orientation(const std::filesystem::path& File) { return Run("exiftool -s3 -n -Orientation " + Q(File)); }

// The embedded EXIF thumbnail of a file as pixels (empty without one).
inline TRgb EmbeddedThumbnail(const std::filesystem::path& File) {
  const std::filesystem::path jpg = File.string() + ".exifthumb.jpg", ppm = File.string() + ".exifthumb.ppm";
  Run("exiftool -b -ThumbnailImage " + Q(File) + " > " + Q(jpg));
  TRgb p;
  if (std::filesystem::file_size(jpg) > 0) {
    Run("vips copy " + Q(jpg) + " " + Q(ppm));
    p = ReadPpm(ppm);
  }
  std::filesystem::remove(jpg);
  std::filesystem::remove(ppm);
  return p;
}

// The stored picture of every photo: W x H, a different colour in each corner region and
// gradients across, so that no turn or mirror of it looks like another.
inline TRgb StoredPicture(int W, int H) {
  TRgb p;
  p.W = W;
  p.H = H;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const bool right = x >= W / 2, bottom = y >= H / 2;
      p.Px.push_back(static_cast<uint8_t>(x * 200 / W + (right ? 55 : 0)));
      p.Px.push_back(static_cast<uint8_t>(y * 200 / H + (bottom ? 55 : 0)));
      p.Px.push_back(static_cast<uint8_t>(!right && !bottom ? 230 : right && bottom ? 20 : 120));
    }
  return p;
}

struct TPhoto {
  std::filesystem::path File;
  int Orientation = 1;
  bool Thumbnail = false;
};

// A JPEG of the stored picture in Folder tagged with Orientation; with Thumbnail an EXIF thumbnail
// of the stored picture (as a camera writes it, not turned) is embedded.
inline TPhoto MakePhoto(const std::filesystem::path& Folder, int Orientation, bool Thumbnail, int W = 96, int H = 64) {
  TPhoto ph;
  ph.Orientation = Orientation;
  ph.Thumbnail = Thumbnail;
  ph.File = Folder / ("o" + std::to_string(Orientation) + (Thumbnail ? "_thumb" : "") + ".jpg");
  const std::filesystem::path ppm = Folder / "stored.ppm", thumb = Folder / "stored_thumb.jpg";
  WritePpm(ppm, StoredPicture(W, H));
  Run("vips jpegsave " + Q(ppm) + " " + Q(ph.File) + " --Q 95");
  std::string tags = " -n -Orientation=" + std::to_string(Orientation);
  if (Thumbnail) {
    Run("vipsthumbnail " + Q(ph.File) + " --size 48 -o " + Q(thumb));
    tags += " '-ThumbnailImage<=" + thumb.string() + "'";
  }
  Run("exiftool -q -overwrite_original" + tags + " " + Q(ph.File));
  std::filesystem::remove(ppm);
  std::filesystem::remove(thumb);
  return ph;
}

// The photos of orientations 1 to 8, each without and with an embedded thumbnail.
inline std::vector<TPhoto> MakeAllPhotos(const std::filesystem::path& Folder) {
  std::vector<TPhoto> v;
  for (bool thumb : {false, true})
    for (int o = 1; o <= 8; ++o) v.push_back(MakePhoto(Folder, o, thumb));
  return v;
}

// What a saved file must hold: the picture the original shows (within the loss of a JPEG encoding,
// or of a resize when Shown is given at another size by vipsthumbnail), orientation 1, and an
// EXIF thumbnail exactly when the original had one, standing as the picture stands and showing it.
// Returns the faults found, empty when none.
inline std::string CheckSaved(const std::filesystem::path& Saved, const TPhoto& Source, const TRgb& Expected,
                              double Tolerance) {
  std::ostringstream fault;
  const TRgb shown = Shown(Saved);
  if (shown.W != Expected.W || shown.H != Expected.H)
    fault << "shows " << shown.W << "x" << shown.H << " instead of " << Expected.W << "x" << Expected.H << "; ";
  else if (const double d = MeanDifference(shown, Expected); d > Tolerance)
    fault << "shows another picture (mean difference " << d << "); ";
  // A TIFF page without the tag stands as 1 (the format's default); a JPEG's EXIF block holds it.
  const bool tiff = Saved.extension() == ".tif";
  if (const std::string o = Orientation(Saved); o != "1" && !(tiff && o.empty()))
    fault << "orientation " << o << " instead of 1; ";
  const TRgb thumb = EmbeddedThumbnail(Saved);
  if (Source.Thumbnail != !thumb.Px.empty()) {
    fault << (Source.Thumbnail ? "the EXIF thumbnail is lost; " : "an EXIF thumbnail appeared; ");
  } else if (Source.Thumbnail) {
    // The thumbnail stands as the picture does, and shows it.
    if ((thumb.W > thumb.H) != (shown.W > shown.H))
      fault << "the EXIF thumbnail is " << thumb.W << "x" << thumb.H << " beside a " << shown.W << "x" << shown.H
            << " picture; ";
    const TRgb want = Thumbnail(Saved, thumb.W, thumb.H);
    if (const double d = MeanDifference(thumb, want); d > 12) fault << "the EXIF thumbnail shows another picture (" << d << "); ";
  }
  return fault.str();
}

}  // namespace oriented
