// The objects repository's thumbnails in the thumbnails browser control.
#include "ObjectsThumbList.h"

#include <QImage>
#include <QPainter>
#include <algorithm>

#include "browserui/ThumbsBrowserControl.h"
#include "imaging/core/PxBitmap.h"

namespace {

// A QImage into a 24-bit picture (B, G, R rows); transparent parts come out on white, as the
// browser shows its cells.
void ImageToPxBitmap(const QImage& Src, TPxBitmap& Dst) {
  QImage img(Src.size(), QImage::Format_RGB888);
  img.fill(Qt::white);
  {
    QPainter p(&img);
    p.drawImage(0, 0, Src);
  }
  if (img.isNull() || !Dst.Allocate(img.width(), img.height(), px24RGB)) return;
  for (int y = 0; y < img.height(); ++y) {
    const uchar* s = img.constScanLine(y);
    auto* d = static_cast<uint8_t*>(Dst.GetScanLine(y));
    for (int x = 0; x < img.width(); ++x, s += 3, d += 3) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
    }
  }
}

class TObjectsThumbList_Browser : public IObjectsThumbList {
public:
  explicit TObjectsThumbList_Browser(QWidget* Parent) : fBrowser(new TThumbsBrowserControl(Parent)) {
    fBrowser->setObjectName(QStringLiteral("ThumbsBrowser1"));
    fBrowser->SetThumbSize(80);
    fBrowser->SetShowCaptions(true);
    fBrowser->SetThumbCaption_Settings(cap_ShowFileName);
    fBrowser->SetMultiSelect(true);
    fBrowser->OnThumbClicked = [this](TThumbEx*, int32_t) {
      if (OnThumbClicked) OnThumbClicked();
    };
  }
  QWidget* Widget() override { return fBrowser; }
  void ClearThumbs() override { fBrowser->ClearThumbs(true); }
  void AddThumb(const QImage& Icon, const QString& Caption) override {
    TPxBitmap pic;
    ImageToPxBitmap(Icon, pic);
    fBrowser->Add_a_Thumb(pic.Width() > 0 ? &pic : nullptr, Caption.toStdString(), nullptr, -1);
  }
  int Count() const override { return fBrowser->ThumbsCount(); }
  std::vector<int> SelectedIndexes() const override {
    std::vector<int> s;
    for (TThumbEx* t : fBrowser->SelectedThumbs())
      if (const int i = fBrowser->GetThumbIdx(t); i >= 0) s.push_back(i);
    std::sort(s.begin(), s.end());
    return s;
  }
  void SetSelected(int Index, bool Selected) override {
    if (Selected)
      fBrowser->SelectThumb(Index);
    else
      fBrowser->DeSelectThumb(Index);
    // A selection set by code is a change the window follows, as a click is.
    if (OnThumbClicked) OnThumbClicked();
  }
  int ThumbSize() const override { return static_cast<int>(fBrowser->ThumbSize()); }

private:
  TThumbsBrowserControl* fBrowser;
};

}  // namespace

std::unique_ptr<IObjectsThumbList> ObjectsThumbList_Create(QWidget* Parent) {
  return std::make_unique<TObjectsThumbList_Browser>(Parent);
}
