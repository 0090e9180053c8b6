// Stand-in for the thumbnails browser control in the objects repository window: a plain icon list
// with the same selection; the browser control replaces it when it lands.
#include <QListWidget>

#include "ObjectsThumbList.h"

namespace {

// The widget belongs to its Qt parent and is held here by a plain pointer, so this class has no
// destructor that deletes it.
class TObjectsThumbList_IconList : public IObjectsThumbList {
public:
  explicit TObjectsThumbList_IconList(QWidget* Parent) : fList(new QListWidget(Parent)) {
    fList->setObjectName(QStringLiteral("ThumbsBrowser1"));
    fList->setViewMode(QListView::IconMode);
    fList->setIconSize(QSize(80, 80));
    fList->setGridSize(QSize(100, 110));
    fList->setResizeMode(QListView::Adjust);
    fList->setMovement(QListView::Static);
    fList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // This signal also fires when code changes the selection, so SetSelected reaches
    // OnThumbClicked without calling it. OnThumbClicked is tested at each signal and may therefore
    // be assigned after construction.
    QObject::connect(fList, &QListWidget::itemSelectionChanged, fList, [this] {
      if (OnThumbClicked) OnThumbClicked();
    });
  }
  QWidget* Widget() override { return fList; }
  void ClearThumbs() override { fList->clear(); }
  void AddThumb(const QImage& Icon, const QString& Caption) override {
    // Given a list as parent, the item appends itself and is owned by the list.
    new QListWidgetItem(QIcon(QPixmap::fromImage(Icon)), Caption, fList);
  }
  int Count() const override { return fList->count(); }
  std::vector<int> SelectedIndexes() const override {
    std::vector<int> s;
    // Walking the rows in order gives the ascending positions the interface promises.
    for (int i = 0; i < fList->count(); ++i)
      if (fList->item(i)->isSelected()) s.push_back(i);
    return s;
  }
  void SetSelected(int Index, bool Selected) override {
    // An index outside the list is ignored, since item() would return null for it.
    if (Index >= 0 && Index < fList->count()) fList->item(Index)->setSelected(Selected);
  }
  int ThumbSize() const override { return 80; }

private:
  QListWidget* fList;
};

}  // namespace

std::unique_ptr<IObjectsThumbList> ObjectsThumbList_Create(QWidget* Parent) {
  return std::make_unique<TObjectsThumbList_IconList>(Parent);
}
