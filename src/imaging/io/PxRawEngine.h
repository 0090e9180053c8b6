// The camera RAW decoding engine shared by the built-in RAW reader and the RAW decoder plug-in:
// LibRaw identifies the camera, loads the raw data and runs scaling, interpolation and RGB
// conversion into its linear 16-bit image; the output stage here (percentile white point, gamma
// table, 8 or 16 bits, pixel-aspect magnification) turns that into rows.
//
// Depends on LibRaw and the standard library only: the plug-in compiles this file into its own
// shared object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct TPxRawOptions {
  double Gamma = 0.6;
  double Bright = 1.0;
  double RedScale = 1.0;
  double BlueScale = 1.0;
  bool HalfSize = false;
  bool FourColorRGB = false;
  bool UseAutoWB = false;
  bool UseCameraWB = false;
  // From the option text.
  int32_t Highlight = 0;       // -H n (0..9)
  int32_t UserBlack = -1;      // -k n
  float Threshold = 0;         // -n t (wavelet denoising)
  int32_t MedPasses = 0;       // -B (LibRaw has no bilateral filter: one median pass instead)
  double AberRed = 1.0;        // -C r b: red and blue layer scales
  double AberBlue = 1.0;
  bool UserMul = false;        // -r r g b g
  float Mul[4] = {0, 0, 0, 0};
  bool Thumbnail = false;      // -e: the embedded thumbnail instead of the picture
  bool Linear16 = false;       // -4: the linear image itself (no output stage)
};

// Parses the option text of the RAW import options (-H n, -w, -a, -r r g b g, -k n, -B a b,
// -n t, -C r b, -h, -f, -e, -4). Unknown switches and bad or out-of-range numbers give false with
// the reason in Error; Options then holds what was read before.
bool PxRawParseOptionText(const std::string& Text, TPxRawOptions& Options, std::string* Error = nullptr);

// The decoder's linear image after RGB conversion: 4 values per pixel (red, green, blue,
// luminance), the luminance histogram of 8192 bins (luminance >> 3). A decoded image stays in the
// decoder's memory (Data, valid while the decoder lives); Pixels holds one made by hand.
struct TPxRawLinear {
  int32_t Rows = 0, Cols = 0;
  const uint16_t* Data = nullptr;
  std::vector<uint16_t> Pixels;     // Rows x Cols x 4, when Data is null
  std::vector<uint32_t> Histogram;  // 8192 bins
  const uint16_t* Px() const { return Data ? Data : Pixels.data(); }
};

// Output pixels: Rows() is given the row number and returns where to write its Width() pixels.
struct TPxRawOutput {
  int32_t Width = 0, Height = 0;
  bool Bits16 = false;     // 3 x 16 bits (native order, red first) instead of 3 x 8
  bool BlueFirst = false;  // 8-bit rows blue, green, red
};

// The output stage on its own: white point from the histogram (1 % of the pixels, 0.5 % for the
// make "FUJIFILM"), gamma table, values limited to 8 or 16 bits, rows and columns from Trim to
// size - Trim - 1, each repeated XMag across and YMag down. Row(y) gives the destination of
// output row y.
void PxRawOutputStage(const TPxRawLinear& L, const std::string& Make, double Gamma, double Bright, int32_t Trim,
                      int32_t XMag, int32_t YMag, const TPxRawOutput& Out, const std::function<uint8_t*(int32_t)>& Row);

class TPxRawDecoder {
public:
  TPxRawDecoder();
  ~TPxRawDecoder();
  TPxRawDecoder(const TPxRawDecoder&) = delete;
  TPxRawDecoder& operator=(const TPxRawDecoder&) = delete;

  // Identifies the camera from a file held in memory (the buffer must outlive the decoder).
  bool Open(const uint8_t* Data, size_t Size);
  std::string Make() const;
  std::string Model() const;
  std::string Model2() const;
  int32_t Width() const;   // the sensor's picture size
  int32_t Height() const;
  bool HasFilters() const;

  // The embedded thumbnail: an encoded JPEG (Jpeg true) or 8-bit RGB rows (TWidth x THeight).
  bool Thumbnail(std::vector<uint8_t>& Bytes, bool& Jpeg, int32_t& TWidth, int32_t& THeight);

  // Loads the raw data and runs the stages up to the linear image. Progress gets 70 and 85. A file
  // whose sensor data are missing (a sample file with its image data stripped: far fewer bytes
  // behind the data's start than the sensor's pixels need) or that the decoder finds damaged gives
  // false, with the reason in Failure().
  bool DecodeLinear(const TPxRawOptions& Options, TPxRawLinear& L, const std::function<void(int32_t)>& Progress);
  // Why the last DecodeLinear gave no picture, in words for a message ("its sensor data are
  // missing ..."), or what is wrong with the picture it gave (damaged data it got past); empty
  // when nothing is.
  const std::string& Failure() const;
  // Whether the file can hold its sensor data at all, with the reason in Failure() when not.
  bool SensorDataPresent();

  // The output size of a decoded picture (checked in 64 bits; false when it is not sane).
  bool OutputSize(const TPxRawLinear& L, int32_t& Trim, int32_t& XMag, int32_t& YMag, int32_t& W, int32_t& H) const;
  // The size OutputSize will give once the picture is decoded with O, known from the opened file
  // alone (for the parameters without the pixels); false when it is no picture size. LinearW and
  // LinearH, when given, get the linear image's size (Cols x Rows of DecodeLinear).
  bool ExpectedOutputSize(const TPxRawOptions& O, int32_t& W, int32_t& H, int32_t* LinearW = nullptr,
                          int32_t* LinearH = nullptr) const;

private:
  struct TImpl;
  std::unique_ptr<TImpl> fImpl;
};
