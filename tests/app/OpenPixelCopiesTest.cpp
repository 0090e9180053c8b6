// Opening a photo and showing it copies none of its pixels: the opened picture, the layer and the
// first undo copy written meanwhile share one set of pixels, and every window that only reads
// them (the display, the Layers window's icon, the histogram) reads them where they are. A
// reader that took the writable rows would copy the whole picture each time it looked.
#include <QAction>
#include <QImage>
#include <QLabel>

#include <cstring>

#include "AppTestEnv.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "platform/SharedPixelCopies.h"
#include "ui/dialogs/QelComps_RGBCurves.h"
#include "ui/main/FormLayers.h"
#include "ui/main/FormProjectInfo.h"

namespace {

class OpenPixelCopies : public AppTestEnv {
protected:
  // A Wd x Ht JPEG whose every byte differs from its neighbours, as a photo's.
  std::string Photo(int Wd, int Ht) {
    QImage img(Wd, Ht, QImage::Format_RGB888);
    for (int y = 0; y < Ht; ++y) {
      uchar* row = img.scanLine(y);
      for (int i = 0; i < Wd * 3; ++i) row[i] = uchar(i * 7 + y * 13 + i / 768);
    }
    const std::string path = root_ + "pictures/photo-" + std::to_string(Wd) + ".jpg";
    EXPECT_TRUE(img.save(QString::fromStdString(path), "JPG", 90));
    return path;
  }
};

// A 3.8-megapixel photo shows every copy a 100-megapixel one would make (each is the whole picture),
// at a cost that stays small under the sanitizers; the 100-megapixel open is the one the
// program's users saw copied.
TEST_F(OpenPixelCopies, OpeningAndShowingAPhotoCopiesNoneOfItsPixels) {
  for (const auto& size : {std::pair{2400, 1600}, std::pair{12032, 8000}}) {
    const int wd = size.first, ht = size.second;
    SCOPED_TRACE(std::to_string(wd) + " x " + std::to_string(ht));
    const std::string file = Photo(wd, ht);
    RunProgram([&](TFormMain_Zarvo& W) {
      // The windows that show the picture are open before it comes.
      if (!W.FormLayers->isVisible()) TriggerAction(W, "LayersWindow1");
      ASSERT_TRUE(W.FormLayers->isVisible());
      W.FormLayers->RollTheFormDown();
      if (!W.Env_FloatingWindow_Find("TFormProjectInfo")) TriggerAction(W, "Histogram1");
      auto* histogram = qobject_cast<TFormProjectInfo*>(W.Env_FloatingWindow_Find("TFormProjectInfo"));
      ASSERT_TRUE(histogram);
      histogram->RollTheFormDown();
      QApplication::processEvents();

      const uint64_t before = SharedPixelBytesCopied();
      Open(W, {file});
      // The window's second look at the project comes from a posted event.
      QApplication::processEvents();
      W.repaint();
      QApplication::processEvents();
      ASSERT_TRUE(CurOutput);
      ASSERT_EQ(CurOutput->Back_BMP()->Width(), wd);
      // The Layers window and the histogram look again, as the user switches to them.
      W.FormLayers->ImageLayer_To_Env(nullptr, -1);
      histogram->RollTheFormUp();
      histogram->RollTheFormDown();
      W.repaint();
      QApplication::processEvents();
      WaitForBackgroundSaves();
      EXPECT_EQ(SharedPixelBytesCopied() - before, 0u) << "bytes of the picture copied";

      // They did show it: the icon, and a histogram that counted every pixel.
      ASSERT_TRUE(W.FormLayers->Image1->pixmap().width() > 0);
      ASSERT_TRUE(histogram->Histogram->Histogram());
      uint64_t counted = 0;
      for (const auto n : histogram->Histogram->Histogram()->Grays) counted += n;
      EXPECT_EQ(counted, uint64_t(wd) * uint64_t(ht));
    });
  }
}

}  // namespace
