// Hosting of the editing dialogs that preview on the main window: each is created once, its
// events wired to the main window, and kept until the program ends.
#pragma once

#include <QApplication>
#include <QString>
#include <optional>
#include <typeinfo>
#include <utility>

#include "FormMain_Zarvo.h"

// Creates an editing dialog on the first call and hands back the same one afterwards, paired with
// a host object that holds its kind and its open, close and apply hooks. The kind comes from the
// class name at run time and picks the handlers, while the requires tests settle at compile time
// which events the class has, so one template serves dialogs with different members. The events
// call back into the main window, and the finished host ends up in fChildHosts.
template <class TForm>
TForm* TFormMain_Zarvo::Env_CreateGenericChildForm(QPointer<TForm>& frm) {
  if (frm) return frm.data();
  // No owner widget: the dialog is a window of the application; its host frees it.
  auto* f = new TForm();
  // frm is a QPointer and turns null by itself when the dialog is deleted, so a later call builds
  // a new dialog instead of returning a dead one.
  frm = f;
  auto host = std::make_unique<TZarvo_ChildHost>();
  host->Kind = ChildKindOfClass(ChildForms_ClassName(typeid(TForm)));
  host->Form = f;
  using K = TZarvo_ChildKind;
  const K kind = host->Kind;
  // The dialog's questions go through the main window's own.
  if constexpr (requires { f->OnAsk = std::declval<TZarvo_AskEvent>(); })
    f->OnAsk = [this](const std::string& Msg, TMsgDlgType Type, TMsgDlgButtons Buttons) {
      return Ask(Msg, Type, Buttons);
    };
  if (kind != K::Other) {
    const TNotifyEvent open = [this](TObject* S) { Handle_ChildOpen(S); };
    const TNotifyEvent close = [this](TObject* S) { Handle_ChildClose(S); };
    // The event may be spelled On or ON; each spelling is tried, and one the class lacks compiles
    // to nothing.
    if constexpr (requires { f->OnChildClose = close; }) f->OnChildClose = close;
    if constexpr (requires { f->ONChildClose = close; }) f->ONChildClose = close;
    if constexpr (requires { f->OnChildOpen = open; }) f->OnChildOpen = open;
    if constexpr (requires { f->ONChildOpen = open; }) f->ONChildOpen = open;
    if constexpr (requires { f->OnChildApplyChanges = open; }) {
      // A kind not named in these two branches gets no apply handler here, even if its class has
      // the event.
      if (kind == K::NewProject)
        f->OnChildApplyChanges = [this](TObject* S) { Handle_Project_NewFromBlank(S); };
      else if (kind == K::Corrections || kind == K::Filters || kind == K::ResizeRescale || kind == K::LightStudio ||
               kind == K::Transformations || kind == K::LayerAlphaChannel)
        f->OnChildApplyChanges = [this](TObject* S) { Handle_ChildApplyChanges(S); };
    }
    if constexpr (requires { f->OnPreviewSelection = open; })
      if (kind == K::SelectionTransform) f->OnPreviewSelection = [this](TObject* S) { Handle_PreviewSelection(S); };
    if constexpr (requires { f->ONTextChanged = open; f->OnTextApplied = open; f->OnTextCreated = open; f->OnTextCanceled = open; })
      if (kind == K::AddText) {
        f->ONTextChanged = [this](TObject* S) { Handle_TextEditor_TextChanged(S); };
        f->OnTextApplied = [this](TObject* S) { Handle_TextEditor_TextApplied(S); };
        f->OnTextCreated = [this](TObject* S) { Handle_TextEditor_TextCreated(S); };
        f->OnTextCanceled = [this](TObject* S) { Handle_TextEditor_TextCanceled(S); };
      }
    // The objects factory keeps its memo text between openings.
    if constexpr (requires { f->Memo1->toPlainText(); f->Memo1->setPlainText(QString()); })
      if (kind == K::ObjectsFactory) {
        host->OnOpen = [f] {
          // With no saved memo the memo keeps its text.
          const std::optional<std::string> memo = ChildForms_ReadMemo();
          if (memo) f->Memo1->setPlainText(QString::fromStdString(*memo));
        };
        host->OnClose = [f] { ChildForms_WriteMemo(f->Memo1->toPlainText().toStdString()); };
      }
    if constexpr (requires { f->Image1->SetZoom(100.0); })
      if (kind == K::ObjectsFactory) {
        // The memo loader set above is copied first, because the next assignment replaces OnOpen.
        // The new hook sets the zoom (a factor of 1.5 gives 150) and then runs the copy, which is
        // empty if the class has no Memo1.
        auto load = host->OnOpen;
        host->OnOpen = [this, f, load] {
          f->Image1->SetZoom(Env.ZoomFactor * 100.0);
          if (load) load();
        };
      }
    if constexpr (requires { f->OnChangedResolution = open; })
      if (kind == K::ResizeRescale)
        host->OnOpen = [this, f] { f->OnChangedResolution = [this](TObject* S) { Handle_Project_ChangedResolution(S); }; };
    if constexpr (requires { Env_AddColorToPalette(f->Shape_Color->Brush()->Color()); })
      if (kind == K::LightStudio) host->OnClose = [this, f] { Env_AddColorToPalette(f->Shape_Color->Brush()->Color()); };
    if constexpr (requires { f->newBitmap; f->newxpixperinch; })
      if (kind == K::NewProject)
        host->OnApply = [this, f] {
          if (!f->newBitmap) return;
          Project_Deactivate();
          Project_NewFromBMP(&*f->newBitmap, ChildForms_DefaultNewName(), f->newxpixperinch, f->newxpixperinch, false,
                             0, false);
        };
  }
  // Must come before the move below, which leaves host null. The object itself keeps its address
  // inside fChildHosts, so a reference taken here still points to it.
  if (kind != K::Other) ChildForms_WatchClosing(*host);
  fChildHosts.push_back(std::move(host));
  return f;
}
