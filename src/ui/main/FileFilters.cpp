/*
 * Turns captions and their ';'-separated patterns, all joined by '|', into the filter text of Qt's
 * file dialogs: "Text|*.txt; *.log|All|*.*" becomes "Text (*.txt *.log);;All (*.*)".
 */
#include "FileFilters.h"

#include <vector>

namespace {

std::vector<std::string> Split(const std::string& S, char Sep) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : S) {
    if (c == Sep) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(cur);
  return parts;
}

std::string Trim(const std::string& S) {
  const size_t b = S.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return S.substr(b, S.find_last_not_of(" \t") - b + 1);
}

}  // namespace

std::string FileFilter_ToQt(const std::string& Filter) {
  const std::vector<std::string> parts = Split(Filter, '|');
  std::string out;
  // A last caption without a pattern part is left out; an empty filter splits into one empty part
  // and gives an empty result.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string patterns;
    for (const std::string& p : Split(parts[i + 1], ';')) {
      const std::string t = Trim(p);
      if (t.empty()) continue;
      if (!patterns.empty()) patterns += ' ';
      patterns += t;
    }
    if (patterns.empty()) continue;
    if (!out.empty()) out += ";;";
    out += Trim(parts[i]) + " (" + patterns + ")";
  }
  return out;
}
