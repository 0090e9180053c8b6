#include "GradientPresets.h"

#include <algorithm>
#include <vector>

void Gradient_ResetColors(TZarvoGradient& G, int32_t k) {
  k = std::clamp(k, 2, 255);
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
  G.SetNotifyier(G.Color().Keys().Count() < G.Opacity().Keys().Count() ? gn_Opacity : gn_Color);
  G.WriteLock_Opacity(Down);
}

void GradientPresets_Add(TPrismaColorGradientCollection& List, TZarvoGradient& G, const std::string& Name) {
  G.SetName(PrismaCutName(Name));
  TPrismaColorGradientItem* item = List.Insert(0);
  item->SetInternalGradient(G);
}

int32_t GradientPresets_ShownIndex(const TPrismaColorGradientCollection& List, int32_t PresetIdx) {
  if (List.Count() == 0) return -1;
  return std::clamp(PresetIdx, 0, List.Count() - 1);
}

void GradientPresets_Take(const TPrismaColorGradientCollection& List, int32_t Index, TZarvoGradient& G) {
  if (Index < 0 || Index >= List.Count()) return;
  G.Assign(List.GetItem(Index)->Gradient());
  G.PresetIdx = Index;
}
