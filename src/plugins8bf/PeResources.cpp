/*
 * Finds the resources in a PE image held in memory and copies them out, so the results do not
 * depend on the input buffer. The file reader loads the whole file and hands it to the image
 * reader, which walks the headers, the section table and then the resource tree. The tree's
 * directory and name offsets count from the resource root, while a resource's data is given by
 * virtual address and goes through the section table. An image without a usable resource table
 * still succeeds, with an empty list.
 */
#include "plugins8bf/PeResources.h"

#include <algorithm>
#include <fstream>

namespace {

constexpr uint64_t kMaxPeFileSize = 256ull << 20;

struct TPeReader {
  const uint8_t* P;
  size_t N;
  // Testing Off first keeps N - Off from wrapping, and no sum is formed that could overflow. U16
  // and U32 check nothing themselves, so a caller must have established the range.
  bool Has(uint64_t Off, uint64_t Len) const { return Off <= N && Len <= N - Off; }
  uint16_t U16(uint64_t Off) const { return static_cast<uint16_t>(P[Off] | (P[Off + 1] << 8)); }
  uint32_t U32(uint64_t Off) const {
    return static_cast<uint32_t>(P[Off]) | (static_cast<uint32_t>(P[Off + 1]) << 8) |
           (static_cast<uint32_t>(P[Off + 2]) << 16) | (static_cast<uint32_t>(P[Off + 3]) << 24);
  }
};

struct TPeSection {
  uint32_t Va, VSize, Raw, RawSize;
};

// The file offset of a virtual address, or false when no section holds Len bytes there.
bool RvaToOffset(const std::vector<TPeSection>& Sections, uint32_t Rva, uint32_t Len, uint64_t& Off) {
  for (const TPeSection& s : Sections) {
    const uint64_t size = std::max(s.VSize, s.RawSize);
    // The RawSize limit matters because a section can be larger in memory than in the file, and
    // the extra part has no bytes to read. With Va 0x3000 and Raw 0x1A00, address 0x3010 gives
    // offset 0x1A10.
    if (Rva >= s.Va && uint64_t{Rva} - s.Va + Len <= size && uint64_t{Rva} - s.Va + Len <= s.RawSize) {
      Off = uint64_t{s.Raw} + (Rva - s.Va);
      return true;
    }
  }
  return false;
}

// A directory entry's name: an upper-case text (UTF-16, ASCII kept) or "#" + its number.
std::string EntryName(const TPeReader& R, uint64_t Root, uint64_t RootSize, uint32_t NameField) {
  // A clear high bit means a number, so 16 becomes "#16"; otherwise the low 31 bits are the offset
  // of a length-prefixed name.
  if ((NameField & 0x80000000u) == 0) return "#" + std::to_string(NameField);
  const uint64_t at = Root + (NameField & 0x7FFFFFFFu);
  if (!R.Has(at, 2) || (NameField & 0x7FFFFFFFu) + 2 > RootSize) return {};
  const uint16_t len = R.U16(at);
  if (!R.Has(at + 2, uint64_t{len} * 2)) return {};
  std::string s;
  for (uint16_t i = 0; i < len; ++i) {
    const uint16_t c = R.U16(at + 2 + uint64_t{i} * 2);
    s += c < 128 ? static_cast<char>(c) : '?';
  }
  return s;
}

}  // namespace

bool Pe_ReadImage(const uint8_t* Image, size_t Size, TPeImage& Out) {
  Out = TPeImage{};
  const TPeReader r{Image, Size};
  if (!r.Has(0, 64) || Image[0] != 'M' || Image[1] != 'Z') return false;
  const uint32_t pe = r.U32(0x3C);
  if (!r.Has(pe, 24) || r.U32(pe) != 0x00004550u) return false;
  Out.Machine = r.U16(pe + 4);
  const uint16_t nSections = r.U16(pe + 6), optSize = r.U16(pe + 20);
  const uint64_t opt = uint64_t{pe} + 24;
  if (!r.Has(opt, optSize) || optSize < 2) return false;
  const uint16_t magic = r.U16(opt);
  // The optional header's magic tells 64-bit (0x20B) from 32-bit (0x10B), which moves the
  // directory table; its entry count is the four bytes just before it.
  const uint64_t dirs = magic == 0x20B ? 112 : magic == 0x10B ? 96 : 0;
  if (dirs == 0 || optSize < dirs) return false;
  const uint32_t nDirs = r.U32(opt + dirs - 4);
  // Directory 2 is the resource table.
  if (nDirs < 3 || optSize < dirs + 3 * 8) return true;
  const uint32_t rsrcRva = r.U32(opt + dirs + 16), rsrcSize = r.U32(opt + dirs + 20);
  std::vector<TPeSection> sections;
  const uint64_t table = opt + optSize;
  for (uint16_t i = 0; i < nSections; ++i) {
    const uint64_t s = table + uint64_t{i} * 40;
    if (!r.Has(s, 40)) break;
    // The file stores the sizes before their addresses, so the reads are out of order to match
    // TPeSection's fields.
    sections.push_back({r.U32(s + 12), r.U32(s + 8), r.U32(s + 20), r.U32(s + 16)});
  }
  uint64_t root = 0;
  if (rsrcRva == 0 || rsrcSize < 16 || !RvaToOffset(sections, rsrcRva, 16, root) || !r.Has(root, 16)) return true;
  // Clipping to the end of the file lets the later checks against rootSize alone cover reads
  // inside the tree.
  const uint64_t rootSize = std::min<uint64_t>(rsrcSize, Size - root);

  // Three levels: type, name, language; the first language of each name is taken.
  auto entries = [&](uint64_t dirOff, std::vector<std::pair<uint32_t, uint32_t>>& e) {
    e.clear();
    if (dirOff + 16 > rootSize) return;
    // Named and numbered entries are counted separately but stored in one run; the cap bounds the
    // work for each directory.
    const uint32_t n = uint32_t{r.U16(root + dirOff + 12)} + r.U16(root + dirOff + 14);
    for (uint32_t i = 0; i < n && i < 4096; ++i) {
      const uint64_t at = dirOff + 16 + uint64_t{i} * 8;
      if (at + 8 > rootSize) break;
      e.emplace_back(r.U32(root + at), r.U32(root + at + 4));
    }
  };
  std::vector<std::pair<uint32_t, uint32_t>> types, names, langs;
  entries(0, types);
  for (const auto& [typeName, typeDir] : types) {
    if ((typeDir & 0x80000000u) == 0) continue;
    const std::string type = EntryName(r, root, rootSize, typeName);
    entries(typeDir & 0x7FFFFFFFu, names);
    for (const auto& [name, nameDir] : names) {
      uint32_t dataEntry = nameDir;
      // The high bit marks a further directory, here the languages; without it the name leads
      // straight to its data entry.
      if (nameDir & 0x80000000u) {
        entries(nameDir & 0x7FFFFFFFu, langs);
        if (langs.empty() || (langs[0].second & 0x80000000u)) continue;
        dataEntry = langs[0].second;
      }
      if (uint64_t{dataEntry} + 16 > rootSize) continue;
      const uint32_t dataRva = r.U32(root + dataEntry), dataSize = r.U32(root + dataEntry + 4);
      uint64_t off = 0;
      if (!RvaToOffset(sections, dataRva, dataSize, off) || !r.Has(off, dataSize)) continue;
      TZl8bfResource res;
      res.Type = type;
      // A named resource has no number, so it gets 0.
      res.Id = (name & 0x80000000u) ? 0 : name;
      res.Data.assign(Image + off, Image + off + dataSize);
      Out.Resources.push_back(std::move(res));
    }
  }
  return true;
}

bool Pe_ReadFile(const std::string& FileName, TPeImage& Out) {
  Out = TPeImage{};
  std::ifstream in(FileName, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // This also catches a failed tellg, which returns -1, before the size is used to allocate.
  if (size <= 0 || static_cast<uint64_t>(size) > kMaxPeFileSize) return false;
  in.seekg(0);
  std::vector<uint8_t> image(static_cast<size_t>(size));
  if (!in.read(reinterpret_cast<char*>(image.data()), size)) return false;
  return Pe_ReadImage(image.data(), image.size(), Out);
}
