/*
 * Checks calendar and text memo objects twice: by calling the drawing functions directly, then by
 * clicking through the dialog. The direct tests follow the path of a drawing, from a grid or lines
 * of text to a bitmap and on to one of double width, with the colour on the left and the mask on
 * the right. The dialog test watches the shared ObjectContainer, where a confirmed object is
 * appended.
 */
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include "DialogsTestEnv.h"
#include "ui/dialogs/FrmObjectsFactory.h"
#include "ui/dialogs/ObjectsFactoryLogic.h"

TEST(ObjectsFactoryLogic, CalendarGridAndSteps) {
  // The column step of size 20, 5 % spacing, h 23: round(1.15) + 20 + 22.
  EXPECT_EQ(ObjectsFactory_ColumnStep(20, 5, 23), 43);
  EXPECT_EQ(ObjectsFactory_RowStep(20, 10, 23), 22);  // 20 + round(2.3)
  // December 2026 begins on a Tuesday.
  const TObjectsFactory_Grid sun = ObjectsFactory_CalendarGrid(2026, 12, 0);
  const QLocale locale;
  // Row 0 holds the short day names. Qt counts Monday as 1 and Sunday as 7, and taking the name
  // from the locale keeps the test independent of the language.
  EXPECT_EQ(sun[0][0], locale.dayName(7, QLocale::ShortFormat));
  EXPECT_EQ(sun[1][2], QStringLiteral("1"));
  EXPECT_TRUE(sun[1][1].isEmpty());
  // The 31st is cell 2 + 30 = 32 counted from the first week's Sunday: 32 / 7 = 4 weeks down,
  // which is row 5 below the header, and 32 % 7 = 4 across.
  EXPECT_EQ(sun[5][4], QStringLiteral("31"));
  const TObjectsFactory_Grid mon = ObjectsFactory_CalendarGrid(2026, 12, 1);
  EXPECT_EQ(mon[0][0], locale.dayName(1, QLocale::ShortFormat));
  EXPECT_EQ(mon[1][1], QStringLiteral("1"));
}

TEST(ObjectsFactoryLogic, ObjectsInTheRepositoryForm) {
  const QFont font = ObjectsFactory_Font(QStringLiteral("DejaVu Sans"), 20, true, false, false);
  const int h = ObjectsFactory_TextHeight(font);
  TBitmap cal;
  ObjectsFactory_DrawCalendar(cal, ObjectsFactory_CalendarGrid(2026, 12, 0), font, 20, 5, 5, RGB(0, 0, 0), false);
  EXPECT_EQ(cal.Width(), 7 * ObjectsFactory_ColumnStep(20, 5, h));
  // Seven rows are the header and six weeks, although this month needs only five.
  EXPECT_EQ(cal.Height(), 7 * ObjectsFactory_RowStep(20, 5, h));
  TBitmap memo;
  EXPECT_FALSE(ObjectsFactory_DrawMemo(memo, {QString()}, font, 20, 5, 0, false));
  ASSERT_TRUE(ObjectsFactory_DrawMemo(memo, {QStringLiteral("Hi"), QStringLiteral("there")}, font, 20, 5, 0, false));
  const int t = h + static_cast<int>(std::nearbyint(0.05 * h));
  EXPECT_EQ(memo.Height(), 2 * t);
  TBitmap out;
  ObjectsFactory_ColourAndMask(memo, RGB(200, 10, 20), out);
  ASSERT_EQ(out.Width(), 2 * memo.Width());
  EXPECT_EQ(out.PixelColor(0, 0), RGB(200, 10, 20));
  EXPECT_EQ(out.PixelColor(memo.Width() + memo.Width() - 1, 0), RGB(255, 255, 255));  // transparent mask
  bool ink = false;
  for (int y = 0; y < memo.Height(); ++y)
    for (int x = 0; x < memo.Width(); ++x) ink |= out.PixelColor(memo.Width() + x, y) == RGB(0, 0, 0);
  EXPECT_TRUE(ink);
}

class ObjectsFactoryTest : public DialogsTestEnv {};

TEST_F(ObjectsFactoryTest, CalendarAndMemoAreAddedAndAnEmptyMemoIsRefused) {
  NewProject(20, 20);
  Trigger("Creaoggettocalendario2");
  auto* f = TopLevel<TFormObjectsFactory>();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->PageControl1->currentIndex(), 0);
  EXPECT_FALSE(f->Image1->pixmap().isNull());
  const int before = ObjectContainer->ItemsCount();
  QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
  ASSERT_EQ(ObjectContainer->ItemsCount(), before + 1);
  EXPECT_EQ(ObjectContainer->GetObjectName(before), "Calendar");
  EXPECT_FALSE(f->isVisible());

  Trigger("TextMemo1");
  f = TopLevel<TFormObjectsFactory>();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->PageControl1->currentIndex(), 1);
  f->Memo1->clear();
  QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
  // The refused memo leaves the count alone, raises a message and keeps the window open, so the
  // same window can take the text typed next.
  EXPECT_EQ(ObjectContainer->ItemsCount(), before + 1);
  ASSERT_FALSE(asked_.empty());
  EXPECT_TRUE(f->isVisible());
  f->Memo1->setFocus();
  QTest::keyClicks(f->Memo1, QStringLiteral("Note"));
  QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
  ASSERT_EQ(ObjectContainer->ItemsCount(), before + 2);
  EXPECT_EQ(ObjectContainer->GetObjectName(before + 1), "Text Memo");
}
