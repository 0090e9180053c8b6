// The main window's plug-in host: the engine (plugins8bf) with the window that parents the
// plug-ins' dialogs. The plug-ins run in the runner process; their dialogs are theirs. What a
// plug-in shows through display pixels is drawn into the host's preview window.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include "plugins8bf/PSFilterHostEngine.h"

// The plug-in's preview: the blocks it showed, each at its point, on white.
class TPSPluginPreview : public QWidget {
public:
  explicit TPSPluginPreview(QWidget* Parent = nullptr);
  const QImage& Surface() const { return fSurface; }
  void Draw(const TDisplayPixelsBlock& Block);
  void Clear();

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  QImage fSurface;
};

class TPSFilterHost : public TPSFilterHostEngine {
public:
  TPSFilterHost() = default;
  ~TPSFilterHost() override;
  QWidget* HostHandle() const { return fHostHandle; }
  void SetHostHandle(QWidget* Value) { fHostHandle = Value; }
  // The preview window while it exists (made by the first block a plug-in shows).
  TPSPluginPreview* Preview() const { return fPreview; }
  // Hides the preview at the end of a run, however the run ended; the next run's first block
  // starts it afresh.
  void HidePreview();

protected:
  void DisplayPixels(const TDisplayPixelsBlock& Block) override;

private:
  QWidget* fHostHandle = nullptr;
  QPointer<TPSPluginPreview> fPreview;
  bool fPreviewOfEarlierRun = false;
};
