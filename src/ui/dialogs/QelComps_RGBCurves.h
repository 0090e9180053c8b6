// The tone-curve editor control: paints the engine's off-screen graph, forwards mouse and resize
// to it and runs the curves file dialogs. Its behaviour lives in TRGBCurves_Model.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "effects/curves/QelComps_RGBCurves.h"

class TRGBCurves : public QWidget, public TRGBCurves_Model {
public:
  explicit TRGBCurves(QWidget* Parent = nullptr);

  // The curves again from the points, then a repaint.
  void Refresh();
  // Save and open dialogs (initial folder ExportDirectory, extension and filter from IO_Options).
  void ExportCurves();
  // False when the dialog is cancelled or the file holds no curves (the user is told which).
  bool ImportCurves();
  // The import of one file as the dialog does it; a failure goes to OnImportError when set, else
  // to a message box.
  bool ImportCurvesFrom(const std::string& FileName);
  std::function<void(const std::string& Message)> OnImportError;
  TNotifyEvent OnPaint;

protected:
  void paintEvent(QPaintEvent* E) override;
  void resizeEvent(QResizeEvent* E) override;
  void mousePressEvent(QMouseEvent* E) override;
  void mouseMoveEvent(QMouseEvent* E) override;
  void mouseReleaseEvent(QMouseEvent* E) override;

private:
  QString QtFilter() const;
};
