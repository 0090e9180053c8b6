/*
 * Free functions that edit a gradient's key lists, or move gradients into and out of a preset
 * list. Key edits sit between BeginUpdate and EndUpdate, so a new early return must not skip the
 * closing call.
 */
#include "GradientPresets.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

void Gradient_ResetColors(TZarvoGradient& G, int32_t k) {
  k = std::clamp(k, 2, 255);
  // Old values are copied out before Define rewrites the list: 3 keys and k = 5 give the three old
  // colours, then two zeros.
  std::vector<int32_t> values(static_cast<size_t>(k), 0);
  const TPrismaGradientKeyList& keys = G.Color().Keys();
  for (int32_t i = 0; i < k && i < keys.Count(); ++i) values[size_t(i)] = keys.GetKey(i)->Value();
  G.SetNotifyier(gn_Color);
  G.BeginUpdate();
  G.Color().Keys().Define(values, k - 1);
  G.EndUpdate();
}

void Gradient_ResetOpacity(TZarvoGradient& G, int32_t Count, int32_t Level) {
  Count = std::clamp(Count, 2, 255);
  Level = std::clamp(Level, 0, 255);
  // Level 55 gives opacity 200; a Level of 300 is cut to 255 and gives 0.
  const std::vector<int32_t> values(static_cast<size_t>(Count), 255 - Level);
  G.SetNotifyier(gn_Opacity);
  G.BeginUpdate();
  G.Opacity().Keys().Define(values, Count - 1);
  G.EndUpdate();
}

void Gradient_Flip(TZarvoGradient& G) {
  G.BeginUpdate();
  G.Color().Keys().Flip();
  G.Opacity().Keys().Flip();
  G.EndUpdate();
}

void Gradient_SetLock(TZarvoGradient& G, bool Down) {
  // A tie goes to colour: 3 opacity keys against 2 colour keys pick gn_Opacity, 3 against 3 pick
  // gn_Color.
  G.SetNotifyier(G.Color().Keys().Count() < G.Opacity().Keys().Count() ? gn_Opacity : gn_Color);
  G.WriteLock_Opacity(Down);
}

void GradientPresets_Add(TPrismaColorGradientCollection& List, TZarvoGradient& G, const std::string& Name) {
  // Named first, so the new item receives the gradient with its cut name already set.
  G.SetName(PrismaCutName(Name));
  TPrismaColorGradientItem* item = List.Insert(0);
  item->SetInternalGradient(G);
}

int32_t GradientPresets_ShownIndex(const TPrismaColorGradientCollection& List, int32_t PresetIdx) {
  // The empty list is handled first because std::clamp needs an upper bound of at least 0. With 5
  // presets, 9 gives 4 and -1 gives 0.
  if (List.Count() == 0) return -1;
  return std::clamp(PresetIdx, 0, List.Count() - 1);
}

void GradientPresets_Take(const TPrismaColorGradientCollection& List, int32_t Index, TZarvoGradient& G) {
  if (Index < 0 || Index >= List.Count()) return;
  G.Assign(List.GetItem(Index)->Gradient());
  G.PresetIdx = Index;
}

void GradientPresets_LoadFolder(TPrismaColorGradientCollection& List, const std::string& Folder) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // The error_code forms do not throw here: a missing folder simply yields no files.
  for (std::filesystem::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string ext = it->path().extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".gdt" && it->is_regular_file(ec)) files.push_back(it->path());
  }
  // Directory iteration has no specified order, so sorting keeps the preset order stable.
  std::sort(files.begin(), files.end());
  List.BeginUpdate();
  for (const std::filesystem::path& f : files) {
    TZarvoGradient g;
    try {
      g.LoadFromFile(f.string(), 0);
    } catch (const std::exception&) {
      continue;  // a damaged preset file is left out
    }
    if (g.Name().empty()) g.SetName(PrismaCutName(f.stem().string()));
    List.Add()->SetInternalGradient(g);
  }
  List.EndUpdate();
}
