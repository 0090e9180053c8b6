// The largest picture or layer the program makes from a size typed into a box or dragged with the
// mouse: as many pixels a side as the layered formats and the plug-in host take, and no more pixels
// than the readers decode, so what is made here can be saved, opened again and handed to a plug-in.
// Layer offsets stay within as many pixels either way as a side.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t kPictureMaxSide = 32767;
constexpr int64_t kPictureMaxPixels = int64_t{1} << 28;
// The largest character width or height of a text, in pixels, in every box that takes one.
constexpr int32_t kTextCharMaxSize = 8000;

// A picture of W x H within the limits; a picture that is already larger (W0 x H0, from a file)
// may keep its own size.
inline bool Picture_SizeAllowed(int64_t W, int64_t H, int64_t W0 = 0, int64_t H0 = 0) {
  const int64_t maxW = W0 > kPictureMaxSide ? W0 : kPictureMaxSide;
  const int64_t maxH = H0 > kPictureMaxSide ? H0 : kPictureMaxSide;
  const int64_t maxPixels = W0 * H0 > kPictureMaxPixels ? W0 * H0 : kPictureMaxPixels;
  return W >= 1 && H >= 1 && W <= maxW && H <= maxH && W * H <= maxPixels;
}

// Why a size past the limits is refused.
inline std::string Picture_TooLargeText() {
  return "The picture would be too large: at most " + std::to_string(kPictureMaxSide) + " pixels a side and " +
         std::to_string(kPictureMaxPixels / 1000000) + " million pixels in all.";
}
