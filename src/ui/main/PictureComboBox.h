// TPictureComboBox: a drop-down list whose items show a picture of an image list before their
// text. An item is "text|n": the part before the first "|" is shown, n is the picture index.
#pragma once

#include <QComboBox>
#include <cstdint>
#include <string>

#include "ImageList.h"
#include "UICommon.h"

// Splits an item: "Soft|3" gives "Soft" and 3; "Plain" gives "Plain" and 0.
void PictureComboItem(const std::string& Item, std::string& Text, int32_t& PictureIndex);

class TPictureComboBox : public QComboBox, public TObject {
  Q_OBJECT

public:
  explicit TPictureComboBox(QWidget* AOwner = nullptr);

  // Not owned; nothing happens for a null list.
  TImageList* ImageList() const { return FImageList; }
  void SetImageList(TImageList* Value);
  bool Shadow() const { return FShadow; }
  void SetShadow(bool Value);
  TColor ShadowColour() const { return FShadowColour; }
  void SetShadowColour(TColor Value);
  TColor BackgroundColour() const { return FBackgroundColour; }
  void SetBackgroundColour(TColor Value);
  int32_t ItemHeight() const { return fItemHeight; }
  void SetItemHeight(int32_t Value);
  int32_t DropDownCount() const { return maxVisibleItems(); }
  void SetDropDownCount(int32_t Value) { setMaxVisibleItems(Value); }
  bool Sorted() const { return fSorted; }
  void SetSorted(bool Value);

  // Items as stored, "text|n".
  int32_t ItemsCount() const { return count(); }
  std::string Items(int32_t Index) const { return StdStr(itemText(Index)); }
  int32_t AddItem(const std::string& Item);
  void ClearItems() { clear(); }
  int32_t ItemIndex() const { return currentIndex(); }
  void SetItemIndex(int32_t Value) { setCurrentIndex(Value); }

  // Draws item Index into Rect of the canvas: the list's rows and the closed box alike.
  void DrawItem(QPainter& Canvas, const QRect& Rect, int32_t Index, bool Selected) const;

  TNotifyEvent OnChange;

protected:
  void paintEvent(QPaintEvent* Event) override;

private:
  TImageList* FImageList = nullptr;
  bool FShadow = false;
  TColor FBackgroundColour = clGreen;
  TColor FShadowColour = clBlack;
  int32_t fItemHeight = 16;
  bool fSorted = false;
};
