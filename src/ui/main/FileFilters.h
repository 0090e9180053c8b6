// File dialog filters: the program's "description|patterns|description|patterns" lists turned
// into Qt's "description (patterns);;..." form.
#pragma once

#include <string>

// Each description and pattern list becomes "description (p1 p2 ...)"; the pairs are joined by
// ";;". Empty patterns (";;" inside a list) are dropped, a pair without patterns is left out and
// a description without its pattern list at the end is ignored.
std::string FileFilter_ToQt(const std::string& Filter);
