// A plain list of texts and a folder enumerator, used by the library's file dialogs and
// multi-image views. Texts are UTF-8 here; the platform's wide strings have no role on Linux.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Classes.h"

class TPxWideStrings : public TObject {
public:
  TPxWideStrings() = default;
  void Clear() { fStrings.clear(); }
  int32_t GetCount() const { return static_cast<int32_t>(fStrings.size()); }
  int32_t Count() const { return GetCount(); }
  // Appends a copy of S; returns its index.
  int32_t Add(const std::string& S);
  // Out-of-range indexes raise EListError.
  std::string GetString(int32_t idx) const;
  void SetString(int32_t idx, const std::string& S);
  std::string Strings(int32_t idx) const { return GetString(idx); }
  void SetStrings(int32_t idx, const std::string& S) { SetString(idx, S); }

private:
  std::vector<std::string> fStrings;
};
