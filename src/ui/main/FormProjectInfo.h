// The histogram and current-object palette (the main window picks the page, TZarvo_ProjectInfo_Mode): the composite picture's histogram (blue, green, red
// and luminance) in a curves control without curves, or the current object with its menu.
#pragma once

#include <QPointer>

#include "ToolWindow.h"
#include "platform/Graphics.h"

class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;
class TRGBCurves;
class TRGBCurves_Histogram;


// The four histograms of a 24- or 32-bit picture, with their peaks and averages.
void ProjectInfo_FillHistogram(const TBitmap& Bmp, TRGBCurves_Histogram& H);

class TFormProjectInfo : public TZarvo_ToolWindow {
  Q_OBJECT
public:
  static constexpr int32_t DesignClientHeight = 190;
  explicit TFormProjectInfo(QWidget* Parent = nullptr);
  std::string ClassName() const override { return "TFormProjectInfo"; }
  bool RollOnDoubleClick() const override { return false; }
  void RollTheFormDown() override;
  void RollTheFormUp() override;

  void Env_ShowHistogram(const TBitmap* Composite);
  void Env_ShowCurrentObject(QMenu* PopupObjects);
  void Env_ShowObjectMenu();

  QTabWidget* PageControl1 = nullptr;
  TRGBCurves* Histogram = nullptr;
  QLabel* PixoView_Object = nullptr;
  QPushButton* button_objectmenu = nullptr;
  QMenu* fPopupObjects = nullptr;
  TNotifyEvent OnRolledDown, OnRolledUP;

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
};

extern QPointer<TFormProjectInfo> FormProjectInfo;
