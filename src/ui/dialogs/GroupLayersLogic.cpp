/*
 * Fills two lists, the current group's members and the free visible layers, moves entries between
 * them and writes the result back to the output. Entries are matched by layer pointer, since names
 * may repeat.
 */
#include "GroupLayersLogic.h"

#include <algorithm>

#include "editor/core/Zarvo_Editor_Layers.h"
#include "editor/core/Zarvo_Editor_Output.h"

TGroupLayers_Items GroupLayers_Members(const TZarvo_LayersGroup* Group) {
  TGroupLayers_Items items;
  if (!Group) return items;
  for (int32_t i = 0; i < Group->Count(); ++i)
    if (TZarvo_Output_Img_Layer* l = Group->GetLayer(i)) items.push_back({l->Name(), l});
  return items;
}

TGroupLayers_Items GroupLayers_Available(const TZarvo_Output& Output) {
  TGroupLayers_Items items;
  for (int32_t i = 1; i <= Output.ImgLayers_Count(); ++i) {
    TZarvo_Output_Img_Layer* l = Output.Img_Layer(i);
    if (l && l->Visible() && !Output.LayersGroup_HasGroup(l)) items.push_back({l->Name(), l});
  }
  return items;
}

// Duplicates are dropped and positions walked from the highest down, so an erase never shifts one
// still to come. With A B C D and {1, 3}, D then B are appended and 1 is returned. Out-of-range
// positions are skipped; -1 means nothing moved.
int32_t GroupLayers_MoveSelected(TGroupLayers_Items& From, TGroupLayers_Items& To, std::vector<int32_t> Selected) {
  std::sort(Selected.begin(), Selected.end());
  Selected.erase(std::unique(Selected.begin(), Selected.end()), Selected.end());
  int32_t first = -1;
  for (auto it = Selected.rbegin(); it != Selected.rend(); ++it) {
    const int32_t i = *it;
    if (i < 0 || i >= static_cast<int32_t>(From.size())) continue;
    To.push_back(From[static_cast<size_t>(i)]);
    From.erase(From.begin() + i);
    first = i;
  }
  return first;
}

bool GroupLayers_Update(TZarvo_Output& Output, const TGroupLayers_Items& Items) {
  TZarvo_LayersGroup* g = Output.LayersGroup_GetCurrent();
  if (!g) return false;
  if (Items.empty()) {
    Output.LayersGroup_Remove(g);
    return true;
  }
  g->Clear();
  // The stored pointer is only compared, not followed, until the output is found to still hold
  // that layer.
  for (const TGroupLayers_Item& it : Items)
    for (int32_t i = 1; i <= Output.ImgLayers_Count(); ++i)
      if (Output.Img_Layer(i) == it.Layer) {
        g->AddLayer(it.Layer);
        break;
      }
  return false;
}

int32_t NewLayer_ZOrderFromStored(int32_t Stored) { return Stored == 1 ? 1 : 0; }
