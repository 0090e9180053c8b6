// A number typed past a box's maximum is kept at the maximum and the window says so, in every
// number box of the program (spin boxes, line edits with a number validator, the floating-point
// spin edit): the box would otherwise refuse the last digit and take the shorter number silently.
// The same boxes say why when they refuse a character (a letter, a minus sign below their minimum),
// and a box left empty shows again, with a word, the number it held and the window goes on with.
// A box that refused a key while a number was typed ("2.5" into a box of whole numbers, "-5" into
// one without negatives) keeps the number it held when it is left or Enter is pressed, and says so:
// the digits around the refused key are not the number meant, so the ones after it do not go in
// (until the number is rubbed out or selected anew) and the window is never given them.
#pragma once

#include <QObject>
#include <QString>

class QWidget;

class TZarvo_NumberBoxGuard : public QObject {
public:
  // Watches the keys of the whole application (once; later calls do nothing).
  static void Install();

  // Shows Text for a few seconds just below Box, inside Box's window; the word stays readable
  // whole whatever the window's width.
  static void ShowWord(QWidget* Box, const QString& Text);

  // The label that shows the word, named "Label_NumberBoxLimit".
  static constexpr const char* WordLabelName = "Label_NumberBoxLimit";

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  using QObject::QObject;
};
