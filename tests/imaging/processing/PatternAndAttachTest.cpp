// The operation pattern (silence on refusal, 100 then the finish notice, captions), the unit's
// kernel presets and clipboard format, the attachment states and the pen marker.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ProcTestUtil.h"
#include "imaging/core/PxUtils.h"
#include "imaging/processing/PixoProc.h"

namespace {
// What a picture view offers the component, with counters of what the component asked.
class TFakeView : public IPxPictureView {
public:
  TPxBitmap* px = nullptr;
  TBitmap* vcl = nullptr;
  std::map<int, TBitmapChangeHandler> handlers;
  int nextHandle = 1;
  int freeNotifications = 0, changes = 0;
  std::vector<TRect> invalidated;
  TPixoProc* watcher = nullptr;

  ~TFakeView() override {
    for (auto& [h, fn] : handlers) fn(true);
  }
  TPxBitmap* ViewPxBitmap() override { return px; }
  TBitmap* ViewBitmap() override { return vcl; }
  void* RegisterBitmapChange(TBitmapChangeHandler Handler) override {
    handlers[nextHandle] = std::move(Handler);
    return reinterpret_cast<void*>(static_cast<intptr_t>(nextHandle++));
  }
  void UnregisterBitmapChange(void* Handle) override {
    handlers.erase(static_cast<int>(reinterpret_cast<intptr_t>(Handle)));
  }
  int32_t ViewDpiX() override { return 300; }
  int32_t ViewDpiY() override { return 150; }
  int32_t XBmp2Scr(int32_t x) override { return 2 * x + 10; }
  int32_t YBmp2Scr(int32_t y) override { return 2 * y + 20; }
  double Zoom() override { return 200; }
  void UpdateRect(const TRect& R) override { invalidated.push_back(R); }
  void FreeNotification(TPixoProc* Proc) override {
    ++freeNotifications;
    watcher = Proc;
  }
  void RemoveFreeNotification(TPixoProc* Proc) override {
    if (watcher == Proc) watcher = nullptr;
  }
  void ImageChanged() override { ++changes; }
  void SwapPicture(TPxBitmap* b) {
    px = b;
    for (auto& [h, fn] : handlers) fn(false);
  }
};

struct TLog {
  std::vector<std::string> events;
  void Hook(TPixoProc& p) {
    p.OnProgress = [this](TObject*, int32_t v) { events.push_back("p" + std::to_string(v)); };
    p.OnFinishWork = [this](TObject*) { events.push_back("finish"); };
    p.OnSaveUndo = [this](TObject*, TPxUndoSource) { events.push_back("undo"); };
  }
};
}  // namespace

TEST(OperationPattern, RefusalIsSilentAndSuccessEndsWith100ThenFinish) {
  TObject owner;
  TPixoProc p(&owner);  // AutoUndo on
  TLog log;
  log.Hook(p);
  auto grey = RandomPicture(8, 6, px8g, 1);
  TPxBitmap before(grey.get());
  p.SetAttachedPxBitmap(grey.get());
  p.SetAutoConvertFormat(false);
  // Region, whole-picture-like and own-pattern operations on a refused format.
  p.Reflection(0, 255, 100);
  p.RadialStretch(0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0);
  p.PaintPenMarker(1, 1, 3, 0xFF, 0, 255);
  TPxBitmap src(4, 4, px24RGB);
  p.PerspectiveDraw(&src, 0, 0, 3, 0, 3, 3, 0, 3, -1, -1, true);
  EXPECT_TRUE(log.events.empty());
  EXPECT_EQ(p.UndoCount(), 0);
  EXPECT_TRUE(SamePixels(*grey, before));

  // A finished operation: undo first, its own progress, then 100 and the finish notice.
  auto pic = RandomPicture(8, 6, px24RGB, 2);
  p.SetAttachedPxBitmap(pic.get());
  p.Reflection(0, 255, 100);
  ASSERT_GE(log.events.size(), 3u);
  EXPECT_EQ(log.events.front(), "undo");
  EXPECT_EQ(log.events[log.events.size() - 2], "p100");
  EXPECT_EQ(log.events.back(), "finish");
  EXPECT_EQ(p.UndoCaptions(0), "Reflection 0, 255, 100");

  // Captions: %f at two decimals.
  EXPECT_EQ(PxFormatCaption("Blur %f", 1.5), "Blur 1.50");
  EXPECT_EQ(PxFormatCaption("AutoImageEnhance3 %f, %d", 2.0, 7), "AutoImageEnhance3 2.00, 7");
  EXPECT_EQ(PxFormatCaption("%s 100%%", "all"), "all 100%");
}

TEST(OperationPattern, KernelPresetsAndClipboardFormat) {
  PixoProcInitialize();
  ASSERT_EQ(PxGraphFilterPresetCount(), 9);
  const char* names[] = {"None",        "Blur",        "Edges",      "Emboss",    "High Pass 1",
                         "High Pass 2", "High Pass 3", "Low Pass 1", "Low Pass 2"};
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(PxGraphFilterPresetName(k), names[k]);
    EXPECT_EQ(PxGraphFilterKindName(k), names[k]);
  }
  EXPECT_EQ(PxGraphFilterKindName(9), "");
  EXPECT_EQ(PxGraphFilterKindName(-1), "");
  EXPECT_EQ(PxGraphFilterPreset(0).Divisor, 0);
  EXPECT_EQ(PxGraphFilterPreset(2).Values[4], -8);
  EXPECT_EQ(PxGraphFilterToText(PxGraphFilterPreset(8)), "1/162/161/162/164/162/161/162/161/16");
  TGraphFilter flat;
  flat.Values.fill(1);
  flat.Divisor = 16;
  std::string nine;
  for (int i = 0; i < 9; ++i) nine += "1/16";
  EXPECT_EQ(PxGraphFilterToText(flat), nine);
  EXPECT_EQ(PxAddGraphFilterPreset(flat, "Flat"), 9);
  EXPECT_EQ(PxGraphFilterPresetName(9), "Flat");
  EXPECT_THROW(PxGraphFilterPreset(10), std::out_of_range);

  EXPECT_NE(PxPixoRawClipboardFormat(), 0u);
  EXPECT_EQ(PxPixoRawClipboardFormat(), PxRegisterClipboardFormat("Pixo Raw Format"));
  PixoProcFinalize();
  EXPECT_EQ(PxGraphFilterPresetCount(), 0);
  EXPECT_EQ(PxPixoRawClipboardFormat(), 0u);
  PixoProcInitialize();
  EXPECT_EQ(PxGraphFilterPresetCount(), 9);
}

TEST(AttachedPictures, TheFiveStates) {
  TPixoProc p;
  EXPECT_TRUE(p.PxBitmapCreated());  // its own picture
  EXPECT_EQ(p.GetDpiX(), PxGetGlobalSettings()->DefaultDPIX());

  // A borrowed TPxBitmap.
  auto lent = RandomPicture(5, 4, px24RGB, 3);
  TPxBitmap lentCopy(lent.get());
  p.SetAttachedPxBitmap(lent.get());
  EXPECT_FALSE(p.PxBitmapCreated());
  EXPECT_EQ(p.AttachedPxBitmap(), lent.get());

  // A platform bitmap: wrapped by a picture of the component's own, never by the lender's.
  TBitmap vcl;
  vcl.SetPixelFormat(pf24bit);
  vcl.SetSize(7, 3);
  p.SetAttachedBitmap(&vcl);
  EXPECT_TRUE(p.PxBitmapCreated());
  EXPECT_EQ(p.AttachedPxBitmap()->Width(), 7);
  EXPECT_TRUE(SamePixels(*lent, lentCopy));

  // A view with a TPxBitmap: borrowed, the change handler registered, resolution from the view.
  TPxBitmap viewPic(9, 9, px24RGB);
  auto view = std::make_unique<TFakeView>();
  view->px = &viewPic;
  p.SetAttachedPixo(view.get());
  EXPECT_EQ(p.AttachedPixo(), view.get());
  EXPECT_EQ(p.AttachedPxBitmap(), &viewPic);
  EXPECT_FALSE(p.PxBitmapCreated());
  EXPECT_EQ(view->handlers.size(), 1u);
  EXPECT_EQ(view->freeNotifications, 1);
  EXPECT_EQ(p.GetDpiX(), 300);
  EXPECT_EQ(p.ImageDPIY(), 150);
  // The view changes its picture: the component follows.
  TPxBitmap other(3, 3, px24RGB);
  view->SwapPicture(&other);
  EXPECT_EQ(p.AttachedPxBitmap(), &other);
  // Nil as TPxBitmap or platform bitmap keeps the view, still registered once.
  p.SetAttachedPxBitmap(nullptr);
  p.SetAttachedBitmap(nullptr);
  EXPECT_EQ(p.AttachedPixo(), view.get());
  EXPECT_EQ(view->handlers.size(), 1u);
  // Operations refresh the view.
  p.Crop(0, 0, 1, 1);
  EXPECT_GE(view->changes, 1);

  // A view with only a platform bitmap: an own wrapper, freed when a picture is attached.
  auto view2 = std::make_unique<TFakeView>();
  TBitmap vcl2;
  vcl2.SetPixelFormat(pf24bit);
  vcl2.SetSize(4, 6);
  view2->vcl = &vcl2;
  p.SetAttachedPixo(view2.get());
  EXPECT_TRUE(view->handlers.empty());
  EXPECT_EQ(view->watcher, nullptr);
  EXPECT_TRUE(p.PxBitmapCreated());
  EXPECT_EQ(p.AttachedPxBitmap()->Height(), 6);
  p.SetAttachedPxBitmap(lent.get());
  EXPECT_FALSE(p.PxBitmapCreated());
  EXPECT_EQ(p.AttachedPixo(), nullptr);
  EXPECT_TRUE(view2->handlers.empty());

  // A view that goes away clears the link and leaves an own empty picture.
  p.SetAttachedPixo(view.get());
  view.reset();
  EXPECT_EQ(p.AttachedPixo(), nullptr);
  EXPECT_TRUE(p.PxBitmapCreated());
  EXPECT_TRUE(p.AttachedPxBitmap()->IsEmpty());
  // Nil as view: an own empty picture.
  p.SetAttachedPixo(view2.get());
  p.SetAttachedPixo(nullptr);
  EXPECT_TRUE(p.PxBitmapCreated());
  EXPECT_TRUE(view2->handlers.empty());
}

TEST(AttachedPictures, PenMarker) {
  TPixoProc p;
  TPxBitmap b(11, 11, px24RGB);
  b.Fill(0x000000);
  b.SetPixels_px24RGB(6, 5, TRGB{1, 0, 0});  // one level off the background
  p.SetAttachedPxBitmap(&b);
  auto painted = [&] {
    int n = 0;
    for (int32_t y = 0; y < 11; ++y)
      for (int32_t x = 0; x < 11; ++x) n += b.GetPixels_px24RGB(x, y) == TRGB{0, 0, 255};
    return n;
  };
  // Width 1: the centre alone.
  p.PaintPenMarker(5, 5, 1, 0x0000FF, 0x000000, 0);
  EXPECT_EQ(painted(), 1);
  // Tolerance 0: the pixel one level off stays; with 1 it is painted too.
  p.PaintPenMarker(5, 5, 3, 0x0000FF, 0x000000, 0);
  EXPECT_EQ(b.GetPixels_px24RGB(6, 5), (TRGB{1, 0, 0}));
  // Twelve points on the ring of radius 1 reach the eight neighbours: seven and the centre.
  EXPECT_EQ(painted(), 8);
  p.PaintPenMarker(5, 5, 3, 0x0000FF, 0x000000, 1);
  EXPECT_EQ(painted(), 9);
  // Outside the picture: nothing; alpha becomes opaque where painted.
  p.PaintPenMarker(-1, 5, 9, 0x00FF00, 0x000000, 255);
  EXPECT_EQ(painted(), 9);
  b.AlphaChannel()->Fill(0);
  p.PaintPenMarker(0, 0, 1, 0x00FF00, 0x000000, 0);
  EXPECT_EQ(b.AlphaChannelOpt()->GetPixels_px8(0, 0), 255);
  EXPECT_EQ(b.AlphaChannelOpt()->GetPixels_px8(1, 0), 0);

  // With a view, the screen rectangle around the point is invalidated.
  TFakeView view;
  view.px = &b;
  p.SetAttachedPixo(&view);
  p.PaintPenMarker(4, 3, 5, 0x00FF00, 0x000000, 0);
  ASSERT_EQ(view.invalidated.size(), 1u);
  // Screen (18, 26); d = Round((5 div 2 + 1) * 200 / 100) = 6.
  EXPECT_EQ(view.invalidated[0], (TRect{12, 20, 25, 33}));
  p.SetAttachedPixo(nullptr);
}
