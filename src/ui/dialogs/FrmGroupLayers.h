// The group dialog: the current group's layers and the free visible layers in two lists, moved
// between them; OK updates the group (an empty group is removed).
#pragma once

#include <QDialog>

#include "GroupLayersLogic.h"
#include "platform/Classes.h"

class QLabel;
class QListWidget;
class QPushButton;

class TFormGroupLayers : public QDialog, public TObject {
public:
  explicit TFormGroupLayers(QWidget* Parent = nullptr);

  // Fills the lists from the current project's current group.
  void FillLists();

  TNotifyEvent ONChildOpen;
  TNotifyEvent OnChildClose;

  QListWidget* SrcList = nullptr;
  QListWidget* DstList = nullptr;
  QPushButton* IncludeBtn = nullptr;
  QPushButton* IncAllBtn = nullptr;
  QPushButton* ExcludeBtn = nullptr;
  QPushButton* ExAllBtn = nullptr;
  QPushButton* btnOk = nullptr;
  QLabel* Image1 = nullptr;

  // True when OK removed the (empty) group.
  bool GroupRemoved = false;

  void IncludeBtnClick();
  void ExcludeBtnClick();
  void IncAllBtnClick();
  void ExcAllBtnClick();
  void btnOkClick();

protected:
  void showEvent(QShowEvent* Event) override;
  void done(int R) override;

private:
  void MoveSelected(QListWidget* From, QListWidget* To);
  void MoveAll(QListWidget* From, QListWidget* To);
  void SetItem(QListWidget* List, int32_t Index);
  void SetButtons();
  void ShowThumb(QListWidget* List);
  static TGroupLayers_Items Items(const QListWidget* List);
  static void SetItems(QListWidget* List, const TGroupLayers_Items& Items);
  QListWidget* fFocused = nullptr;  // the list that has the keyboard input
};
