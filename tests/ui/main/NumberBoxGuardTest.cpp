// The number boxes of every window say why when they do not take what is typed: a minus sign below
// their minimum, a letter, a box left empty. Typed as keys into a shown window, with the guard the
// program installs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "FSpin.h"
#include "NumberBoxGuard.h"

namespace {

struct TBoxes {
  QWidget Window;
  QSpinBox* Spin = nullptr;          // 1 .. 500, as a picture's width
  TFSpinEdit* SpinEdit = nullptr;    // 0 .. 100, as a percent
  QLineEdit* Validated = nullptr;    // 0 .. 255, a line edit with a number validator
  QDoubleSpinBox* Whole = nullptr;   // -100 .. 100 shown without decimals, as a slider's number
  QPushButton* Other = nullptr;      // takes the focus next

  TBoxes() {
    auto* l = new QVBoxLayout(&Window);
    Spin = new QSpinBox;
    Spin->setRange(1, 500);
    Spin->setValue(40);
    SpinEdit = new TFSpinEdit;
    SpinEdit->SetMinValue(0);
    SpinEdit->SetMaxValue(100);
    SpinEdit->SetValue(30);
    Validated = new QLineEdit(QStringLiteral("12"));
    Validated->setValidator(new QIntValidator(0, 255, Validated));
    Whole = new QDoubleSpinBox;
    Whole->setDecimals(0);
    Whole->setRange(-100, 100);
    Whole->setValue(40);
    Other = new QPushButton(QStringLiteral("OK"));
    for (QWidget* w : std::initializer_list<QWidget*>{Spin, SpinEdit, Validated, Whole, Other}) l->addWidget(w);
    Window.resize(400, 300);
    Window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&Window));
    Window.activateWindow();
  }

  QLabel* Word() const { return Window.findChild<QLabel*>(QLatin1String(TZarvo_NumberBoxGuard::WordLabelName)); }
  QString Said() const { return Word() && Word()->isVisible() ? Word()->text() : QString(); }
  void Unsay() const {
    if (Word()) Word()->hide();
  }

  // Selects the box's text and types Keys into it, then Tab leaves it.
  void Type(QWidget* Box, const QString& Keys) {
    Unsay();
    Box->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    QTest::keyClick(Box, Qt::Key_A, Qt::ControlModifier);
    if (Keys.isEmpty()) QTest::keyClick(Box, Qt::Key_Delete);
    for (QChar c : Keys) QTest::keyClick(Box, c.toLatin1());
    Other->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
};

QString Shown(QWidget* Box) {
  if (auto* s = qobject_cast<QSpinBox*>(Box)) return s->cleanText();
  if (auto* d = qobject_cast<QDoubleSpinBox*>(Box)) return d->cleanText();
  return qobject_cast<QLineEdit*>(Box)->text();
}

}  // namespace

TEST(NumberBoxGuard, ABoxThatDoesNotTakeWhatIsTypedSaysSoAndShowsTheNumberItKeeps) {
  TZarvo_NumberBoxGuard::Install();
  TBoxes b;
  struct TCase {
    QWidget* Box;
    QString Typed, Kept, Word;
  } cases[] = {
      // A minus sign where no number below 0 is taken: said as it is typed, and the box keeps the
      // number it held (the 5 after it is not the number meant).
      {b.Spin, QStringLiteral("-5"), QStringLiteral("40"), QStringLiteral("Kept at 40. No minus sign: this box takes numbers from 1 to 500.")},
      {b.SpinEdit, QStringLiteral("-5"), QStringLiteral("30"), QStringLiteral("Kept at 30. No minus sign: this box takes numbers from 0 to 100.")},
      {b.Validated, QStringLiteral("-5"), QStringLiteral("12"), QStringLiteral("Kept at 12. No minus sign: this box takes numbers from 0 to 255.")},
      // A fraction in a box of whole numbers: 2.5 is not taken as 25.
      {b.Spin, QStringLiteral("2.5"), QStringLiteral("40"), QStringLiteral("Kept at 40. Numbers only: this box takes numbers from 1 to 500.")},
      {b.Validated, QStringLiteral("2.5"), QStringLiteral("12"), QStringLiteral("Kept at 12. Numbers only: this box takes numbers from 0 to 255.")},
      {b.Whole, QStringLiteral("2.5"), QStringLiteral("40"), QStringLiteral("Kept at 40. Numbers only: this box takes numbers from -100 to 100.")},
      // Letters: refused, said, and the box keeps the number it showed.
      {b.Spin, QStringLiteral("ab"), QStringLiteral("40"), QStringLiteral("Kept at 40. Numbers only: this box takes numbers from 1 to 500.")},
      {b.SpinEdit, QStringLiteral("ab"), QStringLiteral("30"), QStringLiteral("Kept at 30. Numbers only: this box takes numbers from 0 to 100.")},
      {b.Validated, QStringLiteral("ab"), QStringLiteral("12"), QStringLiteral("Kept at 12. Numbers only: this box takes numbers from 0 to 255.")},
      // Left empty: the number it held comes back, with a word.
      {b.Spin, QString(), QStringLiteral("40"), QStringLiteral("Kept at 40: the box was left without a number.")},
      {b.SpinEdit, QString(), QStringLiteral("30"), QStringLiteral("Kept at 30: the box was left without a number.")},
      {b.Validated, QString(), QStringLiteral("12"), QStringLiteral("Kept at 12: the box was left without a number.")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Box->metaObject()->className()) + " typed \"" + c.Typed.toStdString() + "\"");
    // What the box gives its window meanwhile: nothing the digits after a refused key make (a layer
    // resized to 5 pixels for "-5" and back is a layer resampled twice).
    QStringList given;
    const QMetaObject::Connection seen =
        qobject_cast<QSpinBox*>(c.Box)         ? QObject::connect(b.Spin, &QSpinBox::valueChanged, [&] { given << b.Spin->cleanText(); })
        : qobject_cast<QDoubleSpinBox*>(c.Box) ? QObject::connect(b.Whole, &QDoubleSpinBox::valueChanged, [&] { given << b.Whole->cleanText(); })
                                               : QObject::connect(qobject_cast<QLineEdit*>(c.Box), &QLineEdit::textChanged, [&](const QString& T) { given << T; });
    b.Type(c.Box, c.Typed);
    QObject::disconnect(seen);
    EXPECT_EQ(Shown(c.Box), c.Kept);
    EXPECT_EQ(b.Said(), c.Word);
    for (const QString& g : given)
      EXPECT_TRUE(g.isEmpty() || g == c.Kept || c.Typed.startsWith(g)) << "given " << g.toStdString();
  }
  // What a box takes is typed without a word.
  for (QWidget* box : std::initializer_list<QWidget*>{b.Spin, b.SpinEdit, b.Validated, b.Whole}) {
    b.Type(box, QStringLiteral("7"));
    EXPECT_EQ(Shown(box), QStringLiteral("7"));
    EXPECT_EQ(b.Said(), QString());
  }
  // A refused key rubbed out, or the number selected anew, starts it afresh: what follows is taken.
  b.Unsay();
  b.Spin->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  QTest::keyClick(b.Spin, Qt::Key_A, Qt::ControlModifier);
  for (QChar c : QStringLiteral("2.")) QTest::keyClick(b.Spin, c.toLatin1());
  QTest::keyClick(b.Spin, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(b.Spin, '9');
  b.Other->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  EXPECT_EQ(b.Spin->value(), 9);
  // Enter takes the number: after a refused key, the one held before.
  b.Type(b.Spin, QStringLiteral("8"));
  b.Spin->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  QTest::keyClick(b.Spin, Qt::Key_A, Qt::ControlModifier);
  for (QChar c : QStringLiteral("-3")) QTest::keyClick(b.Spin, c.toLatin1());
  QTest::keyClick(b.Spin, Qt::Key_Return);
  EXPECT_EQ(b.Spin->value(), 8);
  EXPECT_EQ(b.Said(), QStringLiteral("Kept at 8. No minus sign: this box takes numbers from 1 to 500."));
  // A box whose numbers go below 0 takes the minus sign as it is.
  b.Spin->setRange(-100, 100);
  b.Type(b.Spin, QStringLiteral("-5"));
  EXPECT_EQ(b.Spin->value(), -5);
  EXPECT_EQ(b.Said(), QString());
}
