// What the group and new-layer dialogs decide, without a window: the layers a group may take,
// the order moved names arrive in, the group's update and the stored stacking order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TZarvo_Output;
class TZarvo_LayersGroup;
class TZarvo_Output_Img_Layer;

// A list entry: the layer's name as shown, and the layer itself (names need not be unique).
struct TGroupLayers_Item {
  std::string Name;
  TZarvo_Output_Img_Layer* Layer = nullptr;
  friend bool operator==(const TGroupLayers_Item&, const TGroupLayers_Item&) = default;
};
using TGroupLayers_Items = std::vector<TGroupLayers_Item>;

// The current group's layers, in group order.
TGroupLayers_Items GroupLayers_Members(const TZarvo_LayersGroup* Group);
// The visible image layers 1..n that belong to no group, in layer order.
TGroupLayers_Items GroupLayers_Available(const TZarvo_Output& Output);
// The selected items of From (positions) appended to To from the last to the first, and removed
// from From: moved items arrive in reverse order. Returns the first moved position.
int32_t GroupLayers_MoveSelected(TGroupLayers_Items& From, TGroupLayers_Items& To, std::vector<int32_t> Selected);
// The current group takes the listed layers in order (those still in the output); an empty list
// removes the group. True when the group was removed.
bool GroupLayers_Update(TZarvo_Output& Output, const TGroupLayers_Items& Items);

// The stacking choice read from the settings: 0 top of all, 1 top of current; anything else 0.
int32_t NewLayer_ZOrderFromStored(int32_t Stored);
