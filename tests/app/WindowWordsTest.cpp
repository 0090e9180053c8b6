// The command walk's readers of a window, proved on small windows made to overlap, scroll and cut
// their entries on purpose, beside the same windows laid out well.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

#include "WindowWords.h"

namespace {

bool Names(const std::vector<std::string>& Faults, const std::string& A, const std::string& B = {}) {
  for (const std::string& f : Faults)
    if (f.find(A) != std::string::npos && f.find(B) != std::string::npos) return true;
  return false;
}

std::string Lines(const std::vector<std::string>& Faults) {
  std::string s;
  for (const std::string& f : Faults) s += f + "\n";
  return s;
}

template <typename T>
T* Placed(QWidget* Parent, const char* Name, QRect At) {
  auto* w = new T(Parent);
  w->setObjectName(QString::fromLatin1(Name));
  w->setGeometry(At);
  return w;
}

}  // namespace

TEST(WindowWordsTest, OverlapsAreControlsOverControlsOrUnderALabelsText) {
  auto win = std::make_unique<QWidget>();
  win->resize(420, 260);
  // Two buttons over each other.
  Placed<QPushButton>(win.get(), "One", QRect(10, 10, 80, 24))->setText(QStringLiteral("One"));
  Placed<QPushButton>(win.get(), "Two", QRect(60, 20, 80, 24))->setText(QStringLiteral("Two"));
  // A wide label whose short text leaves the button beside it clear...
  Placed<QLabel>(win.get(), "ShortText", QRect(10, 60, 300, 20))->setText(QStringLiteral("X:"));
  Placed<QSpinBox>(win.get(), "BesideShort", QRect(200, 58, 80, 24));
  // ...and one whose text runs under the box beside it.
  Placed<QLabel>(win.get(), "LongText", QRect(10, 100, 300, 20))
      ->setText(QStringLiteral("A caption long enough to run under the box"));
  Placed<QSpinBox>(win.get(), "UnderLong", QRect(120, 98, 80, 24));
  // Two pages of a stack, one shown: the same place on each is no overlap.
  auto* stack = Placed<QStackedWidget>(win.get(), "Stack", QRect(10, 140, 200, 40));
  for (const char* n : {"PageOne", "PageTwo"}) {
    auto* page = new QWidget;
    Placed<QPushButton>(page, n, QRect(0, 0, 100, 24))->setText(QString::fromLatin1(n));
    stack->addWidget(page);
  }
  // The pair allowed on purpose: a lock button on the corner of a preview with words.
  Placed<QLabel>(win.get(), "Image1", QRect(250, 140, 46, 36))->setText(QStringLiteral("preview"));
  Placed<QPushButton>(win.get(), "Button_LockAlpha", QRect(281, 160, 16, 16));
  win->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));

  const std::vector<std::string> faults = window_words::Overlaps(win.get());
  EXPECT_TRUE(Names(faults, "QPushButton One", "QPushButton Two")) << Lines(faults);
  EXPECT_TRUE(Names(faults, "LongText", "UnderLong")) << Lines(faults);
  EXPECT_EQ(faults.size(), 2U) << Lines(faults);

  // Laid out by a layout, nothing overlaps.
  auto good = std::make_unique<QWidget>();
  auto* v = new QVBoxLayout(good.get());
  for (const char* n : {"A", "B", "C"}) v->addWidget(new QPushButton(QString::fromLatin1(n)));
  v->addWidget(new QLabel(QStringLiteral("A caption long enough to run under the box")));
  v->addWidget(new QSpinBox);
  good->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(good.get()));
  EXPECT_TRUE(window_words::Overlaps(good.get()).empty()) << Lines(window_words::Overlaps(good.get()));
}

TEST(WindowWordsTest, AHorizontalScrollBarOrContentsWiderThanTheirAreaAreFoundButAPictureScrolls) {
  auto win = std::make_unique<QWidget>();
  win->resize(300, 400);
  auto* v = new QVBoxLayout(win.get());
  // Contents wider than the area: a scroll bar.
  auto* wide = new QScrollArea;
  wide->setObjectName(QStringLiteral("Wide"));
  wide->setWidgetResizable(true);
  auto* inner = new QWidget;
  inner->setMinimumWidth(600);
  wide->setWidget(inner);
  v->addWidget(wide);
  // The same without a bar: the contents are cut.
  auto* cut = new QScrollArea;
  cut->setObjectName(QStringLiteral("Cut"));
  cut->setWidgetResizable(true);
  cut->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* inner2 = new QWidget;
  inner2->setMinimumWidth(600);
  cut->setWidget(inner2);
  v->addWidget(cut);
  // A picture larger than its display scrolls on purpose.
  auto* picture = new QScrollArea;
  picture->setObjectName(QStringLiteral("Picture"));
  auto* shot = new QLabel;
  QPixmap pm(800, 600);
  pm.fill(Qt::darkGreen);
  shot->setPixmap(pm);
  picture->setWidget(shot);
  v->addWidget(picture);
  // Contents that fit.
  auto* fits = new QScrollArea;
  fits->setObjectName(QStringLiteral("Fits"));
  fits->setWidgetResizable(true);
  fits->setWidget(new QLabel(QStringLiteral("short")));
  v->addWidget(fits);
  win->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));

  const std::vector<std::string> faults = window_words::HorizontalScrollBars(win.get());
  EXPECT_TRUE(Names(faults, "QScrollArea Wide", "horizontal scroll bar")) << Lines(faults);
  EXPECT_TRUE(Names(faults, "QScrollArea Cut", "without a scroll bar")) << Lines(faults);
  EXPECT_EQ(faults.size(), 2U) << Lines(faults);
}

TEST(WindowWordsTest, EveryEntryOfATreeOpenOrClosedAndOfAComboReadsWholeOrApart) {
  auto win = std::make_unique<QWidget>();
  win->resize(400, 300);
  // A narrow tree whose closed branch holds two captions that differ only at their ends, and one
  // caption twice.
  auto* tree = Placed<QTreeWidget>(win.get(), "Tree", QRect(0, 0, 130, 200));
  tree->setHeaderHidden(true);
  auto* group = new QTreeWidgetItem(tree, {QStringLiteral("Channels")});
  for (const char* c : {"Copy R Channel to G", "Copy R Channel to G,B", "Invert", "Invert"})
    new QTreeWidgetItem(group, {QString::fromLatin1(c)});
  tree->collapseAll();
  // A combo box too narrow for one of its entries, and one wide enough.
  auto* narrow = Placed<QComboBox>(win.get(), "Narrow", QRect(150, 0, 90, 26));
  narrow->addItems({QStringLiteral("Normal"), QStringLiteral("Colour Dodge and Burn")});
  auto* roomy = Placed<QComboBox>(win.get(), "Roomy", QRect(150, 40, 240, 26));
  roomy->addItems({QStringLiteral("Normal"), QStringLiteral("Colour Dodge and Burn")});
  win->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));

  std::vector<std::string> faults = window_words::CutWords(win.get());
  EXPECT_TRUE(Names(faults, "Tree", "\"Copy R Channel to G,B\" (entry) shows as")) << Lines(faults);
  EXPECT_TRUE(Names(faults, "Tree", "\"Invert\" (entry listed twice)")) << Lines(faults);
  EXPECT_TRUE(Names(faults, "QComboBox Narrow", "Colour Dodge and Burn")) << Lines(faults);
  EXPECT_FALSE(Names(faults, "QComboBox Narrow", "\"Normal\"")) << Lines(faults);
  EXPECT_FALSE(Names(faults, "Roomy")) << Lines(faults);
  EXPECT_EQ(faults.size(), 3U) << Lines(faults);

  // Elided in the middle, the two captions keep the ends where they differ.
  tree->setTextElideMode(Qt::ElideMiddle);
  delete group->takeChild(3);
  faults = window_words::CutWords(win.get());
  EXPECT_FALSE(Names(faults, "Tree")) << Lines(faults);
}
