// The text tool's dialog seen from the main window: it is opened at the clicked picture point,
// its changes are previewed on the display over the picture taken when the tool was clicked, and
// "New Layer" makes a text layer of its settings.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>

#include "FormAddText.h"
#include "FormMain_ChildForms.h"
#include "FormMain_Display.h"
#include "FormMain_Zarvo.h"
#include "editor/core/Zarvo_Editor_Startup.h"
#include "effects/pixlib.h"

void TFormMain_Zarvo::TextTool_Launch(int32_t X, int32_t Y) {
  TFormAddText* f = Env_CreateGenericChildForm(fFormAddText);
  f->OnFreeSnapshot = [this] { TextTool_Snapshot.reset(); };
  f->Launch(X, Y);
}

void TFormMain_Zarvo::Handle_TextEditor_TextChanged(TObject* Sender) {
  auto* f = dynamic_cast<TFormAddText*>(Sender);
  if (!f || !TextTool_Snapshot || !EffectsLib) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  struct TRestore {
    ~TRestore() { QApplication::restoreOverrideCursor(); }
  } restore;
  try {
    TBitmap scratch;
    scratch.Assign(*TextTool_Snapshot);
    const QFont fnt = f->Edit_Text->font();
    TFontStyles st = 0;
    if (fnt.bold()) st |= fsBold;
    if (fnt.italic()) st |= fsItalic;
    if (fnt.underline()) st |= fsUnderline;
    if (fnt.strikeOut()) st |= fsStrikeOut;
    EffectsLib->MakeText(scratch, f->Edit_Text->text().toStdString(), fnt.family().toStdString(), st, PaintColor,
                         f->SpinEdit_X->value(), f->SpinEdit_Y->value(), f->SpinEdit_height->value(),
                         f->SpinEdit_width->value(), f->SpinEdit_angle->value(), 100 - f->SpinEdit_amount->value());
    Display_DrawBMP(true, &scratch, false);
  } catch (const std::exception&) {
    // A preview that cannot be drawn leaves the display as it was.
  }
}

void TFormMain_Zarvo::Handle_TextEditor_TextApplied(TObject*) {}

void TFormMain_Zarvo::Handle_TextEditor_TextCreated(TObject*) {
  nuovascritta(-1);
  Display_Update(true, false);
}

void TFormMain_Zarvo::Handle_TextEditor_TextCanceled(TObject*) { Display_Update(true, false); }
