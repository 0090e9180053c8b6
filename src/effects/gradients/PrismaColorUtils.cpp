/*
 * Converts between packed RGB colours and a hue, saturation and brightness model in integer fixed
 * point, with a 64-bit variant holding finer channel steps. One piecewise-linear curve, read at
 * three phases a third of a turn apart, gives the three channels of a pure hue. The HSB routines
 * start from that pure colour, fade its channels towards white as saturation drops, then scale
 * them by brightness. The reverse conversion ranks the channels and interpolates between
 * primaries. No state is shared.
 */
#include "PrismaColorUtils.h"

#include <utility>

namespace {

// Rises over a sixth of a turn, holds 255 for a third, falls over a sixth and is 0 for the rest. b
// must be 0..65535, which Offset ensures; 5461 gives 5461 x 1530 >> 16 = 127.
int32_t HueChannel(int32_t b) {
  if (b < 10922) return (b * 1530) >> 16;
  if (b <= 32768) return 255;
  if (b < 43690) return ((43690 - b) * 1530) >> 16;
  return 0;
}

int32_t HueChannel64(int32_t b) {
  if (b < 10922) return (b * 1530) >> 8;
  if (b <= 32768) return 65280;
  if (b < 43690) return ((43690 - b) * 1530) >> 8;
  return 0;
}

// Adds as unsigned so that a large Hue cannot overflow a signed int, then wraps to one turn: Hue
// -1 with Off 0 gives 65535.
int32_t Offset(int32_t Hue, int32_t Off) { return static_cast<int32_t>((static_cast<uint32_t>(Hue) + static_cast<uint32_t>(Off)) & 65535u); }

}  // namespace

uint32_t MakeRGBColor(int32_t R, int32_t G, int32_t B) {
  return (static_cast<uint32_t>(R & 255) << 16) | (static_cast<uint32_t>(G & 255) << 8) | static_cast<uint32_t>(B & 255);
}

void SplitRGBColor(uint32_t Color, int32_t& R, int32_t& G, int32_t& B) {
  R = static_cast<int32_t>((Color >> 16) & 255);
  G = static_cast<int32_t>((Color >> 8) & 255);
  B = static_cast<int32_t>(Color & 255);
}

uint32_t HueToColor(int32_t Hue) {
  return MakeRGBColor(HueChannel(Offset(Hue, 21845)), HueChannel(Offset(Hue, 0)), HueChannel(Offset(Hue, 43690)));
}

TPrismaColor64 HueToColor64(int32_t Hue) {
  TPrismaColor64 c;
  c.R = static_cast<uint16_t>(HueChannel64(Offset(Hue, 21845)));
  c.G = static_cast<uint16_t>(HueChannel64(Offset(Hue, 0)));
  c.B = static_cast<uint16_t>(HueChannel64(Offset(Hue, 43690)));
  return c;
}

uint32_t HSBToColor(int32_t Hue, int32_t Saturation, int32_t Brightness) {
  const uint32_t h = HueToColor(Hue);
  uint32_t out = 0;
  for (int32_t shift = 0; shift <= 16; shift += 8) {
    const int64_t c = (h >> shift) & 255;
    // e is the faded channel times 16: c = 0 at saturation 32768 gives 4080 - 2040 = 2040, which
    // full brightness turns into 2040 x 65536 >> 20 = 127.
    const int64_t e = 4080 - (((255 - c) * Saturation) >> 12);
    out |= (static_cast<uint32_t>((Brightness * e) >> 20) & 255u) << shift;
  }
  return out;
}

TPrismaColor64 HSBToColor64(int32_t Hue, int32_t Saturation, int32_t Brightness) {
  const TPrismaColor64 h = HueToColor64(Hue);
  auto ch = [&](int64_t c) {
    return static_cast<uint16_t>((Brightness * (16320 - ((Saturation * ((65280 - c) >> 2)) >> 16))) >> 14);
  };
  TPrismaColor64 r;
  r.B = ch(h.B);
  r.G = ch(h.G);
  r.R = ch(h.R);
  return r;
}

void ColorToHSB(uint32_t Color, int32_t& Hue, int32_t& Saturation, int32_t& Brightness) {
  const int32_t v[3] = {static_cast<int32_t>(Color & 255), static_cast<int32_t>((Color >> 8) & 255),
                        static_cast<int32_t>((Color >> 16) & 255)};
  const int32_t B = v[0], G = v[1], R = v[2];
  if (B == G && G == R) {
    Hue = 0;
    Saturation = 0;
    Brightness = B << 8;
    return;
  }
  int32_t hi, lo;
  if (G <= B && B >= R) {
    hi = 0;
    lo = G > R ? 2 : 1;
  } else if (R <= G) {
    hi = 1;
    lo = B > R ? 2 : 0;
  } else {
    hi = 2;
    lo = B > G ? 1 : 0;
  }
  // The three indexes add up to 3, so the remaining one is the middle channel.
  const int32_t mid = 3 - hi - lo;
  const int64_t largest = v[hi], smallest = v[lo], middle = v[mid];
  Brightness = static_cast<int32_t>((largest << 16) / 255);
  if (Brightness == 0) {
    Hue = 0;
    Saturation = 0;
    return;
  }
  Saturation = static_cast<int32_t>(65536 - ((smallest << 16) / largest));
  const int32_t base = hi == 0 ? 43690 : hi == 1 ? 21845 : 0;
  // Greys have returned above, so largest and Saturation are both non-zero here. For R 255, G 128,
  // B 0 this is 32896 x 10922 / 65536 = 5482, added to red's base 0.
  const int64_t delta = (((middle << 8) - (smallest << 8)) << 8) / largest * 10922 / Saturation;
  const bool up = (hi == 0 && mid == 2) || (hi == 1 && mid == 0) || (hi == 2 && mid == 1);
  Hue = static_cast<int32_t>(static_cast<uint32_t>(up ? base + delta : base - delta) & 65535u);
}

uint32_t SwapRedBlue(uint32_t Color) {
  return (Color & 0xFF00FF00u) | ((Color & 255u) << 16) | ((Color >> 16) & 255u);
}

TPrismaColor64 SwapRedBlue64(TPrismaColor64 Color) {
  std::swap(Color.R, Color.B);
  return Color;
}

int32_t ColorIntensity(uint32_t Color) {
  // The weights add up to 256, so white gives exactly 255.
  return static_cast<int32_t>((((Color >> 16) & 255) * 77 + ((Color >> 8) & 255) * 151 + (Color & 255) * 28) >> 8);
}

uint32_t ContrastColor(uint32_t Color) { return ColorIntensity(Color) >= 128 ? 0u : 16777215u; }

uint32_t MixColors(uint32_t C1, uint32_t C2, int32_t Weight) {
  uint32_t out = 0;
  for (int32_t shift = 0; shift < 32; shift += 8) {
    const int32_t a = static_cast<int32_t>((C1 >> shift) & 255), b = static_cast<int32_t>((C2 >> shift) & 255);
    out |= (static_cast<uint32_t>(a + (b - a) * Weight / 256) & 255u) << shift;
  }
  return out;
}
