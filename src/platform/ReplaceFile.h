// Replacing a file through a temporary file beside it, so a failed write never leaves half a file
// under the real name.
#pragma once

#include <string>

// A hidden name in FileName's folder for the temporary file (".~<name>.<random>.tmp").
std::string TempNameBeside(const std::string& FileName);

// Gives the temporary file, open as Fd, the permission bits of FileName, which it is about to
// replace: the save keeps a private file private. Nothing when FileName does not exist yet.
void KeepModeOf(const std::string& FileName, int Fd);
