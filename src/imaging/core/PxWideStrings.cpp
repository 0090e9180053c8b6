/*
 * Holds a list of strings in a vector; reads and writes by index pass one range check that throws
 * before the vector is touched.
 */
#include "imaging/core/PxWideStrings.h"

namespace {
void CheckIndex(int32_t idx, size_t count) {
  if (idx < 0 || static_cast<size_t>(idx) >= count)
    throw EListError("List index out of bounds (" + std::to_string(idx) + ")");
}
}  // namespace

int32_t TPxWideStrings::Add(const std::string& S) {
  fStrings.push_back(S);
  // The new text is last, so the first Add returns 0.
  return static_cast<int32_t>(fStrings.size()) - 1;
}

std::string TPxWideStrings::GetString(int32_t idx) const {
  CheckIndex(idx, fStrings.size());
  return fStrings[static_cast<size_t>(idx)];
}

void TPxWideStrings::SetString(int32_t idx, const std::string& S) {
  CheckIndex(idx, fStrings.size());
  fStrings[static_cast<size_t>(idx)] = S;
}
