// TCheckedComboBox: a combo-like control whose drop-down is a check list; the read-only edit shows
// the checked item texts joined by commas, in checking order, at most 255 characters.
#pragma once

#include <QRect>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "UICommon.h"

class QAction;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QToolButton;

enum TCHBQuoteStyle { qsNone, qsSingle, qsDouble };

// The text model, apart from the control.
enum TCheckComboAddResult { caAdded, caRefused, caNoRoom };
// Appends Item to the comma-joined Text; refused when already there, no room past 255 characters.
TCheckComboAddResult CheckCombo_AddText(std::string& Text, const std::string& Item);
// Cuts the entry equal to Item out of Text; false when it is not there.
bool CheckCombo_RemoveText(std::string& Text, const std::string& Item);
// Text with each entry quoted: a,b gives 'a','b' (qsSingle) or "a","b" (qsDouble).
std::string CheckCombo_QuotedText(const std::string& Text, TCHBQuoteStyle Style);
// The drop-down's line count: by columns when there are several, within 1..1000.
int32_t CheckCombo_DropDownLineCount(int32_t ItemCount, int32_t Columns, int32_t Lines);
// The drop-down's place on the screen: below the control, or above it when its bottom would come
// closer than 20 pixels to the screen's bottom.
QRect CheckCombo_DropDownRect(const QRect& ControlOnScreen, int32_t ItemHeight, int32_t Lines,
                              int32_t ScreenBottom);

class TCheckedComboBox : public QWidget, public TObject {
  Q_OBJECT

public:
  explicit TCheckedComboBox(QWidget* AOwner = nullptr);
  ~TCheckedComboBox() override;

  void SetChecked(int32_t Index, bool Checked);
  bool GetChecked(int32_t Index) const;
  bool IsChecked(int32_t Index) const { return GetChecked(Index); }
  void SetCheckedAll();
  void SetUnCheckedAll();
  void Clear();
  int32_t CheckedCount() const { return FCheckedCount; }

  TStringList& Items() { return FItems; }
  void SetItems(const TStringList& Value) { FItems.Assign(Value); }
  // The edit's text, quoted by QuoteStyle.
  std::string Text() const;
  void SetText(const std::string& Value);
  TColor BackColor() const { return fBackColor; }
  void SetBackColor(TColor Value);
  TColor InactiveColor() const { return fInactiveColor; }
  void SetInactiveColor(TColor Value);
  std::string CapSelectAll() const { return FCapSelAll; }
  void SetCapSelectAll(const std::string& Value) { FCapSelAll = Value; }
  std::string CapDeSelectAll() const { return FCapDeselAll; }
  void SetCapDeSelectAll(const std::string& Value) { FCapDeselAll = Value; }
  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);
  TCHBQuoteStyle QuoteStyle() const { return FQuoteStyle; }
  void SetQuoteStyle(TCHBQuoteStyle Value) { FQuoteStyle = Value; }
  int32_t Columns() const { return FColumns; }
  void SetColumns(int32_t Value);
  int32_t DropDownLines() const { return FDropDownLines; }
  // Taken only when different and within 1..1000.
  void SetDropDownLines(int32_t Value);
  int32_t GetItemHeight() const;

  // Opens the drop-down when closed, closes it when open.
  void ToggleDropDown();
  bool DroppedDown() const;
  QWidget* DropDownForm() const { return FPrivForm; }
  QListWidget* ListBox() const { return FListBox; }
  QLineEdit* Edit() const { return FEdit; }
  QToolButton* Button() const { return fbtnImg; }

  TNotifyEvent OnChange;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  TNotifyEvent OnResize;

protected:
  void resizeEvent(QResizeEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void ItemsChanged();
  void DoLayout();
  void SetListTick(int32_t Index, bool Checked);
  void Changed();

  TColor fBackColor = clWhite;
  std::string FCapSelAll = "&Select All";
  std::string FCapDeselAll = "&DeSelect All";
  // Children and the drop-down window, owned through Qt's parent link.
  QLineEdit* FEdit = nullptr;
  QToolButton* fbtnImg = nullptr;
  QWidget* FPrivForm = nullptr;
  QListWidget* FListBox = nullptr;
  QMenu* FPopup = nullptr;
  QAction* FSelectAll = nullptr;
  QAction* FDeSelectAll = nullptr;
  TStringList FItems;
  std::vector<bool> fChecked;
  TColor fInactiveColor = clWhite;
  bool FSorted = false;
  TCHBQuoteStyle FQuoteStyle = qsNone;
  int32_t FCheckedCount = 0;
  int32_t FColumns = 0;
  int32_t FDropDownLines = 1;
  bool fUpdatingList = false;
};
