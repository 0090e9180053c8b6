// TImageList: a list of equally sized pictures drawn by index, as the picture lists of the
// editor's combo boxes and tool windows use them.
#pragma once

#include <QPixmap>
#include <cstdint>
#include <vector>

class QPainter;

class TImageList {
public:
  TImageList(int32_t AWidth, int32_t AHeight) : fWidth(AWidth), fHeight(AHeight) {}

  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }
  int32_t Count() const { return static_cast<int32_t>(fImages.size()); }
  // Adds a picture, scaled to the list's size when it differs; returns its index.
  int32_t Add(const QPixmap& Picture);
  void Clear() { fImages.clear(); }
  // Draws picture Index with its top-left corner at X, Y; false (and nothing drawn) for a bad index.
  bool Draw(QPainter& Canvas, int32_t X, int32_t Y, int32_t Index) const;

private:
  int32_t fWidth;
  int32_t fHeight;
  std::vector<QPixmap> fImages;
};
