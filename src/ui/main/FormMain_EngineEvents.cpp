// The main window's answers to the engines' events: the editing tools, the undo ring and the
// selection mask, the layer notifications, the object container, the brush and the textures, so
// that the display, the layers and tools windows and the menus follow every change. The
// subscriptions are made once after the instance is initialised.
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <filesystem>

#include "FSpin.h"
#include "FormLayers.h"
#include "FormMain_Display.h"
#include "FormMain_Zarvo.h"
#include "FormTools.h"
#include "InputQueries.h"
#include "LongWork.h"
#include "editor/core/Zarvo_Editor_WorkArea.h"
#include "Slider.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_Editor_LayerGeometry.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Mask.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_Startup.h"
#include "effects/gradients/Zarvo_Editor_GradientsTypes.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Textures.h"
#include "editor/core/Zarvo_Editor_UndoRing.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "editor/tools/Zarvo_Editor_Brush_Types.h"
#include "editor/tools/Zarvo_Editor_Tool_Types.h"
#include "platform/Messages.h"

namespace {

// The test for null comes first because a tool pointer can itself be null, and a null sender would
// then match it.
bool IsEditingTool(TObject* S) {
  return S && (S == MoveLayerTool || S == RotateLayerTool || S == TransformLayerTool || S == PaintBrushTool);
}

void SetSliderHintToPos(TLSlider* S) {
  if (S) S->SetHint(std::to_string(S->SliderPos()));
}

}  // namespace

// ------------------------------------------------------------------ wiring

void TFormMain_Zarvo::Engine_WireEvents() {
  // The handlers capture this window as a bare pointer, so Engine_UnwireEvents must run before it
  // is destroyed. An engine object that is null at this moment is skipped, and this call makes no
  // subscription to it.
  EngineEventsWired = true;
  for (TZarvo_EditingTool* t : std::initializer_list<TZarvo_EditingTool*>{MoveLayerTool, RotateLayerTool,
                                                                          TransformLayerTool, PaintBrushTool}) {
    if (!t) continue;
    t->OnTool_ParametersChanged = [this](TObject* S) { Handle_Tool_ParametersChanged(S); };
    t->ONTool_AfterStarted = [this](TObject* S) { Handle_Tool_After_Start(S); };
    t->ONTool_AfterWhile = [this](TObject* S) { Handle_Tool_After_While(S); };
    t->ONTool_AfterFinished = [this](TObject* S) { Handle_Tool_After_Finish(S); };
  }
  OnAfterUndo = [this](TObject* S) { Handle_AfterUndo(S); };
  OnAfterRedo = [this](TObject* S) { Handle_AfterRedo(S); };
  OnUndo_BeforeSaved = [this](TObject* S) { Handle_Undo_BeforeSaved(S); };
  OnUndo_AfterSaved = [this](TObject* S) { Handle_Undo_AfterSaved(S); };
  OnMaskUndo_BeforeSaved = [this](TObject* S) { Handle_MaskUndo_BeforeSaved(S); };
  OnMaskUndo_AfterSaved = [this](TObject* S) { Handle_MaskUndo_AfterSaved(S); };
  if (SelectionMask) SelectionMask->OnMaskChanged = [this](TObject* S) { Handle_MaskUndo_AfterSet(S); };
  OnProject_Redefined = [this](TObject* S) { Handle_Project_Redefined(S); };
  OnImgLayer_New = [this](TObject* S, int32_t I) { Handle_Layers_ImgLayer_New(S, I); };
  OnImgLayer_Delete = [this](TObject* S) { Handle_Layers_ImgLayer_Delete(S); };
  OnImgLayer_SetCurrentIdx = [this](TObject* S, bool C) { Handle_Layers_ImgLayer_SetCurrentIdx(S, C); };
  OnImgLayer_OtherChanged = [this](TObject* S, int32_t I) { Handle_Layers_ImgLayer_OtherChanged(S, I); };
  OnImgLayer_Redefined = [this](TObject* S, int32_t I) { Handle_Layers_ImgLayer_Redefined(S, I); };
  OnImgLayer_LayoutChanged = [this](TObject* S, TZarvo_Output_ReBuildStatus R, int32_t F, int32_t T) {
    Handle_Layers_ImgLayer_LayoutChanged(S, R, F, T);
  };
  OnImgLayer_UpdateList = [this](TObject* S) { Handle_Layers_ImgLayer_UpdateList(S); };
  OnLayer_LongWork = [](const std::function<void()>& Work) { LongWork_Run(Work); };
  OnTextLayer_New = [this](TObject* S, int32_t I) { Handle_Layers_TextLayer_New(S, I); };
  OnTextLayer_Deleted = [this](TObject* S) { Handle_Layers_TextLayer_Deleted(S); };
  OnTextLayer_SetCurrentIdx = [this](TObject* S, bool C) { Handle_Layers_TextLayer_SetCurrentIdx(S, C); };
  OnTextLayer_LayoutChanged = [this](TObject* S, TZarvo_Output_ReBuildStatus R, int32_t F, int32_t T) {
    Handle_Layers_TextLayer_LayoutChanged(S, R, F, T);
  };
  OnTextLayer_UpdateList = [this](TObject* S) { Handle_Layers_TextLayer_UpdateList(S); };
  OnLayers_ChangedMode = [this](TObject* S) { Handle_Layers_ChangedMode(S); };
  OnLayer_Operation_Started = [this](TObject* S, TZarvo_Layer_OperationType T) { Handle_Layer_Operation_Started(S, T); };
  OnPaste = [this](TObject* S) { Handle_Paste(S); };
  OnEditor_InputQuery = [](const std::string& C, std::vector<TZarvo_QueryValue>& V) { return WorkArea_InputQuery(C, V); };
  OnImgLayer_Group_Operation = [this](TObject* S) { Handle_Layers_ImgLayer_Group_Operation(S); };
  OnLayer_Operation_Ended = [this](TObject* S, TZarvo_Layer_OperationType) { Handle_Layer_Operation_Ended(S); };
  if (ObjectContainer) {
    ObjectContainer->OnObjectSaved = [this](TObject* S) { Handle_NewObjectSaved(S); };
    ObjectContainer->OnInit = [this](TObject* S) { Handle_ObjectContainer_Init(S); };
  }
  if (CurrentBrush) {
    CurrentBrush->OnBrushListFilled = [this](TObject* S) { Handle_BrushListFilled(S); };
    CurrentBrush->OnBrushPictureChanged = [this](TObject* S) { Handle_BrushPictureChanged(S); };
  }
  if (TexturesShell)
    TexturesShell->OnSomethingChanged1 = [this](bool D, bool L, bool I, bool P) { Handle_TextureChanged(D, L, I, P); };
  if (CurrentGradient) {
    // The gradient keeps listeners under a key, here this window, which Engine_UnwireEvents passes
    // to RemoveListener. The other events hold a single handler that a new assignment replaces.
    CurrentGradient->AddListener([this](TObject* S) { Handle_GradientChanged(S); }, this);
    // The gradient page paints with the current gradient, which exists from here on.
    if (Button_Editmode_Gradient) {
      Button_Editmode_Gradient->setEnabled(true);
      Button_Editmode_Gradient->setToolTip(QString());
    }
    // Called by hand so that the preview is drawn now: a call made by the panel before the
    // gradient existed returned without drawing.
    Handle_GradientChanged(CurrentGradient);
  }
}

void TFormMain_Zarvo::Engine_UnwireEvents() {
  // Mirrors Engine_WireEvents: a subscription added there needs its reset here, or the engine
  // would call into a destroyed window. The null tests are repeated because an engine object may
  // be absent.
  EngineEventsWired = false;
  for (TZarvo_EditingTool* t : std::initializer_list<TZarvo_EditingTool*>{MoveLayerTool, RotateLayerTool,
                                                                          TransformLayerTool, PaintBrushTool}) {
    if (!t) continue;
    t->OnTool_ParametersChanged = nullptr;
    t->ONTool_AfterStarted = nullptr;
    t->ONTool_AfterWhile = nullptr;
    t->ONTool_AfterFinished = nullptr;
  }
  OnAfterUndo = OnAfterRedo = OnUndo_BeforeSaved = OnUndo_AfterSaved = nullptr;
  OnMaskUndo_BeforeSaved = OnMaskUndo_AfterSaved = nullptr;
  if (SelectionMask) SelectionMask->OnMaskChanged = nullptr;
  OnProject_Redefined = nullptr;
  OnImgLayer_New = nullptr;
  OnImgLayer_Delete = nullptr;
  OnImgLayer_SetCurrentIdx = nullptr;
  OnImgLayer_OtherChanged = nullptr;
  OnImgLayer_Redefined = nullptr;
  OnImgLayer_LayoutChanged = nullptr;
  OnImgLayer_UpdateList = nullptr;
  OnLayer_LongWork = nullptr;
  OnTextLayer_New = nullptr;
  OnTextLayer_Deleted = nullptr;
  OnTextLayer_SetCurrentIdx = nullptr;
  OnTextLayer_LayoutChanged = nullptr;
  OnTextLayer_UpdateList = nullptr;
  OnLayers_ChangedMode = nullptr;
  OnLayer_Operation_Started = nullptr;
  OnPaste = nullptr;
  OnEditor_InputQuery = nullptr;
  OnImgLayer_Group_Operation = nullptr;
  OnLayer_Operation_Ended = nullptr;
  if (ObjectContainer) ObjectContainer->OnObjectSaved = ObjectContainer->OnInit = nullptr;
  if (CurrentBrush) CurrentBrush->OnBrushListFilled = CurrentBrush->OnBrushPictureChanged = nullptr;
  if (CurrentGradient) CurrentGradient->RemoveListener(this);
  if (TexturesShell) TexturesShell->OnSomethingChanged1 = nullptr;
}

// ------------------------------------------------------------------ editing tools

void TFormMain_Zarvo::Handle_Tool_ParametersChanged(TObject* Sender) {
  // Only the four tools may send this; any other sender is a programming error and throws. The
  // layer tools stop at the next line, since the sliders below are the brush's.
  if (!IsEditingTool(Sender)) throw Zarvo_AssertionError("FrmMain_Zarvo", __LINE__);
  if (Sender != PaintBrushTool || !FormTools) return;
  for (TLSlider* s : {FormTools->Slider_BrushSize, FormTools->Slider_BrushStep, FormTools->Slider_BrushAmount,
                      FormTools->Slider_BrushDensity})
    SetSliderHintToPos(s);
  FormTools->Env_SetPaintingOptions_Menu();
}

void TFormMain_Zarvo::Handle_Tool_After_Start(TObject*) {
  if (!FormLayers) return;
  // Clears every connection of the button's clicked signal, whoever made it, before the one
  // connection is added. Without that each start of a tool would add another, and after three
  // starts one click would call button_applyresizeClick three times.
  QObject::disconnect(FormLayers->Button_OkResize, &QPushButton::clicked, nullptr, nullptr);
  connect(FormLayers->Button_OkResize, &QPushButton::clicked, this, [this] { button_applyresizeClick(); });
}

void TFormMain_Zarvo::Handle_Tool_After_While(TObject* Sender) {
  if (Sender != MoveLayerTool && Sender != RotateLayerTool && Sender != TransformLayerTool) return;
  Display_ReassignClean();
  Display_DrawLayerRect(Image1->Picture(), false);
}

void TFormMain_Zarvo::Handle_Tool_After_Finish(TObject* Sender) {
  // The three layer tools go on, the brush ends here without further work, and any other sender
  // throws. Past this block the static_cast is valid, because Sender equals one of the three tool
  // pointers.
  if (Sender != MoveLayerTool && Sender != RotateLayerTool && Sender != TransformLayerTool) {
    if (IsEditingTool(Sender)) return;
    throw Zarvo_AssertionError("FrmMain_Zarvo", __LINE__);
  }
  auto* tool = static_cast<TZarvo_EditingTool*>(Sender);
  if (tool->IsVirtual) Display_Update(false, false);
  // Rotating and transforming end in this branch. What follows concerns MoveLayerTool alone, which
  // serves for both moving and resizing; IsResizing tells them apart.
  if (Sender != MoveLayerTool) {
    Env_FloatingWindow_SetVisible(true, FormLayers, "TFormLayers", false);
    if (FormLayers) FormLayers->ImageLayer_To_Env(tool, -1);
    return;
  }
  if (!FormLayers) return;
  if (MoveLayerTool->IsResizing) {
    Env_FloatingWindow_SetVisible(true, FormLayers, "TFormLayers", false);
    FormLayers->ImageLayer_To_Env(tool, -1);
    // The flag is up while the fields are written from here. It is lowered on both paths, so that
    // an exception from a call in the block cannot leave it up.
    FormLayers->ReadingSettings = true;
    try {
      FormLayers->Env_Lock_ImgLayers(true, true, true, false, false);
      // The percent field keeps what was typed when the resize came from it.
      const TZarvo_Output_Img_Layer* temp = CurOutput ? CurOutput->TempImgLayer() : nullptr;
      // Tool_Sender is compared by address with PercentEditSender, so the field's own edit is
      // recognised without looking at values. Width and height of the temporary layer must be
      // positive, as they are divisors below.
      if (tool->Tool_Sender != &FormLayers->PercentEditSender && temp && temp->w() > 0 && temp->h() > 0) {
        const int32_t wf = FormLayers->IntEdit_ImgLayer_Width->value();
        const int32_t hf = FormLayers->IntEdit_ImgLayer_Height->value();
        const bool keep = FormLayers->SpeedButton_LockAspectRatio->isChecked();
        // With the ratio locked the layer's longer side decides, otherwise the larger of the two
        // fields. Layer 400 by 200 with fields 200 by 100, locked: 100.0 * 200 / 400 gives 50.
        // Unlocked with fields 100 by 300: 100.0 * 300 / 200 gives 150. The 100.0 keeps the
        // division in floating point.
        const bool byWidth = keep ? temp->w() > temp->h() : wf > hf;
        FormLayers->FloatEdit_ImageLayerPercentSize->SetValue(byWidth ? 100.0 * wf / temp->w() : 100.0 * hf / temp->h());
      }
    } catch (...) {
      FormLayers->ReadingSettings = false;
      throw;
    }
    FormLayers->ReadingSettings = false;
  } else if (TextLayerMode) {
    FormLayers->TextLayer_To_Env();
  } else {
    FormLayers->ImageLayer_To_Env(nullptr, -1);
  }
}

// ------------------------------------------------------------------ undo ring and mask

void TFormMain_Zarvo::Handle_AfterUndo(TObject*) {
  Env_EnableDisable_UndoRedo();
  Display_Update(true, false);
}

void TFormMain_Zarvo::Handle_AfterRedo(TObject*) {
  Env_EnableDisable_UndoRedo();
  Display_Update(true, false);
}

void TFormMain_Zarvo::Handle_Undo_BeforeSaved(TObject*) {
  const tzarvo_toolmode m = Env.CurrentToolMode;
  // A layer tool in the middle of its work may cause an undo save itself. Freeing the layer then
  // would interfere with the running operation, so it is left alone.
  if (ToolOperationActive && (m == tmmovelayer || m == tmRotateLayer || m == tmTransformLayer)) return;
  CheckLayer_FreeFromOperations();
}

void TFormMain_Zarvo::Handle_Undo_AfterSaved(TObject*) {
  Env_EnableDisable_UndoRedo();
  if (!FormTools || !CurProject) return;
  TLSlider* s = FormTools->Slider_TabHistory;
  const int32_t idx = CurProject->Undo_Idx;
  // The maximum only grows here: from 5, an index of 7 raises it to 7, and a later index of 3
  // leaves it at 7.
  if (idx > s->MaxValue()) s->SetMaxValue(idx);
  const int32_t units = s->MaxValue() - s->MinValue() + 1;
  // Units are the number of positions, both ends included. The clamp must come before the cast: 0
  // to 299 makes 300 positions, which become 255, whereas a bare cast to uint8_t would wrap to 44.
  s->SetUnits(static_cast<uint8_t>(std::clamp(units, 1, 255)));
  const tzarvo_toolmode m = Env.CurrentToolMode;
  // During a stroke of the history brush the slider is its source: it keeps its position.
  if (ToolOperationActive &&
      (m == tmHistoryBrush || m == tmmovelayer || m == tmRotateLayer || m == tmTransformLayer))
    return;
  // Reached when no such stroke is under way. The index is clamped because it can lie below the
  // slider's minimum, the maximum having been raised above already.
  s->SetSliderPos(std::clamp(idx, s->MinValue(), s->MaxValue()));
  SetSliderHintToPos(s);
}

void TFormMain_Zarvo::Handle_MaskUndo_BeforeSaved(TObject*) { ActivateMask(); }

void TFormMain_Zarvo::Handle_MaskUndo_AfterSaved(TObject*) { Env_EnableDisable_MaskUndoRedo(); }

// Despite the name this is wired to SelectionMask's OnMaskChanged, not to the undo ring, so the
// menus follow whatever change that event reports.
void TFormMain_Zarvo::Handle_MaskUndo_AfterSet(TObject*) { Env_SetMaskMenuAndButtons(); }

// ------------------------------------------------------------------ layers

void TFormMain_Zarvo::Handle_Project_Redefined(TObject*) {
  SetMaxZoomFactor();
  Env_Refresh_FormCaption();
  Env_SetMaskMenuAndButtons();
}

void TFormMain_Zarvo::Handle_Env_ImageLayerChanged(TObject*) {
  Env_Layers_ShowLayerName();
  Env_CheckToolButtons();
  Display_DrawLayerRect(Image1->Picture(), true);
}

void TFormMain_Zarvo::Handle_Env_TextLayerChanged(TObject*) {
  Display_DrawLayerRect(Image1->Picture(), true);
  Env_Layers_ShowLayerName();
}

void TFormMain_Zarvo::Handle_Layers_ImgLayer_New(TObject*, int32_t) {
  // The list is refilled only while list updates are allowed. The switch out of text mode, the
  // tool buttons and the layers window follow in either case.
  if (LayersList_UpdatesAllowed() && FormLayers) FormLayers->Env_ImageLayers_FillList();
  Env_SetTextLayerMode(false);
  Env_CheckToolButtons();
  Env_FloatingWindow_SetVisible(true, FormLayers, "TFormLayers", false);
}

void TFormMain_Zarvo::Handle_Layers_ImgLayer_Delete(TObject*) {
  if (LayersList_UpdatesAllowed() && FormLayers) FormLayers->Env_ImageLayers_FillList();
  // After a deletion the active index can refer to a different layer, so the layer now standing
  // there is made active anew.
  if (CurOutput) Layer_SetActive(CurOutput->ActiveLayer());
  Env_CheckToolButtons();
}

void TFormMain_Zarvo::Handle_Layers_ImgLayer_SetCurrentIdx(TObject*, bool) {
  if (!LayersList_UpdatesAllowed() || !FormLayers) return;
  FormLayers->ImageLayer_To_Env(nullptr, -1);
  // The Quick Fix panel's suggestion follows the layer once that panel is part of the window.
}

void TFormMain_Zarvo::Handle_Layers_ImgLayer_OtherChanged(TObject*, int32_t) { Env_CheckToolButtons(); }

void TFormMain_Zarvo::Handle_Layers_ImgLayer_Redefined(TObject*, int32_t idx) {
  Env_CheckToolButtons();
  if (FormLayers) FormLayers->ImageLayer_To_Env(nullptr, idx);
}

void TFormMain_Zarvo::Handle_Layers_ImgLayer_LayoutChanged(TObject*, TZarvo_Output_ReBuildStatus rebStatus,
                                                          int32_t From_idx, int32_t To_idx) {
  // Invalidating comes first and without condition: the update below must not use parts built from
  // the old layout, and when updates are held back the next one still finds them marked.
  Output_InvalidateBuilt(rebStatus, From_idx, To_idx);
  if (LayersList_UpdatesAllowed() && FormLayers) FormLayers->Env_ImageLayers_FillList();
  if (Display_UpdatesAllowed()) Display_Update(false, false);
}

void TFormMain_Zarvo::Handle_Layers_ImgLayer_UpdateList(TObject*) {
  if (Display_UpdatesAllowed() && FormLayers) FormLayers->Env_ImageLayers_FillList();
}

void TFormMain_Zarvo::Handle_Layers_ImgLayer_Group_Operation(TObject*) {
  if (LayersList_UpdatesAllowed() && FormLayers) FormLayers->Env_ImageLayers_FillList();
}

void TFormMain_Zarvo::Handle_Layers_TextLayer_New(TObject*, int32_t) {
  if (LayersList_UpdatesAllowed() && FormLayers) {
    FormLayers->Env_TextLayers_FillList();
    FormLayers->TextLayer_To_Env();
  }
  Env_SetTextLayerMode(true);
  Env_FloatingWindow_SetVisible(true, FormLayers, "TFormLayers", false);
}

void TFormMain_Zarvo::Handle_Layers_TextLayer_Deleted(TObject*) {
  if (LayersList_UpdatesAllowed() && FormLayers) FormLayers->Env_TextLayers_FillList();
  if (CurOutput && CurOutput->TextLayers_Count() > 0) TextLayer_SetActive(CurOutput->ActiveString());
}

void TFormMain_Zarvo::Handle_Layers_TextLayer_SetCurrentIdx(TObject*, bool) {
  if (LayersList_UpdatesAllowed() && FormLayers) FormLayers->TextLayer_To_Env();
}

void TFormMain_Zarvo::Handle_Layers_TextLayer_OtherChanged(TObject*) {}

void TFormMain_Zarvo::Handle_Layers_TextLayer_LayoutChanged(TObject*, TZarvo_Output_ReBuildStatus rebStatus,
                                                           int32_t From_idx, int32_t To_idx) {
  Output_InvalidateBuilt(rebStatus, From_idx, To_idx);
  if (LayersList_UpdatesAllowed() && FormLayers) FormLayers->Env_TextLayers_FillList();
  if (Display_UpdatesAllowed()) Display_Update(false, false);
}

void TFormMain_Zarvo::Handle_Layers_TextLayer_UpdateList(TObject*) {
  if (Display_UpdatesAllowed() && FormLayers) FormLayers->Env_TextLayers_FillList();
}

void TFormMain_Zarvo::Handle_Layers_ChangedMode(TObject*) {
  Env.TextLayerMode = TextLayerMode;
  // Two checked toolbar items show which kind of layer is worked on.
  for (const auto& [name, on] : {std::pair{"ToolButton_ShowLayer_Text", TextLayerMode},
                                 std::pair{"ToolButton_ShowLayer_Img", !TextLayerMode}})
    for (QAction* a : findChildren<QAction*>(QLatin1String(name))) {
      // setChecked has no effect on an action that is not checkable, so the order of these two
      // calls matters.
      a->setCheckable(true);
      a->setChecked(on);
    }
  if (FormLayers) FormLayers->PageControl->setCurrentIndex(TextLayerMode ? 1 : 0);
  // The toolbar items and the page follow the mode even with nothing open; the layer name, the
  // tool and the rectangle need a project.
  if (!Env_ProjectActive()) return;
  Env_Layers_ShowLayerName();
  LoadToolNoUpdate(Env.CurrentToolMode);
  Display_DrawLayerRect(Image1->Picture(), true);
}

void TFormMain_Zarvo::Handle_Layer_Operation_Started(TObject*, TZarvo_Layer_OperationType LayerOp_Type) {
  for (QAction* a : findChildren<QAction*>(QStringLiteral("button_applyresize"))) {
    a->setEnabled(true);
    a->setVisible(true);
  }
  if (FormLayers) {
    FormLayers->Button_OkResize->setEnabled(true);
    // Apply takes the place of the layer commands, which wait for it anyway: the page gets no
    // taller, so its number boxes keep their room.
    FormLayers->Panel_ImageLayerCmds->hide();
    FormLayers->Panel_ApplyResize->show();
    // The Apply must be within reach whatever the placement or the user did to the layers window
    // before: it comes up rolled down, and the other windows of the column roll up for it.
    if (!FormLayers->isVisible()) Env_FloatingWindow_SetVisible(true, FormLayers, "TFormLayers", true);
    if (!FormLayers->RolledDown) FormLayers->RollTheFormDown();
    Env_FloatingWindows_CheckDisplacement(nullptr);
  }
  // The bars stay disabled until Handle_Layer_Operation_Ended enables the same three names, so
  // both lists must match. A bar that is not found is skipped.
  for (const char* bar : {"ToolBar_MenuFile", "ToolBar_MenuEdit", "toolbar_MenuBatch"})
    if (QWidget* w = findChild<QWidget*>(QLatin1String(bar))) w->setEnabled(false);
  if (Timer_Layer_Operations) Timer_Layer_Operations->start();
  // A resize passes true for the first three arguments only, the same set that
  // Handle_Tool_After_Finish passes. Rotating and transforming pass true for all five, and any
  // other operation for the first four.
  if (FormLayers)
    FormLayers->Env_Lock_ImgLayers(true, true, true, LayerOp_Type != loResize,
                                   LayerOp_Type == loRotate || LayerOp_Type == loTransform);
  const int32_t active = CurOutput ? CurOutput->ActiveLayer() : 0;
  Layers_NotifyRebuild(Reb_SpecImgLayers, active, active);
}

// The Apply panel serves as the flag: Handle_Layer_Operation_Started shows it,
// Handle_Layer_Operation_Ended hides it. isHidden looks at the panel's own state; isVisible would
// also be false while the layers window is closed, and a waiting operation would be missed.
bool TFormMain_Zarvo::LayerOperation_Pending() const {
  return FormLayers && !FormLayers->Panel_ApplyResize->isHidden();
}

void TFormMain_Zarvo::Handle_Layer_Operation_Ended(TObject*) {
  if (Timer_Layer_Operations) Timer_Layer_Operations->stop();
  for (QAction* a : findChildren<QAction*>(QStringLiteral("button_applyresize"))) {
    a->setEnabled(false);
    a->setVisible(false);
  }
  if (FormLayers) {
    FormLayers->Button_OkResize->setEnabled(false);
    FormLayers->Panel_ApplyResize->hide();
    FormLayers->Panel_ImageLayerCmds->show();
  }
  for (const char* bar : {"ToolBar_MenuFile", "ToolBar_MenuEdit", "toolbar_MenuBatch"})
    if (QWidget* w = findChild<QWidget*>(QLatin1String(bar))) w->setEnabled(true);
  if (FormLayers) {
    // All five locks are released whatever the operation had locked, so its type is not needed
    // here.
    FormLayers->Env_Unlock_ImgLayers(true, true, true, true, true);
    FormLayers->ImageLayer_To_Env(nullptr, -1);
  }
  Display_Update(true, false);
}

void TFormMain_Zarvo::Handle_Paste(TObject*) {
  Env_CheckClipboard_Interface();
  if (Env.CurrentToolMode == tmmovelayer) return;
  // Checking an action from code does not emit triggered, so the mode is set and the tool loaded
  // explicitly below.
  if (QAction* b = findChild<QAction*>(QStringLiteral("ToolButton_MoveLayer"))) b->setChecked(true);
  Env.CurrentToolMode = tmmovelayer;
  LoadTool(tmmovelayer);
}

// ------------------------------------------------------------------ objects, brush, textures

void TFormMain_Zarvo::Handle_NewObjectSaved(TObject*) {
  Env_CheckObject_Interface();
  Env_RefreshObject();
}

void TFormMain_Zarvo::Handle_ObjectContainer_Init(TObject*) {
  for (const char* name : {"Redefine1", "ExportTo1", "PromotetoLayer1", "AddtoRepository1"})
    if (QAction* a = findChild<QAction*>(QLatin1String(name))) a->setEnabled(false);
}

void TFormMain_Zarvo::Handle_Layers_CreateLayerOnObjectImport(TBitmap* objBMP, const std::string& objName,
                                                              const std::string& theFileName, int32_t) {
  // The object gets its own copy, so objBMP stays with the caller. A null or empty source ends in
  // the width test below.
  auto bmp = std::make_shared<TBitmap>();
  if (objBMP) bmp->Assign(*objBMP);
  if (bmp->Width() < 1) {
    Ask("This file is not a 32 bit pixel format PNG : Object could not be imported ", mtInformation,
        MsgDlgButtons({mbOK}));
    return;
  }
  // A frame object covers the whole picture.
  if (Objects_ImportOption == ioFrame && CurOutput)
    Bitmap_Resample(*bmp, CurOutput->Back_BMP()->Width(), CurOutput->Back_BMP()->Height(), 5);
  // From frame.png and the object name left comes frame_left; without an object name it is just
  // frame.
  std::string name = std::filesystem::path(theFileName).stem().string();
  if (!objName.empty()) name += "_" + objName;
  TZarvoObject o;
  o.Name = name;
  o.Bmp = bmp;
  o.Position = TPoint{0, 0};
  // Suspend and resume must balance with the same argument, so the catch resumes too before it
  // passes the exception on.
  Updates_Suspend(1);
  int32_t idx = -1;
  try {
    idx = Layer_NewFromObject(o, false, -1);
  } catch (...) {
    Updates_Resume(1);
    throw;
  }
  Updates_Resume(1);
  // Activated after the resume, so that the handlers this sets off find updates permitted again.
  // An index of 0 or the initial -1 activates nothing.
  if (idx > 0) Layer_SetActive(idx);
}

void TFormMain_Zarvo::Handle_BrushListFilled(TObject*) {
  if (!FormTools || !CurrentBrush) return;
  QSpinBox* ud = FormTools->UpDown_browseBrushes;
  // Without the blocker setRange and setValue would emit valueChanged as if the user were
  // browsing. The range comes first, since setValue clamps to it: 12 brushes give -1 to 11, an
  // empty list leaves only -1.
  const QSignalBlocker block(ud);
  ud->setRange(-1, std::max(CurrentBrush->BrushList.Count() - 1, -1));
  ud->setValue(CurrentBrush->Idx());
  FormTools->Env_DisplayBrush();
}

void TFormMain_Zarvo::Handle_BrushPictureChanged(TObject*) {
  if (FormTools) FormTools->Env_DisplayBrush();
}

void TFormMain_Zarvo::Handle_TextureChanged(bool, bool, bool, bool ChangedTexture_Props) {
  if (ChangedTexture_Props) Env_RefreshTexturePicture();
}

void TFormMain_Zarvo::Handle_GradientChanged(TObject*) {
  // The sender is not used, so the panel can call this with itself. It can run before the gradient
  // or the label exists, and then returns.
  if (!CurrentGradient || !Image_Gradient || Image_Gradient->width() <= 0 || Image_Gradient->height() <= 0) return;
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(Image_Gradient->width(), Image_Gradient->height());
  const TRect all{0, 0, bmp.Width(), bmp.Height()};
  // By default the line runs from corner to corner, for a 64 by 20 label from (0,0) to (64,20).
  // With an attached preview the gradient supplies both points for this rectangle.
  TPoint start{0, 0}, end{bmp.Width(), bmp.Height()};
  if (CurrentGradient->AttachedPreview()) {
    start = CurrentGradient->GetPointStart(all);
    end = CurrentGradient->GetPointEnd(all);
  }
  CurrentGradient->MakePreviewToBMP(bmp, true, start, end);
  Image_Gradient->setPixmap(QPixmap::fromImage(Bitmap_ToQImage(bmp)));
}

void TFormMain_Zarvo::Handle_SimpleOnReturn(TObject*) { Display_Update(true, false); }


// ------------------------------------------------------------------ other callers

void TFormMain_Zarvo::Handle_QuickFix_Comment(TObject*, const std::string& sinfo) {
  if (sinfo.empty()) {
    if (FormTimedInfo_QuickFix) FormTimedInfo_QuickFix->close();
    return;
  }
  // Size and place are set on creation only, so later messages leave the window where it is.
  if (!FormTimedInfo_QuickFix) {
    FormTimedInfo_QuickFix = new TFormTimedInfo;
    // The flags are passed along because setParent with a parent alone clears the window flags,
    // and the form would be embedded in the main window in place of staying a window of its own.
    FormTimedInfo_QuickFix->setParent(this, FormTimedInfo_QuickFix->windowFlags());
    FormTimedInfo_QuickFix->resize(300, FormTimedInfo_QuickFix->height());
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (s) {
      const QRect g = s->geometry();
      // The screen's origin is added because it need not be zero on a second screen: at x 1920 and
      // 1920 wide, the left edge is 1920 + 810 = 2730.
      FormTimedInfo_QuickFix->move(g.x() + (g.width() - 300) / 2, g.y() + (g.height() - FormTimedInfo_QuickFix->height()) / 2);
    }
  }
  if (!FormTimedInfo_QuickFix->isVisible()) FormTimedInfo_QuickFix->show();
  FormTimedInfo_QuickFix->Label1->setText(QString::fromStdString(sinfo));
  // Lets waiting events run, so that the text is painted although the caller goes on working.
  // Other handlers can run inside this call as well.
  ProcessMessages();
}

