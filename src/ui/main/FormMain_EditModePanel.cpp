// The edit-mode panel's pages beyond their buttons: the intensity sliders of the colour, texture,
// retouch and gradient pages with their hints, the retouch options (range, eye colour), and the
// texture and gradient previews that open their browser and window.
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include "FormMain_Zarvo.h"
#include "FormQuickBrowse.h"
#include "HSVBox.h"
#include "PaletteGrid.h"
#include "editor/core/Zarvo_Editor_PaintPixels.h"
#include "editor/core/Zarvo_Editor_Textures.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"

namespace {

// A preview that reports its mouse release.
class TClickPreview : public QLabel {
public:
  using QLabel::QLabel;
  // A plain callback instead of a signal, so the class needs no Q_OBJECT and no moc step in this
  // source file. It may stay empty.
  std::function<void()> OnMouseUp;

protected:
  void mouseReleaseEvent(QMouseEvent* Event) override {
    QLabel::mouseReleaseEvent(Event);
    if (OnMouseUp) OnMouseUp();
  }
};

// The range must be set before the value, because QSlider clamps to the range in force: with its
// default 0 to 99 a value of 100 would become 99. The first hint is written here since no
// valueChanged handler is connected yet.
QSlider* IntensitySlider(QWidget* Parent, const char* Name, int Min, int Max, int Value) {
  auto* s = new QSlider(Qt::Horizontal, Parent);
  s->setObjectName(QString::fromLatin1(Name));
  s->setRange(Min, Max);
  s->setValue(Value);
  s->setMinimumWidth(90);
  s->setToolTip(QString::number(Value));
  return s;
}

QHBoxLayout* RowOf(QWidget* Page) {
  if (auto* l = qobject_cast<QHBoxLayout*>(Page->layout())) return l;
  auto* l = new QHBoxLayout(Page);
  l->setContentsMargins(0, 0, 0, 0);
  return l;
}

}  // namespace

void TFormMain_Zarvo::CreateActions_EditModePanel() {
  // The pages are taken by position: 0 colour, 1 texture, 2 retouch, 3 gradient. With fewer than
  // four nothing is built, and the methods below test their sliders and previews for null.
  if (!PageControl_EditMode || PageControl_EditMode->count() < 4) return;
  QWidget* pColor = PageControl_EditMode->widget(0);
  QWidget* pTexture = PageControl_EditMode->widget(1);
  QWidget* pRetouch = PageControl_EditMode->widget(2);
  QWidget* pGradient = PageControl_EditMode->widget(3);

  Slider_ColorIntensity = IntensitySlider(pColor, "Slider_ColorIntensity", 0, 100, 100);
  RowOf(pColor)->addWidget(new QLabel(QStringLiteral("Intensity"), pColor));
  RowOf(pColor)->addWidget(Slider_ColorIntensity);

  auto* tex = new TClickPreview(pTexture);
  tex->setObjectName(QStringLiteral("Image_Texture"));
  tex->setToolTip(QStringLiteral("Click To Browse Textures.."));
  tex->setFixedSize(48, 24);
  tex->setFrameShape(QFrame::Box);
  // Stretches a texture of any size to the 48 by 24 label. The gradient preview does without it,
  // since Handle_GradientChanged draws at the label's own size.
  tex->setScaledContents(true);
  tex->OnMouseUp = [this] { Image_TextureMouseUp(); };
  Image_Texture = tex;
  Slider_TextureIntensity = IntensitySlider(pTexture, "Slider_TextureIntensity", 0, 100, 100);
  RowOf(pTexture)->addWidget(Image_Texture);
  RowOf(pTexture)->addWidget(Slider_TextureIntensity);

  QHBoxLayout* rr = RowOf(pRetouch);
  Label_RetouchIntensity = new QLabel(QStringLiteral("- Intensity +"), pRetouch);
  Label_RetouchIntensity->setObjectName(QStringLiteral("Label_RetouchIntensity"));
  // Puts the label directly before the slider. indexOf gives -1 when the slider is not in this
  // row, and max turns that into 0, the front of the row, where insertWidget would append for -1.
  rr->insertWidget(std::max(0, rr->indexOf(Slider_RetouchIntensity)), Label_RetouchIntensity);
  auto* eye = new QGroupBox(QStringLiteral("Eye Color"), pRetouch);
  eye->setObjectName(QStringLiteral("GroupBox_EyeColor"));
  auto* el = new QHBoxLayout(eye);
  el->setContentsMargins(2, 0, 2, 0);
  Shape_EyeColor = new TZarvo_ColorShape(eye);
  Shape_EyeColor->setObjectName(QStringLiteral("Shape_EyeColor"));
  Shape_EyeColor->setFixedSize(20, 20);
  // The colour is set before OnChange is assigned, so this first value cannot reach
  // Env_SetWorkColor.
  Shape_EyeColor->SetColor(PaletteGrid_eyecolor ? PaletteGrid_eyecolor->selectedcolor() : RedEyeColor);
  Shape_EyeColor->OnChange = [this] { Env_SetWorkColor(Shape_EyeColor->Color(), false, true); };
  el->addWidget(Shape_EyeColor);
  if (PaletteGrid_eyecolor) {
    if (QWidget* old = PaletteGrid_eyecolor->parentWidget(); old && old->layout()) old->layout()->removeWidget(PaletteGrid_eyecolor);
    PaletteGrid_eyecolor->setParent(eye);
    PaletteGrid_eyecolor->setMinimumSize(72, 20);
    el->addWidget(PaletteGrid_eyecolor);
  }
  GroupBox_EyeColor = eye;
  rr->addWidget(eye);
  // activated comes only from a choice by the user, also of the entry already shown. Code that
  // sets the index must call Env_SetRetouchOptions itself.
  connect(ComboBox_Retouch, &QComboBox::activated, this, [this](int Index) { Env_SetRetouchOptions(Index); });

  QHBoxLayout* gr = RowOf(pGradient);
  gr->addWidget(ComboBox_Gradientmode);
  auto* grad = new TClickPreview(pGradient);
  grad->setObjectName(QStringLiteral("Image_Gradient"));
  grad->setToolTip(QStringLiteral("Click To Change Gradient.."));
  grad->setFixedSize(64, 20);
  grad->setFrameShape(QFrame::Box);
  grad->OnMouseUp = [this] { Image_GradientMouseUp(); };
  Image_Gradient = grad;
  gr->addWidget(Image_Gradient);
  Slider_GradientIntensity = IntensitySlider(pGradient, "Slider_GradientIntensity", 0, 100, 100);
  gr->addWidget(Slider_GradientIntensity);

  // Hints follow a moving slider; the retouch and gradient sliders choose the brush cursor anew
  // when the move ends, since the cursor shows the intensity.
  for (QSlider* s : {Slider_ColorIntensity, Slider_TextureIntensity, Slider_RetouchIntensity, Slider_GradientIntensity})
    connect(s, &QSlider::valueChanged, this, [this, s] { Slider_IntensityChanging(s); });
  connect(Slider_GradientIntensity, &QSlider::sliderReleased, this, [this] { sceglicursori_pennello(); });
  // Runs after the group box and the slider connections exist, so the starting entry sets the
  // box's visibility, and a value clamped by the new range updates its hint.
  Env_SetRetouchOptions(ComboBox_Retouch->currentIndex());
  // The previews show what the pages paint with as soon as they are there.
  connect(PageControl_EditMode, &QTabWidget::currentChanged, this, [this](int Page) {
    if (Page == 1) Env_RefreshTexturePicture();
    if (Page == 3) Handle_GradientChanged(this);
  });
  Env_RefreshTexturePicture();
  Handle_GradientChanged(this);
}

void TFormMain_Zarvo::Slider_IntensityChanging(QSlider* Slider) {
  if (Slider) Slider->setToolTip(QString::number(Slider->value()));
}

void TFormMain_Zarvo::ComboBox_RetouchClick() {
  GetCurrentEditMode();
  Env_SetRetouchOptions(ComboBox_Retouch->currentIndex());
}

void TFormMain_Zarvo::Env_SetRetouchOptions(int32_t Retouch_Idx) {
  if (!Slider_RetouchIntensity) return;
  if (Label_RetouchIntensity) Label_RetouchIntensity->setText(QStringLiteral("- Intensity +"));
  Slider_RetouchIntensity->show();
  if (GroupBox_EyeColor) GroupBox_EyeColor->setVisible(Retouch_Idx == 0);
  // Entries 1 to 9 work in both directions around zero, the others from 0 up. setRange clamps the
  // present value: 80 becomes 50 on entry 3, and -20 becomes 0 on entry 0.
  if (Retouch_Idx >= 1 && Retouch_Idx <= 9)
    Slider_RetouchIntensity->setRange(-50, 50);
  else
    Slider_RetouchIntensity->setRange(0, 100);
  // Without an active project neither the cursor nor the gradients window is touched, so building
  // the panel then opens no window.
  if (Env_ProjectActive()) {
    sceglicursori_pennello();
    if (Retouch_Idx >= 10 && Retouch_Idx <= 12) ShowGradientsWindow();
  }
  Slider_IntensityChanging(Slider_RetouchIntensity);
}

int32_t TFormMain_Zarvo::EditMode_Intensity() const {
  // The range tests rely on the order of the enum's members: a mode from emGradientReplace up that
  // was not caught before counts as gradient. A missing slider or an unmatched mode gives 100.
  // Retouch results can be negative, down to -50.
  const tzarvo_editmode e = CurEditMode();
  auto value = [](const QSlider* s) { return s ? s->value() : 100; };
  if (e == emColor) return value(Slider_ColorIntensity);
  if (e == emTexture) return value(Slider_TextureIntensity);
  if (e >= emGradientReplace) return value(Slider_GradientIntensity);
  if (e >= emBrightness && e <= emYellow) return value(Slider_RetouchIntensity);
  return 100;
}

void TFormMain_Zarvo::Env_RefreshTexturePicture() {
  if (!Image_Texture) return;
  const TBitmap* t = TexturesShell ? TexturesShell->Texture_BMP() : nullptr;
  if (!t || t->Width() <= 0 || t->Height() <= 0) {
    // Without a usable texture the old picture must go, or the preview would show one that is no
    // longer current.
    Image_Texture->clear();
    return;
  }
  Image_Texture->setPixmap(QPixmap::fromImage(Bitmap_ToQImage(*t)));
}

void TFormMain_Zarvo::Image_TextureMouseUp() {
  if (!TexturesShell || !Image_Texture) return;
  // Should a handler run after this window is destroyed, the QPointer is null by then, and both
  // handlers test it before use.
  QPointer<TFormMain_Zarvo> self(this);
  TFormQuickBrowse* qb = QuickBrowse_Open(
      qbkTexture, TexturesShell->BrowsePAth(), Image_Texture->mapToGlobal(QPoint(0, 0)),
      [self](TObject* Sender) {
        auto* b = dynamic_cast<TFormQuickBrowse*>(Sender);
        if (!self || !b) return;
        const std::string file = b->ThumbsBrowser1()->SelectedFile();
        // An empty name means nothing is selected: the texture stays, and only the preview is
        // refreshed.
        if (!file.empty()) Textures_GotoFile(file, b->ThumbsBrowser1()->Count());
        self->Env_RefreshTexturePicture();
      },
      [self](TObject*) {
        if (self) self->Env_RefreshTexturePicture();
      });
  if (qb) qb->ThumbsBrowser1()->GotoFile(TexturesShell->CurrentFileName());
}

void TFormMain_Zarvo::Image_GradientMouseUp() { Env_FloatingWindow_SetVisible(true, "TFormGradients", true); }
