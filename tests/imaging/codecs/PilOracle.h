// Pillow as an outside decoder: each picture of a list of files dumped as raw RGBA beside a line
// giving its size, read back as 0xAARRGGBB values for the pixel comparisons of the codec tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CodecTestSupport.h"

inline bool PilAvailable() { return std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0; }

// Runs Pillow over Files; icons are dumped once per size as "<name>.<w>x<h>", every other file once
// as "<name>". Files Pillow cannot read leave no dump.
inline void PilDump(const std::vector<std::filesystem::path>& Files, const std::filesystem::path& Dump) {
  std::string list;
  for (const auto& f : Files) list += "'" + f.string() + "',";
  const std::string script =
      "import os\nfrom PIL import Image\n"
      "def put(im, name):\n"
      "  if im.mode in ('RGBA', 'LA', 'PA', 'La', 'RGBa') or 'transparency' in im.info:\n"
      "    open(os.path.join('" + Dump.string() + "', name + '.alpha'), 'w').write('')\n"
      "  rgba = im.convert('RGBA')\n"
      "  open(os.path.join('" + Dump.string() + "', name + '.rgba'), 'wb').write(rgba.tobytes())\n"
      "  open(os.path.join('" + Dump.string() + "', name + '.size'), 'w').write('%d %d' % rgba.size)\n"
      "for f in [" + list + "]:\n"
      "  base = os.path.basename(f)\n"
      "  try:\n"
      "    im = Image.open(f)\n"
      "    if f.endswith('.ico'):\n"
      "      for s in sorted(im.info['sizes']):\n"
      "        im = Image.open(f); im.size = s; im.load(); put(im, base + '.%dx%d' % s)\n"
      "    else:\n"
      "      im.load(); put(im, base)\n"
      "  except Exception: pass\n";
  const auto py = Dump / "dump.py";
  std::ofstream(py) << script;
  int rc = 0;
  RunTool("/usr/bin/python3 " + py.string(), rc);
}

// The dump of Name as 0xAARRGGBB values; empty when there is none.
inline std::vector<uint32_t> PilPixels(const std::filesystem::path& Dump, const std::string& Name, int32_t& W,
                                       int32_t& H) {
  W = H = 0;
  std::ifstream sz(Dump / (Name + ".size"));
  if (!(sz >> W >> H)) return {};
  const auto rgba = ReadFileBytes(Dump / (Name + ".rgba"));
  std::vector<uint32_t> out;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4)
    out.push_back(static_cast<uint32_t>(rgba[i + 3]) << 24 | rgba[i] << 16 | rgba[i + 1] << 8 | rgba[i + 2]);
  return out;
}

// Whether Pillow's picture of Name carries alpha of its own.
inline bool PilHasAlpha(const std::filesystem::path& Dump, const std::string& Name) {
  return std::filesystem::exists(Dump / (Name + ".alpha"));
}

// Largest channel difference between our pixels and Pillow's: alpha where Pillow has alpha,
// colours where both pictures are opaque (transparent pixels may carry any colour). -1 when the
// sizes differ.
inline int32_t PilDifference(const std::vector<uint32_t>& Ours, const std::vector<uint32_t>& Ref, bool RefAlpha) {
  if (Ours.size() != Ref.size()) return -1;
  int32_t worst = 0;
  for (size_t i = 0; i < Ours.size(); ++i) {
    const int32_t oa = static_cast<int32_t>(Ours[i] >> 24), ra = static_cast<int32_t>(Ref[i] >> 24);
    if (RefAlpha) worst = std::max(worst, std::abs(oa - ra));
    if (oa != 255 || ra != 255) continue;
    for (int sh = 0; sh < 24; sh += 8)
      worst = std::max(worst, std::abs(static_cast<int32_t>((Ours[i] >> sh) & 0xFF) -
                                       static_cast<int32_t>((Ref[i] >> sh) & 0xFF)));
  }
  return worst;
}
