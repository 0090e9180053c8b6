// Filter plug-ins on disk and the properties of their PiPL resources. Keys, vendors and codes are
// four characters compared as raw bytes, stored in reading order ("name" is n, a, m, e).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using TPIType = std::string;  // four characters

enum TPIPropertyKind { pkNone, pkInteger, pkString, pkStringEx, pkVersion, pkType, pkFlags, pkFICI };

// One property stored whole: vendor (4), key (4), id (u32), data length (u32), data (unpadded).
struct TPIProperty {
  std::vector<uint8_t> Bytes;
  TPIType Vendor() const;
  TPIType Key() const;
  uint32_t PropertyId() const;
  uint32_t DataLength() const;
  const uint8_t* Data() const { return Bytes.data() + 16; }
};

class TSimpleRegister {
public:
  struct Entry {
    TPIType Key;
    TPIPropertyKind Kind = pkNone;
    std::string Value;
  };
  void AddEntry(const TPIType& Key, const std::string& Value, TPIPropertyKind Kind);
  int32_t IndexOfKey(const TPIType& Key) const;
  TPIPropertyKind GetKind(const TPIType& Key) const;
  std::string GetValue(const TPIType& Key) const;
  int32_t Count() const { return static_cast<int32_t>(fEntries.size()); }
  const Entry& Item(int32_t Index) const { return fEntries.at(static_cast<size_t>(Index)); }

private:
  std::vector<Entry> fEntries;
};

// The known PiPL keys; filled at start-up (PiPLKeyRegister_Create) and freed at shut-down.
extern TSimpleRegister* PiPLKeyRegister;

// The last plug-in run from the menu (its index in the main window's plug-in list), not counting
// repeats; -1 before any. The batch runs repeat it.
extern int32_t LastPlugin_Index;
void PiPLKeyRegister_Create();
void PiPLKeyRegister_Free();
// Fills a register with the 28 known keys in their order.
void PiPLKeyRegister_Fill(TSimpleRegister& Register);

class TPIPLManager {
public:
  TPIPLManager() = default;
  int32_t Count() const { return static_cast<int32_t>(FList.size()); }
  const TPIProperty& Property(int32_t Index) const { return FList.at(static_cast<size_t>(Index)); }
  void Clear() { FList.clear(); }

  // Copies the properties of a property list (version, count, properties); a property that does
  // not fit in Size ends the list. A Windows plug-in stores its four-character codes as
  // little-endian integers ("8BIM" reads "MIB8"): with LittleEndianCodes the vendor, the key and
  // the code-valued data ('kind', 'host') are turned into reading order.
  void LoadPropertyList(const uint8_t* List, size_t Size, bool LittleEndianCodes = false);

  void AddProperty(const TPIType& Key, uint32_t DataLength, const void* Data);
  void AddPropertyString(const TPIType& Key, const std::string& Value);  // length-prefixed text
  void AddPropertyEx(const TPIType& Key, const std::string& Value);      // characters only
  void AddPropertyInteger(const TPIType& Key, int32_t Value);
  void AddPropertyType(const TPIType& Key, const TPIType& Value);
  void AddPropertyFICI(const TPIType& Key, const uint8_t (&Cases)[28]);
  void AddDefaultProperty(const TPIType& Key);

  int32_t IndexOf(const TPIType& Key) const;
  const TPIProperty* FindProperty(const TPIType& Key) const;
  const uint8_t* PropertyPtr(const TPIType& Key) const;
  std::string PropertyAsString(const TPIType& Key) const;
  std::string PropertyAsStringEx(const TPIType& Key) const;
  int32_t PropertyAsInteger(const TPIType& Key) const;
  TPIType PropertyAsPIType(const TPIType& Key) const;
  int32_t PropertySize(int32_t Index) const;
  int32_t GetDataSize() const;
  void DeleteProperty(int32_t Index);
  void RemoveProperty(const TPIType& Key);

  std::string Name() const { return PropertyAsString("name"); }
  void SetName(const std::string& Value) { AddPropertyString("name", Value); }
  std::string Category() const { return PropertyAsString("catg"); }
  void SetCategory(const std::string& Value) { AddPropertyString("catg", Value); }
  // The entry point's name: the property's text up to its first zero byte. A 64-bit Windows
  // plug-in names it under '8664', every other one under 'wx86'.
  std::string Entrypoint() const;
  // The machine of a Windows plug-in (0x8664 x86-64, 0x014C x86), 0 for others.
  uint16_t Machine() const { return FMachine; }
  void SetMachine(uint16_t Value) { FMachine = Value; }
  void SetEntrypoint(const std::string& Value) { AddPropertyEx(FMachine == 0x8664 ? "8664" : "wx86", Value); }
  int32_t Modes() const { return PropertyAsInteger("mode"); }
  void SetModes(int32_t Value) { AddPropertyInteger("mode", Value); }
  int32_t Version() const { return PropertyAsInteger("vers"); }
  void SetVersion(int32_t Value) { AddPropertyInteger("vers", Value); }
  TPIType Host() const { return PropertyAsPIType("host"); }
  void SetHost(const TPIType& Value) { AddPropertyType("host", Value); }
  std::string EnableInfo() const { return PropertyAsString("enbl"); }
  void SetEnableInfo(const std::string& Value) { AddPropertyString("enbl", Value); }
  const std::string& PluginName() const { return FPluginName; }
  void SetPluginName(const std::string& Value) { FPluginName = Value; }

  // The plug-in's data slot handed to every call of that plug-in.
  intptr_t PluginData = 0;

private:
  std::vector<TPIProperty> FList;
  std::string FPluginName;
  uint16_t FMachine = 0;
};

class TPSPluginList {
public:
  TPSPluginList() = default;
  ~TPSPluginList();
  TPSPluginList(const TPSPluginList&) = delete;
  TPSPluginList& operator=(const TPSPluginList&) = delete;

  // Scans a folder for "*.8bf" files (any case), with Recurse its sub-folders too (not those whose
  // name begins with "." and never through a symbolic link to a folder), then sorts the whole list.
  void LoadFromDir(const std::string& Dir, bool Recurse);
  // Adds one manager per PiPL resource of the file, or per numbered PIMI/_8BFM pair; never loads
  // the library.
  void ReadPluginInfo(const std::string& PluginName);
  void Sort();
  void Clear();

  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  TPIPLManager* GetManager(int32_t Index) const { return fItems.at(static_cast<size_t>(Index)).get(); }

  // Releases a plug-in's data slot when the list is freed (the host that owns the memory sets it).
  static std::function<void(TPIPLManager&)> OnReleasePluginData;

private:
  void LoadFromDirInner(const std::string& Dir, bool Recurse, int Depth);
  std::vector<std::unique_ptr<TPIPLManager>> fItems;
  std::string FPluginName;
};
