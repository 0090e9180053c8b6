// Runs an outside tool (tiffinfo, qpdf, exiftool, gifsicle, Python) for the tests that check our files with it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/wait.h>

inline bool ToolAvailable(const std::string& Name) {
  return std::system(("command -v " + Name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs the command through the shell; stdout and stderr come back as one text, rc its exit status.
inline std::string RunTool(const std::string& Cmd, int& Rc) {
  std::string out;
  Rc = -1;
  FILE* p = popen((Cmd + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int st = pclose(p);
  Rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

// Whether an exiftool validation warning says a field the file's type requires is missing, other
// than one of its EXIF directory, which every save writes whole: a field of another directory (a
// TIFF's GPS processing method) that the source never had is made up by no save.
inline bool MissingFieldNoSaveMakesUp(const std::string& Warning) {
  return Warning.find("Missing required ") != std::string::npos && Warning.find(" ExifIFD tag ") == std::string::npos;
}
