// Where everything lives, decided once at start-up: the program's folders, the shared temporary
// root with this process's own working folder, the application-data folder with the settings
// files and the user-data folder with the libraries; and the last folder used for each kind of
// file, remembered across runs. Every folder ends with "/".
#pragma once

#include <string>

#include "IniFiles.h"

extern std::string ProgramFolder;    // the program file's folder
extern std::string HelpFolder;       // the help beside the program's shared data
extern std::string DocumentsFolder;  // the user's documents
// The user's runtime folder ($XDG_RUNTIME_DIR, else the cache folder) + "zarvo-lumigrafter-work/",
// readable by this user only and shared by this user's copies of the program.
extern std::string TempRootFolder;
// TempRootFolder + "zarvo_lumigrafter" + N + "/", this process's own; its file "owner.pid" holds
// the process number.
extern std::string TempFolder;
extern std::string AppDataFolder;    // settings files and the program's data
extern std::string UserDataFolder;   // the user's libraries

// Under AppDataFolder.
extern std::string Folder_WebRepository, Folder_Wizards, Folder_Batch, Folder_Filters, Folder_Tools;
// Under UserDataFolder.
extern std::string Folder_Projects, Folder_Brushes, Folder_Shapes, Folder_Plugins, Folder_Textures,
    Folder_Patterns, Folder_Objects, Folder_Objects_Collections, Folder_Objects_OBZ, Folder_Objects_BMP,
    Folder_Objects_PNG, Folder_Objects_PSD, Folder_Objects_CLIPART, Folder_Skins, Folder_PictureFrames,
    Folder_SelectionFrames, Folder_Gradients, Folder_Palettes;
// Files kept between runs, in the user's own data folder ($XDG_DATA_HOME/zarvo-lumigrafter/).
extern std::string LastGradientFile, LastGradientListFile, LastPalette1File, LastPalette2File, ErrorLogFile;
// The settings files.
extern std::string MainIniFileName, BatchIniFileName, FiltersIniFileName, ToolsIniFileName;
extern TIniFile* MainIniFile;  // open on MainIniFileName from SettingsFiles_Setup to Settings_Finalization

// Last-used values, read by Folders_Setup and written by LastFolders_Save.
extern std::string Shapes_LastFileName;
extern std::string LastFolder_Texture, LastFolder_Pattern, LastFolder_Gradients, LastFolder_Brushes,
    LastFolder_Projects, LastFolder_Files, LastFolder_SaveRaster, LastFolder_SaveProject, LastFolder_Objects,
    LastFolder_Objects_Collections, LastFolder_Objects_OBZ, LastFolder_Objects_BMP, LastFolder_Objects_PNG,
    LastFolder_Objects_CLIPART, LastFolder_Objects_PSD, LastFolder_Selections, LastFolder_Frames,
    LastFolder_Plugins;
// The current pattern picture; empty when there is none.
extern std::string CurrentPatternFile;

// Sets every folder and file above and reads the last-used values. Creates the working root (a
// folder of this user only) and this process's working folder, whose number is taken and the
// folder made in one step, so two copies started together never share one; removes the working
// folders of copies that ended without removing theirs; creates the data and user-data folders
// when missing, and fills each user-data folder that is missing or empty from the starter set in
// the program's data folder (Zarvo_Editor_StarterSet.h). Raises EInOutError when the working
// folders cannot be made.
void Folders_Setup();
// Deletes the working folders under TempRootFolder whose owning process no longer runs.
void Folders_RemoveStaleWorkingFolders();
// Builds the four settings-file paths and opens MainIniFile.
void SettingsFiles_Setup();
// Writes the shapes file name and every last-used folder.
void LastFolders_Save();
// Deletes this process's working folder with its content.
void Folders_RemoveTempFolder();
// The settings unit's end: LastFolders_Save, then MainIniFile is freed.
void Settings_Finalization();

// Folder, given a trailing "/" when it is not empty and lacks one, followed by FileName.
std::string Path_Combine(const std::string& Folder, const std::string& FileName);
