// File operations of the thumbnails browser done here with std::filesystem only (no shell, no
// command): the freedesktop trash, copies and moves that never leave a half-written target, and
// file lists on the clipboard as text/uri-list.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/PxEXIF.h"  // TDateTime

// The local files of a text/uri-list (or of x-special/gnome-copied-files, whose first line is
// "copy" or "cut"): only file:// URIs with an empty host or "localhost", percent-decoded, absolute;
// comments, other schemes and names holding a NUL are skipped.
std::vector<std::string> TB_ParseUriList(const QByteArray& Data);
// The reverse: one percent-encoded file:// URI per line, each ended by CR LF.
QByteArray TB_MakeUriList(const std::vector<std::string>& Files);
// A path percent-encoded as the trash info and URIs want it (unreserved characters and "/" stay).
std::string TB_PercentEncodePath(const std::string& Path);

// The clipboard's file list (empty when it holds none); puts a list as text/uri-list plus
// x-special/gnome-copied-files ("copy"). Both need the Gui application.
std::vector<std::string> TB_ClipboardGetFiles();
bool TB_ClipboardHasFiles();
void TB_ClipboardPutFiles(const std::vector<std::string>& Files);

// The trash a file goes to: $XDG_DATA_HOME/Trash (default ~/.local/share/Trash) when the file lies
// on the same file system, else the top folder of the file's volume + "/.Trash-<uid>".
std::string TB_TrashFolderFor(const std::string& FileName);
// Moves a file or folder to the trash: the .trashinfo (Path percent-encoded, DeletionDate) is
// created exclusively under a free name first, then the file is renamed into Trash/files; on
// failure the info file is removed, Error says why and the file is untouched.
bool TB_MoveToTrash(const std::string& FileName, std::string& Error);

// Copies Src to Dst through a temporary file beside Dst renamed over it at the end, so a failed
// copy leaves no partial target (and an old Dst stays). bReplace false fails when Dst exists.
bool TB_CopyFileSafe(const std::string& Src, const std::string& Dst, bool bReplace, std::string& Error);
// Moves Src to Dst: a rename, or across file systems a copy whose size is checked before the
// source is removed. A failed move keeps the source. bReplace false fails when Dst exists.
bool TB_MoveFileSafe(const std::string& Src, const std::string& Dst, bool bReplace, std::string& Error);
// Whether two names are one file (a.JPG and a.jpg on a case-folding file system).
bool TB_SameFile(const std::string& A, const std::string& B);

// Date-time pattern letters without case: YYYY, YY, MM (month), DD, HH, NN (minute), SS, ZZZ;
// anything else is copied.
std::string TB_FormatDateTimePattern(const std::string& Pattern, TDateTime Value);
// A text made one path component: "/" and NUL become "-", and "." or ".." become "_".
std::string TB_OneComponent(const std::string& Text);
