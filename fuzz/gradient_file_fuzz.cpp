// Gradient files are user files: ".gdt" (the text form and chunk files), ".xgr" and ".gdl" must
// load or be refused with a clear error, and whatever loads must render.
#include <cstddef>
#include <cstdint>
#include <string>

#include "effects/gradients/Zarvo_Editor_GradientsTypes.h"
#include "platform/Classes.h"

namespace {

void Render(const TPrismaCustomColorGradient& g) {
  TPrismaColorArray c(64);
  g.Color().GetColors(c, pgoSymmetrical | pgoReverse, 2, true);
  TPrismaOpacityArray o(64);
  g.Opacity().GetOpacities(o, 0, 1, 65025);
  uint8_t px[8 * 4 * 4] = {};
  TPrismaCustomColorGradient::ParallelRendering = false;
  g.BlendDithered32_Custom(g.Color().Keys().Count() % 40 - 3, {px, 32, {0, 0, 8, 4}}, {1, 1}, {5, 3}, pgsHelicalClockwise,
                           0, 1, 9);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string bytes(reinterpret_cast<const char*>(Data), Size);
  TZarvoGradient::TTextGradient text;
  (void)TZarvoGradient::ParseTextFormat(bytes, text);
  TMemoryStream ms;
  ms.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  try {
    ms.SetPosition(0);
    TPrismaColorGradient g;
    g.LoadFromStream(ms, 1);
    Render(g);
  } catch (const Exception&) {
  }
  try {
    ms.SetPosition(0);
    TPrismaColorGradientCollection list;
    list.LoadFromStream(ms, "fuzz");
    for (int32_t i = 0; i < list.Count() && i < 4; ++i) Render(list.GetItem(i)->Gradient());
  } catch (const Exception&) {
  }
  return 0;
}
