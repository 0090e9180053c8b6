// A front end attached to a picture view: it works on the view's picture, follows the view when
// the picture changes or the view goes, and pushes what a load read back to the view.
#include <gtest/gtest.h>

#include <map>

#include "TestData.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxFileFormats.h"
#include "imaging/io/PxFormatEntries.h"
#include "imaging/processing/PixoProc.h"

namespace {

class TView : public IPxPictureView {
public:
  TPxBitmap* px = nullptr;
  TBitmap* vcl = nullptr;
  std::map<int, TBitmapChangeHandler> handlers;
  int nextHandle = 1, changes = 0;
  int32_t dpiX = 240, dpiY = 120;
  std::vector<std::pair<int32_t, int32_t>> pushed;

  ~TView() override {
    for (auto& [h, fn] : handlers) fn(true);
  }
  TPxBitmap* ViewPxBitmap() override { return px; }
  TBitmap* ViewBitmap() override { return vcl; }
  void* RegisterBitmapChange(TBitmapChangeHandler Handler) override {
    handlers[nextHandle] = std::move(Handler);
    return reinterpret_cast<void*>(static_cast<intptr_t>(nextHandle++));
  }
  void UnregisterBitmapChange(void* Handle) override { handlers.erase(static_cast<int>(reinterpret_cast<intptr_t>(Handle))); }
  int32_t ViewDpiX() override { return dpiX; }
  int32_t ViewDpiY() override { return dpiY; }
  int32_t XBmp2Scr(int32_t x) override { return x; }
  int32_t YBmp2Scr(int32_t y) override { return y; }
  double Zoom() override { return 100; }
  void UpdateRect(const TRect&) override {}
  void FreeNotification(TPixoProc*) override {}
  void RemoveFreeNotification(TPixoProc*) override {}
  void ImageChanged() override { ++changes; }
  void SetViewDpi(int32_t X, int32_t Y) override { pushed.emplace_back(X, Y); }
  bool showsFrames = false;
  int frameUpdates = 0;
  bool UpdateFrame() override {
    ++frameUpdates;
    return showsFrames;
  }
  void Swap(TPxBitmap* b, int32_t dx, int32_t dy) {
    px = b;
    dpiX = dx;
    dpiY = dy;
    for (auto& [h, fn] : handlers) fn(false);
  }
};

}  // namespace

TEST(AttachedPixo, FollowsTheViewsPictureAndResolution) {
  TPxBitmap first, second;
  first.Allocate(4, 3, px24RGB);
  second.Allocate(7, 5, px8g);
  TPixoIO io;
  {
    TView view;
    view.px = &first;
    io.SetAttachedPixo(&view);
    EXPECT_EQ(io.AttachedPixo(), &view);
    EXPECT_EQ(io.PxBitmap(), &first);
    EXPECT_EQ(io.Params()->DpiX(), 240);
    EXPECT_EQ(io.Params()->DpiY(), 120);
    EXPECT_EQ(view.handlers.size(), 1u);

    // The view changes its picture: the component follows.
    view.Swap(&second, 96, 72);
    EXPECT_EQ(io.PxBitmap(), &second);
    EXPECT_EQ(io.Params()->DpiX(), 96);

    // A nil picture while the view is attached changes nothing; a real one drops the view.
    io.SetAttachedPxBitmap(nullptr);
    io.SetAttachedBitmap(nullptr);
    EXPECT_EQ(io.AttachedPixo(), &view);
    EXPECT_EQ(view.handlers.size(), 1u);
    TPxBitmap mine;
    io.SetAttachedPxBitmap(&mine);
    EXPECT_EQ(io.AttachedPixo(), nullptr);
    EXPECT_TRUE(view.handlers.empty());
    EXPECT_EQ(io.PxBitmap(), &mine);

    // Attached again; then the view goes away first.
    io.SetAttachedPixo(&view);
    EXPECT_EQ(io.PxBitmap(), &second);
  }
  EXPECT_EQ(io.AttachedPixo(), nullptr);
  ASSERT_NE(io.PxBitmap(), nullptr);
  EXPECT_NE(io.PxBitmap(), &second);
  EXPECT_TRUE(io.PxBitmap()->IsEmpty());
  // nil: an own empty picture.
  io.SetAttachedPixo(nullptr);
  EXPECT_TRUE(io.PxBitmap()->IsEmpty());
}

TEST(AttachedPixo, LoadFillsTheViewsPictureAndPushesTheResolution) {
  if (!TestDataAvailable()) GTEST_SKIP();
  // The format registry and the codec routes, which other tests may have freed or replaced.
  PxIOModuleStartup();
  PxRegisterBuiltinCodecs();
  TPxBitmap shown;
  TView view;
  view.px = &shown;
  {
    TPixoIO io;
    io.SetAttachedPixo(&view);
    const int before = view.changes;
    io.LoadFromFile(TestDataPath("pillow/hopper.png").string());
    ASSERT_FALSE(io.Aborting());
    EXPECT_FALSE(shown.IsEmpty());
    EXPECT_GT(view.changes, before);
    ASSERT_FALSE(view.pushed.empty());
    EXPECT_EQ(view.pushed.back(), std::make_pair(io.Params()->DpiX(), io.Params()->DpiY()));
    // The view cannot show frames itself.
    EXPECT_FALSE(view.UpdateFrame());
  }
  // The component went first: it unregistered.
  EXPECT_TRUE(view.handlers.empty());
}

TEST(AttachedPixo, SeekLetsAViewThatShowsFramesShowThem) {
  TPxBitmap shown;
  shown.Allocate(2, 2, px24RGB);
  TPixoIO io;
  TView view;
  view.px = &shown;
  io.SetAttachedPixo(&view);
  io.Params()->SetImageCount(5);
  io.Params()->SetImageIndex(1);
  io.Params()->SetFileName("/nonexistent/frames.tif");

  // The view shows the next frame itself: the index moves and nothing is loaded.
  view.showsFrames = true;
  EXPECT_EQ(io.Seek(pxioSeekNext), 2);
  EXPECT_EQ(io.Params()->ImageIndex(), 2);
  EXPECT_EQ(view.frameUpdates, 1);
  EXPECT_FALSE(io.Aborting());

  // A view that cannot: the component loads the frame itself (here from a missing file, which raises).
  view.showsFrames = false;
  EXPECT_THROW(io.Seek(pxioSeekLast), Exception);
  EXPECT_EQ(view.frameUpdates, 2);
  io.SetAttachedPixo(nullptr);
}
