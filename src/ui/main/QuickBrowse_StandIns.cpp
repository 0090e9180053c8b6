// Stand-in for the thumbnails browser control in the quick browser: a plain icon list of the
// folder's pictures. The browser control replaces it.
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QListWidget>

#include "FormQuickBrowse.h"

namespace {

class TQuickBrowseIconList : public TQuickBrowseThumbs {
public:
  explicit TQuickBrowseIconList(QWidget* Parent) : fList(new QListWidget(Parent)) {
    fList->setObjectName(QStringLiteral("ThumbsBrowser1"));
    fList->setViewMode(QListView::IconMode);
    fList->setIconSize(QSize(64, 64));
    fList->setResizeMode(QListView::Adjust);
    fList->setMovement(QListView::Static);
    // OnThumbClick is tested at click time, so a handler set after construction still works.
    QObject::connect(fList, &QListWidget::itemClicked, fList, [this](QListWidgetItem*) {
      if (OnThumbClick) OnThumbClick();
    });
  }
  QWidget* Widget() override { return fList; }
  void Browse(const std::string& Folder, const std::string& Filter) override {
    fFolder = Folder;
    fFilter = Filter;
    Fill();
  }
  void Clear() override { fList->clear(); }
  void StopBrowsing() override {}
  void Refresh() override {
    // Fill empties the list and with it the selection, so the path is read first and selected
    // again if the file is still there.
    const std::string sel = SelectedFile();
    Fill();
    if (!sel.empty()) GotoFile(sel);
  }
  void GotoFile(const std::string& FileName) override {
    // Just the last path part is compared, with its slash: "pics/a.png" looks for "/a.png", which
    // does not match a path ending in "/ba.png". No match leaves the selection as it was.
    const QString f = QFileInfo(QString::fromStdString(FileName)).fileName();
    for (int i = 0; i < fList->count(); ++i)
      if (fList->item(i)->data(Qt::UserRole).toString().endsWith(QLatin1Char('/') + f)) {
        fList->setCurrentRow(i);
        return;
      }
  }
  // Takes effect at the next Fill, since captions are set when the items are made.
  void SetShowCaptions(bool Value) override { fCaptions = Value; }
  std::string SelectedFile() const override {
    const QListWidgetItem* it = fList->currentItem();
    return it ? it->data(Qt::UserRole).toString().toStdString() : std::string();
  }
  int32_t Count() const override { return fList->count(); }

private:
  void Fill() {
    fList->clear();
    QDir d(QString::fromStdString(fFolder));
    QStringList names;
    // "*.*" passes no name pattern, so names without a dot are listed as well.
    if (fFilter != "*.*") names << QString::fromStdString(fFilter);
    const QFileInfoList files = d.entryInfoList(names, QDir::Files, QDir::Name);
    for (const QFileInfo& fi : files) {
      QImageReader r(fi.absoluteFilePath());
      r.setScaledSize(QSize(64, 64));
      const QImage img = r.canRead() ? r.read() : QImage();
      // With a narrower filter, such as "*.gdt", an unreadable file stays listed with an empty
      // icon.
      if (img.isNull() && fFilter == "*.*") continue;  // not a picture
      auto* it = new QListWidgetItem(QIcon(QPixmap::fromImage(img)), fCaptions ? fi.fileName() : QString(), fList);
      // The full path sits in the item's data because the text may be empty; GotoFile and
      // SelectedFile read it from there.
      it->setData(Qt::UserRole, fi.absoluteFilePath());
    }
  }
  QListWidget* fList;
  std::string fFolder, fFilter;
  bool fCaptions = true;
};

}  // namespace

std::unique_ptr<TQuickBrowseThumbs> QuickBrowse_CreateThumbs(QWidget* Parent) {
  return std::make_unique<TQuickBrowseIconList>(Parent);
}
