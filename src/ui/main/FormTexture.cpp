/*
 * Builds the palette that browses textures and tunes how the current one is applied. User edits go
 * from the controls into TexturesShell, whose OnSomethingChanged2 event leads to
 * Handle_TextureChanged, which refills the category list, the property controls and the picture.
 * fReadingSettings is raised while code writes into the controls, so their handlers do not send
 * the same values back. The offset has two units: picture pixels in the view, percent of the
 * texture's size in the library. Questions to the user go to a host callback when one is set,
 * otherwise to a dialog.
 */
#include "FormTexture.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHideEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "Dialogs.h"
#include "FormLayers.h"
#include "FormQuickBrowse.h"
#include "FormSizePreview.h"
#include "InputQueries.h"
#include "Slider.h"
#include "UICommon.h"
#include "editor/core/Zarvo_Editor_IO.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_Editor_Textures.h"

// Becomes null by itself when the window is destroyed, which closing does because of
// WA_DeleteOnClose, so test it before each use.
QPointer<TFormTexture> FormTexture;

namespace {

// Rounds in the current floating-point mode, by default halves to the even neighbour: 2.5 gives 2
// and 3.5 gives 4. The result must fit in 32 bits, as the cast does not check it.
int32_t RoundI(double V) { return static_cast<int32_t>(std::nearbyint(V)); }

// Takes "lib/wood.jpg" to "wood.jpg"; a path that ends with a slash gives an empty name.
std::string FileNameOnly(const std::string& Path) { return std::filesystem::path(Path).filename().string(); }

// Qt splits this text at each ";;" and takes the pattern from the parentheses at the end of an
// entry, so both must be kept when a format is added.
const char* const kTextureSaveFilter =
    "Windows Bitmap (BMP) (*.bmp);;JPEG (JPG) (*.jpg);;Gif (GIF) (*.gif);;Portable Network Graphics (PNG) (*.png);;"
    "TIFF Bitmap (TIF) (*.tif);;PaintBrush (PCX) (*.pcx);;Targa Bitmap (TGA) (*.tga);;Portable PixMap (PXM) (*.pxm);;"
    "Portable PixMap (PPM) (*.ppm);;Portable GreyMap (PGM) (*.pgm);;Portable Bitmap (PBM) (*.pbm);;"
    "JPEG2000 (JP2) (*.jp2);;JPEG2000 Code Stream (J2K) (*.j2k);;Icon Files (ICO) (*.ico);;"
    "OS/2 Bitmap (BMP) (*.bmp);;Postscript (PS) (*.ps)";

}  // namespace

// ------------------------------------------------------------------ offset view

TTextureOffsetView::TTextureOffsetView(QWidget* Parent) : QWidget(Parent) {
  // Without tracking, move events arrive only while a button is held down.
  setMouseTracking(false);
  setMinimumSize(120, 120);
  setCursor(Qt::PointingHandCursor);
}

// Leaves the marker where it is; its pixel position belongs to the previous picture until
// SetLineEnd is called for the new one.
void TTextureOffsetView::SetPicture(const QImage& Img) {
  fImg = Img;
  update();
}

// Does not call OnObjectChange, so a position set by code is not mistaken for a drag. The point is
// taken as given, without clamping.
void TTextureOffsetView::SetLineEnd(QPoint P) {
  fEnd = P;
  update();
}

double TTextureOffsetView::Scale() const {
  // A null picture has no size to divide by; 1.0 lets the conversions below still work.
  if (fImg.isNull()) return 1.0;
  // Fitted into the view, never enlarged.
  return std::min({1.0, double(width()) / fImg.width(), double(height()) / fImg.height()});
}

// Divides by the scale: at 0.5, widget x 25 is picture x 50. Rounding down keeps points left of or
// above the picture negative instead of folding them onto pixel 0. The result may lie outside the
// picture, and Image_TextureMouseUp clamps it.
QPoint TTextureOffsetView::ToPicture(QPoint P) const {
  const double s = Scale();
  return QPoint(static_cast<int>(std::floor(P.x() / s)), static_cast<int>(std::floor(P.y() / s)));
}

// Inverse of ToPicture only up to rounding: at scale 0.5, picture x 51 lands on widget x 26, which
// maps back to 52.
QPoint TTextureOffsetView::ToWidget(QPoint P) const {
  const double s = Scale();
  return QPoint(RoundI(P.x() * s), RoundI(P.y() * s));
}

void TTextureOffsetView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
  if (fImg.isNull()) return;
  const double s = Scale();
  // The picture is drawn from the widget's corner, not centred. ToPicture and ToWidget rely on
  // this, since they apply the scale and no origin.
  p.drawImage(QRect(0, 0, RoundI(fImg.width() * s), RoundI(fImg.height() * s)), fImg);
  // The line's pen is clear: only its end grip shows where the offset is.
  const QPoint e = ToWidget(fEnd);
  p.setPen(QPen(Qt::red, 1));
  p.setBrush(Qt::NoBrush);
  // The grip is measured in widget pixels, so it keeps its size however far the picture is shrunk.
  p.drawRect(e.x() - 3, e.y() - 3, 6, 6);
  p.drawLine(e.x() - 6, e.y(), e.x() + 6, e.y());
  p.drawLine(e.x(), e.y() - 6, e.x(), e.y() + 6);
}

// A press away from the grip starts no drag but is not lost: its release still reaches OnMouseUp
// as a plain click.
void TTextureOffsetView::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) return;
  const QPoint e = ToWidget(fEnd);
  const QPoint d = Event->position().toPoint() - e;
  // The grab area reaches 4 pixels each way, one more than the drawn square. With the grip at (50,
  // 50), a press at (54, 46) takes it and one at (55, 50) does not.
  fDragging = std::abs(d.x()) <= 4 && std::abs(d.y()) <= 4;
}

void TTextureOffsetView::mouseMoveEvent(QMouseEvent* Event) {
  if (!fDragging) return;
  fEnd = ToPicture(Event->position().toPoint());
  update();
  // Tells the window that the marker has really moved, which is how it later tells a drag from a
  // click.
  if (OnObjectChange) OnObjectChange();
}

// Reports plain clicks as well as finished drags. Pressing the grip and releasing it without a
// move sends no OnObjectChange, so it counts as a click.
void TTextureOffsetView::mouseReleaseEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) return;
  fDragging = false;
  if (OnMouseUp) OnMouseUp();
}

// ------------------------------------------------------------------ colour box

TColorBox::TColorBox(QWidget* Parent) : QWidget(Parent) { setFixedSize(24, 18); }

// Only repaints; OnChange is left to the user's own picks, so refreshing the box from the library
// does not write back.
void TColorBox::SetColor(TColor C) {
  fColor = C;
  update();
}

void TColorBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect().adjusted(0, 0, -1, -1), TColorToQColor(fColor));
  p.setPen(Qt::black);
  // A one-pixel outline covers one column and one row more than the rectangle's size, hence the 23
  // by 17 rectangle in a 24 by 18 box.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TColorBox::mouseReleaseEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) return;
  // The pick works on a copy, so a cancelled choice leaves the box's colour untouched.
  TColor c = fColor;
  bool ok;
  if (OnPick) {
    ok = OnPick(c);
  } else {
    const QColor q = QColorDialog::getColor(TColorToQColor(fColor), this);
    // The Qt dialog signals a cancel by returning an invalid colour.
    ok = q.isValid();
    if (ok) c = QColorToTColor(q);
  }
  if (!ok) return;
  SetColor(c);
  if (OnChange) OnChange();
}

// ------------------------------------------------------------------ window

TFormTexture::TFormTexture(QWidget* Parent) : TZarvo_ToolWindow("Texture", DesignClientHeight, Parent) {
  setObjectName(QStringLiteral("FormTexture"));
  // Closing deletes the window, so code that may run later must hold it through a QPointer, as
  // OpenTextureChooser does.
  setAttribute(Qt::WA_DeleteOnClose, true);
  auto* v = new QVBoxLayout(Panel_Body);
  v->setContentsMargins(2, 2, 2, 2);
  v->setSpacing(2);
  Panel_TopText = new QLabel(Panel_Body);
  Panel_TopText->setObjectName(QStringLiteral("Panel_Top"));
  Panel_TopText->hide();
  v->addWidget(Panel_TopText);
  ComboBox1 = new QComboBox(Panel_Body);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setToolTip(QStringLiteral("Choose Category.."));
  ComboBox1->setEditable(false);
  // A first entry that stands until the library's categories replace it. It is added before the
  // handlers are connected, so it triggers nothing.
  ComboBox1->addItem(QStringLiteral("misc"));
  v->addWidget(ComboBox1);
  auto* buttons = new QGridLayout;
  auto button = [this, buttons](const char* Name, const char* Text, const char* Hint, int Row, int Col) {
    auto* b = new QPushButton(QLatin1String(Text), Panel_Body);
    b->setObjectName(QLatin1String(Name));
    b->setToolTip(QLatin1String(Hint));
    buttons->addWidget(b, Row, Col);
    return b;
  };
  Button_AddCategory = button("Button_AddCategory", "New", "Add a New Folder (Category)..", 0, 0);
  Button_LoadCategoryFolder = button("Button_LoadCategoryFolder", "Folder", "Load a Texture Folder", 0, 1);
  Button_LoadTexture = button("Button_LoadTexture", "Load", "Load a Texture from File..", 1, 0);
  Button_SaveTexture = button("Button_SaveTexture", "Save", "Save Project as a Texture..", 1, 1);
  v->addLayout(buttons);
  Image_Texture = new TTextureOffsetView(Panel_Body);
  Image_Texture->setObjectName(QStringLiteral("Image_Texture"));
  v->addWidget(Image_Texture, 1);
  Label_Scale = new QLabel(QStringLiteral("- Scale +"), Panel_Body);
  Label_Scale->setObjectName(QStringLiteral("Label_Scale"));
  Label_Scale->setToolTip(QStringLiteral("Scale Factor: Click to Set Exact Scale.."));
  Label_Scale->setAlignment(Qt::AlignCenter);
  // QLabel has no click signal; eventFilter catches its mouse release instead.
  Label_Scale->installEventFilter(this);
  v->addWidget(Label_Scale);
  Slider_TextureScaling = new TLSlider(Panel_Body);
  Slider_TextureScaling->setObjectName(QStringLiteral("Slider_TextureScaling"));
  // These limits, in percent, are also the ones QueryScale offers and clamps to.
  Slider_TextureScaling->SetMinValue(5);
  Slider_TextureScaling->SetMaxValue(200);
  Slider_TextureScaling->SetIncrement(1);
  Slider_TextureScaling->SetSliderPos(100);
  Slider_TextureScaling->setFixedHeight(22);
  v->addWidget(Slider_TextureScaling);
  auto* row = new QHBoxLayout;
  CheckBox_TextureInverted = new QCheckBox(QStringLiteral("Inverted"), Panel_Body);
  CheckBox_TextureInverted->setObjectName(QStringLiteral("CheckBox_TextureInverted"));
  // The colouring controls, which a host that does not colour the texture hides.
  Panel_Color = new QWidget(Panel_Body);
  Panel_Color->setObjectName(QStringLiteral("Panel_Color"));
  auto* colorRow = new QHBoxLayout(Panel_Color);
  colorRow->setContentsMargins(0, 0, 0, 0);
  CheckBox_TextureColored = new QCheckBox(QStringLiteral("Color"), Panel_Color);
  CheckBox_TextureColored->setObjectName(QStringLiteral("CheckBox_TextureColored"));
  Shape_TextureColor = new TColorBox(Panel_Color);
  Shape_TextureColor->setObjectName(QStringLiteral("Shape_TextureColor"));
  Shape_TextureColor->setToolTip(QStringLiteral("Texture Color"));
  Shape_TextureColor->hide();
  colorRow->addWidget(CheckBox_TextureColored);
  colorRow->addWidget(Shape_TextureColor);
  row->addWidget(CheckBox_TextureInverted);
  row->addWidget(Panel_Color);
  row->addStretch(1);
  v->addLayout(row);
  ComboBox_BlendMode = new QComboBox(Panel_Body);
  ComboBox_BlendMode->setObjectName(QStringLiteral("ComboBox_BlendMode"));
  ComboBox_BlendMode->setToolTip(QStringLiteral("Texture Blend Mode"));
  // The entry's index is what goes to the library as the blend mode, so the order of
  // LayerBlendModeNames must match the mode numbers.
  for (const char* n : LayerBlendModeNames) ComboBox_BlendMode->addItem(QLatin1String(n));
  v->addWidget(ComboBox_BlendMode);

  connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this](int I) {
    // Clearing the list reports index -1, which must not be taken for a category.
    if (fReadingSettings || !TexturesShell || I < 0) return;
    TexturesShell->GotoCategoryIdx(I, true);
    // With the browser already open, this call does not open another one but takes it to the new
    // category's folder.
    if (SelectingTexture && FormQuickBrowse) OpenTextureChooser();
  });
  connect(ComboBox_BlendMode, &QComboBox::currentIndexChanged, this, [this](int I) {
    if (!fReadingSettings && TexturesShell && I >= 0) TexturesShell->SetTexture_BlendMode(I);
  });
  connect(CheckBox_TextureInverted, &QCheckBox::toggled, this, [this](bool On) {
    if (!fReadingSettings && TexturesShell) TexturesShell->SetTexture_Inverted(On);
  });
  connect(CheckBox_TextureColored, &QCheckBox::toggled, this, [this](bool On) {
    if (fReadingSettings || !TexturesShell) return;
    // While settings are being read this line is skipped, so RefreshProperties sets the box's
    // visibility itself.
    Shape_TextureColor->setVisible(On);
    TexturesShell->SetTexture_Colored(On);
  });
  Shape_TextureColor->OnChange = [this] {
    if (!fReadingSettings && TexturesShell) TexturesShell->SetTexture_Color(Shape_TextureColor->Color());
  };
  Slider_TextureScaling->OnChange = [this](TObject*, int32_t& P, TSlider) {
    Slider_TextureScaling->SetHint(std::to_string(P));
    if (!fReadingSettings && TexturesShell) TexturesShell->SetTexture_Scale(P);
  };
  Slider_TextureScaling->OnChanging = [this](TObject*, int32_t& P, TSlider) {
    Slider_TextureScaling->SetHint(std::to_string(P));
    if (fReadingSettings || !TexturesShell) return;
    // The scale must reach the library first, because ShowSizePreview reads it from there and not
    // from the slider.
    TexturesShell->SetTexture_Scale(P);
    ShowSizePreview();
  };
  // Moves only raise this flag; the offset is written to the library once, at the release.
  Image_Texture->OnObjectChange = [this] { fImage_Texture_ChangingShiftPos = true; };
  Image_Texture->OnMouseUp = [this] { Image_TextureMouseUp(); };
  connect(Button_AddCategory, &QPushButton::clicked, this, [this] { AddCategory(); });
  connect(Button_LoadCategoryFolder, &QPushButton::clicked, this, [this] { LoadCategoryFolder(); });
  connect(Button_LoadTexture, &QPushButton::clicked, this, [this] { OpenTextureChooser(); });
  connect(Button_SaveTexture, &QPushButton::clicked, this, [this] { SaveProjectAsTexture(); });

  if (TexturesShell) {
    // The first notification is the main window's, the third the filters dialog's.
    TexturesShell->OnSomethingChanged2 = [this](bool D, bool L, bool I, bool P) { Handle_TextureChanged(D, L, I, P); };
    // No event has arrived yet, so one call with every flag set fills the whole window.
    Handle_TextureChanged(true, true, true, true);
  }
  SelectingTexture = false;
  InitTitle(true);
}

TFormTexture::~TFormTexture() {
  // The event's function holds a pointer to this window; left in place, the library's next change
  // would call into a destroyed object.
  if (TexturesShell) TexturesShell->OnSomethingChanged2 = nullptr;
}

void TFormTexture::Handle_TextureChanged(bool ChangedDirs, bool ChangedTexture_List, bool ChangedTexture_Idx,
                                         bool ChangedTexture_Props) {
  // The flags say what changed. The category list is rebuilt first, as the later steps select an
  // entry in it.
  if (!TexturesShell) return;
  const int32_t cat = TexturesShell->Category_Idx();
  if (ChangedDirs) {
    // Clearing and refilling the list moves its current index by itself, to -1 and then to 0.
    // Without the guard the handler would send the library to the first category.
    fReadingSettings = true;
    ComboBox1->clear();
    for (const std::string& c : TexturesShell->Categories()) ComboBox1->addItem(QStr(c));
    ComboBox1->setCurrentIndex(cat);
    fReadingSettings = false;
  }
  if (ChangedTexture_List || ChangedTexture_Idx) {
    // Follows a category change made elsewhere; an index outside the list, or the one already
    // shown, is left alone.
    if (cat >= 0 && cat < ComboBox1->count() && cat != ComboBox1->currentIndex()) {
      fReadingSettings = true;
      ComboBox1->setCurrentIndex(cat);
      fReadingSettings = false;
    }
  }
  if (ChangedTexture_Idx) {
    // A new texture needs its properties reread even if they were not reported as changed, because
    // the marker's pixel position depends on the texture's size: 50 percent is 100 on a width of
    // 200 but 200 on 400. The test avoids doing it twice.
    if (!ChangedTexture_Props) RefreshProperties();
    ShowTexture();
  }
  if (ChangedTexture_Props) RefreshProperties();
}

void TFormTexture::RefreshProperties() {
  if (!TexturesShell) return;
  // Everything set below has a handler that would otherwise write the value straight back to the
  // library.
  fReadingSettings = true;
  Slider_TextureScaling->SetSliderPos(TexturesShell->Texture_Scale());
  Slider_TextureScaling->SetHint(std::to_string(TexturesShell->Texture_Scale()));
  ComboBox_BlendMode->setCurrentIndex(TexturesShell->Texture_BlendMode());
  CheckBox_TextureInverted->setChecked(TexturesShell->Texture_Inverted());
  CheckBox_TextureColored->setChecked(TexturesShell->Texture_Colored());
  Shape_TextureColor->SetColor(TexturesShell->Texture_Color());
  Shape_TextureColor->setVisible(TexturesShell->Texture_Colored());
  const TBitmap* t = TexturesShell->Texture_BMP();
  const int32_t w = t ? t->Width() : 0, h = t ? t->Height() : 0;
  // Turns percent into pixels: a shift of 25 on a texture 400 wide puts the marker at x 100.
  // Without a bitmap both sizes are 0 and the marker goes to the corner.
  Image_Texture->SetLineEnd(QPoint(RoundI(w * TexturesShell->Texture_Shift_X() / 100.0),
                                   RoundI(h * TexturesShell->Texture_Shift_Y() / 100.0)));
  fReadingSettings = false;
}

void TFormTexture::ShowTexture() {
  if (!TexturesShell) return;
  // A negative index means that no file is selected, so there is no file name to show.
  const std::string text = TexturesShell->Texture_Idx() < 0
                               ? std::string("Texture - Default")
                               : "Texture - " + FileNameOnly(TexturesShell->CurrentFileName());
  fTitle = text;
  setWindowTitle(QStr(text));
  Panel_TopText->setText(QStr(text));
  if (Panel_MoveForm) Panel_MoveForm->update();
  // Without a bitmap the view keeps the picture it had.
  if (const TBitmap* t = TexturesShell->Texture_BMP()) Image_Texture->SetPicture(Bitmap_ToQImage(*t));
}

void TFormTexture::Image_TextureMouseUp() {
  // No movement was reported since the last release, so this was a click on the picture.
  if (!fImage_Texture_ChangingShiftPos) {
    OpenTextureChooser();
    return;
  }
  // Lowered before the early returns, so that a drag which ends without a usable texture does not
  // turn the next click into a drag.
  fImage_Texture_ChangingShiftPos = false;
  if (!TexturesShell) return;
  const TBitmap* t = TexturesShell->Texture_BMP();
  if (!t || t->Width() <= 0 || t->Height() <= 0) return;
  const QSize vs = Image_Texture->Picture().size();
  QPoint e = Image_Texture->LineEnd();
  // Brings a marker dragged outside back to the edge: 0 to 199 for a width of 200. The inner
  // maximum keeps the upper bound at 0 for an empty picture, since std::clamp needs ordered
  // bounds.
  e.setX(std::clamp(e.x(), 0, std::max(vs.width(), 1) - 1));
  e.setY(std::clamp(e.y(), 0, std::max(vs.height(), 1) - 1));
  Image_Texture->SetLineEnd(e);
  const int32_t w = t->Width(), h = t->Height();
  // The library holds whole percents, so the marker can shift a little when it is read back: x 123
  // of 1000 is stored as 12 and shown at 120.
  TexturesShell->SetTexture_Shift_X(RoundI(double(e.x()) / w * 100.0));
  TexturesShell->SetTexture_Shift_Y(RoundI(double(e.y()) / h * 100.0));
}

void TFormTexture::OpenTextureChooser() {
  if (!TexturesShell) return;
  const std::string browse = TexturesShell->BrowsePAth();
  // Opens a browser unless one opened from here is still there; in that case the code after this
  // block only brings it up to date.
  if (!SelectingTexture || !FormQuickBrowse) {
    const QPoint pt = mapToGlobal(QPoint(0, 0));
    // The browser may outlive this window, so its callbacks test this pointer before they touch
    // anything.
    QPointer<TFormTexture> self(this);
    TFormQuickBrowse* qb = QuickBrowse_Open(
        qbkTexture, browse, pt,
        [self](TObject* Sender) {
          auto* b = dynamic_cast<TFormQuickBrowse*>(Sender);
          if (!self || !b) return;
          const std::string file = b->ThumbsBrowser1()->SelectedFile();
          if (!file.empty()) Textures_GotoFile(file, b->ThumbsBrowser1()->Count());
        },
        [self](TObject*) {
          if (!self) return;
          self->SelectingTexture = false;
          // Asks only for the category list to be rebuilt; the current texture stays as it is.
          self->Handle_TextureChanged(true, false, false, false);
        });
    qb->ThumbsBrowser1()->GotoFile(TexturesShell->CurrentFileName());
    SelectingTexture = true;
    return;
  }
  TFormQuickBrowse* qb = FormQuickBrowse.data();
  // Another folder is loaded as a new one; the same folder is refreshed instead, so the list is
  // brought up to date either way.
  if (qb->CurrentFolder() != browse) {
    qb->SetCurrentFolder(browse);
  } else {
    qb->ThumbsBrowser1()->Refresh();
  }
  qb->ThumbsBrowser1()->GotoFile(TexturesShell->CurrentFileName());
}

void TFormTexture::ShowMessageText(const std::string& Msg) {
  if (OnMessage)
    OnMessage(Msg);
  else
    ShowMessage(Msg);
}

void TFormTexture::AddCategory() {
  if (!TexturesShell) return;
  const std::string parent = TexturesShell->ParentPAth();
  if (parent.empty()) {
    ShowMessageText("It is not possible to create a new Category in this parent folder");
    return;
  }
  std::string name = "New Category";
  bool ok;
  if (OnQueryCategoryName) {
    ok = OnQueryCategoryName(name);
  } else {
    TInputTextQueryOptions o;
    o.Caption = "Add Folder";
    o.Text = name;
    QPoint pt = mapToGlobal(QPoint(0, 0));
    ok = InputQuery_Text(o, pt, sp_TopLEft);
    name = o.Text;
  }
  if (!ok) return;
  // A name must stay a single folder below the parent.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    ShowMessageText("The Category \"" + name + "\" could not be created");
    return;
  }
  // Joined without a separator, so ParentPAth has to end with one.
  const std::string path = parent + name;
  std::error_code ec;
  // A folder that already exists is not an error here: it passes the check below and is simply
  // opened. The error code form reports failures without throwing.
  std::filesystem::create_directory(path, ec);
  if (ec || !std::filesystem::is_directory(path, ec)) {
    ShowMessageText("The Category \"" + name + "\" could not be created");
    return;
  }
  TexturesShell->Browse(path);
}

void TFormTexture::LoadCategoryFolder() {
  if (!TexturesShell) return;
  std::string folder = TexturesShell->BrowsePAth();
  bool ok;
  if (OnQueryFolder) {
    ok = OnQueryFolder(folder);
  } else {
    QPoint pt = mapToGlobal(QPoint(0, 0));
    ok = InputQuery_ChooseFolder(folder, Folder_Textures, pt, sp_TopLEft);
  }
  if (!ok) return;
  TexturesShell->Browse(folder);
  // Must follow Browse, as the index counts in the list of the folder just loaded.
  TexturesShell->GotoTextureIdx(0);
}

void TFormTexture::SaveProjectAsTexture() {
  if (!TexturesShell) return;
  // Fetched before the user is asked, so no file dialog appears when there is nothing to save. The
  // bitmap is borrowed: it is not freed here and has to stay valid while the dialog is open.
  TBitmap* composite = OnGetCompositeBMP ? OnGetCompositeBMP() : nullptr;
  if (!composite) return;
  std::string file;
  bool ok;
  if (OnQuerySaveFile) {
    ok = OnQuerySaveFile(file);
  } else {
    file = StdStr(QFileDialog::getSaveFileName(this, QStringLiteral("Save Project as a Texture.."),
                                               QStr(TexturesShell->BrowsePAth()), QLatin1String(kTextureSaveFilter)));
    ok = !file.empty();
  }
  if (!ok || file.empty()) return;
  std::string err;
  if (!IO_SavePicture(*composite, file, 90, false, false, false, 24, &err)) {
    ShowMessageText("The texture could not be saved: " + (err.empty() ? file : err));
    return;
  }
  // Makes the saved file the current texture, which happens only after a successful write.
  Textures_GotoFile(file, static_cast<int32_t>(TexturesShell->Files().size()));
}

void TFormTexture::QueryScale() {
  double value = Slider_TextureScaling->SliderPos();
  bool ok;
  if (OnQueryScale) {
    ok = OnQueryScale(value);
  } else {
    TInputQueryOptions o;
    o.Caption = "Set Scale";
    o.MinValue = Slider_TextureScaling->MinValue();
    o.MaxValue = Slider_TextureScaling->MaxValue();
    o.Increment = 1;
    o.Value = value;
    QPoint pt = mapToGlobal(QPoint(0, 0));
    ok = InputQuery_Value(o, pt, sp_TopLEft);
    value = o.Value;
  }
  if (!ok) return;
  // A host's answer may lie outside the limits that the dialog gets: 250 becomes 200.
  const int32_t v = std::clamp(RoundI(value), Slider_TextureScaling->MinValue(), Slider_TextureScaling->MaxValue());
  // The guard keeps the slider's handler quiet, and the library gets the value once, in the
  // explicit call below.
  fReadingSettings = true;
  Slider_TextureScaling->SetSliderPos(v);
  fReadingSettings = false;
  if (TexturesShell) TexturesShell->SetTexture_Scale(v);
}

void TFormTexture::ShowSizePreview() {
  // A palette docked in another window shows no preview.
  if (!isWindow() || !TexturesShell) return;
  const TBitmap* t = TexturesShell->Texture_BMP();
  if (!t || t->Width() <= 0) return;
  // Made on first use and kept for later previews; it has no parent, so closing this window does
  // not delete it.
  if (!FormSizePreview_Texture) FormSizePreview_Texture = new TFormSizePreview_Texture;
  const double zoom = OnGetZoom ? OnGetZoom() : 1.0;
  const double scale = TexturesShell->Texture_Scale() / 100.0;
  // The size follows the original texture, the display zoom and the scale: 400 pixels at zoom 0.5
  // and 150 percent give 300. At least one pixel is kept, so that the scaling below never yields
  // an empty picture.
  const int32_t w = std::max(1, RoundI(TexturesShell->OrigWidth() * zoom * scale));
  const int32_t h = std::max(1, RoundI(TexturesShell->OrigHeight() * zoom * scale));
  const QImage img = Bitmap_ToQImage(*t).scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(img.width(), img.height());
  // A 24-bit bitmap stores blue, green, red; this format has the same byte order, so rows can be
  // copied as they are. They are copied one by one because the padding at their ends may differ.
  const QImage rgb = img.convertToFormat(QImage::Format_BGR888);
  for (int32_t y = 0; y < rgb.height(); ++y)
    std::copy_n(rgb.constScanLine(y), size_t(rgb.width()) * 3, static_cast<uint8_t*>(b.ScanLine(y)));
  const QScreen* s = QGuiApplication::primaryScreen();
  // A quarter of the primary screen's width, 480 on a screen of 1920; without a screen a width of
  // 1024 is assumed.
  const int32_t quarter = (s ? s->size().width() : 1024) / 4;
  const QPoint br = Image_Texture->mapToGlobal(QPoint(Image_Texture->width(), Image_Texture->height()));
  FormSizePreview_Texture->DoPreview(b, br.x(), br.y(), fsp_BottomRight, quarter, true, 900);
}

void TFormTexture::hideEvent(QHideEvent* Event) {
  // Spontaneous hides come from the window system, for example when the window is minimised. Only
  // a hide by the program itself ends the texture selection and closes the browser.
  if (!Event->spontaneous()) {
    if (SelectingTexture && FormQuickBrowse) FormQuickBrowse->close();
    SelectingTexture = false;
  }
  TZarvo_ToolWindow::hideEvent(Event);
}

bool TFormTexture::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == Label_Scale && Event->type() == QEvent::MouseButtonRelease) {
    QueryScale();
    // Returning true ends the event here, so the label does not handle the release too.
    return true;
  }
  return TZarvo_ToolWindow::eventFilter(Watched, Event);
}
