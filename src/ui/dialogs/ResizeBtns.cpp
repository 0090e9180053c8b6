/*
 * Builds a grid of nine checkable buttons and turns the pressed one into an anchor ordinal. The
 * ordinal indexes the cell and name tables and the button array and is also the button's id in the
 * exclusive group, so all of these must keep the same order. A user's click re-reads the mode from
 * the buttons and then fires OnChanged. A change from code stores the mode and checks the button,
 * which emits no clicked signal and so reports nothing.
 */
#include "ResizeBtns.h"

#include <QButtonGroup>
#include <QToolButton>

namespace {

// Row and column by ordinal: 7 (right) is {1, 2}, which puts that button at x 136, y 32.
constexpr TFrameButtons_Cell kCells[9] = {{0, 0}, {0, 2}, {1, 1}, {2, 0}, {2, 2}, {0, 1}, {2, 1}, {1, 2}, {1, 0}};
constexpr const char* kNames[9] = {"SpeedButton_TL", "SpeedButton_TR", "SpeedButton_Center",
                                   "SpeedButton_BL", "SpeedButton_BR", "SpeedButton_T",
                                   "SpeedButton_B",  "SpeedButton_R",  "SpeedButton_L"};
constexpr int32_t kColumnLeft[3] = {15, 75, 136};
constexpr int32_t kRowTop[3] = {4, 32, 60};
constexpr int32_t kButtonW = 45, kButtonH = 23;

}  // namespace

TFrameButtons_Cell FrameButtons_CellOf(int32_t Mode) {
  if (Mode < 0 || Mode > 8) return {};
  return kCells[Mode];
}

TFrameButtons_mode FrameButtons_ModeOfPressed(const std::array<bool, 9>& Down) {
  static constexpr TFrameButtons_mode order[9] = {fbm_center, fbm_bottomleft, fbm_bottomright, fbm_topleft, fbm_topright,
                                                  fbm_bottom, fbm_right,      fbm_top,         fbm_left};
  // The order matters only when several buttons are down: with top-left and right both down,
  // top-left wins.
  for (TFrameButtons_mode m : order)
    if (Down[static_cast<size_t>(m)]) return m;
  return fbm_center;
}

TFrameButtons::TFrameButtons(QWidget* Parent) : QWidget(Parent) {
  setObjectName(QStringLiteral("Framebuttons1"));
  resize(195, 88);
  setMinimumSize(195, 88);
  auto* group = new QButtonGroup(this);
  group->setExclusive(true);
  for (int32_t m = 0; m < 9; ++m) {
    auto* b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(kNames[m]));
    b->setCheckable(true);
    b->setAutoRaise(false);
    b->setGeometry(kColumnLeft[kCells[m].Column], kRowTop[kCells[m].Row], kButtonW, kButtonH);
    static constexpr const char* arrows[3][3] = {{"\u2196", "\u2191", "\u2197"}, {"\u2190", "\u25CF", "\u2192"},
                                                 {"\u2199", "\u2193", "\u2198"}};
    b->setText(QString::fromUtf8(arrows[kCells[m].Row][kCells[m].Column]));
    group->addButton(b, m);
    fButtons[static_cast<size_t>(m)] = b;
    // A click (never a change from code) reports the new anchor.
    connect(b, &QToolButton::clicked, this, [this] { SpeedButton_CenterClick(); });
  }
  SpeedButton_TL = fButtons[fbm_topleft];
  SpeedButton_TR = fButtons[fbm_topright];
  SpeedButton_Center = fButtons[fbm_center];
  SpeedButton_BL = fButtons[fbm_bottomleft];
  SpeedButton_BR = fButtons[fbm_bottomright];
  SpeedButton_T = fButtons[fbm_top];
  SpeedButton_B = fButtons[fbm_bottom];
  SpeedButton_R = fButtons[fbm_right];
  SpeedButton_L = fButtons[fbm_left];
  // setChecked emits toggled but not clicked, so the initial choice is not reported.
  SpeedButton_Center->setChecked(true);
  fmode = fbm_center;
}

QToolButton* TFrameButtons::Button(int32_t Mode) const {
  return Mode < 0 || Mode > 8 ? nullptr : fButtons[static_cast<size_t>(Mode)];
}

TFrameButtons_mode TFrameButtons::ModeOfPressedButtons() const {
  std::array<bool, 9> down{};
  for (size_t i = 0; i < 9; ++i) down[i] = fButtons[i]->isChecked();
  return FrameButtons_ModeOfPressed(down);
}

void TFrameButtons::Writemode(int32_t Value) {
  fmode = static_cast<TFrameButtons_mode>(Value);
  // For an ordinal outside 0..8 the button pressed before stays down.
  if (QToolButton* b = Button(Value)) b->setChecked(true);  // the exclusive group releases the others
}

void TFrameButtons::SetMiddleColumnLeft(int32_t Left) {
  for (TFrameButtons_mode m : {fbm_center, fbm_top, fbm_bottom}) {
    QToolButton* b = fButtons[static_cast<size_t>(m)];
    b->move(Left, b->y());
  }
}

// Shared by all nine buttons. The mode is stored before OnChanged fires, so a handler can already
// read the new one.
void TFrameButtons::SpeedButton_CenterClick() {
  fmode = ModeOfPressedButtons();
  if (OnChanged) OnChanged(this);
}
