// The list of thumbnails the objects repository window shows its objects in. The thumbnails
// browser control takes this place when it lands; until then a plain icon list stands in
// (ObjectsRepository_StandIns.cpp).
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

// The stand-in list.
std::unique_ptr<IObjectsThumbList> ObjectsThumbList_Create(QWidget* Parent);
