// The main window's side of the hosted dialogs: what it does when one opens, applies or closes.
#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QAction>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>

#include "FormMain_ChildForms.h"
#include "FormMain_Display.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "platform/Classes.h"

TFormMain_Zarvo::TZarvo_ChildKind TFormMain_Zarvo::ChildKindOfClass(const std::string& ClassName) {
  // A class inside a namespace is known by its own name.
  const size_t colon = ClassName.rfind("::");
  const std::string name = colon == std::string::npos ? ClassName : ClassName.substr(colon + 2);
  using K = TZarvo_ChildKind;
  static const std::pair<const char*, K> kinds[] = {
      {"TFormObjectsFactory", K::ObjectsFactory},
      {"TFormAddText", K::AddText},
      {"TFormCorrections", K::Corrections},
      {"TFormFilters", K::Filters},
      {"TFormResizeRescale", K::ResizeRescale},
      {"TFormFilters_LightStudio", K::LightStudio},
      {"TFormTransformations", K::Transformations},
      {"TForm_Save", K::Save},
      {"TFormClone", K::Clone},
      {"TFormSelectionTransform", K::SelectionTransform},
      {"TFormLayerAlphaChannel", K::LayerAlphaChannel},
      {"TFormNewProject", K::NewProject},
      {"TFormPrintPicture", K::PrintPicture},
      {"TFormGroupLayers", K::GroupLayers},
      {"TFormWebGallery", K::WebGallery},
  };
  for (const auto& [n, k] : kinds)
    if (name == n) return k;
  return K::Other;
}

std::string TFormMain_Zarvo::ChildForms_ClassName(const std::type_info& Type) {
  int status = 0;
  char* d = abi::__cxa_demangle(Type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && d ? d : Type.name();
  std::free(d);
  const size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

const TFormMain_Zarvo::TZarvo_ChildHost* TFormMain_Zarvo::ChildHost(const TObject* Sender) const {
  const auto* w = dynamic_cast<const QWidget*>(Sender);
  if (!w) return nullptr;
  for (const auto& h : fChildHosts)
    if (h->Form.data() == w) return h.get();
  return nullptr;
}

std::optional<std::string> TFormMain_Zarvo::ChildForms_ReadMemo() {
  std::ifstream in(TempFolder + "memo_object.txt", std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void TFormMain_Zarvo::ChildForms_WriteMemo(const std::string& Text) {
  try {
    SaveFileAtomically(TempFolder + "memo_object.txt", Text.data(), static_cast<int64_t>(Text.size()));
  } catch (const std::exception&) {
    // The memo is a convenience: a folder that cannot be written keeps the last one.
  }
}

std::string TFormMain_Zarvo::ChildForms_DefaultNewName() {
  return GlobalOptions ? GlobalOptions->Opt_NamingConventions_Default_NewProject : std::string("NewImage");
}

void TFormMain_Zarvo::Handle_ChildOpen(TObject* Sender) {
  Env_DisableForms_ForPrevieDlgs();
  Env_FloatingWindows_SavePositions_All();
  FloatingWindows_HiddenForDlg = true;
  const TZarvo_ChildHost* h = ChildHost(Sender);
  if (h) h->Opened = true;
  if (h && h->OnOpen) h->OnOpen();
}

void TFormMain_Zarvo::Handle_ChildClose(TObject* Sender) {
  // Also without an open event before it: the window must never stay disabled.
  Env_EnableForms_ForPrevieDlgs();
  Env_Refresh_FormCaption();
  if (const TZarvo_ChildHost* h = ChildHost(Sender)) {
    h->Opened = false;
    if (h->OnClose) h->OnClose();
    if (h->Kind == TZarvo_ChildKind::PrintPicture) Env_Refresh_FormCaption();
  }
  Env_FloatingWindows_Restore_All();
}

void TFormMain_Zarvo::Handle_ChildApplyChanges(TObject* Sender) {
  if (const TZarvo_ChildHost* h = ChildHost(Sender); h && h->OnApply) h->OnApply();
  Display_Update(true, false);
}

void TFormMain_Zarvo::Handle_PreviewSelection(TObject*) { Display_Update(false, false); }

void TFormMain_Zarvo::Handle_ChangedWorkArea(TObject*) { Display_Update(true, false); }

void TFormMain_Zarvo::Handle_ChangedPreciseCursor(TObject*) { LoadTool(Env.CurrentToolMode); }

void TFormMain_Zarvo::Handle_Project_NewFromBlank(TObject* Sender) {
  if (const TZarvo_ChildHost* h = ChildHost(Sender); h && h->OnApply) h->OnApply();
}

void TFormMain_Zarvo::Handle_Project_ChangedResolution(TObject*) { Env_NotifyLayoutChange(); }

namespace {

// Hands a hosted window's hiding to the main window: a window closed by a path that skips its own
// close event (a dialog's Escape, code that hides it) still gives the main window back.
class TChildCloseWatch : public QObject {
public:
  TChildCloseWatch(QWidget* Form, std::function<void()> OnHidden) : QObject(Form), fOnHidden(std::move(OnHidden)) {
    Form->installEventFilter(this);
  }
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    // A minimised window stays visible; only one really gone counts.
    if (Event->type() == QEvent::Hide && !static_cast<QWidget*>(Watched)->isVisible()) fOnHidden();
    return false;
  }

private:
  std::function<void()> fOnHidden;
};

bool HasEscapeKey(const QWidget* Form) {
  const QKeySequence esc(Qt::Key_Escape);
  for (const QShortcut* s : Form->findChildren<QShortcut*>())
    if (s->key() == esc) return true;
  for (const QAction* a : Form->findChildren<QAction*>())
    if (a->shortcuts().contains(esc)) return true;
  return false;
}

}  // namespace

void TFormMain_Zarvo::ChildForms_WatchClosing(TZarvo_ChildHost& Host) {
  QWidget* Form = Host.Form.data();
  TZarvo_ChildHost* h = &Host;
  new TChildCloseWatch(Form, [this, h, Form] {
    if (h->Opened) Handle_ChildClose(dynamic_cast<TObject*>(Form));
  });
  // A dialog's Escape is its reject; a plain window gets the same key.
  if (!qobject_cast<QDialog*>(Form) && !HasEscapeKey(Form)) {
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), Form);
    esc->setContext(Qt::WindowShortcut);
    QObject::connect(esc, &QShortcut::activated, Form, &QWidget::close);
  }
}

// ------------------------------------------------------------------ quick preview window

namespace {

class TFormIQPreview : public QWidget {
public:
  TFormIQPreview() {
    setObjectName(QStringLiteral("FormIQPreview"));
    setWindowTitle(QStringLiteral("Preview"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    PixoView1 = new QLabel(this);
    PixoView1->setObjectName(QStringLiteral("PixoView1"));
    PixoView1->setAlignment(Qt::AlignCenter);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(PixoView1);
  }
  void SetPicture(const TBitmap& Bmp) {
    Bitmap.Assign(Bmp);
    PixoView1->setPixmap(QPixmap::fromImage(Bitmap_ToQImage(Bitmap)));
  }
  QLabel* PixoView1 = nullptr;
  TBitmap Bitmap;
};

}  // namespace

void TFormMain_Zarvo::Env_ShowIqoPreview(const TBitmap& theBMP) {
  if (!fIqoPreview) {
    auto* f = new TFormIQPreview;  // no owner: a window of its own, freed by Env_CloseIqoPreview
    fIqoPreview = f;
    f->show();
    // Never outlives the main window.
    connect(this, &QObject::destroyed, f, [f] { delete f; });
  }
  static_cast<TFormIQPreview*>(fIqoPreview.data())->SetPicture(theBMP);
}

void TFormMain_Zarvo::Env_CloseIqoPreview() {
  if (!fIqoPreview) return;
  QWidget* f = fIqoPreview.data();
  fIqoPreview = nullptr;
  f->close();
  delete f;
}
