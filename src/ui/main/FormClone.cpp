/*
 * Keeps the picture that cloning takes its pixels from and shows it in a tool window.
 * PrepareClonePicture is the centre: it fills fSourceBMP from the project, a file, the active
 * layer or the resized preview, colours a copy if a mode is chosen, saves the result to the shared
 * clone stream and shows it. Other code reads that stream with CloneStream_Read. Scaling is done
 * in two steps, a preview with ScaleChanged and the real change with ApplyScale. The source and
 * target points live outside the window and are reached through pointers that may be null.
 */
#include "FormClone.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "Dialogs.h"
#include "FormLayers.h"
#include "FormTexture.h"
#include "UICommon.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_IO.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_Editor_Layers.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_Editor_Startup.h"
#include "effects/pixlib.h"

// Written by each PrepareClonePicture call with the type it was given, also when only the
// colouring is redone with cs_none.
TZarvo_CloneSourceType CloneSourceType = cs_none;
// Stays 0 unless the pixels were really taken from a layer.
int32_t CloneSourceLayerIdx = 0;
// A QPointer turns null by itself when the window is destroyed.
QPointer<TFormClone> FormClone;

namespace {

constexpr const char* kSection = "TFormClone";

// Created on the first call and shared by all callers, so what the window writes is what
// CloneStream_Read finds.
TMemoryStream& TheStream() {
  static TMemoryStream s;
  return s;
}

// With the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundI(double V) { return static_cast<int32_t>(std::nearbyint(V)); }

// A 24-bit copy of any 24- or 32-bit bitmap (the fourth byte dropped).
void To24(const TBitmap& Src, TBitmap& Dst) {
  Dst.SetPixelFormat(pf24bit);
  Dst.SetSize(Src.Width(), Src.Height());
  const int32_t bpp = Src.PixelFormat() == pf32bit ? 4 : 3;
  for (int32_t y = 0; y < Src.Height(); ++y) {
    const auto* s = static_cast<const uint8_t*>(Src.ScanLine(y));
    auto* d = static_cast<uint8_t*>(Dst.ScanLine(y));
    for (int32_t x = 0; x < Src.Width(); ++x, s += bpp, d += 3) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  }
}

}  // namespace

TMemoryStream& CloneStream() { return TheStream(); }

// Gives false when nothing has been prepared yet or the stream does not load; Out is meant for use
// only after true. The position is set to the start first, as the last writer may have left it
// elsewhere, and set back afterwards for the next reader.
bool CloneStream_Read(TBitmap& Out) {
  TMemoryStream& s = TheStream();
  if (s.Size() == 0) return false;
  try {
    s.SetPosition(0);
    Out.LoadFromStream(s);
    s.SetPosition(0);
    Out.SetPixelFormat(pf24bit);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Sorts the colour modes into three groups for the last argument of blendedcolor: mode 5 gives 4,
// mode 23 gives 1, and a mode not listed, such as 1, gives 2.
int32_t Clone_PreserveMode(int32_t ColorMode) {
  switch (ColorMode) {
    case 3: case 5: case 6: case 7: case 8: case 10: case 12: case 13: return 4;
    case 22: case 23: case 24: return 1;
    default: return 2;
  }
}

void Clone_Colorize(TBitmap& Bmp, int32_t ColorMode, TColor Color, bool PreserveLuminosity) {
  // Mode 0 is the "No Color" entry; it leaves the bitmap as it is, and so does a missing effects
  // library.
  if (!EffectsLib || ColorMode <= 0) return;
  EffectsLib->blendedcolor(Bmp, 0, 0, Bmp.Width(), Bmp.Height(), Color, 100, ColorMode, PreserveLuminosity,
                           Clone_PreserveMode(ColorMode));
}

// ------------------------------------------------------------------ view

TCloneSourceView::TCloneSourceView(QWidget* Parent) : QWidget(Parent) {
  // Without tracking, moves arrive only while a button is held, and the coordinates would not
  // follow the free pointer.
  setMouseTracking(true);
  setCursor(Qt::PointingHandCursor);
}

void TCloneSourceView::SetPicture(const TBitmap& Bmp) {
  fImg = Bitmap_ToQImage(Bmp);
  // The zoom is applied again because the widget's size depends on the size of the new picture.
  SetZoom(fZoom);
}

// The widget itself takes the zoomed size, which the scroll area then scrolls: 300 x 200 at 50 %
// gives 150 x 100. The floor of 1 % also keeps ToPicture from dividing by zero.
void TCloneSourceView::SetZoom(double Percent) {
  fZoom = std::max(1.0, Percent);
  resize(std::max(1, RoundI(fImg.width() * fZoom / 100.0)), std::max(1, RoundI(fImg.height() * fZoom / 100.0)));
  update();
}

// Rounds down so that all view pixels of one enlarged picture pixel map to it: at 200 % view x = 4
// and 5 both give 2. A position left of the picture stays negative, as -1 gives -1 and not 0.
QPoint TCloneSourceView::ToPicture(QPoint P) const {
  return QPoint(static_cast<int>(std::floor(P.x() * 100.0 / fZoom)), static_cast<int>(std::floor(P.y() * 100.0 / fZoom)));
}

QPoint TCloneSourceView::ToView(QPoint P) const { return QPoint(RoundI(P.x() * fZoom / 100.0), RoundI(P.y() * fZoom / 100.0)); }

void TCloneSourceView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(rect(), fImg);
  // The source point's cross, drawn so it shows on any picture.
  p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  // XOR with 128 flips the top bit of each channel, 0 to 128 and 255 to 127, so the lines always
  // differ clearly from the picture. The centre pixel is crossed by both lines and gets its own
  // colour back.
  p.setPen(QPen(QColor(128, 128, 128), 1));
  const QPoint c = ToView(Cross);
  p.drawLine(c.x() - 10, c.y(), c.x() + 10, c.y());
  p.drawLine(c.x(), c.y() - 10, c.x(), c.y() + 10);
}

void TCloneSourceView::mouseMoveEvent(QMouseEvent* Event) {
  if (OnMove) OnMove(ToPicture(Event->position().toPoint()));
}

void TCloneSourceView::mouseReleaseEvent(QMouseEvent* Event) {
  if (Event->button() == Qt::LeftButton && OnRelease) OnRelease(ToPicture(Event->position().toPoint()));
}

// ------------------------------------------------------------------ window

TFormClone::TFormClone(QWidget* Parent) : QWidget(Parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("FormClone"));
  setWindowTitle(QStringLiteral("Clone Source :"));
  resize(260, 340);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(2, 2, 2, 2);
  auto tool = [this](const char* Name, const char* Text, const char* Hint) {
    auto* b = new QToolButton(this);
    b->setObjectName(QLatin1String(Name));
    b->setText(QLatin1String(Text));
    b->setToolTip(QLatin1String(Hint));
    return b;
  };
  auto* top = new QHBoxLayout;
  SpeedButton3 = tool("SpeedButton3", "Project", "Set the Current Project as Clone Source");
  SpeedButton1 = tool("SpeedButton1", "File..", "Select Clone Source from File..");
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  for (const char* n : LayerBlendModeNames) ComboBox1->addItem(QLatin1String(n));
  top->addWidget(SpeedButton3);
  top->addWidget(SpeedButton1);
  top->addWidget(ComboBox1, 1);
  v->addLayout(top);

  ScrollBox1 = new QScrollArea(this);
  Image1 = new TCloneSourceView(ScrollBox1);
  Image1->setObjectName(QStringLiteral("Image1"));
  ScrollBox1->setWidget(Image1);
  ScrollBox1->setWidgetResizable(false);
  v->addWidget(ScrollBox1, 1);

  auto* scale = new QHBoxLayout;
  IntEdit_Scale = new QSpinBox(this);
  IntEdit_Scale->setObjectName(QStringLiteral("IntEdit_Scale"));
  IntEdit_Scale->setRange(5, 200);
  IntEdit_Scale->setValue(100);
  IntEdit_Scale->setSuffix(QStringLiteral(" %"));
  IntEdit_Scale->setToolTip(QStringLiteral("Change Layer Width"));
  SpeedButton2 = tool("SpeedButton2", "Apply", "Apply new size to clone source..");
  // Apply stays off until the scale is changed, since there is nothing to apply before that.
  SpeedButton2->setEnabled(false);
  scale->addWidget(IntEdit_Scale);
  scale->addWidget(SpeedButton2);
  v->addLayout(scale);

  Panel_Points = new QWidget(this);
  Panel_Points->setObjectName(QStringLiteral("Panel_Points"));
  auto* pts = new QGridLayout(Panel_Points);
  pts->setContentsMargins(0, 0, 0, 0);
  button_picker = tool("button_picker", "+", "Select Source Point");
  button_picker->setCheckable(true);
  Label_coords = new QLabel(QStringLiteral("X=0  Y=0"), Panel_Points);
  Label_coords->setObjectName(QStringLiteral("Label_coords"));
  Label_SrcTgtPoints = new QLabel(Panel_Points);
  Label_SrcTgtPoints->setObjectName(QStringLiteral("Label_SrcTgtPoints"));
  pts->addWidget(button_picker, 0, 0);
  pts->addWidget(Label_coords, 0, 1);
  pts->addWidget(Label_SrcTgtPoints, 1, 0, 1, 2);
  v->addWidget(Panel_Points);

  auto* col = new QHBoxLayout;
  CB_ColorMode = new QComboBox(this);
  CB_ColorMode->setObjectName(QStringLiteral("CB_ColorMode"));
  CB_ColorMode->addItem(QStringLiteral("No Color"));
  // Names 1 to 24 land at the same index after "No Color", so the combo box index can serve
  // directly as the colour mode.
  for (int i = 1; i < 25; ++i) CB_ColorMode->addItem(QLatin1String(LayerBlendModeNames[i]));
  Shape_Color = new TColorBox(this);
  Shape_Color->setObjectName(QStringLiteral("Shape_Color"));
  sCheckBox1 = new QCheckBox(QStringLiteral("Preserve Luminosity"), this);
  sCheckBox1->setObjectName(QStringLiteral("sCheckBox1"));
  sCheckBox1->hide();
  col->addWidget(CB_ColorMode, 1);
  col->addWidget(Shape_Color);
  col->addWidget(sCheckBox1);
  v->addLayout(col);

  Timer1 = new QTimer(this);
  Timer1->setInterval(500);
  // The menu is on the source view so its reset command can be reached.
  PopupMenu1 = new QMenu(this);
  PopupMenu1->addAction(QStringLiteral("Reset Source and Target Point to (0,0)"), this, [this] { ResetPoints(); });
  PopupMenu1->addAction(QStringLiteral("Choose Clone Source from file"), this, [this] { ChooseSourceFile(); });
  PopupMenu1->addAction(QStringLiteral("Set Current Project as Clone Source"), this, [this] { SetProjectAsSource(); });
  Image1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Image1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& P) { PopupMenu1->popup(Image1->mapToGlobal(P)); });

  connect(SpeedButton3, &QToolButton::clicked, this, [this] { SetProjectAsSource(); });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { ChooseSourceFile(); });
  // A combo box without a selection reports -1, which is stored as mode 0.
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, [](int I) { CloneBlendMode = std::max(0, I); });
  connect(CB_ColorMode, &QComboBox::currentIndexChanged, this, [this](int I) {
    sCheckBox1->setVisible(I > 0);
    // cs_none loads no new source: the kept fSourceBMP is coloured again with the present mode,
    // colour and luminosity setting.
    PrepareClonePicture(cs_none, true, "");
  });
  connect(sCheckBox1, &QCheckBox::toggled, this, [this] { PrepareClonePicture(cs_none, true, ""); });
  Shape_Color->OnChange = [this] { PrepareClonePicture(cs_none, true, ""); };
  // ApplyScale sets the box back to 100 under this flag; without it that change would start a new
  // preview and lock the controls again.
  connect(IntEdit_Scale, &QSpinBox::valueChanged, this, [this] {
    if (!fSettingScale) ScaleChanged();
  });
  connect(SpeedButton2, &QToolButton::clicked, this, [this] { ApplyScale(); });
  connect(Timer1, &QTimer::timeout, this, [this] {
    fBlinkRed = !fBlinkRed;
    SpeedButton2->setStyleSheet(fBlinkRed ? QStringLiteral("color: red") : QString());
  });
  connect(button_picker, &QToolButton::clicked, this, [this] { PickerClicked(); });
  Image1->OnMove = [this](QPoint P) {
    Label_coords->setText(QStringLiteral("X=%1 Y=%2").arg(P.x()).arg(P.y()));
  };
  // A release counts only while picking is on, and one pick ends it. The point arrives in picture
  // coordinates, so it does not depend on the zoom.
  Image1->OnRelease = [this](QPoint P) {
    if (!Picking) return;
    Picking = false;
    button_picker->setChecked(false);
    Image1->setCursor(Qt::PointingHandCursor);
    if (SourcePointSet) *SourcePointSet = true;
    if (SourcePoint) *SourcePoint = TPoint{P.x(), P.y()};
    displayclonepoints();
    Image1->update();
  };

  fSourceBMP.SetPixelFormat(pf24bit);
  CloneSourceType = cs_none;
  CloneBlendMode = 0;
  CB_ColorMode->setCurrentIndex(0);
  displayclonepoints();
}

TFormClone::~TFormClone() = default;

// The callback gives the zoom as a factor and the view wants percent: 0.5 becomes 50. Without a
// callback the picture is shown at 100 %.
void TFormClone::ShowBitmap(const TBitmap& Bmp) {
  Image1->SetPicture(Bmp);
  Image1->SetZoom((OnGetZoom ? OnGetZoom() : 1.0) * 100.0);
}

// Works in three stages: choose the uncoloured source, colour a copy if asked, then save and show.
// With bBMPChanged false only the view is updated and the stream keeps its content.
void TFormClone::PrepareClonePicture(TZarvo_CloneSourceType SourceType, bool bBMPChanged, const std::string& filename) {
  CloneSourceLayerIdx = 0;
  CloneSourceType = SourceType;
  // The project's picture is also the fallback for the first use: while there is no source or the
  // stream is empty it is taken first, and the requested source then replaces it if it can be had.
  if (fSourceBMP.Empty() || CloneStream().Size() == 0 || SourceType == cs_Project) {
    if (CurOutput && CurOutput->Proj_BMP()) To24(*CurOutput->Proj_BMP(), fSourceBMP);
  }
  if (SourceType != cs_Project) {
    switch (SourceType) {
      case cs_File: {
        // Loaded into a bitmap of its own, so a file that cannot be read leaves the current source
        // in place.
        TBitmap b;
        if (IO_LoadPicture(b, filename, "") && !b.Empty()) {
          To24(b, fSourceBMP);
        } else if (OnMessage) {
          OnMessage("The picture could not be read: " + filename);
        }
        break;
      }
      case cs_resized:
        if (!Image1->Picture().isNull()) {
          // The source becomes what the view shows, so the scaled picture has to be shown before
          // this call. BGR888 has the three bytes per pixel in the order of the 24-bit bitmap,
          // which lets whole rows be copied.
          const QImage img = Image1->Picture().convertToFormat(QImage::Format_BGR888);
          fSourceBMP.SetPixelFormat(pf24bit);
          fSourceBMP.SetSize(img.width(), img.height());
          for (int32_t y = 0; y < img.height(); ++y)
            std::copy_n(img.constScanLine(y), size_t(img.width()) * 3, static_cast<uint8_t*>(fSourceBMP.ScanLine(y)));
        }
        break;
      case cs_Layer:
        if (CurProject && CurOutput) {
          const int32_t a = CurProject->activelayer();
          // Only a layer above 0 that has pixels is used, and then its index is recorded: active
          // layer 3 gives 3. Otherwise the back bitmap is taken and the index stays 0.
          TZarvo_Output_Img_Layer* l = a > 0 ? CurOutput->Img_Layer(a) : nullptr;
          if (l && l->Memory_PxBMP() && !l->Memory_PxBMP()->Empty()) {
            To24(*l->Memory_PxBMP(), fSourceBMP);
            CloneSourceLayerIdx = a;
          } else if (CurOutput->Back_BMP()) {
            To24(*CurOutput->Back_BMP(), fSourceBMP);
          }
        }
        break;
      default: break;
    }
  }
  const int32_t mode = CB_ColorMode->currentIndex();
  if (mode > 0) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TBitmap coloured;
    // Colouring a copy keeps fSourceBMP uncoloured, so a second colour replaces the first instead
    // of being laid over it.
    coloured.Assign(fSourceBMP);
    Clone_Colorize(coloured, mode, Shape_Color->Color(), sCheckBox1->isChecked());
    if (bBMPChanged) {
      CloneStream().Clear();
      coloured.SaveToStream(CloneStream());
    }
    ShowBitmap(coloured);
    QApplication::restoreOverrideCursor();
  } else {
    if (bBMPChanged) {
      CloneStream().Clear();
      fSourceBMP.SaveToStream(CloneStream());
    }
    ShowBitmap(fSourceBMP);
  }
}

// Has to be called after a change to the points, as the label and the cross hold copies. A missing
// pointer is shown as (0,0).
void TFormClone::displayclonepoints() {
  const TPoint s = SourcePoint ? *SourcePoint : TPoint{0, 0};
  const TPoint t = TargetPoint ? *TargetPoint : TPoint{0, 0};
  Label_SrcTgtPoints->setText(
      QStringLiteral("Source (%1,%2)  Target (%3,%4)").arg(s.X).arg(s.Y).arg(t.X).arg(t.Y));
  Image1->Cross = QPoint(s.X, s.Y);
  Image1->update();
}

// Follows the choice of a new project or file source, because a point picked in the old picture
// has no meaning in the new one.
void TFormClone::ResetPoints() {
  if (SourcePoint) *SourcePoint = TPoint{0, 0};
  if (TargetPoint) *TargetPoint = TPoint{0, 0};
  if (SourcePointSet) *SourcePointSet = false;
  displayclonepoints();
}

void TFormClone::SetProjectAsSource() {
  PrepareClonePicture(cs_Project, true, "");
  ResetPoints();
}

void TFormClone::ChooseSourceFile() {
  std::string file;
  bool ok;
  // The callback, when set, takes the place of the file dialog. A cancelled choice, or an empty
  // name, leaves source and points untouched.
  if (OnChooseFile) {
    ok = OnChooseFile(file);
  } else {
    file = StdStr(QFileDialog::getOpenFileName(this, QStringLiteral("Select Clone Source from File..")));
    ok = !file.empty();
  }
  if (!ok || file.empty()) return;
  PrepareClonePicture(cs_File, true, file);
  ResetPoints();
}

// Shows a preview only; fSourceBMP and the stream change when Apply is pressed. Each step is
// computed from the full source, so steps do not add up: 200 x 100 at 50 % shows 100 x 50, and
// then 80 % shows 160 x 80. Picking and file choice are held off meanwhile, and the blinking
// button marks the open change.
void TFormClone::ScaleChanged() {
  Timer1->start();
  Panel_Points->setEnabled(false);
  SpeedButton1->setEnabled(false);
  Image1->setEnabled(false);
  SpeedButton2->setEnabled(true);
  const int32_t s = IntEdit_Scale->value();
  // At least one pixel remains: a source 5 pixels wide at 5 % would round to 0.
  const int32_t w = std::max(1, RoundI(fSourceBMP.Width() * s / 100.0));
  const int32_t h = std::max(1, RoundI(fSourceBMP.Height() * s / 100.0));
  TBitmap b;
  b.Assign(fSourceBMP);
  Bitmap_Resample(b, w, h, -1);
  ShowBitmap(b);
}

// Releases the controls locked by ScaleChanged, then makes the scaled picture the new source. It
// resamples the uncoloured fSourceBMP and shows that, because cs_resized reads the picture back
// from the view; a coloured one would be coloured twice. Afterwards 100 % stands for the new size.
void TFormClone::ApplyScale() {
  Timer1->stop();
  fBlinkRed = false;
  SpeedButton2->setStyleSheet(QString());
  SpeedButton1->setEnabled(true);
  Image1->setEnabled(true);
  Panel_Points->setEnabled(true);
  SpeedButton2->setEnabled(false);
  const int32_t s = IntEdit_Scale->value();
  const int32_t w = std::max(1, RoundI(fSourceBMP.Width() * s / 100.0));
  const int32_t h = std::max(1, RoundI(fSourceBMP.Height() * s / 100.0));
  TBitmap b;
  b.Assign(fSourceBMP);
  // The same size stays as it is: 100 % gives the source itself.
  if (w != b.Width() || h != b.Height()) Bitmap_Resample(b, w, h, 5);
  ShowBitmap(b);
  fSettingScale = true;
  IntEdit_Scale->setValue(100);
  fSettingScale = false;
  PrepareClonePicture(cs_resized, true, "");
}

// Picking is the state that counts, and the button and cursor are made to follow it. setChecked
// does not send clicked, so this does not call itself.
void TFormClone::PickerClicked() {
  Picking = !Picking;
  button_picker->setChecked(Picking);
  Image1->setCursor(Picking ? Qt::CrossCursor : Qt::PointingHandCursor);
}

// Place and size come from the values hideEvent stored, or from the window's present ones when
// there are none. On a screen 1920 wide, x is held between 0 and 1820, so at least 100 pixels of
// width stay in reach.
void TFormClone::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  const QScreen* s = QGuiApplication::primaryScreen();
  const int32_t sw = s ? s->size().width() : 1024, sh = s ? s->size().height() : 768;
  // A stored place off the screen is pulled back so the window can be reached.
  const int32_t x = std::clamp(Reg_ReadInteger(kSection, "Form_x", this->x()), 0, std::max(0, sw - 100));
  const int32_t y = std::clamp(Reg_ReadInteger(kSection, "Form_y", this->y()), 0, std::max(0, sh - 100));
  const int32_t w = Reg_ReadInteger(kSection, "Form_w", width());
  const int32_t h = Reg_ReadInteger(kSection, "Form_h", height());
  move(x, y);
  // A stored size that is too small, or even zero, is raised to 120 so the window stays usable.
  resize(std::max(w, 120), std::max(h, 120));
}

// Runs whenever the window is hidden, so the next showEvent brings it back where it was.
void TFormClone::hideEvent(QHideEvent* Event) {
  Reg_WriteInteger(kSection, "Form_x", x());
  Reg_WriteInteger(kSection, "Form_y", y());
  Reg_WriteInteger(kSection, "Form_w", width());
  Reg_WriteInteger(kSection, "Form_h", height());
  QWidget::hideEvent(Event);
}
