// A sectioned settings file of "[Section]" headers and "Name=Value" lines. Every read looks at the
// file as it is now; every write changes just its own line, keeps the rest of the file (comments
// too) and replaces the file through a temporary file, so a failed write leaves the old file.
// Inside a TIniFileBatch the writes are held in the process (reads see them) and the file is
// replaced once, when the outermost batch ends (see TSettingsBatch). Section and key names compare
// without regard to ASCII case.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Classes.h"
#include "SettingsStore.h"

using TIniFileBatch = TSettingsBatch;

class EIniFileException : public Exception { using Exception::Exception; };

class TIniFile : public TObject {
public:
  explicit TIniFile(const std::string& FileName) : fFileName(FileName) {}
  const std::string& FileName() const { return fFileName; }

  std::string ReadString(const std::string& Section, const std::string& Ident, const std::string& Default) const;
  // Decimal, or hexadecimal after "$" or "0x"; Default for anything else.
  int32_t ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) const;
  bool ReadBool(const std::string& Section, const std::string& Ident, bool Default) const;
  double ReadFloat(const std::string& Section, const std::string& Ident, double Default) const;
  bool SectionExists(const std::string& Section) const;
  bool ValueExists(const std::string& Section, const std::string& Ident) const;
  // The section's entries as "Name=Value" lines, in the order the file lists them (empty when the
  // section is missing).
  std::vector<std::string> ReadSectionValues(const std::string& Section) const;

  // Raise EIniFileException "Unable to write to %s" when the file cannot be written (inside a batch:
  // when it cannot be read; a write that fails at the batch's end is told on the error output).
  void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value);
  void WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value);
  void WriteBool(const std::string& Section, const std::string& Ident, bool Value);
  void WriteFloat(const std::string& Section, const std::string& Ident, double Value);
  // The section holds exactly these entries afterwards (its comments go too), written in one
  // replacement of the file; an empty list removes the section.
  void ReplaceSection(const std::string& Section, const std::vector<std::pair<std::string, std::string>>& Values);
  void EraseSection(const std::string& Section) { ReplaceSection(Section, {}); }

private:
  bool Lookup(const std::string& Section, const std::string& Ident, std::string& Value) const;
  std::string fFileName;
};
