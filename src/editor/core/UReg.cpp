/*
 * Gives the editor typed access to its settings, with a short-lived TRegistry object in every
 * function that reaches the settings. The typed reads and writes pass a small lambda to ReadValue
 * or WriteValue, which open the section under Reg_BranchKey and turn an ERegistryException into a
 * log line. The functions that create, move, delete or rename have no such guard, so an exception
 * raised there reaches the caller. No state is kept between calls.
 */
#include "UReg.h"

#include <QtGlobal>

#include <unistd.h>

namespace {

// Folds only A to Z, so "Width" equals "WIDTH" while bytes outside ASCII must match exactly. The
// rename and move functions ask this first, because a mere change of case would otherwise look
// like two names.
bool SameText(const std::string& A, const std::string& B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i) {
    auto l = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (l(A[i]) != l(B[i])) return false;
  }
  return true;
}

// Runs a typed read of one value of a section; the default when the section cannot be opened,
// the value is missing or it has the wrong type (then logged).
template <typename T, typename Reader>
T ReadValue(const std::string& Section, const std::string& Name, const T& Default, Reader Read) {
  TRegistry reg;
  try {
    // Testing for the value before reading it keeps a missing value quiet: the default comes back
    // with no log line, and only an exception is reported.
    if (!reg.OpenKey(Reg_BranchKey + Section, true) || !reg.ValueExists(Name)) return Default;
    return Read(reg);
  } catch (const ERegistryException& e) {
    Reg_LogFault("Settings section \"" + Section + "\": " + e.Message() + "; the default is used");
    return Default;
  }
}

// The writing twin of ReadValue. Name serves only the log text here; the lambda carries its own
// reference to the name and the value.
template <typename Writer>
void WriteValue(const std::string& Section, const std::string& Name, Writer Write) {
  TRegistry reg;
  try {
    if (!reg.OpenKey(Reg_BranchKey + Section, true)) return;
    Write(reg);
  } catch (const ERegistryException& e) {
    Reg_LogFault("Settings section \"" + Section + "\": " + e.Message() + "; \"" + Name + "\" is not saved");
  }
}

}  // namespace

// The message goes in as an argument, not as the format, so a percent sign in a section name or
// path is printed as it stands.
void Reg_LogFault(const std::string& Message) { qWarning("%s", Message.c_str()); }

bool Reg_ReadBool(const std::string& Section, const std::string& Name, bool Default) {
  return ReadValue(Section, Name, Default, [&](TRegistry& r) { return r.ReadBool(Name); });
}

int32_t Reg_ReadInteger(const std::string& Section, const std::string& Name, int32_t Default) {
  return ReadValue(Section, Name, Default, [&](TRegistry& r) { return r.ReadInteger(Name); });
}

double Reg_ReadFloat(const std::string& Section, const std::string& Name, double Default) {
  return ReadValue(Section, Name, Default, [&](TRegistry& r) { return r.ReadFloat(Name); });
}

std::string Reg_ReadString(const std::string& Section, const std::string& Name, const std::string& Default) {
  return ReadValue(Section, Name, Default, [&](TRegistry& r) { return r.ReadString(Name); });
}

// Does not go through ReadValue, which would put Reg_BranchKey before the path. An empty result
// may also be a stored empty text or a failed read; the caller cannot tell them apart.
std::string Reg_ReadStringFromRoot(HKEY Root, const std::string& KeyPath, const std::string& Name) {
  TRegistry reg;
  reg.SetRootKey(Root);
  try {
    if (reg.OpenKey(KeyPath, true) && reg.ValueExists(Name)) return reg.ReadString(Name);
  } catch (const ERegistryException& e) {
    Reg_LogFault("Settings key \"" + KeyPath + "\": " + e.Message() + "; the value is ignored");
  }
  return {};
}

void Reg_WriteBool(const std::string& Section, const std::string& Name, bool Value) {
  WriteValue(Section, Name, [&](TRegistry& r) { r.WriteBool(Name, Value); });
}

void Reg_WriteInteger(const std::string& Section, const std::string& Name, int32_t Value) {
  WriteValue(Section, Name, [&](TRegistry& r) { r.WriteInteger(Name, Value); });
}

void Reg_WriteFloat(const std::string& Section, const std::string& Name, double Value) {
  WriteValue(Section, Name, [&](TRegistry& r) { r.WriteFloat(Name, Value); });
}

void Reg_WriteString(const std::string& Section, const std::string& Name, const std::string& Value) {
  WriteValue(Section, Name, [&](TRegistry& r) { r.WriteString(Name, Value); });
}

void Reg_CreateKey(const std::string& Section) { TRegistry().CreateKey(Reg_BranchKey + Section); }

bool Reg_KeyExists(const std::string& Section) { return TRegistry().KeyExists(Reg_BranchKey + Section); }

void Reg_MoveKey(const std::string& OldSection, const std::string& NewSection, bool DeleteOld) {
  TRegistry().MoveKey(Reg_BranchKey + OldSection, Reg_BranchKey + NewSection, DeleteOld);
}

void Reg_DeleteKey(const std::string& Section) { TRegistry().DeleteKey(Reg_BranchKey + Section); }

void Reg_RenameValue(const std::string& Section, const std::string& OldName, const std::string& NewName) {
  if (SameText(OldName, NewName)) return;  // one value under two spellings: nothing to drop
  TRegistry reg;
  if (!reg.OpenKey(Reg_BranchKey + Section, true)) return;
  // The value under the new name wins. With A=1 and B=2, renaming A to B leaves B=2 and removes A;
  // with A=1 alone it leaves B=1. A repeated call finds no old name and changes nothing.
  if (reg.ValueExists(NewName)) {
    if (reg.ValueExists(OldName)) reg.DeleteValue(OldName);
  } else if (reg.ValueExists(OldName)) {
    reg.RenameValue(OldName, NewName);
  }
}

void Reg_MoveSection(const std::string& OldSection, const std::string& NewSection, bool Create) {
  if (SameText(OldSection, NewSection)) {  // one section under two spellings: never delete it
    if (Create && !Reg_KeyExists(NewSection)) Reg_CreateKey(NewSection);
    return;
  }
  if (Reg_KeyExists(OldSection)) {
    Reg_MoveKey(OldSection, NewSection, true);
    // Reg_MoveKey does nothing when the new section exists already, so the old one can still be
    // there. Deleting it here drops its values in favour of those in the new section.
    if (Reg_KeyExists(OldSection)) Reg_DeleteKey(OldSection);
  } else if (Create) {
    Reg_CreateKey(NewSection);
  }
}

// Tests the effective user id, so a process raised to superuser counts whoever started it.
bool IsUserAdmin() { return ::geteuid() == 0; }
