#include "imaging/io/PxPSDLayers.h"

#include <atomic>

#include "imaging/core/PxStreams.h"

bool PxLoadPSDLayersIntoView(TPxLayersView& View, const std::string& FileName, TIOParamsVals& Params) {
  TPxWideFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
  TPxBufferedReadStream in(&fs, 65536, false);
  if (!PSDTryStream(in)) return false;
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.Aborting = &abort;
  TPxLayerList read;
  auto merged = std::make_unique<TPxBitmap>();
  Params.SetPSD_LoadLayers(true);
  PSDReadStream(in, merged.get(), Params, progress, true, &read);
  if (abort) return false;
  TPxLayerList layers;
  for (auto& l : read)
    if (!l->IsMask) layers.push_back(std::move(l));
  if (layers.empty()) {
    if (merged->IsEmpty()) return false;
    auto only = std::make_unique<TPxLayer>();
    only->Bitmap = std::move(merged);
    layers.push_back(std::move(only));
  }
  if (Params.PSD_ReplaceLayers()) View.Layers.clear();
  View.Width = Params.Width();
  View.Height = Params.Height();
  if (layers.front()->PosX != 0 || layers.front()->PosY != 0) {
    auto back = std::make_unique<TPxLayer>();
    back->Bitmap = std::make_unique<TPxBitmap>(std::max(View.Width, 1), std::max(View.Height, 1), px24RGB);
    back->Bitmap->Fill(255);
    back->Bitmap->AlphaChannel()->Fill(0);
    back->Name = "";
    View.Layers.push_back(std::move(back));
  }
  for (auto& l : layers) View.Layers.push_back(std::move(l));
  return true;
}
