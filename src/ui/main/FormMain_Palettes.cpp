// The palettes the main window makes on demand: textures, gradients and histogram. Each is made
// when first shown, wired like the layers and tools windows, and frees itself when hidden.
#include <QAction>

#include "FormGradients.h"
#include "FormProjectInfo.h"
#include "FormMain_Zarvo.h"
#include "FormTexture.h"
#include "FormTools.h"

TZarvo_ToolWindow* TFormMain_Zarvo::Env_FloatingWindow_Find(const std::string& ClassName) const {
  if (ClassName == "TFormTexture") return FormTexture.data();
  if (ClassName == "TFormGradients") return FormGradients.data();
  if (ClassName == "TFormProjectInfo") return FormProjectInfo.data();
  return nullptr;
}

TZarvo_ToolWindow* TFormMain_Zarvo::Env_FloatingWindow_Create(const std::string& ClassName) {
  if (TZarvo_ToolWindow* f = Env_FloatingWindow_Find(ClassName)) return f;
  TZarvo_ToolWindow* f = nullptr;
  if (ClassName == "TFormTexture") {
    auto* t = new TFormTexture(this);
    t->OnGetCompositeBMP = [this] { return CompositeBitmap(); };
    t->OnGetZoom = [this] { return static_cast<double>(Env.ZoomFactor); };
    FormTexture = t;
    f = t;
  } else if (ClassName == "TFormGradients") {
    auto* g = new TFormGradients(this);
    FormGradients = g;
    f = g;
  } else if (ClassName == "TFormProjectInfo") {
    auto* h = new TFormProjectInfo(this);
    // Rolled down, it shows the composite as it is now.
    h->OnRolledDown = [this, h](TObject*) { h->Env_ShowHistogram(CompositeBitmap()); };
    h->Env_ShowHistogram(CompositeBitmap());
    FormProjectInfo = h;
    f = h;
  }
  if (!f) return nullptr;
  f->OnToolPaintCaption = [this](TObject* S, TCanvas* cv, const TRect& r, const std::string& t) {
    Handle_Tool_Window_PaintCaption(S, cv, r, t);
  };
  f->OnToolWindowClose = [this](TObject* S, const std::string& c) { Handle_ToolWindow_Close(S, c); };
  f->OnToolWindowOpen = [this](TObject* S, const std::string& c) { Handle_ToolWindow_Open(S, c); };
  f->OnToolWindowMove = [this](TObject* S, int32_t& x, int32_t& y) { Handle_ToolWindow_Move(S, x, y); };
  f->OnToolWindowDisplace = [this](TObject* S) { Handle_ToolWindow_Displace(S); };
  f->OnToolWindowResize = [this](TObject* S) { Handle_ToolWindow_Resize(S); };
  // First shown at the left of the tools window.
  if (FormTools) f->move(FormTools->x() - f->width() - 8, FormTools->y());
  return f;
}

void TFormMain_Zarvo::Env_FloatingWindow_MenuToggle(const char* MenuItem, const std::string& ClassName) {
  QAction* item = findChild<QAction*>(QLatin1String(MenuItem));
  const bool show = item && item->isChecked();
  Env_FloatingWindow_SetVisible(show, ClassName, true);
  if (TZarvo_ToolWindow* f = Env_FloatingWindow_Find(ClassName); show && f) f->raise();
}
