// The current project's selection: an 8-bit grey picture the size of the project, the selected flag
// of every pixel derived from it, the bounding rectangle of the selected pixels and the outline
// points the display draws. One mask serves the whole editor (SelectionMask); its working copy
// lives in TempFolder + "maskobj.bmp" and travels with the project's working files.
//
// A mask byte selects its pixel unless it is the uncovered level (255 here, since AlphaConst is 0).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "Graphics.h"
#include "Zarvo_types.h"

// The mask byte of an unselected pixel.
constexpr uint8_t Mask_UncoveredLevel = AlphaConst != 255 ? 255 : 0;

// TempFolder + "maskobj.bmp".
std::string MaskObj_GetFileName();

class TZarvoMask : public TObject {
  struct TFreeCells {
    void operator()(uint8_t* P) const { std::free(P); }
  };

public:
  TZarvoMask();
  ~TZarvoMask() override;
  TZarvoMask(const TZarvoMask&) = delete;
  TZarvoMask& operator=(const TZarvoMask&) = delete;

  // A selection is in force.
  bool Active = false;
  // The mask picture: 8-bit with the grey palette (index = level).
  TBitmap* BMP() const { return &Picture(); }
  // Selected flag of pixel (x, y); false outside Width x Height.
  bool Data(int32_t x, int32_t y) const;
  std::vector<TPoint>& Contours() { return fContours; }
  void SetContours(const std::vector<TPoint>& Value) { fContours = Value; }
  // Bounding rectangle of the selected pixels, corners included; Left > Right or Top > Bottom
  // means nothing is selected.
  const TRect& BoundRect() const { return fBoundRect; }
  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }

  // Fired, with no sender, whenever BoundRect has been recomputed.
  TNotifyEvent OnMaskChanged;

  // Sets the size; with bNew clears the selection first; cells inside both sizes keep their flags,
  // new ones are unselected; with bDefineBMP the picture is remade (DefineNewBMP).
  void Define(int32_t theWidth, int32_t theHeight, bool bNew, bool bDefineBMP, bool bActive);
  // The picture becomes an empty white 8-bit grey bitmap of that size.
  void DefineNewBMP(int32_t theWidth, int32_t theHeight);
  // Empties Contours, unselects the cells inside BoundRect and resets BoundRect to (0, 0, -1, -1).
  void Clear();
  // Recomputes BoundRect from the cells and fires OnMaskChanged.
  void Update();
  // Ignored for a missing or empty bitmap. The picture becomes a copy of Bmp (made 8-bit grey when
  // it is not 8-bit); it is written to the mask file with bToFile or when that file is missing;
  // with bToArray the cells are rebuilt from it; then Update.
  void SetMaskBMP(const TBitmap* Bmp, bool bToFile, bool bToArray);
  // As SetMaskBMP(BMP(), true, false): the picture written to the mask file and BoundRect
  // recomputed. Run runs that reading and writing (on a thread of its own while the window waits);
  // BoundRect changes and OnMaskChanged fires after it, on the caller's thread.
  void SaveToMaskFile(const std::function<void(const std::function<void()>&)>& Run);
  // Loads a mask from a picture file (a bitmap file, else any picture the image library reads): as
  // the new mask size with bRedefine, else fitted into the current size and centred on an
  // unselected ground. A file that neither can read raises EInvalidGraphic.
  void ReadFromFile(const std::string& FileName, bool CopyToFile, bool bRedefine);
  // The selected part resized (RF: a filter of ResampleFilters, -1 the fast resize), kept centred
  // on its old place.
  void Resample(int32_t newWidth, int32_t newHeight, int32_t RF);
  void Resample_ByPercent(double PercentW, double PercentH, int32_t RF);
  // The selected part moved with its top-left to (X, Y).
  void MoveTo(int32_t X, int32_t Y);
  // The selected part turned by Angle degrees about its centre, kept centred.
  void Rotate(int32_t Angle);
  // Whether the selected part resized by PercentW x PercentH and then turned by Angle degrees stays
  // within the picture limits at each step; worked out without making anything.
  bool TransformAllowed(double PercentW, double PercentH, int32_t Angle) const;
  // What Resample_ByPercent (with RF) and then Rotate would make of the mask, made aside: its
  // picture, cells and bounding rectangle. It only reads the mask, so it may run on a thread of its
  // own while the window shows the mask; Adopt then takes it in on the mask's own thread.
  struct TMade {
    TBitmap Picture;
    std::unique_ptr<uint8_t[], TFreeCells> Cells;
    TRect Bound{0, 0, -1, -1};
  };
  void MakeTransformed(double PercentW, double PercentH, int32_t Angle, int32_t RF, TMade& Made) const;
  // Made becomes the mask (its picture traded in, not copied), as SetMaskBMP would leave it.
  void Adopt(TMade& Made);
  // Resample_ByPercent (the fast resize) and then Rotate, on the mask fitted into Box x Box and
  // brought back to its size: a preview whose cost is the box's, not the result's.
  void TransformPreview(double PercentW, double PercentH, int32_t Angle, int32_t Box);
  // Every mask byte becomes 255 minus itself.
  void Negative();
  bool MaskObj_FileExists() const;

private:
  void RebuildCells();
  // Cells (W x H, column-major) set from the picture Pic.
  static void FillCells(const TBitmap& Pic, uint8_t* Cells, int32_t W, int32_t H);
  // The bounding rectangle of the selected cells, as BoundRect holds it.
  static TRect CellsBound(const uint8_t* Cells, int32_t W, int32_t H);
  // A copy of the picture cut to BoundRect (the whole picture when nothing is selected).
  void GetSelectedPart(TBitmap& Part) const;
  // A new white picture of the mask picture's size with Part drawn at (X, Y), made the mask.
  void PlacePart(const TBitmap& Part, int32_t X, int32_t Y);

  // The picture, made when it is first asked for: a photo opens without a picture-size selection
  // that nothing reads yet.
  TBitmap& Picture() const;

  static std::unique_ptr<uint8_t[], TFreeCells> NewCells(int32_t W, int32_t H);

  std::unique_ptr<TBitmap> fBMP;
  mutable bool fBMPPending = false;  // fBMP is still to be made white at fBMPWidth x fBMPHeight
  int32_t fBMPWidth = 0;
  int32_t fBMPHeight = 0;
  // Column-major: x * Height + y; none (every cell unselected) until a selection sets them.
  std::unique_ptr<uint8_t[], TFreeCells> fData;
  std::vector<TPoint> fContours;
  TRect fBoundRect{0, 0, -1, -1};
  int32_t fWidth = 0;
  int32_t fHeight = 0;
};

// The editor's one mask, from SelectionMask_Initialization to SelectionMask_Finalization.
extern TZarvoMask* SelectionMask;
void SelectionMask_Initialization();
void SelectionMask_Finalization();
