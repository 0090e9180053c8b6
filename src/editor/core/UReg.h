// Typed reads and writes of the editor's settings, one section of the branch
// HKEY_CURRENT_USER\Software\Dorvane_Software\Zarvo_7\ per call, and the upkeep of sections and
// values. Booleans and integers are DWORDs, floats 8-byte binaries (IEEE double), texts strings.
//
// The settings file is user-editable, so a value of the wrong type reads as missing: the caller's
// default comes back and the fault is logged. Writes that cannot reach the file are logged and lost.
#pragma once

#include <cstdint>
#include <string>

#include "Registry.h"

// The key path of the branch; a section's key is this followed by the section name.
inline constexpr const char* Reg_BranchKey = "\\Software\\Dorvane_Software\\Zarvo_7\\";

bool Reg_ReadBool(const std::string& Section, const std::string& Name, bool Default);
int32_t Reg_ReadInteger(const std::string& Section, const std::string& Name, int32_t Default);
double Reg_ReadFloat(const std::string& Section, const std::string& Name, double Default);
std::string Reg_ReadString(const std::string& Section, const std::string& Name, const std::string& Default);
// The text under a full key path of a root key; empty when the key or the value is missing.
std::string Reg_ReadStringFromRoot(HKEY Root, const std::string& KeyPath, const std::string& Name);

void Reg_WriteBool(const std::string& Section, const std::string& Name, bool Value);
void Reg_WriteInteger(const std::string& Section, const std::string& Name, int32_t Value);
void Reg_WriteFloat(const std::string& Section, const std::string& Name, double Value);
void Reg_WriteString(const std::string& Section, const std::string& Name, const std::string& Value);

// Raises ERegistryException "Failed to create key %s" when the section cannot be created.
void Reg_CreateKey(const std::string& Section);
bool Reg_KeyExists(const std::string& Section);
// Copies a section with its values and sub-keys when OldSection exists and NewSection does not,
// then deletes the old one when asked.
void Reg_MoveKey(const std::string& OldSection, const std::string& NewSection, bool DeleteOld);
void Reg_DeleteKey(const std::string& Section);
// Renames a value; when the new name exists already the old value is dropped instead.
void Reg_RenameValue(const std::string& Section, const std::string& OldName, const std::string& NewName);
// Moves a section and makes sure the old one is gone (a new section that exists already wins);
// without an old section, creates the new one empty when Create is set.
void Reg_MoveSection(const std::string& OldSection, const std::string& NewSection, bool Create);

// True when the program runs with administrator rights (as the superuser here).
bool IsUserAdmin();

// Logs a settings fault that is handled by going on (a wrong-typed value, a lost write).
void Reg_LogFault(const std::string& Message);
