// What exiftool reads of a photo's maker note, for tests that save photos and compare: its fields,
// the preview it points at as the file holds it, and the validation warnings.
#pragma once

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "OutsideTool.h"
#include "TestData.h"
#include "TestFiles.h"

namespace notefields {

inline std::string Shell(const std::string& Cmd) {
  int rc = 0;
  return RunTool(Cmd, rc);
}

inline std::string Quoted(const std::string& F) { return "'" + F + "'"; }

// The command that moves a photo's maker-note data about (tests/data/metadata/move_note_data.py),
// arguments to follow.
inline std::string NoteMover() { return "python3 " + Quoted(TestFixturePath("metadata/move_note_data.py").string()); }

// A 640 x 480 JPEG made in Folder from a test picture, the preview the fixtures move into notes.
inline std::string MadePreview(const std::string& Folder) {
  const std::string preview = Folder + "preview-640x480.jpg";
  Shell("convert " + Quoted(TestDataPath("pillow/flower.jpg").string()) + " -resize '640x480!' -quality 60 " + Quoted(preview));
  return preview;
}

// The fields exiftool gives for Args, numbers as numbers: "Group:Tag" -> value, one a line; a tag
// met twice in a group keeps its first value and counts the others under "Group:Tag#2"...
inline std::map<std::string, std::string> Fields(const std::string& File, const std::string& Args) {
  std::map<std::string, std::string> r;
  std::istringstream lines(Shell("exiftool -a -n -s -G1 " + Args + " " + Quoted(File) + " 2>/dev/null"));
  for (std::string l; std::getline(lines, l);) {
    const size_t close = l.find(']'), colon = l.find(" : ");
    if (l.empty() || l[0] != '[' || close == std::string::npos || colon == std::string::npos) continue;
    std::string tag = l.substr(close + 1, colon - close - 1);
    tag.erase(0, tag.find_first_not_of(' '));
    tag.erase(tag.find_last_not_of(' ') + 1);
    std::string key = l.substr(1, close - 1) + ":" + tag;
    for (int n = 2; r.count(key); ++n) key = l.substr(1, close - 1) + ":" + tag + "#" + std::to_string(n);
    r[key] = l.substr(colon + 3);
  }
  return r;
}

// The value of the field whose key ends with Tag ("Group:Tag"), -1 without one.
inline double Ending(const std::map<std::string, std::string>& F, const std::string& Tag) {
  for (const auto& [key, value] : F)
    if (key.size() > Tag.size() && key.compare(key.size() - Tag.size(), Tag.size(), Tag) == 0 && key[key.size() - Tag.size() - 1] == ':')
      return std::atof(value.c_str());
  return -1;
}

// The bytes a file holds of its maker note's preview, where the note says it lies (a PNG counts from
// its eXIf chunk's data) up to the end of the file; "past the end" for a preview starting beyond it.
inline std::string HeldPreview(const std::string& File) {
  const auto f = Fields(File, "-MakerNotes:PreviewImageStart -MakerNotes:PreviewImageLength");
  const double start = Ending(f, "PreviewImageStart"), length = Ending(f, "PreviewImageLength");
  if (start < 0 || length <= 0) return "";
  const std::vector<uint8_t> d = ReadFileBytes(File);
  size_t at = static_cast<size_t>(start);
  if (d.size() > 8 && d[1] == 'P') {
    const std::string all(d.begin(), d.end());
    if (const size_t chunk = all.find("eXIf"); chunk != std::string::npos) at += chunk + 4;
  }
  if (at >= d.size()) return "past the end";
  return std::string(d.begin() + long(at), d.begin() + long(std::min(d.size(), at + static_cast<size_t>(length))));
}

// The maker-note fields a save must keep: all but where the preview starts (it moves with the note)
// and the preview itself (compared by its bytes); its length is what the file holds of it.
inline std::map<std::string, std::string> KeptNoteFields(const std::string& File, size_t PreviewBytes) {
  std::map<std::string, std::string> r = Fields(File, "-MakerNotes:all");
  std::erase_if(r, [](const auto& F) { return F.first.ends_with(":PreviewImageStart") || F.first.ends_with(":PreviewImage"); });
  for (auto& [key, value] : r)
    if (key.ends_with(":PreviewImageLength")) value = std::to_string(PreviewBytes);
  return r;
}

// exiftool's validation warnings, without the place it names. The first line is the count.
inline std::set<std::string> Warnings(const std::string& File) {
  std::set<std::string> r;
  std::istringstream lines(Shell("exiftool -q -q -validate -warning -a -s3 " + Quoted(File) + " 2>/dev/null"));
  // The first line is the count ("OK", "2 Warnings (1 minor)"); each warning follows, the minor
  // ones marked "[minor]".
  bool count = true;
  for (std::string l; std::getline(lines, l); count = false)
    if (!l.empty() && !count) {
      for (const std::string at : {"JPEG-APP1-", "TIFF-", "PNG-eXIf-"})
        if (const size_t p = l.find(" at " + at); p != std::string::npos) l.erase(p + 4, at.size());
      r.insert(l);
    }
  return r;
}

}  // namespace notefields
