// The print picture dialog: one picture on the current printer at a chosen place, scale and
// resolution, optionally as copies filling the page and gamma corrected, with a page preview in
// which the picture can be dragged.
#pragma once

#include <QImage>
#include <QPoint>
#include <QWidget>
#include <functional>
#include <memory>

#include "DialogsCommon.h"
#include "PrintPictureLogic.h"
#include "platform/Classes.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPrinter;
class QPushButton;
class QRadioButton;
class QSpinBox;

// The preview: the work bitmap seen through the page's printable area, scrolled by dragging only.
class TFrmPrint_PageView : public QWidget {
public:
  explicit TFrmPrint_PageView(QWidget* Parent);
  void SetPicture(const QImage& Image);
  QPoint ViewOrigin() const { return fOrigin; }
  // Setting the origin from code raises OnViewChange like a drag does.
  void SetViewOrigin(QPoint Origin);
  std::function<void()> OnViewChange;

protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

private:
  QImage fImage;
  QPoint fOrigin;
  QPoint fDragStart, fOriginAtDrag;
  bool fDragging = false;
};

class TFormPrintPicture : public QWidget, public TObject {
public:
  explicit TFormPrintPicture(QWidget* Parent = nullptr);
  ~TFormPrintPicture() override;

  void Launch(const TBitmap& Bmp);

  TNotifyEvent OnChildClose;
  TNotifyEvent ONChildOpen;
  TDialogs_AskEvent OnAsk;
  // Stands where the printer setup dialog is shown; false cancels. Without it the platform's
  // dialog asks.
  std::function<bool(QPrinter& Printer)> OnPreparePrinter;

  TFrmPrint_Layout Layout;
  QPrinter& Printer() { return *fPrinter; }

  QDoubleSpinBox* FloatEdit_Scale = nullptr;
  QSpinBox* IntEdit_DPI = nullptr;
  QDoubleSpinBox* IntEdit_X = nullptr;
  QDoubleSpinBox* IntEdit_Y = nullptr;
  QComboBox* ComboBox_Units = nullptr;
  QRadioButton* Radio_Portrait = nullptr;
  QRadioButton* Radio_Landscape = nullptr;
  QCheckBox* CheckBox_CorrectGamma = nullptr;
  QCheckBox* CheckBox_MultiplePictures = nullptr;
  QPushButton* Button_Center = nullptr;
  QPushButton* Button_Fit = nullptr;
  QPushButton* Button_Settings = nullptr;
  QPushButton* Button_Print = nullptr;
  QPushButton* Button_Exit = nullptr;
  QWidget* Panel_Print = nullptr;
  QWidget* Panel_MarginLeft = nullptr;
  QWidget* Panel_MarginRight = nullptr;
  QWidget* Panel_MarginTop = nullptr;
  QWidget* Panel_MarginBottom = nullptr;
  TFrmPrint_PageView* Image1 = nullptr;
  QLabel* StatusBar1 = nullptr;

  void Center();
  void Fit();
  void RadioGroup_OrientationClick();
  void Button_SettingsClick();
  void CheckBox_MultiplePicturesClick();
  void CheckBox_CorrectGammaClick();
  // False when nothing was printed (cancelled, or no printer).
  bool Button_PrintClick();

protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  bool TestPrinterAccess();
  void ReadPrinter();
  void PlacePreviewPanels();
  void Refresh(bool NewPreview);
  void ApplyEditChange(const std::function<void()>& Change, bool NewPreview);
  void ViewChanged();
  void PrepareBitmap();

  std::unique_ptr<QPrinter> fPrinter;
  QWidget* fPreviewArea = nullptr;
  bool fReadingSettings = false;
  bool fRefreshing = false;
  bool fClosing = false;
};
