// The two key bars of the gradients window: a strip of the gradient's colour part (or of its
// opacity part, as grey levels) with the keys as markers below it. A click on a marker selects it
// and dragging moves it; a click on the strip adds a key there; dragging a key off the bar or the
// Delete key removes it (two keys always stay); a double click on a key reports it.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "effects/gradients/PrismaColorGradient.h"

class TGradientKeyBar : public QWidget {
  Q_OBJECT
public:
  TGradientKeyBar(bool ColorBar, QWidget* Parent);
  ~TGradientKeyBar() override;
  bool IsColorBar() const { return fColorBar; }
  // The bar edits its own copy; SetGradient takes one, Gradient() is the copy.
  void SetGradient(const TPrismaCustomColorGradient& G);
  TPrismaColorGradient& Gradient() { return *fGradient; }
  TPrismaGradientKeyList& Keys();
  int32_t SelectedKey() const { return fSelected; }
  void SetSelectedKey(int32_t Index);
  // Colour or opacity of the selected key; raises OnChange.
  void SetSelectedValue(int32_t Value);
  // The marker's centre of key Index, in widget coordinates.
  QPoint KeyPoint(int32_t Index) const;
  int32_t PositionAt(int32_t X) const;

  std::function<void()> OnChange;             // keys changed by the user
  std::function<void()> OnSelectionChange;    // another key selected
  std::function<void(int32_t Index)> OnKeyDblClick;

  static constexpr int32_t StripHeight = 14;
  static constexpr int32_t MarkerHeight = 9;

protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

private:
  int32_t KeyAt(QPoint P) const;
  int32_t BarLeft() const { return 5; }
  int32_t BarWidth() const { return std::max(1, width() - 10); }
  void Changed();
  bool fColorBar;
  std::unique_ptr<TPrismaColorGradient> fGradient;
  int32_t fSelected = 0;
  bool fDragging = false;
  bool fMoved = false;
};
