// The numbered-name scheme shared by the web album and batch runs: a name that is taken gets
// "_2", "_3", ... before its extension, the first one free.
#pragma once

#include <functional>
#include <string>

// Stem + Ext when Taken says it is free, else Stem + "_" + n + Ext for the first n >= 2 that is.
inline std::string FirstFreeName(const std::string& Stem, const std::string& Ext,
                                 const std::function<bool(const std::string&)>& Taken) {
  std::string name = Stem + Ext;
  for (int n = 2; Taken(name); ++n) name = Stem + "_" + std::to_string(n) + Ext;
  return name;
}
