/*
 * Connects the curve model to Qt. Mouse events and size changes go into the model, which draws its
 * graph into a bitmap and calls back when the screen or the cursor needs an update; paintEvent
 * then shows that bitmap. Export and import take folder, filter and extension from the model, and
 * both import failures end in one error message.
 */
#include "QelComps_RGBCurves.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>

namespace {

TPxMouseButton ButtonOf(Qt::MouseButton B) {
  switch (B) {
    case Qt::RightButton: return pmbRight;
    case Qt::MiddleButton: return pmbMiddle;
    default: return pmbLeft;
  }
}

}  // namespace

TRGBCurves::TRGBCurves(QWidget* Parent) : QWidget(Parent) {
  Loading = true;
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  setCursor(Qt::CrossCursor);
  OnScreenCopy = [this] { update(); };
  OnCursorChanged = [this](TRGBCurves_Cursor C) {
    setCursor(C == rcHandPoint ? Qt::PointingHandCursor : C == rcArrow ? Qt::ArrowCursor : Qt::CrossCursor);
  };
  resize(150, 150);
  // Qt holds back the resize event of a widget that is not yet shown, so the model is given its
  // size directly.
  SetBounds(150, 150);
  Loaded();
}

void TRGBCurves::Refresh() {
  CurveChanged();
  update();
}

void TRGBCurves::paintEvent(QPaintEvent*) {
  QPainter p(this);
  TBitmap* b = GraphBitmap();
  // The QImage only wraps the graph's memory without copying it, so the bitmap must stay unchanged
  // until drawImage returns.
  if (b != nullptr && !b->Empty() && b->Bits() != nullptr)
    p.drawImage(0, 0, QImage(b->Bits(), b->Width(), b->Height(), b->RowBytes(), QImage::Format_BGR888));
  if (OnPaint) OnPaint(static_cast<TRGBCurves_Model*>(this));
}

void TRGBCurves::resizeEvent(QResizeEvent*) { SetBounds(width(), height()); }

void TRGBCurves::mousePressEvent(QMouseEvent* E) {
  const QPoint p = E->position().toPoint();
  MouseDown(ButtonOf(E->button()), p.x(), p.y());
}

void TRGBCurves::mouseMoveEvent(QMouseEvent* E) {
  const QPoint p = E->position().toPoint();
  MouseMove(p.x(), p.y());
}

void TRGBCurves::mouseReleaseEvent(QMouseEvent* E) {
  const QPoint p = E->position().toPoint();
  MouseUp(ButtonOf(E->button()), p.x(), p.y());
}

// "Curve files (*.zlk)|*.zlk": the text before each bar is what Qt shows and matches by.
QString TRGBCurves::QtFilter() const {
  // "A|*.a|B|*.b" splits into four parts, of which 0 and 2 are kept, giving "A;;B". A last part
  // without a partner is dropped.
  const QStringList parts = QString::fromStdString(IO_Options()->File_DefaultFilterStr).split('|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) filters << parts[i];
  return filters.join(";;");
}

void TRGBCurves::ExportCurves() {
  QFileDialog dlg(this, "Export curves", QString::fromStdString(ExportDirectory()), QtFilter());
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  QString ext = QString::fromStdString(IO_Options()->File_DefaultExtension);
  // Hands the suffix over without its dot: ".zlk" becomes "zlk".
  if (ext.startsWith('.')) ext.remove(0, 1);
  dlg.setDefaultSuffix(ext);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  SaveCurves_ToFile(dlg.selectedFiles().first().toStdString());
}

bool TRGBCurves::ImportCurves() {
  QFileDialog dlg(this, "Import curves", QString::fromStdString(ExportDirectory()), QtFilter());
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  dlg.setFileMode(QFileDialog::ExistingFile);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return false;
  return ImportCurvesFrom(dlg.selectedFiles().first().toStdString());
}

// A file without curves and a read that throws differ only in their text. Both are reported once
// and return false, and no std::exception from the loading leaves this method.
bool TRGBCurves::ImportCurvesFrom(const std::string& FileName) {
  std::string error;
  try {
    if (LoadCurves_FromFile(FileName)) return true;
    error = "\"" + FileName + "\" holds no curves.";
  } catch (const std::exception& e) {
    error = "\"" + FileName + "\" could not be read: " + e.what();
  }
  if (OnImportError) OnImportError(error);
  else QMessageBox::warning(this, "Import curves", QString::fromStdString(error));
  return false;
}
