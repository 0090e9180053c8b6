// The list of thumbnails the objects repository window shows its objects in: a thumbnails browser
// control behind a small interface, so the window's tests and logic stay independent of it.
#pragma once

#include <QImage>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

class IObjectsThumbList {
public:
  virtual ~IObjectsThumbList() = default;
  virtual QWidget* Widget() = 0;
  virtual void ClearThumbs() = 0;
  virtual void AddThumb(const QImage& Icon, const QString& Caption) = 0;
  virtual int Count() const = 0;
  // Positions of the selected thumbnails in ascending order.
  virtual std::vector<int> SelectedIndexes() const = 0;
  virtual void SetSelected(int Index, bool Selected) = 0;
  virtual int ThumbSize() const = 0;
  std::function<void()> OnThumbClicked;
};

// The list over a thumbnails browser control (ObjectsThumbList.cpp).
std::unique_ptr<IObjectsThumbList> ObjectsThumbList_Create(QWidget* Parent);
