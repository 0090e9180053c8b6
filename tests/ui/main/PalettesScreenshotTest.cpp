// The textures and gradients palettes as they are shown: each is grabbed from the screen (under
// Xvfb, palettes_screenshot.sh) or from the window (offscreen), and the picture must have the
// window's size and more than one colour. With ZL_PALETTE_SCREENSHOTS set the pictures are saved
// in that folder for review.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <filesystem>

#include "FormGradients.h"
#include "FormTexture.h"
#include "ToolwindowsTestEnv.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_Editor_Startup.h"
#include "editor/core/Zarvo_Editor_Textures.h"

namespace {

class PaletteScreenshots : public ToolwindowsTestEnv {
protected:
  void SetUp() override {
    ToolwindowsTestEnv::SetUp();
    savedTex_ = LastFolder_Texture;
    const std::string tex = root_ + "textures/stone/";
    std::filesystem::create_directories(tex);
    QImage img(32, 32, QImage::Format_RGB32);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) img.setPixel(x, y, qRgb(x * 8, y * 8, 128));
    ASSERT_TRUE(img.save(QString::fromStdString(tex + "grain.png")));
    LastFolder_Texture = root_ + "textures/";
    GlobalObjects_Create();
  }
  void TearDown() override {
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete FormTexture.data();
    delete FormGradients.data();
    GlobalObjects_Free();
    LastFolder_Texture = savedTex_;
    ToolwindowsTestEnv::TearDown();
  }
  // The window as the screen shows it (the screen's own pixels on a real X server).
  static QImage Shot(QWidget* W) {
    W->move(40, 40);
    W->show();
    W->raise();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(W));
    QApplication::processEvents();
    QImage img;
    if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
      QTest::qWait(200);  // the X server has drawn the window
      img = W->screen()->grabWindow(0, W->x(), W->y(), W->width(), W->height()).toImage();
    } else {
      img = W->grab().toImage();
    }
    return img.convertToFormat(QImage::Format_RGB32);
  }
  static int Colours(const QImage& Img) {
    QSet<QRgb> seen;
    for (int y = 0; y < Img.height(); ++y)
      for (int x = 0; x < Img.width(); ++x) seen.insert(Img.pixel(x, y));
    return static_cast<int>(seen.size());
  }
  static void Keep(const QImage& Img, const char* Name) {
    if (const char* dir = std::getenv("ZL_PALETTE_SCREENSHOTS")) {
      EXPECT_TRUE(Img.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(Name)));
    }
  }
  std::string savedTex_;
};

TEST_F(PaletteScreenshots, TheTexturesAndGradientsWindowsShowThemselves) {
  auto* t = new TFormTexture;
  FormTexture = t;
  const QImage ts = Shot(t);
  EXPECT_EQ(ts.size(), t->size());
  EXPECT_GT(Colours(ts), 10);  // the texture's ramp is in it
  Keep(ts, "textures.png");

  CurrentGradient->Color().Keys().Define({int32_t(RGB(255, 0, 0)), int32_t(RGB(0, 0, 255))}, 1);
  auto* g = new TFormGradients;
  FormGradients = g;
  const QImage gs = Shot(g);
  EXPECT_EQ(gs.size(), g->size());
  EXPECT_GT(Colours(gs), 10);  // the gradient's preview and bars
  Keep(gs, "gradients.png");
}

}  // namespace
