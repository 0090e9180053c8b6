/*
 * Reads the property lists that describe filter plug-ins, edits them by four-byte key and keeps a
 * sorted list of the plug-ins found under a folder. TPSPluginList::LoadFromDir walks the folders
 * and hands the .8bf files to ReadPluginInfo, which makes a TPIPLManager for each plug-in resource
 * and lets LoadPropertyList parse its bytes. The typed getters and the AddProperty family then
 * work on those same raw entries, a 16-byte header followed by the data. A shared key register
 * tells AddDefaultProperty how large a new value has to be.
 */
#include "plugins8bf/PSPIPL.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "plugins8bf/ElfResources.h"
#include "plugins8bf/PeResources.h"

namespace fs = std::filesystem;

namespace {

// Built byte by byte, so p needs no alignment and the result does not depend on the machine's byte
// order: 10 01 00 00 (hex) gives 0x110, or 272.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Takes exactly four bytes, zeros included, so p needs no terminator.
TPIType Code(const uint8_t* p) { return TPIType(reinterpret_cast<const char*>(p), 4); }
// Keys are four bytes; a shorter text is padded with zeros so a bad caller cannot over-read.
void PutCode(uint8_t* p, const TPIType& k) {
  for (size_t i = 0; i < 4; ++i) p[i] = i < k.size() ? static_cast<uint8_t>(k[i]) : 0;
}
std::string CutTo255(const std::string& s) { return s.size() > 255 ? s.substr(0, 255) : s; }

// Zero-terminated text starting 2 bytes into a resource.
std::string ZText(const std::vector<uint8_t>& d) {
  if (d.size() <= 2) return {};
  const auto* b = reinterpret_cast<const char*>(d.data()) + 2;
  // The search for the zero stops at the end of the resource, so a text without a terminator is
  // taken whole.
  return std::string(b, strnlen(b, d.size() - 2));
}

}  // namespace

// Layout of an entry: vendor at 0, key at 4, id at 8, data length at 12, data from 16. These
// readers check no size, so Bytes must hold the full header before any of them is called;
// LoadPropertyList and AddProperty both see to that.
TPIType TPIProperty::Vendor() const { return Code(Bytes.data()); }
TPIType TPIProperty::Key() const { return Code(Bytes.data() + 4); }
uint32_t TPIProperty::PropertyId() const { return Le32(Bytes.data() + 8); }
uint32_t TPIProperty::DataLength() const { return Le32(Bytes.data() + 12); }

// ---- TSimpleRegister

void TSimpleRegister::AddEntry(const TPIType& Key, const std::string& Value, TPIPropertyKind Kind) {
  fEntries.push_back({Key, Kind, Value.size() > 255 ? Value.substr(0, 255) : Value});
}
// Answers the first match. AddEntry does not look for duplicates, so an earlier entry hides a
// later one with the same key.
int32_t TSimpleRegister::IndexOfKey(const TPIType& Key) const {
  for (size_t i = 0; i < fEntries.size(); ++i)
    if (fEntries[i].Key == Key) return static_cast<int32_t>(i);
  return -1;
}
TPIPropertyKind TSimpleRegister::GetKind(const TPIType& Key) const {
  const int32_t i = IndexOfKey(Key);
  return i < 0 ? pkNone : fEntries[static_cast<size_t>(i)].Kind;
}
std::string TSimpleRegister::GetValue(const TPIType& Key) const {
  const int32_t i = IndexOfKey(Key);
  return i < 0 ? std::string() : fEntries[static_cast<size_t>(i)].Value;
}

// Null until PiPLKeyRegister_Create and again after PiPLKeyRegister_Free, so users must test it;
// AddDefaultProperty then fills a register of its own.
TSimpleRegister* PiPLKeyRegister = nullptr;
int32_t LastPlugin_Index = -1;

// The kind is more than a label: AddDefaultProperty derives the size of a new value from it, so
// changing a kind here changes the bytes written for that key.
void PiPLKeyRegister_Fill(TSimpleRegister& R) {
  R.AddEntry("kind", "Kind", pkType);
  R.AddEntry("name", "Name", pkString);
  R.AddEntry("catg", "Category", pkString);
  R.AddEntry("prty", "Priority", pkInteger);
  R.AddEntry("vers", "Required version", pkVersion);
  R.AddEntry("host", "Required host", pkType);
  R.AddEntry("prog", "Handle progress bar updates", pkString);
  R.AddEntry("mode", "Supported modes", pkFlags);
  R.AddEntry("enbl", "Enable-info", pkStringEx);
  R.AddEntry("wx86", "Entrypoint", pkStringEx);
  R.AddEntry("fici", "Filter Case Info", pkFICI);
  R.AddEntry("pnme", "Color picker ID", pkInteger);
  R.AddEntry("expf", "Export-flags", pkFlags);
  R.AddEntry("RdEx", "Supported extensions", pkStringEx);
  R.AddEntry("fftE", "Filtered extensions", pkStringEx);
  R.AddEntry("fmtf", "File format flags", pkFlags);
  R.AddEntry("mxsz", "Maximum image size", pkInteger);
  R.AddEntry("mxch", "Maximum number of channels", pkInteger);
  R.AddEntry("hstm", "Has terminology", pkNone);
  R.AddEntry("8BFM", "Filter Module", pkNone);
  R.AddEntry("8BSM", "Selection Module", pkNone);
  R.AddEntry("8BAM", "Import Module", pkNone);
  R.AddEntry("8BEM", "Export Module", pkNone);
  R.AddEntry("8BIF", "Format Module", pkNone);
  R.AddEntry("8BCM", "Color Picker Module", pkNone);
  R.AddEntry("8BIM", "Adobe Photoshop", pkNone);
  R.AddEntry("PSP9", "Paint Shop Pro 9", pkNone);
  R.AddEntry("WDRM", "Wendromir Host", pkNone);
}

void PiPLKeyRegister_Create() {
  if (PiPLKeyRegister != nullptr) return;
  PiPLKeyRegister = new TSimpleRegister();  // freed by PiPLKeyRegister_Free at shut-down
  PiPLKeyRegister_Fill(*PiPLKeyRegister);
}
void PiPLKeyRegister_Free() {
  delete PiPLKeyRegister;
  PiPLKeyRegister = nullptr;
}

// ---- TPIPLManager

void TPIPLManager::LoadPropertyList(const uint8_t* List, size_t Size, bool LittleEndianCodes) {
  // Replaces the current list. List starts with an 8-byte header whose second half is the entry
  // count. That count is an upper limit only: parsing stops at the first entry that does not fit
  // in Size, and the entries read before it are kept.
  Clear();
  if (List == nullptr || Size < 8) return;
  const uint32_t count = Le32(List + 4);
  size_t pos = 8;
  for (uint32_t i = 0; i < count; ++i) {
    if (Size - pos < 16) break;
    const uint64_t len = Le32(List + pos + 12);
    // Written as a subtraction from what is left, which cannot wrap because the check above
    // ensures at least 16 bytes remain.
    if (len > Size - pos - 16) break;
    TPIProperty p;
    p.Bytes.assign(List + pos, List + pos + 16 + len);
    // Here the four-letter codes are stored reversed, so "MFB8" becomes "8BFM" and keys compare
    // alike for both file types. The values of kind and host are codes themselves and need the
    // same turn; the key must be put right first, as the test reads it.
    if (LittleEndianCodes) {
      std::reverse(p.Bytes.begin(), p.Bytes.begin() + 4);
      std::reverse(p.Bytes.begin() + 4, p.Bytes.begin() + 8);
      const TPIType key = p.Key();
      if ((key == "kind" || key == "host") && len >= 4) std::reverse(p.Bytes.begin() + 16, p.Bytes.begin() + 20);
    }
    FList.push_back(std::move(p));
    // Entries start on multiples of four: 5 data bytes take 8, so the step is 16 + 8 = 24. The
    // last entry may lack its padding; it is already stored when the next check ends the loop.
    const uint64_t step = 16 + ((len + 3) & ~uint64_t{3});
    if (step > Size - pos) break;
    pos += static_cast<size_t>(step);
  }
}

// Builds the whole entry before touching the list, then replaces the first one with this key in
// place, or appends. The match ignores vendor and id. The id stays 0, and null Data leaves the
// value zeroed.
void TPIPLManager::AddProperty(const TPIType& Key, uint32_t DataLength, const void* Data) {
  TPIProperty p;
  p.Bytes.assign(16 + static_cast<size_t>(DataLength), 0);
  PutCode(p.Bytes.data(), "8BIM");
  PutCode(p.Bytes.data() + 4, Key);
  PutLe32(p.Bytes.data() + 12, DataLength);
  if (DataLength > 0 && Data != nullptr) std::memcpy(p.Bytes.data() + 16, Data, DataLength);
  const int32_t i = IndexOf(Key);
  if (i >= 0)
    FList[static_cast<size_t>(i)] = std::move(p);
  else
    FList.push_back(std::move(p));
}

void TPIPLManager::AddPropertyString(const TPIType& Key, const std::string& Value) {
  // The length has to fit in the single byte in front of the text: "Blur" is stored as 5 bytes, a
  // 4 and the letters. PropertyAsString reads this form back.
  const std::string v = CutTo255(Value);
  std::vector<uint8_t> d(v.size() + 1);
  d[0] = static_cast<uint8_t>(v.size());
  std::memcpy(d.data() + 1, v.data(), v.size());
  AddProperty(Key, static_cast<uint32_t>(d.size()), d.data());
}
void TPIPLManager::AddPropertyEx(const TPIType& Key, const std::string& Value) {
  AddProperty(Key, static_cast<uint32_t>(Value.size()), Value.data());
}
void TPIPLManager::AddPropertyInteger(const TPIType& Key, int32_t Value) {
  uint8_t d[4];
  PutLe32(d, static_cast<uint32_t>(Value));
  AddProperty(Key, 4, d);
}
void TPIPLManager::AddPropertyType(const TPIType& Key, const TPIType& Value) {
  uint8_t d[4];
  PutCode(d, Value);
  AddProperty(Key, 4, d);
}
void TPIPLManager::AddPropertyFICI(const TPIType& Key, const uint8_t (&Cases)[28]) { AddProperty(Key, 28, Cases); }

void TPIPLManager::AddDefaultProperty(const TPIType& Key) {
  // A value already present is left as it is.
  if (IndexOf(Key) >= 0) return;
  TSimpleRegister local;
  const TSimpleRegister* reg = PiPLKeyRegister;
  if (reg == nullptr) {
    PiPLKeyRegister_Fill(local);
    reg = &local;
  }
  uint32_t size = 0;
  switch (reg->GetKind(Key)) {
    case pkNone: case pkStringEx: size = 0; break;
    // One zero byte is a counted string of length 0.
    case pkString: size = 1; break;
    case pkInteger: case pkVersion: case pkType: case pkFlags: size = 4; break;
    case pkFICI: size = 28; break;
  }
  std::vector<uint8_t> d(size, 0);
  // Both copies write four bytes, so the register must list kind and host with a four-byte kind,
  // as PiPLKeyRegister_Fill does with pkType.
  if (Key == "kind") std::memcpy(d.data(), "8BFM", 4);
  if (Key == "host") std::memcpy(d.data(), "8BIM", 4);
  AddProperty(Key, size, d.data());
}

int32_t TPIPLManager::IndexOf(const TPIType& Key) const {
  for (size_t i = 0; i < FList.size(); ++i)
    if (FList[i].Key() == Key) return static_cast<int32_t>(i);
  return -1;
}
// The pointer leads into the list itself, so use it before the list is next changed. The same goes
// for PropertyPtr.
const TPIProperty* TPIPLManager::FindProperty(const TPIType& Key) const {
  const int32_t i = IndexOf(Key);
  return i < 0 ? nullptr : &FList[static_cast<size_t>(i)];
}
const uint8_t* TPIPLManager::PropertyPtr(const TPIType& Key) const {
  const TPIProperty* p = FindProperty(Key);
  return p ? p->Data() : nullptr;
}
std::string TPIPLManager::PropertyAsString(const TPIType& Key) const {
  const TPIProperty* p = FindProperty(Key);
  if (p == nullptr || p->DataLength() == 0) return {};
  // The length byte is trusted only as far as the property's data goes.
  const size_t n = std::min<size_t>(p->Data()[0], p->DataLength() - 1);
  return std::string(reinterpret_cast<const char*>(p->Data()) + 1, n);
}
std::string TPIPLManager::PropertyAsStringEx(const TPIType& Key) const {
  const TPIProperty* p = FindProperty(Key);
  if (p == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(p->Data()), p->DataLength());
}
// A missing or too short value gives 0, which the caller cannot tell from a stored 0.
int32_t TPIPLManager::PropertyAsInteger(const TPIType& Key) const {
  const TPIProperty* p = FindProperty(Key);
  if (p == nullptr || p->DataLength() < 4) return 0;
  return static_cast<int32_t>(Le32(p->Data()));
}
TPIType TPIPLManager::PropertyAsPIType(const TPIType& Key) const {
  const TPIProperty* p = FindProperty(Key);
  // Four zero characters, not an empty text: comparing the result with "" does not detect a
  // missing property.
  if (p == nullptr || p->DataLength() < 4) return TPIType(4, '\0');
  return Code(p->Data());
}
// Header and data without padding, while GetDataSize rounds each entry up to four: with 5 data
// bytes this gives 21 and GetDataSize counts 24.
int32_t TPIPLManager::PropertySize(int32_t Index) const {
  return 16 + static_cast<int32_t>(Property(Index).DataLength());
}
int32_t TPIPLManager::GetDataSize() const {
  int64_t total = 0;
  for (const TPIProperty& p : FList) total += (16 + int64_t{p.DataLength()} + 3) & ~int64_t{3};
  return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}
void TPIPLManager::DeleteProperty(int32_t Index) {
  // An index out of range is ignored, which lets RemoveProperty pass on the -1 of an unknown key.
  if (Index >= 0 && Index < Count()) FList.erase(FList.begin() + Index);
}
void TPIPLManager::RemoveProperty(const TPIType& Key) { DeleteProperty(IndexOf(Key)); }

std::string TPIPLManager::Entrypoint() const {
  const std::string s = PropertyAsStringEx(FMachine == peMachineAmd64 ? "8664" : "wx86");
  // The data may carry a terminator and padding, so the name ends at the first zero. Without one,
  // find answers npos and the minimum keeps the whole text.
  return s.substr(0, std::min(s.find('\0'), s.size()));
}

// ---- TPSPluginList

std::function<void(TPIPLManager&)> TPSPluginList::OnReleasePluginData;

TPSPluginList::~TPSPluginList() { Clear(); }

// Plug-in data is released before the managers are freed, because the handler gets the manager
// itself. The handler must not change this list, which is being walked. The destructor comes
// through here too, so whatever the handler uses must still exist then.
void TPSPluginList::Clear() {
  for (auto it = fItems.rbegin(); it != fItems.rend(); ++it)
    if ((*it)->PluginData != 0 && OnReleasePluginData) OnReleasePluginData(**it);
  fItems.clear();
}

// Appends to the list without clearing it. A file that does not read as a Windows image is tried
// through the other resource reader, with machine 0 and codes in plain order.
void TPSPluginList::ReadPluginInfo(const std::string& PluginName) {
  FPluginName = PluginName;
  TPeImage pe;
  const bool windows = Pe_ReadFile(PluginName, pe);
  const std::vector<TZl8bfResource> res = windows ? pe.Resources : Zl8bf_ReadResourcesFromFile(PluginName);
  bool anyPipl = false;
  for (const TZl8bfResource& r : res) {
    if (r.Type != "PIPL") continue;
    anyPipl = true;
    auto m = std::make_unique<TPIPLManager>();
    // The property list starts after two leading bytes. A shorter resource still yields an item,
    // with no properties loaded.
    if (r.Data.size() > 2) m->LoadPropertyList(r.Data.data() + 2, r.Data.size() - 2, windows);
    m->SetPluginName(FPluginName);
    m->SetMachine(windows ? pe.Machine : 0);
    fItems.push_back(std::move(m));
  }
  // The numbered PIMI and _8BFM pairs below count only when the file has no PIPL resource at all;
  // otherwise a plug-in described both ways would be listed twice.
  if (anyPipl) return;
  auto find = [&](const char* type, uint32_t id) -> const TZl8bfResource* {
    for (const TZl8bfResource& r : res)
      if (r.Type == type && r.Id == id) return &r;
    return nullptr;
  };
  for (uint32_t n = 1;; ++n) {
    const TZl8bfResource* pimi = find("PIMI", n);
    const TZl8bfResource* fm = find("_8BFM", n);
    // Numbering must run from 1 without gaps: with pairs 1, 2 and 4, the fourth is not reached.
    if (pimi == nullptr || fm == nullptr) break;
    auto m = std::make_unique<TPIPLManager>();
    m->SetName(ZText(fm->Data));
    m->SetCategory(ZText(pimi->Data));
    m->SetMachine(windows ? pe.Machine : 0);
    m->SetEntrypoint("ENTRYPOINT" + std::to_string(n));
    m->SetPluginName(FPluginName);
    fItems.push_back(std::move(m));
  }
}

void TPSPluginList::LoadFromDirInner(const std::string& Dir, bool Recurse, int Depth) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  // Errors go into ec instead of being thrown, so an unreadable folder simply adds nothing and the
  // scan goes on elsewhere.
  for (fs::directory_iterator it(Dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  // A fixed order, so the managers of one category and name keep the file order.
  std::sort(entries.begin(), entries.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
  for (const fs::directory_entry& e : entries) {
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".8bf" && e.is_regular_file(ec)) ReadPluginInfo(e.path().string());
  }
  // Bounds the recursion. The start folder has depth 0; one at depth 65 still has its own files
  // read but is not descended from.
  if (!Recurse || Depth > 64) return;
  for (const fs::directory_entry& e : entries) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    // A symbolic link to a folder is never followed: links can make loops.
    if (e.is_symlink(ec) || !e.is_directory(ec)) continue;
    LoadFromDirInner(e.path().string(), true, Depth + 1);
  }
}

void TPSPluginList::LoadFromDir(const std::string& Dir, bool Recurse) {
  std::string d = Dir;
  if (d.empty() || d.back() != '/') d += '/';
  LoadFromDirInner(d, Recurse, 0);
  // Sorted once, after the whole tree is read.
  Sort();
}

void TPSPluginList::Sort() {
  // Stable, so plug-ins equal in category and name keep the order in which they were read.
  std::stable_sort(fItems.begin(), fItems.end(), [](const auto& a, const auto& b) {
    const std::string ca = a->Category(), cb = b->Category();
    if (ca != cb) return ca < cb;  // byte order: upper case before lower case
    return a->Name() < b->Name();
  });
}
