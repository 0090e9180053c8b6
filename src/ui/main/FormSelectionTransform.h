// The "Transform Selection" window: scales and rotates the selected part of the selection mask
// with three sliders. Each move previews the change on the display and puts the mask back from
// the copy taken on opening; OK transforms the mask for good, Cancel leaves it as it was.
#pragma once

#include <QDialog>
#include <QPointer>
#include <memory>

#include "platform/Classes.h"
#include "platform/Graphics.h"

class QCheckBox;
class QLabel;
class QPushButton;
class TLSlider;

class TFormSelectionTransform : public QDialog, public TObject {
  Q_OBJECT
public:
  explicit TFormSelectionTransform(QWidget* Parent = nullptr);
  ~TFormSelectionTransform() override;

  // The transform of the mask: the final one (good resampling) or a preview (fast, at the screen's
  // size, then undone). A final transform past the picture limits is refused with the reason
  // (false) and changes nothing.
  bool DoTransform(bool Preview);
  void SliderChanged(TLSlider* Which);

  TLSlider* Slider_Width = nullptr;
  TLSlider* Slider_Height = nullptr;
  TLSlider* Slider_Rotate = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label6 = nullptr;
  QPushButton* BitBtn1 = nullptr;  // OK
  QPushButton* BitBtn2 = nullptr;  // Cancel
  QCheckBox* CheckBox1 = nullptr;
  std::unique_ptr<TBitmap> fBMPCopy;
  TNotifyEvent OnChildClose, ONChildOpen, OnPreviewSelection;

protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
};
