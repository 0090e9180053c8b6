// The program's settings branch HKEY_CURRENT_USER\Software\Dorvane_Software\Zarvo_7, kept in one
// user-editable INI file ($XDG_CONFIG_HOME/Dorvane_Software/Zarvo_7.ini), and the machine-wide
// branch under HKEY_LOCAL_MACHINE as a read-only file of the same name in the XDG config
// folders (/etc/xdg unless $XDG_CONFIG_DIRS says otherwise).
//
// Each INI section is one key of the branch, named by its path below the branch with "\"
// between the levels ("[Textures]", "[TFormTools\Sub]"); values written before the first
// section belong to the branch itself. Values keep their registry type:
//   "Name"=dword:000002c1          DWORD (8 hexadecimal digits, as in .reg files)
//   "Name"="text"                  string (\\ \" \n \r \t escaped)
//   "Name"=expand:"text"           expandable string
//   "Name"=hex:00,00,00,00,00,00,f0,3f   binary
// A value whose data cannot be parsed is kept as it stands and reads as a value of unknown
// type. Key and value names compare without regard to ASCII case, as in the registry.
// Every change re-reads the file under a lock and writes it back through a temporary file
// renamed over it, so several stores (and processes) on one file never lose each other's
// values and a failed write never leaves half a file. Inside a TRegistryBatch the changes are
// kept in the process (and read back from there) and written in one go when the outermost batch
// ends, the same way. Reads parse the file only when its text changed since the last use.
#pragma once

#include <cstdint>
#include <string>

#include "Classes.h"
#include "SettingsStore.h"

class ERegistryException : public Exception { using Exception::Exception; };

using HKEY = uint32_t;
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

struct TRegDataInfo {
  TRegDataType RegData = rdUnknown;
  int32_t DataSize = 0;
};

// The registry path of the program's branch below the root keys.
inline constexpr const char* Registry_BranchPath = "Software\\Dorvane_Software\\Zarvo_7";

// The settings file of the current user and the machine-wide one (empty when there is none).
std::string Registry_UserSettingsFileName();
std::string Registry_SystemSettingsFileName();

// While one exists, changes to the settings files of every kind are held in the process and
// written once, when the last one ends (see TSettingsBatch).
using TRegistryBatch = TSettingsBatch;

// Writes the changes held by open batches now; false (and a line on the error output) when a
// file could not be written, whose held changes are then lost.
bool Registry_Flush();

class TRegistry : public TObject {
public:
  TRegistry() = default;
  ~TRegistry() override = default;

  HKEY RootKey() const { return fRootKey; }
  void SetRootKey(HKEY Value);
  // Path of the open key below the root, without a leading "\"; empty when none is open.
  const std::string& CurrentPath() const { return fCurrentPath; }

  // Key names starting with "\" are taken from the root, others from the open key.
  bool OpenKey(const std::string& Key, bool CanCreate);
  bool OpenKeyReadOnly(const std::string& Key);
  void CloseKey();
  // Creates the key and any missing parents; raises "Failed to create key %s" when it cannot.
  bool CreateKey(const std::string& Key);
  bool DeleteKey(const std::string& Key);
  bool KeyExists(const std::string& Key);
  bool HasSubKeys();
  void GetKeyNames(TStringList& Strings);
  void GetValueNames(TStringList& Strings);
  // Copies the key with its values and sub-keys to NewName when OldName exists and NewName does
  // not, then deletes OldName when asked; otherwise does nothing.
  void MoveKey(const std::string& OldName, const std::string& NewName, bool Delete);

  // Values of the open key. Reads raise ERegistryException: "Failed to get data for '%s'" when
  // the value is missing, "Invalid data type for '%s'" when its type does not fit.
  bool ValueExists(const std::string& Name);
  bool DeleteValue(const std::string& Name);
  void RenameValue(const std::string& OldName, const std::string& NewName);
  TRegDataType GetDataType(const std::string& Name);
  bool GetDataInfo(const std::string& Name, TRegDataInfo& Value);
  int32_t GetDataSize(const std::string& Name);

  bool ReadBool(const std::string& Name);
  int32_t ReadInteger(const std::string& Name);
  double ReadFloat(const std::string& Name);          // binary of exactly 8 bytes
  std::string ReadString(const std::string& Name);    // string or expandable string, unexpanded
  int32_t ReadBinaryData(const std::string& Name, void* Buffer, int32_t BufSize);

  // Writes replace a value of the same name whatever its type; "Failed to set data for '%s'"
  // when the key is read-only or the file cannot be written.
  void WriteBool(const std::string& Name, bool Value);
  void WriteInteger(const std::string& Name, int32_t Value);
  void WriteFloat(const std::string& Name, double Value);
  void WriteString(const std::string& Name, const std::string& Value);
  void WriteExpandString(const std::string& Name, const std::string& Value);
  void WriteBinaryData(const std::string& Name, const void* Buffer, int32_t BufSize);

private:
  bool Resolve(const std::string& Key, std::string& Rel) const;
  std::string FileName() const;
  bool Writable() const;
  void WriteData(const std::string& Name, TRegDataType Type, std::string Data);
  std::string ReadData(const std::string& Name, TRegDataType& Type);

  HKEY fRootKey = HKEY_CURRENT_USER;
  std::string fCurrentPath;   // below the root, as the caller named it
  std::string fCurrentRel;    // below the branch, normalised
  bool fKeyOpen = false;
  bool fReadOnly = false;
};
