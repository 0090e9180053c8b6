/*
 * Keeps a tree of keys with typed values in a text settings file, one file for the user root and
 * one for the system root, and serves the TRegistry calls from it. Parse turns the text into a
 * RegModel and Format turns the model back into text; both are handed to one shared cache, which
 * View and Modify use to run a small function on the model. A TRegistry holds no values, just its
 * root and the open key, so a value call needs a successful OpenKey first. A change function
 * returns whether it altered the model, and callers read a negative result from Modify as failure
 * and a positive one as a change made.
 */
#include "Registry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

#include "SystemFolders.h"

namespace fs = std::filesystem;

namespace {

// Appended to a folder name as it stands, so the folder must already end with its separator.
constexpr const char* kSettingsSubPath = "Dorvane_Software/Zarvo_7.ini";

// Changes ASCII letters only and ignores the locale, so the bytes of other UTF-8 characters must
// match exactly.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameText(const std::string& A, const std::string& B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (LowerAscii(A[i]) != LowerAscii(B[i])) return false;
  return true;
}

// Empty parts are dropped, so leading, trailing and doubled backslashes do not matter: "\A\\B\"
// gives "A" and "B".
std::vector<std::string> SplitPath(const std::string& Path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : Path) {
    if (c == '\\') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

// Gives "" when From is at or past the end, which is how a path equal to the branch becomes the
// empty relative path.
std::string JoinPath(const std::vector<std::string>& Parts, size_t From = 0) {
  std::string s;
  for (size_t i = From; i < Parts.size(); ++i) {
    if (!s.empty()) s += '\\';
    s += Parts[i];
  }
  return s;
}

// True when Path is Parent or lies below it.
bool IsUnder(const std::string& Path, const std::string& Parent) {
  if (Parent.empty()) return true;
  if (Path.size() < Parent.size()) return false;
  if (!SameText(Path.substr(0, Parent.size()), Parent)) return false;
  // The match must end at a separator: "Fonts\Big" lies under "Fonts", but "FontsOld" does not,
  // although it starts with the same text.
  return Path.size() == Parent.size() || Path[Parent.size()] == '\\';
}

std::string Trim(const std::string& S) {
  size_t b = 0, e = S.size();
  while (b < e && (S[b] == ' ' || S[b] == '\t')) ++b;
  while (e > b && (S[e - 1] == ' ' || S[e - 1] == '\t')) --e;
  return S.substr(b, e - b);
}

// ------------------------------------------------------------------ the model of one file

struct RegValue {
  std::string Name;
  TRegDataType Type = rdUnknown;
  std::string Data;  // DWORD: 4 bytes little-endian; texts: UTF-8; binary: the bytes; unknown: the text as found
};

// Keys are kept flat, each with its full path, instead of as nested nodes; parents and children
// are found by comparing paths.
struct RegKey {
  std::string Path;  // below the branch, "" for the branch itself
  std::vector<RegValue> Values;

  RegValue* Find(const std::string& Name) {
    for (auto& v : Values)
      if (SameText(v.Name, Name)) return &v;
    return nullptr;
  }
};

struct RegModel {
  // The first element stands for the branch itself, has the empty path and is never removed.
  // Ensure, Parse and Format rely on it being there.
  std::vector<RegKey> Keys{RegKey{}};

  RegKey* Find(const std::string& Path) {
    for (auto& k : Keys)
      if (SameText(k.Path, Path)) return &k;
    return nullptr;
  }

  // Creates the missing levels one by one, so every parent of a key has an entry of its own. The
  // returned reference is good until the next key is added or removed, since Keys may then move
  // its elements.
  RegKey& Ensure(const std::string& Path) {
    const auto parts = SplitPath(Path);
    RegKey* key = &Keys.front();
    std::string prefix;
    for (const auto& p : parts) {
      prefix = prefix.empty() ? p : prefix + "\\" + p;
      key = Find(prefix);
      if (!key) {
        // Keep the case of an existing parent and the caller's case for the new level.
        Keys.push_back(RegKey{prefix, {}});
        key = &Keys.back();
      } else {
        // Go on with the stored spelling: when "Fonts" exists, asking for "FONTS\Big" adds
        // "Fonts\Big".
        prefix = key->Path;
      }
    }
    return *key;
  }

  void RemoveTree(const std::string& Path) {
    // Removing the branch itself means emptying it: its entry stays, without values, and the keys
    // below it go.
    if (Path.empty()) {
      Keys.erase(Keys.begin() + 1, Keys.end());
      Keys.front().Values.clear();
      return;
    }
    std::erase_if(Keys, [&](const RegKey& k) { return !k.Path.empty() && IsUnder(k.Path, Path); });
  }

  // Names of the direct children only, in file order. For Path "A" the depth is 1, so the key
  // "A\B\C" contributes its part number 1, "B".
  std::vector<std::string> ChildNames(const std::string& Path) {
    std::vector<std::string> names;
    const size_t depth = SplitPath(Path).size();
    for (const auto& k : Keys) {
      if (k.Path.empty() || !IsUnder(k.Path, Path)) continue;
      const auto parts = SplitPath(k.Path);
      // Path itself also counts as under Path, but has no part at this depth.
      if (parts.size() <= depth) continue;
      const std::string& name = parts[depth];
      // A child turns up again with each of its own descendants, so a name already listed is
      // skipped.
      if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, name); }))
        names.push_back(name);
    }
    return names;
  }
};

// ------------------------------------------------------------------ text form

bool ParseQuoted(const std::string& S, size_t& Pos, std::string& Out) {
  // Pos must be at the opening quote. On success it is moved just past the closing one; on failure
  // it stays where it was, and Out may hold a part of the text.
  if (Pos >= S.size() || S[Pos] != '"') return false;
  Out.clear();
  for (size_t i = Pos + 1; i < S.size(); ++i) {
    const char c = S[i];
    if (c == '"') {
      Pos = i + 1;
      return true;
    }
    // A backslash that is the last character has nothing to escape and is copied as it is; the
    // text then has no closing quote and is refused.
    if (c == '\\' && i + 1 < S.size()) {
      const char n = S[++i];
      switch (n) {
        case '\\': Out += '\\'; break;
        case '"': Out += '"'; break;
        case 'n': Out += '\n'; break;
        case 'r': Out += '\r'; break;
        case 't': Out += '\t'; break;
        default: Out += '\\'; Out += n; break;  // a lone backslash stays as written
      }
    } else {
      Out += c;
    }
  }
  return false;
}

// The counterpart of ParseQuoted. Line breaks must be escaped because Parse reads line by line,
// and a raw one would cut the value in two.
std::string Quote(const std::string& S) {
  std::string q = "\"";
  for (char c : S) {
    switch (c) {
      case '\\': q += "\\\\"; break;
      case '"': q += "\\\""; break;
      case '\n': q += "\\n"; break;
      case '\r': q += "\\r"; break;
      case '\t': q += "\\t"; break;
      default: q += c; break;
    }
  }
  return q + "\"";
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool StartsWithText(const std::string& S, const char* Prefix) {
  const size_t n = std::strlen(Prefix);
  return S.size() >= n && SameText(S.substr(0, n), Prefix);
}

// Refuses text after the closing quote, so a line such as "a" b is not taken for the string a.
bool QuotedOnly(const std::string& S, std::string& Out) {
  size_t pos = 0;
  return ParseQuoted(S, pos, Out) && Trim(S.substr(pos)).empty();
}

// Reads the data part of a value line; anything it cannot read stays as text of unknown type.
RegValue ParseData(const std::string& Name, const std::string& Text) {
  // The starting assumption is the unknown type with the text untouched. Each case below replaces
  // it only after reading the whole data, and FormatValue writes an unknown value back word for
  // word.
  RegValue v{Name, rdUnknown, Text};
  std::string s;
  if (!Text.empty() && Text[0] == '"') {
    if (QuotedOnly(Text, s)) v = {Name, rdString, s};
  } else if (StartsWithText(Text, "expand:")) {
    if (QuotedOnly(Trim(Text.substr(7)), s)) v = {Name, rdExpandString, s};
  } else if (StartsWithText(Text, "dword:")) {
    const std::string h = Trim(Text.substr(6));
    // At most 8 digits, so the number fits in 32 bits and the loop below cannot overflow.
    if (!h.empty() && h.size() <= 8 && std::all_of(h.begin(), h.end(), [](char c) { return HexDigit(c) >= 0; })) {
      uint32_t d = 0;
      for (char c : h) d = d * 16 + static_cast<uint32_t>(HexDigit(c));
      // Lowest byte first, whatever the machine's own order: "dword:1f" becomes the bytes 1F 00 00
      // 00.
      const char b[4] = {static_cast<char>(d & 0xFF), static_cast<char>((d >> 8) & 0xFF),
                         static_cast<char>((d >> 16) & 0xFF), static_cast<char>(d >> 24)};
      v = {Name, rdInteger, std::string(b, 4)};
    }
  } else if (StartsWithText(Text, "hex:")) {
    std::string bytes;
    bool ok = true;
    std::stringstream ss(Text.substr(4));
    std::string item;
    // With nothing after "hex:" the loop does not run and the result is an empty binary value, not
    // an unknown one.
    while (ok && std::getline(ss, item, ',')) {
      item = Trim(item);
      // Each item must be exactly two hex digits; one bad item makes the whole value unknown
      // rather than shortening it.
      if (item.size() != 2 || HexDigit(item[0]) < 0 || HexDigit(item[1]) < 0) ok = false;
      else bytes += static_cast<char>(HexDigit(item[0]) * 16 + HexDigit(item[1]));
    }
    if (ok) v = {Name, rdBinary, bytes};
  }
  return v;
}

RegModel Parse(const std::string& Text) {
  RegModel m;
  // Values that come before the first header belong to the branch itself.
  RegKey* key = &m.Keys.front();
  std::stringstream ss(Text);
  std::string line;
  bool first = true;
  while (std::getline(ss, line)) {
    // A UTF-8 byte order mark can stand only at the start of the text; left in place it would
    // become part of the first name or hide a header.
    if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    first = false;
    // getline removes just the line feed, so files with CR LF line ends still carry the carriage
    // return here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      // The last bracket closes the header, so a key name may contain "]" itself. Without a
      // closing bracket the rest of the line is the name.
      const size_t close = line.rfind(']');
      const std::string path =
          JoinPath(SplitPath(Trim(line.substr(1, close == std::string::npos || close == 0 ? std::string::npos : close - 1))));
      // Ensure may move the stored keys, so the pointer is taken anew at each header. A header
      // seen twice continues the same key.
      key = &m.Ensure(path);
      continue;
    }
    std::string name;
    size_t pos = 0;
    if (line[0] == '"') {
      if (!ParseQuoted(line, pos, name)) continue;
      while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
      if (pos >= line.size() || line[pos] != '=') continue;
    } else {
      // An unquoted name ends at the first "="; a name that contains one has to be quoted.
      pos = line.find('=');
      if (pos == std::string::npos) continue;
      name = Trim(line.substr(0, pos));
    }
    RegValue v = ParseData(name, Trim(line.substr(pos + 1)));
    // When a name is repeated the last line wins, but it keeps the place of the first.
    if (RegValue* old = key->Find(name)) *old = std::move(v);
    else key->Values.push_back(std::move(v));
  }
  return m;
}

std::string FormatValue(const RegValue& V) {
  std::string s = Quote(V.Name) + "=";
  switch (V.Type) {
    case rdString: return s + Quote(V.Data);
    case rdExpandString: return s + "expand:" + Quote(V.Data);
    case rdInteger: {
      uint32_t d = 0;
      // Data must hold 4 bytes here; ParseData and WriteInteger both see to that. Starting from
      // the highest byte undoes their low-byte-first order.
      for (int i = 3; i >= 0; --i) d = (d << 8) | static_cast<uint8_t>(V.Data[static_cast<size_t>(i)]);
      char buf[16];
      std::snprintf(buf, sizeof buf, "dword:%08x", d);
      return s + buf;
    }
    case rdBinary: {
      s += "hex:";
      // Exactly enough for a comma, two digits and the closing zero.
      char buf[4];
      for (size_t i = 0; i < V.Data.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%s%02x", i ? "," : "", static_cast<uint8_t>(V.Data[i]));
        s += buf;
      }
      return s;
    }
    default: return s + V.Data;
  }
}

std::string Format(const RegModel& M) {
  std::string out;
  // The branch's own values have no header, so they must come before the first one; after it Parse
  // would give them to that key.
  for (const auto& v : M.Keys.front().Values) out += FormatValue(v) + "\n";
  for (size_t i = 1; i < M.Keys.size(); ++i) {
    if (!out.empty()) out += "\n";
    // The header is written for a key without values too, or an empty key would be gone at the
    // next load.
    out += "[" + M.Keys[i].Path + "]\n";
    for (const auto& v : M.Keys[i].Values) out += FormatValue(v) + "\n";
  }
  return out;
}

// ------------------------------------------------------------------ file access

using LoadStatus = TSettingsFileStatus;
using RegChange = std::function<bool(RegModel&)>;

// The one way to the settings files in this code: View, Modify and Registry_Flush all use this
// same object, built on the first call.
settings_store::TFileCache<RegModel>& Cache() {
  // Never destroyed: settings written at the end of the process still find it.
  static auto* c = new settings_store::TFileCache<RegModel>(Parse, Format, true);
  return *c;
}

LoadStatus View(const std::string& FileName, const std::function<void(RegModel&)>& Use) {
  return Cache().View(FileName, Use);
}

int Modify(const std::string& FileName, const RegChange& Change) { return Cache().Modify(FileName, Change); }

// The first folder in the list that has the file wins, and "" means that none has it. The error
// code form of is_regular_file keeps an unreadable folder from throwing.
std::string FindSystemFile() {
  std::error_code ec;
  for (const auto& dir : SystemFolders_ConfigDirs()) {
    const std::string f = dir + kSettingsSubPath;
    if (fs::is_regular_file(f, ec)) return f;
  }
  return {};
}

}  // namespace

std::string Registry_UserSettingsFileName() { return SystemFolders_ConfigHome() + kSettingsSubPath; }

bool Registry_Flush() {
  Cache();  // so its changes are among those written
  return SettingsStore_Flush();
}

std::string Registry_SystemSettingsFileName() { return FindSystemFile(); }

// ------------------------------------------------------------------ TRegistry

void TRegistry::SetRootKey(HKEY Value) {
  // The open key is a path within the old root's file and would point to something else in the new
  // one.
  CloseKey();
  fRootKey = Value;
}

// A root other than these two has no file, which gives an empty name.
std::string TRegistry::FileName() const {
  if (fRootKey == HKEY_CURRENT_USER) return Registry_UserSettingsFileName();
  if (fRootKey == HKEY_LOCAL_MACHINE) return Registry_SystemSettingsFileName();
  return {};
}

bool TRegistry::Writable() const { return fRootKey == HKEY_CURRENT_USER; }

// Turns a key name into its path below the branch; false for keys outside the branch.
bool TRegistry::Resolve(const std::string& Key, std::string& Rel) const {
  // A name without a leading backslash is relative to the open key; with no key open, it is read
  // from the root like one with a backslash.
  std::string full = Key;
  if (!Key.empty() && Key[0] != '\\' && fKeyOpen) full = fCurrentPath + "\\" + Key;
  const auto parts = SplitPath(full);
  const auto branch = SplitPath(Registry_BranchPath);
  if (parts.size() < branch.size()) return false;
  for (size_t i = 0; i < branch.size(); ++i)
    if (!SameText(parts[i], branch[i])) return false;
  // What remains after the branch, "" for the branch itself. The model's paths are all in this
  // form.
  Rel = JoinPath(parts, branch.size());
  return true;
}

bool TRegistry::OpenKey(const std::string& Key, bool CanCreate) {
  std::string rel;
  if (!Resolve(Key, rel)) return false;
  const std::string file = FileName();
  bool exists = false;
  if (View(file, [&](RegModel& m) { exists = m.Find(rel) != nullptr; }) == LoadStatus::Failed) return false;
  if (!exists) {
    if (!CanCreate || !Writable()) return false;
    // The model may have changed since the look above, so the key is looked up again. Finding it
    // there is a success without a change, not an error.
    if (Modify(file, [rel](RegModel& m) {
          if (m.Find(rel)) return false;
          m.Ensure(rel);
          return true;
        }) < 0)
      return false;
  }
  // The object's state is set only from here on, so a failed call leaves the key that was open
  // before still open.
  std::string full = Key;
  if (!Key.empty() && Key[0] != '\\' && fKeyOpen) full = fCurrentPath + "\\" + Key;
  fCurrentPath = JoinPath(SplitPath(full));
  fCurrentRel = rel;
  fKeyOpen = true;
  // Keys of the system root open for reading only, even when the caller did not ask for that.
  fReadOnly = !Writable();
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& Key) {
  if (!OpenKey(Key, false)) return false;
  // Set after OpenKey, which has just set the flag from the root.
  fReadOnly = true;
  return true;
}

void TRegistry::CloseKey() {
  fKeyOpen = false;
  fReadOnly = false;
  fCurrentPath.clear();
  fCurrentRel.clear();
}

// Makes the key without opening it. An existing key counts as success, and failure is told by an
// exception, so the result is never false.
bool TRegistry::CreateKey(const std::string& Key) {
  std::string rel;
  if (!Resolve(Key, rel) || !Writable() ||
      Modify(FileName(), [rel](RegModel& m) {
        if (m.Find(rel)) return false;
        m.Ensure(rel);
        return true;
      }) < 0)
    throw ERegistryException("Failed to create key " + Key);
  return true;
}

bool TRegistry::DeleteKey(const std::string& Key) {
  std::string rel;
  if (!Resolve(Key, rel) || !Writable()) return false;
  // False covers both a missing key and a failed write. For the branch itself the key stays and
  // its contents go.
  return Modify(FileName(), [rel](RegModel& m) {
           if (!m.Find(rel)) return false;
           m.RemoveTree(rel);
           return true;
         }) > 0;
}

bool TRegistry::KeyExists(const std::string& Key) {
  std::string rel;
  if (!Resolve(Key, rel)) return false;
  bool exists = false;
  // The result of View is not looked at: when the file cannot be read, the answer stays false.
  View(FileName(), [&](RegModel& m) { exists = m.Find(rel) != nullptr; });
  return exists;
}

bool TRegistry::HasSubKeys() {
  if (!fKeyOpen) return false;
  bool any = false;
  View(FileName(), [&](RegModel& m) { any = !m.ChildNames(fCurrentRel).empty(); });
  return any;
}

void TRegistry::GetKeyNames(TStringList& Strings) {
  Strings.Clear();
  if (!fKeyOpen) return;
  View(FileName(), [&](RegModel& m) {
    for (const auto& n : m.ChildNames(fCurrentRel)) Strings.Add(n);
  });
}

void TRegistry::GetValueNames(TStringList& Strings) {
  Strings.Clear();
  if (!fKeyOpen) return;
  View(FileName(), [&](RegModel& m) {
    if (RegKey* k = m.Find(fCurrentRel))
      for (const auto& v : k->Values) Strings.Add(v.Name);
  });
}

void TRegistry::MoveKey(const std::string& OldName, const std::string& NewName, bool Delete) {
  std::string oldRel, newRel;
  if (!Resolve(OldName, oldRel) || !Resolve(NewName, newRel) || !Writable()) return;
  // Moving a key into itself would copy it into the tree it then deletes.
  if (IsUnder(newRel, oldRel) || IsUnder(oldRel, newRel)) return;
  const bool ok = Modify(FileName(), [oldRel, newRel, Delete](RegModel& m) {
    // A missing source or a taken target leaves the model alone and does not raise the exception
    // below.
    if (!m.Find(oldRel) || m.Find(newRel)) return false;
    // The subtree is copied out first, because Ensure adds to Keys and would upset a loop running
    // over it.
    std::vector<RegKey> tree;
    for (const auto& k : m.Keys)
      if (!k.Path.empty() && IsUnder(k.Path, oldRel)) tree.push_back(k);
    m.Ensure(newRel);
    for (const auto& k : tree) {
      // The part below the old key, with its backslash: moving "A\B" to "D" gives "\C" for
      // "A\B\C", hence "D\C". Cutting by length works because the paths differ at most in letter
      // case.
      const std::string suffix = k.Path.substr(oldRel.size());
      m.Ensure(newRel + suffix).Values = k.Values;
    }
    if (Delete) m.RemoveTree(oldRel);
    return true;
  }) >= 0;
  if (!ok) throw ERegistryException("Failed to create key " + NewName);
}

bool TRegistry::ValueExists(const std::string& Name) {
  if (!fKeyOpen) return false;
  bool exists = false;
  View(FileName(), [&](RegModel& m) {
    RegKey* k = m.Find(fCurrentRel);
    exists = k && k->Find(Name);
  });
  return exists;
}

bool TRegistry::DeleteValue(const std::string& Name) {
  if (!fKeyOpen || fReadOnly) return false;
  return Modify(FileName(), [rel = fCurrentRel, Name](RegModel& m) {
           RegKey* k = m.Find(rel);
           if (!k) return false;
           return std::erase_if(k->Values, [&](const RegValue& v) { return SameText(v.Name, Name); }) > 0;
         }) > 0;
}

void TRegistry::RenameValue(const std::string& OldName, const std::string& NewName) {
  if (!fKeyOpen || fReadOnly) return;
  Modify(FileName(), [rel = fCurrentRel, OldName, NewName](RegModel& m) {
    RegKey* k = m.Find(rel);
    // A value that already has the new name is never overwritten; the rename is dropped.
    if (!k || k->Find(NewName)) return false;
    RegValue* v = k->Find(OldName);
    if (!v) return false;
    v->Name = NewName;
    return true;
  });
}

bool TRegistry::GetDataInfo(const std::string& Name, TRegDataInfo& Value) {
  Value = TRegDataInfo{};
  if (!fKeyOpen) return false;
  bool found = false;
  View(FileName(), [&](RegModel& m) {
    RegKey* k = m.Find(fCurrentRel);
    RegValue* v = k ? k->Find(Name) : nullptr;
    if (!v) return;
    found = true;
    Value.RegData = v->Type;
    const bool text = v->Type == rdString || v->Type == rdExpandString;
    // Texts count one byte more for a closing zero, so "abc" has size 4, while binary and integer
    // data count just their bytes.
    Value.DataSize = static_cast<int32_t>(v->Data.size() + (text ? 1 : 0));
  });
  return found;
}

TRegDataType TRegistry::GetDataType(const std::string& Name) {
  TRegDataInfo info;
  return GetDataInfo(Name, info) ? info.RegData : rdUnknown;
}

// Uses -1 for a missing value, because 0 is the size of an empty binary one.
int32_t TRegistry::GetDataSize(const std::string& Name) {
  TRegDataInfo info;
  return GetDataInfo(Name, info) ? info.DataSize : -1;
}

// Type is set only when the value is found. No open key, no such value and an unreadable file all
// end in the same exception.
std::string TRegistry::ReadData(const std::string& Name, TRegDataType& Type) {
  if (fKeyOpen) {
    bool found = false;
    std::string data;
    View(FileName(), [&](RegModel& m) {
      if (RegKey* k = m.Find(fCurrentRel))
        if (RegValue* v = k->Find(Name)) {
          found = true;
          Type = v->Type;
          data = v->Data;
        }
    });
    if (found) return data;
  }
  throw ERegistryException("Failed to get data for '" + Name + "'");
}

int32_t TRegistry::ReadInteger(const std::string& Name) {
  TRegDataType t;
  const std::string d = ReadData(Name, t);
  if (t != rdInteger || d.size() != 4) throw ERegistryException("Invalid data type for '" + Name + "'");
  uint32_t v = 0;
  // Puts the bytes together from the highest down, the reverse of WriteInteger; FE FF FF FF gives
  // -2.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(d[static_cast<size_t>(i)]);
  return static_cast<int32_t>(v);
}

bool TRegistry::ReadBool(const std::string& Name) { return ReadInteger(Name) != 0; }

double TRegistry::ReadFloat(const std::string& Name) {
  TRegDataType t;
  const std::string d = ReadData(Name, t);
  // A float has no type of its own: it is a binary value of exactly 8 bytes, as WriteFloat stores
  // it.
  if (t != rdBinary || d.size() != 8) throw ERegistryException("Invalid data type for '" + Name + "'");
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | static_cast<uint8_t>(d[static_cast<size_t>(i)]);
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

std::string TRegistry::ReadString(const std::string& Name) {
  TRegDataType t;
  std::string d = ReadData(Name, t);
  // An expandable text is returned as stored, with its variables not replaced.
  if (t != rdString && t != rdExpandString) throw ERegistryException("Invalid data type for '" + Name + "'");
  return d;
}

int32_t TRegistry::ReadBinaryData(const std::string& Name, void* Buffer, int32_t BufSize) {
  TRegDataType t;
  const std::string d = ReadData(Name, t);
  // Data larger than the buffer is refused before anything is copied, so the buffer is never
  // partly filled. Smaller data is fine, and the result tells its size.
  if (t != rdBinary || static_cast<int64_t>(d.size()) > BufSize)
    throw ERegistryException("Invalid data type for '" + Name + "'");
  if (!d.empty()) std::memcpy(Buffer, d.data(), d.size());
  return static_cast<int32_t>(d.size());
}

void TRegistry::WriteData(const std::string& Name, TRegDataType Type, std::string Data) {
  const bool ok = fKeyOpen && !fReadOnly && Modify(FileName(), [rel = fCurrentRel, Name, Type, Data](RegModel& m) {
    // Ensure rather than Find, so a key deleted since it was opened is made again by the write.
    RegKey& k = m.Ensure(rel);
    if (RegValue* v = k.Find(Name)) {
      // The type is replaced together with the data, so writing a text over a number leaves a
      // text.
      v->Type = Type;
      v->Data = Data;
    } else {
      k.Values.push_back(RegValue{Name, Type, Data});
    }
    return true;
  }) >= 0;
  if (!ok) throw ERegistryException("Failed to set data for '" + Name + "'");
}

void TRegistry::WriteInteger(const std::string& Name, int32_t Value) {
  const uint32_t u = static_cast<uint32_t>(Value);
  // Lowest byte first, as ParseData builds it: 300 is stored as 2C 01 00 00 and appears in the
  // file as "dword:0000012c".
  const char b[4] = {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                     static_cast<char>((u >> 16) & 0xFF), static_cast<char>(u >> 24)};
  WriteData(Name, rdInteger, std::string(b, 4));
}

void TRegistry::WriteBool(const std::string& Name, bool Value) { WriteInteger(Name, Value ? 1 : 0); }

void TRegistry::WriteFloat(const std::string& Name, double Value) {
  uint64_t bits;
  // Copies the bit pattern, so ReadFloat gets back exactly the same number with no rounding
  // through decimal text.
  std::memcpy(&bits, &Value, 8);
  std::string d(8, '\0');
  for (size_t i = 0; i < 8; ++i) d[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  WriteData(Name, rdBinary, d);
}

void TRegistry::WriteString(const std::string& Name, const std::string& Value) { WriteData(Name, rdString, Value); }

void TRegistry::WriteExpandString(const std::string& Name, const std::string& Value) {
  WriteData(Name, rdExpandString, Value);
}

void TRegistry::WriteBinaryData(const std::string& Name, const void* Buffer, int32_t BufSize) {
  // A negative size is taken as 0 and stores an empty value; cast to size_t directly, it would
  // become a huge length.
  WriteData(Name, rdBinary, std::string(static_cast<const char*>(Buffer), static_cast<size_t>(std::max(BufSize, 0))));
}
