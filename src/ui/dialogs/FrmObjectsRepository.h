// The objects repository window: the repository's objects as thumbnails, with commands to make
// one current, delete, clear, resize, turn into layers, import, export and load or save
// collections. Import, export and "To Layer" run the main window's own menu commands.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "DialogsCommon.h"
#include "ObjectsThumbList.h"
#include "platform/Classes.h"

class QAction;
class QPushButton;
class TZarvoObject_Container;

// The selected positions deleted one by one, each at its position less the number already
// deleted (the list shifts after each).
void ObjectsRepository_DeleteSelected(TZarvoObject_Container& Container, std::vector<int> Selected);
// Each selected object's picture resampled by Percent / 100 (at least one pixel a side);
// Progress(done, total) after each.
void ObjectsRepository_Resize(TZarvoObject_Container& Container, const std::vector<int>& Selected, double Percent,
                              const std::function<void(int, int)>& Progress);

class TFormObjectsRepository : public QWidget, public TObject {
public:
  explicit TFormObjectsRepository(QWidget* Parent = nullptr);
  ~TFormObjectsRepository() override;

  void AssignMenus(QAction* Menu_Object_ImportPic, QAction* Menu_Object_ExportPic, QAction* Menu_Object_PromoteToLayer);
  void RefreshObjectsView();

  TDialogs_AskEvent OnAsk;

  IObjectsThumbList* ThumbsBrowser1 = nullptr;
  QPushButton* Button_SetAsCurrent = nullptr;
  QPushButton* Button_Delete = nullptr;
  QPushButton* Button_ClearAll = nullptr;
  QPushButton* Button_Resize = nullptr;
  QPushButton* Button_PromoteToLayer = nullptr;
  QPushButton* Button_Import = nullptr;
  QPushButton* Button_Export = nullptr;
  QPushButton* Button_LoadCollection = nullptr;
  QPushButton* Button_SaveCollection = nullptr;

  void Button_SetAsCurrentClick();
  void Button_DeleteClick();
  void Button_ClearAllClick();
  void Button_ResizeClick();
  void Button_PromoteToLayerClick();
  void Button_ImportClick();
  void Button_ExportClick();
  void Button_LoadCollectionClick();
  void Button_SaveCollectionClick();

private:
  void ButtonStates();
  std::string CollectionFile(bool Save);
  std::unique_ptr<IObjectsThumbList> fThumbs;
  QPointer<QAction> fMenu_Object_ImportPic_copy;
  QPointer<QAction> fMenu_Object_ExportPic_copy;
  QPointer<QAction> fMenu_Object_PromoteToLayer_copy;
};
