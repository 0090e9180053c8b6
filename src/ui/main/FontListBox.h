// TFontListBox: a sorted list of the installed font families, optionally scalable (TrueType-like)
// fonts only, optionally each name drawn in its own face, scalable fonts marked with a symbol.
#pragma once

#include <QListWidget>
#include <QPixmap>
#include <cstdint>
#include <string>
#include <vector>

#include "UICommon.h"

class TFontListBox : public QListWidget, public TObject {
  Q_OBJECT

public:
  explicit TFontListBox(QWidget* AOwner = nullptr);

  bool TTonly() const { return FTTOnly; }
  // Reloads the names; with true, fonts that are not scalable are left out.
  void SetTTonly(bool Value);
  bool UseItemFont() const { return FUseItemFont; }
  void SetUseItemFont(bool Value);
  bool UpdateAllForms() const { return FUpdateAllForms; }
  void SetUpdateAllForms(bool Value) { FUpdateAllForms = Value; }
  // The selected name, "system" when nothing is selected; writing selects the first name equal to
  // the value without regard to case, and changes nothing when none is.
  std::string SelectedFontName() const;
  void SetSelectedFontName(const std::string& Value);
  int32_t ItemIndex() const { return currentRow(); }
  void SetItemIndex(int32_t Value) { setCurrentRow(Value); }
  int32_t ItemHeight() const { return fItemHeight; }
  bool IsTrueType(int32_t Index) const;

  // Draws item Index into Rect: the symbol of a scalable font, then the name.
  void DrawItem(QPainter& Canvas, const QRect& Rect, int32_t Index, bool Selected) const;

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;

protected:
  void changeEvent(QEvent* Event) override;

private:
  void LoadNames();
  void FontChanged();

  QPixmap FBitmap;
  bool FTTOnly = false;
  bool FUseItemFont = false;
  bool FUpdateAllForms = false;
  int32_t fItemHeight = 16;
  std::vector<bool> fTrueType;  // per item, in list order
};
