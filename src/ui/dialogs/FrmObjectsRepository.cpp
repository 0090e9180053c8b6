/*
 * Shows the objects of the shared ObjectContainer as thumbnails and runs commands on the selected
 * ones. Thumbnail indexes are used directly as repository positions, so RefreshObjectsView has to
 * rebuild the list after a command changes the repository, and it ends in ButtonStates to match
 * the buttons to the new selection. Commands that belong to the main window first make an object
 * current and then trigger the menu action given to AssignMenus. The two free functions do the
 * deleting and resizing without needing the window.
 */
#include "FrmObjectsRepository.h"

#include <QAction>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "FrmProgress.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_Editor_LayerIcons.h"
#include "editor/core/Zarvo_Editor_ObjectRepository.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "ui/main/InputQueries.h"
#include "ui/main/ScreenAdjust.h"
#include "ui/main/UICommon.h"

// Ascending order without duplicates is what makes the shifting count right. Selected {5, 2, 2}
// becomes {2, 5}: position 2 goes first, then 5 - 1 = 4, where the old 5 now lies. The list is
// taken by value because it is sorted here.
void ObjectsRepository_DeleteSelected(TZarvoObject_Container& Container, std::vector<int> Selected) {
  std::sort(Selected.begin(), Selected.end());
  Selected.erase(std::unique(Selected.begin(), Selected.end()), Selected.end());
  int deleted = 0;
  for (int pos : Selected) {
    Container.Repository_DeleteObject(pos - deleted);
    ++deleted;
  }
}

// Positions stay valid throughout, since objects are replaced and not removed. One without a
// picture is skipped and not counted, so the last Progress call can stay below the total.
void ObjectsRepository_Resize(TZarvoObject_Container& Container, const std::vector<int>& Selected, double Percent,
                              const std::function<void(int, int)>& Progress) {
  const double f = Percent / 100.0;
  int done = 0;
  for (int pos : Selected) {
    TZarvoObject o = Container.GetObject(pos, false);
    if (!o.Bmp) continue;
    TBitmap& b = *o.Bmp;
    // A side-by-side picture is twice as wide as the object.
    const int w = b.PixelFormat() == pf32bit ? b.Width() : b.Width() / 2;
    // nearbyint rounds halves to the even number by default: a width of 25 at 50 % is 12.5 and
    // becomes 12. At 1 % a width of 40 gives 0.4, rounds to 0 and is raised to 1.
    const int nw = std::max(1, static_cast<int>(std::nearbyint(w * f)));
    const int nh = std::max(1, static_cast<int>(std::nearbyint(b.Height() * f)));
    Bitmap_ResampleDual(b, nw, nh, 3);
    Container.SetObject(pos, b);
    ++done;
    if (Progress) Progress(done, static_cast<int>(Selected.size()));
  }
}

TFormObjectsRepository::TFormObjectsRepository(QWidget* Parent) : QWidget(Parent, Qt::Window) {
  setObjectName(QStringLiteral("FormObjectsRepository"));
  setWindowTitle(QStringLiteral("Objects Repository"));
  // fThumbs owns the list; ThumbsBrowser1 is a plain pointer to the same object and must not be
  // deleted.
  fThumbs = ObjectsThumbList_Create(this);
  ThumbsBrowser1 = fThumbs.get();
  auto button = [this](const char* Name, const char* Caption) {
    auto* b = new QPushButton(QString::fromLatin1(Caption), this);
    b->setObjectName(QString::fromLatin1(Name));
    return b;
  };
  Button_SetAsCurrent = button("Button_SetAsCurrent", "Set as Current");
  Button_Delete = button("Button_Delete", "Delete");
  Button_ClearAll = button("Button_ClearAll", "Clear All");
  Button_Resize = button("Button_Resize", "Resize..");
  Button_PromoteToLayer = button("Button_PromoteToLayer", "To Layer");
  Button_Import = button("Button_Import", "Import..");
  Button_Export = button("Button_Export", "Export..");
  Button_LoadCollection = button("Button_LoadCollection", "Load Collection..");
  Button_SaveCollection = button("Button_SaveCollection", "Save Collection..");
  auto* panel = new QVBoxLayout;
  for (QPushButton* b : {Button_SetAsCurrent, Button_Delete, Button_ClearAll, Button_Resize, Button_PromoteToLayer,
                         Button_Import, Button_Export, Button_LoadCollection, Button_SaveCollection})
    panel->addWidget(b);
  panel->addStretch(1);
  auto* l = new QHBoxLayout(this);
  l->addWidget(ThumbsBrowser1->Widget(), 1);
  l->addLayout(panel);
  SR_AdjustForm(this, 560, 400, false, false);
  setMinimumSize(static_cast<int>(1.5 * ThumbsBrowser1->ThumbSize()) + 140, 320);

  ThumbsBrowser1->OnThumbClicked = [this] { ButtonStates(); };
  connect(Button_SetAsCurrent, &QPushButton::clicked, this, [this] { Button_SetAsCurrentClick(); });
  connect(Button_Delete, &QPushButton::clicked, this, [this] { Button_DeleteClick(); });
  connect(Button_ClearAll, &QPushButton::clicked, this, [this] { Button_ClearAllClick(); });
  connect(Button_Resize, &QPushButton::clicked, this, [this] { Button_ResizeClick(); });
  connect(Button_PromoteToLayer, &QPushButton::clicked, this, [this] { Button_PromoteToLayerClick(); });
  connect(Button_Import, &QPushButton::clicked, this, [this] { Button_ImportClick(); });
  connect(Button_Export, &QPushButton::clicked, this, [this] { Button_ExportClick(); });
  connect(Button_LoadCollection, &QPushButton::clicked, this, [this] { Button_LoadCollectionClick(); });
  connect(Button_SaveCollection, &QPushButton::clicked, this, [this] { Button_SaveCollectionClick(); });
  RefreshObjectsView();
}

// Members go before the QWidget base, so fThumbs is destroyed while the window and its remaining
// child widgets still exist.
TFormObjectsRepository::~TFormObjectsRepository() = default;

// The actions stay owned by the caller. QPointer turns null when an action is deleted, so the null
// tests in the click methods cover both that case and a form that was given no menus.
void TFormObjectsRepository::AssignMenus(QAction* Menu_Object_ImportPic, QAction* Menu_Object_ExportPic,
                                         QAction* Menu_Object_PromoteToLayer) {
  fMenu_Object_ImportPic_copy = Menu_Object_ImportPic;
  fMenu_Object_ExportPic_copy = Menu_Object_ExportPic;
  fMenu_Object_PromoteToLayer_copy = Menu_Object_PromoteToLayer;
}

// Adds one thumbnail for every item, also for one whose picture fails to load. Leaving an item out
// would shift the later indexes, and Delete or Resize would then hit the wrong objects.
void TFormObjectsRepository::RefreshObjectsView() {
  ThumbsBrowser1->ClearThumbs();
  if (ObjectContainer)
    for (int32_t i = 0; i < ObjectContainer->ItemsCount(); ++i) {
      // An item that cannot be read shows without a picture; the others still show.
      TZarvoObject o;
      try {
        o = ObjectContainer->GetObject(i, false);
      } catch (const Exception&) {
      }
      QImage icon;
      if (o.Bmp && o.Bmp->Width() > 0 && o.Bmp->Height() > 0) {
        // The icon is made in place, so it works on a copy and not on the object's own bitmap.
        TBitmap b;
        b.Assign(*o.Bmp);
        Bitmap_MakeIcon(b, 80, 80, 2, RGB(240, 240, 240), true, true, true);
        icon = Bitmap_ToQImage(b);
      }
      ThumbsBrowser1->AddThumb(icon, QString::fromStdString(ObjectContainer->GetObjectName(i)));
    }
  ButtonStates();
}

// Runs after each rebuild and each thumbnail click. Clear All, Import and Load Collection need no
// selection and are left enabled.
void TFormObjectsRepository::ButtonStates() {
  const bool any = ThumbsBrowser1->Count() > 0;
  const bool selected = any && !ThumbsBrowser1->SelectedIndexes().empty();
  Button_SaveCollection->setEnabled(any);
  for (QPushButton* b : {Button_SetAsCurrent, Button_Delete, Button_Resize, Button_PromoteToLayer, Button_Export})
    b->setEnabled(selected);
}

// Just one object can be current, so with several selected the first index in the list is taken.
void TFormObjectsRepository::Button_SetAsCurrentClick() {
  const std::vector<int> s = ThumbsBrowser1->SelectedIndexes();
  if (s.empty() || !ObjectContainer) return;
  ObjectContainer->Repository_SetToCurrent(s.front());
}

// The selection is read after the question is answered; an empty one deletes nothing. Any answer
// other than Yes leaves the repository alone.
void TFormObjectsRepository::Button_DeleteClick() {
  if (!ObjectContainer) return;
  if (Dialogs_Ask(OnAsk, "Are you sure you want to delete selected objects ?", mtConfirmation,
                  MsgDlgButtons({mbYes, mbNo})) != mrYes)
    return;
  ObjectsRepository_DeleteSelected(*ObjectContainer, ThumbsBrowser1->SelectedIndexes());
  RefreshObjectsView();
}

void TFormObjectsRepository::Button_ClearAllClick() {
  if (!ObjectContainer) return;
  if (Dialogs_Ask(OnAsk, "Are you sure you want to delete All objects ?", mtConfirmation, MsgDlgButtons({mbYes, mbNo})) !=
      mrYes)
    return;
  ObjectContainer->Repository_Clear();
  RefreshObjectsView();
}

void TFormObjectsRepository::Button_ResizeClick() {
  const std::vector<int> s = ThumbsBrowser1->SelectedIndexes();
  if (s.empty() || !ObjectContainer) return;
  TInputQueryOptions o;
  o.Caption = "Resize: %";
  o.ValueCaption = "%";
  o.Value = 100;
  o.MinValue = 1;  // a factor of 0 would leave objects without pixels
  o.MaxValue = 300;
  o.Increment = 1;
  QPoint pt = geometry().topLeft();
  if (!InputQuery_Value(o, pt, sp_TopLEft)) return;
  // Lives until the method returns, so it spans the whole resize and still exists whenever the
  // callback uses it.
  TFormProgress_Scope progress;
  ObjectsRepository_Resize(*ObjectContainer, s, o.Value, [&](int Done, int Total) { progress.DoProgress(Done, Total); });
  RefreshObjectsView();
}

void TFormObjectsRepository::Button_PromoteToLayerClick() {
  if (!ObjectContainer || !fMenu_Object_PromoteToLayer_copy) return;
  for (int pos : ThumbsBrowser1->SelectedIndexes()) {
    ObjectContainer->Repository_SetToCurrent(pos);
    // QAction::trigger does nothing on a disabled action, so the action is enabled first, once for
    // each object made current.
    fMenu_Object_PromoteToLayer_copy->setEnabled(true);
    fMenu_Object_PromoteToLayer_copy->trigger();
  }
}

// trigger returns after directly connected slots have run, so the refresh comes after it to pick
// up what they added.
void TFormObjectsRepository::Button_ImportClick() {
  if (fMenu_Object_ImportPic_copy) fMenu_Object_ImportPic_copy->trigger();
  RefreshObjectsView();
}

// Exports the first selected object by making it current. With nothing selected the action still
// runs, and the current object is left as it was.
void TFormObjectsRepository::Button_ExportClick() {
  if (!fMenu_Object_ExportPic_copy) return;
  const std::vector<int> s = ThumbsBrowser1->SelectedIndexes();
  if (!s.empty() && ObjectContainer) ObjectContainer->Repository_SetToCurrent(s.front());
  fMenu_Object_ExportPic_copy->trigger();
}

// Returns an empty string when the dialog is cancelled; both callers test for that before they
// touch the container.
std::string TFormObjectsRepository::CollectionFile(bool Save) {
  const QString filter = QStringLiteral("Objects Collections Zarvo (*.ocv)");
  const QString dir = QString::fromStdString(LastFolder_Objects_Collections);
  // The program's own file dialog, the same on every desktop.
  const QFileDialog::Options opts = QFileDialog::DontUseNativeDialog;
  const QString f = Save ? QFileDialog::getSaveFileName(this, QString(), dir, filter, nullptr, opts)
                         : QFileDialog::getOpenFileName(this, QString(), dir, filter, nullptr, opts);
  return f.toStdString();
}

// The view is rebuilt on every path, also after an error, so it shows what the container really
// holds once a load has broken off.
void TFormObjectsRepository::Button_LoadCollectionClick() {
  const std::string f = CollectionFile(false);
  try {
    if (!f.empty() && ObjectContainer) ObjectContainer->Repository_LoadFromFile(f);
  } catch (const std::exception& E) {
    Dialogs_Ask(OnAsk, FileNotReadText(f, E.what()), mtError, MsgDlgButtons({mbOK}));
  }
  RefreshObjectsView();
}

void TFormObjectsRepository::Button_SaveCollectionClick() {
  const std::string f = CollectionFile(true);
  if (f.empty() || !ObjectContainer) return;
  try {
    ObjectContainer->Repository_SaveToFile(f);
  } catch (const std::exception& E) {
    Dialogs_Ask(OnAsk, E.what(), mtError, MsgDlgButtons({mbOK}));
  }
}
