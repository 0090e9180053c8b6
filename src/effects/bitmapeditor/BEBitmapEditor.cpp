/*
 * Holds the editor's construction, its pixel helpers and the bridge to the blending engine. An
 * editor blend mode is translated to an engine number through one table, then the attached engine
 * mixes the channels. The legacy entry points take transparency, so they turn it into opacity
 * before they reach the engine.
 */
#include <cmath>

#include "BEClassesLibrary.h"
#include "effects/filters/ImgSource_Wrapper.h"

namespace {

// Indexed by Tbeblendmode, so the order must follow that enum. Each engine number 0..32 occurs
// once, which makes the reverse search unambiguous.
constexpr std::array<int32_t, BE_BlendModeCount> kBlendToEngine{
    0, 5, 25, 1, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 3, 4,
    2, 26, 27, 8, 7, 28, 20, 21, 29, 30, 31, 6, 22, 23, 24, 32};

}  // namespace

// Red lands in the low byte and alpha is dropped: B, G, R of 10, 20, 30 give 30 + 5120 + 655360 =
// 660510.
TColor BGRAtoColor(const TbeBGRAbytearray& c) {
  return static_cast<TColor>(c[2] + c[1] * 256u + c[0] * 65536u);
}

TbeBGRAbytearray InvertedBGRA(const TbeBGRAbytearray& c) {
  return {static_cast<uint8_t>(255 - c[0]), static_cast<uint8_t>(255 - c[1]), static_cast<uint8_t>(255 - c[2]),
          static_cast<uint8_t>(255 - c[3])};
}

TbeBGRAbytearray AmplifyBGRA(const TbeBGRAbytearray& c) {
  const uint8_t m = std::max({c[0], c[1], c[2]});
  TbeBGRAbytearray r{0, 0, 0, 0};
  // B, G, R of 100, 200, 50 become 67, 255 (310 clamped) and 33; a gray pixel ties on all three,
  // so it only brightens.
  for (size_t i = 0; i < 3; ++i)
    r[i] = c[i] == m ? IntToByte(static_cast<int32_t>(std::nearbyint(c[i] * 1.55)))
                     : static_cast<uint8_t>(std::nearbyint(c[i] / 1.5));
  return r;
}

int32_t Convert_Blendmode_to_BLENGMode(Tbeblendmode Value) {
  return kBlendToEngine[static_cast<size_t>(Value)];
}

Tbeblendmode Convert_BLENGMode_to_Blendmode(int32_t Value) {
  for (size_t i = 0; i < kBlendToEngine.size(); ++i)
    if (kBlendToEngine[i] == Value) return static_cast<Tbeblendmode>(i);
  throw EBitmapEditorError("No editor blend mode for engine mode " + std::to_string(Value));
}

Tbitmapeditor::Tbitmapeditor() : Tbitmapeditor(nullptr, nullptr) {}

// Companions passed in are borrowed and must outlive the editor.
Tbitmapeditor::Tbitmapeditor(TImgSource* theImgSource, TBlendingEngine* theblendengine) {
  if (theImgSource) {
    fAttachedImgSource = theImgSource;
  } else {
    fOwnImgSource = std::make_unique<TImgSource>(false);
    fAttachedImgSource = fOwnImgSource.get();
  }
  if (theblendengine) {
    fAttachedBlendEngine = theblendengine;
  } else {
    fOwnBlendingEngine = std::make_unique<TBlendingEngine>(255, -1);
    fAttachedBlendEngine = fOwnBlendingEngine.get();
  }
}

// Defined here because the header only forward-declares TImgSource, and unique_ptr needs the
// complete type to delete it.
Tbitmapeditor::~Tbitmapeditor() = default;

void Tbitmapeditor::DoProgress(int32_t per) {
  if (fOnprogress) fOnprogress(this, per);
}

void Tbitmapeditor::SetRedEyeGrayConsts(TColor eyecolor) {
  const int32_t r = static_cast<int32_t>(eyecolor & 0xFF), b = static_cast<int32_t>((eyecolor >> 16) & 0xFF);
  // Green is ignored. Red 50 with blue 150 gives k = 0.75; the floor of 1 avoids dividing by zero,
  // so black takes the red weights.
  const float k = static_cast<float>(b) / static_cast<float>(std::max(1, r + b));
  for (size_t i = 0; i < 4; ++i)
    fRedEyeGrayConsts[i] = k * BE_RedEyeGrayConsts_Blue[i] + (1 - k) * BE_RedEyeGrayConsts_Red[i];
}

TbeBGRAbytearray Tbitmapeditor::BlendPixel(const TbeBGRAbytearray& backBGRA, const TbeBGRAbytearray& foreBGRA,
                                           int32_t intAmt, int32_t BLENG_BLIDX, int32_t /*channels*/,
                                           int32_t MixBlendAmount) const {
  TbeBGRAbytearray r{0, 0, 0, 0};
  fAttachedBlendEngine->BlendPixels(BLENG_BLIDX, intAmt, foreBGRA[2], foreBGRA[1], foreBGRA[0], backBGRA[2],
                                    backBGRA[1], backBGRA[0], r[2], r[1], r[0], MixBlendAmount);
  return r;
}

TbeBGRAbytearray Tbitmapeditor::BlendPixel_Legacy(const TbeBGRAbytearray& backBGRA, const TbeBGRAbytearray& foreBGRA,
                                                  int32_t inttras, Tbeblendmode blendmode, int32_t channels,
                                                  int32_t MixBlendAmount) const {
  // Transparency 0 becomes opacity 255.
  return BlendPixel(backBGRA, foreBGRA, 255 - inttras, Convert_Blendmode_to_BLENGMode(blendmode), channels,
                    MixBlendAmount);
}

int32_t Tbitmapeditor::BlendChannel_Legacy(int32_t backchan, int32_t forechan, int32_t inttras,
                                           Tbeblendmode blendmode) const {
  // The casts wrap instead of clamping, so arguments must already lie in 0..255.
  return fAttachedBlendEngine->BlendChannel(Convert_Blendmode_to_BLENGMode(blendmode),
                                            static_cast<uint8_t>(255 - inttras), static_cast<uint8_t>(backchan),
                                            static_cast<uint8_t>(forechan)) & 0xFF;
}
