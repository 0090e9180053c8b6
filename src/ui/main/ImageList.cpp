/*
 * Stores each picture at the list's fixed size, so Draw needs no scaling, and an index from Add
 * stays valid until Clear empties the list.
 */
#include "ImageList.h"

#include <QPainter>

int32_t TImageList::Add(const QPixmap& Picture) {
  if (Picture.width() == fWidth && Picture.height() == fHeight)
    fImages.push_back(Picture);
  else
    fImages.push_back(Picture.scaled(fWidth, fHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  return Count() - 1;
}

bool TImageList::Draw(QPainter& Canvas, int32_t X, int32_t Y, int32_t Index) const {
  if (Index < 0 || Index >= Count()) return false;
  Canvas.drawPixmap(X, Y, fImages[static_cast<size_t>(Index)]);
  return true;
}
