// Where the program finds its folders on a Linux desktop (XDG layout), and the few folder
// operations that must be done carefully: the private working folders under the temporary
// folder, created atomically and removed whole. Every folder returned ends with "/".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Shell folder numbers the program asks for; others give an empty path.
constexpr int32_t CSIDL_DESKTOP = 0x0000;
constexpr int32_t CSIDL_PERSONAL = 0x0005;
constexpr int32_t CSIDL_MYMUSIC = 0x000d;
constexpr int32_t CSIDL_MYVIDEO = 0x000e;
constexpr int32_t CSIDL_DESKTOPDIRECTORY = 0x0010;
constexpr int32_t CSIDL_APPDATA = 0x001a;
constexpr int32_t CSIDL_LOCAL_APPDATA = 0x001c;
constexpr int32_t CSIDL_MYPICTURES = 0x0027;

// The folder name of the program's data below the XDG data folders.
inline constexpr const char* SystemFolders_DataName = "zarvo-lumigrafter";

std::string SystemFolders_Home();
std::string SystemFolders_ConfigHome();               // $XDG_CONFIG_HOME, else ~/.config/
std::vector<std::string> SystemFolders_ConfigDirs();  // $XDG_CONFIG_DIRS, else /etc/xdg/
std::string SystemFolders_DataHome();                 // $XDG_DATA_HOME, else ~/.local/share/

std::string SystemFolders_ProgramFile();      // the running program file
std::string SystemFolders_ProgramFolder();    // its folder
std::string SystemFolders_ProgramDataFolder();  // <prefix>/share/zarvo-lumigrafter/ beside its bin folder
std::string SystemFolders_AppDataFolder();    // $XDG_DATA_HOME/zarvo-lumigrafter/
std::string SystemFolders_Documents();        // $XDG_DOCUMENTS_DIR, else the user-dirs entry, else ~/Documents/
std::string SystemFolders_Temp();             // $TMPDIR, else /tmp/
std::string SystemFolders_Special(int32_t Csidl);  // empty when there is no such folder here

// Makes sure Folder is a real folder (not a link) owned by this user, creating it readable by
// this user only when it is missing; raises EInOutError otherwise, so nothing is ever written
// into a folder another user prepared.
void SystemFolders_EnsurePrivateFolder(const std::string& Folder);
// Creates Root + Prefix + N for the first N from 1 whose name is free and returns it. Creation
// is exclusive, so two processes never end up sharing one folder. Raises EInOutError.
std::string SystemFolders_CreateNumberedFolder(const std::string& Root, const std::string& Prefix);
// Deletes a file or a folder with everything in it; a link is removed, never followed.
void SystemFolders_RemoveTree(const std::string& Path);
