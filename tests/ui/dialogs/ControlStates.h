// What a dialog's controls hold, found by type among its widgets, and every one of them changed as
// a user changes it: for the tests that an entry opens at its own defaults whatever came before.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QSpinBox>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "QelComps_RGBCurves.h"
#include "ui/main/InputQueries.h"
#include "ui/main/Slider.h"

namespace controlstates {

// The controls of Form a user sets, in the order the form made them, without those in Except.
inline std::vector<QWidget*> Controls(QWidget* Form, const std::set<QWidget*>& Except) {
  std::vector<QWidget*> out;
  for (QWidget* w : Form->findChildren<QWidget*>()) {
    if (Except.count(w)) continue;
    auto* b = qobject_cast<QAbstractButton*>(w);
    if (dynamic_cast<TLSlider*>(w) || dynamic_cast<TColorBoxButton*>(w) || dynamic_cast<TRGBCurves*>(w) ||
        qobject_cast<QComboBox*>(w) || qobject_cast<QSpinBox*>(w) || (b && b->isCheckable()))
      out.push_back(w);
  }
  return out;
}

// One line per control: its kind, its place, whether it shows and what it holds.
inline std::vector<std::string> States(QWidget* Form, const std::set<QWidget*>& Except) {
  std::vector<std::string> out;
  int n = 0;
  for (QWidget* w : Controls(Form, Except)) {
    std::ostringstream s;
    // A slider's tool tip is its hint, the value shown while it is dragged, not a value of its own.
    const bool hinted = dynamic_cast<TLSlider*>(w) != nullptr;
    s << "#" << n++ << " " << w->metaObject()->className() << " \"" << (hinted ? "" : w->toolTip().toStdString())
      << "\"" << (w->isVisibleTo(Form) ? " shown" : " hidden") << ": ";
    if (auto* sl = dynamic_cast<TLSlider*>(w)) {
      s << sl->SliderPos() << " in " << sl->MinValue() << ".." << sl->MaxValue();
    } else if (auto* c = dynamic_cast<TColorBoxButton*>(w)) {
      s << "colour " << std::hex << c->Color();
    } else if (auto* r = dynamic_cast<TRGBCurves*>(w)) {
      s << "channel " << int(r->RGBMode());
      for (TRGBCurves_PointList* l : {r->AllPoints(), r->RedPoints(), r->GreenPoints(), r->BluePoints()}) {
        s << " |";
        for (int32_t i = 0; i < l->Count(); ++i) s << " " << l->GetData(i).x << "," << l->GetData(i).y;
      }
    } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
      s << "item " << cb->currentIndex();
    } else if (auto* sp = qobject_cast<QSpinBox*>(w)) {
      s << sp->value();
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      s << (b->isChecked() ? "on" : "off");
    }
    out.push_back(s.str());
  }
  return out;
}

inline bool Exclusive(QAbstractButton* b) { return b->autoExclusive() || (b->group() && b->group()->exclusive()); }

// Every control Form shows set to another value through its own signals: a slider to an end (and
// released), a list to its next item, a number to its largest or smallest, a colour to another,
// a box or button clicked (of a group, those not yet moved by another's click), every channel of
// an editable curve bent. A control shown only once another is set (the percent of an applying
// method) is set after it. Expects each control to hold another value once it is set.
inline void ChangeEveryControl(QWidget* Form, const std::set<QWidget*>& Except) {
  const std::vector<QWidget*> controls = Controls(Form, Except);
  std::map<QAbstractButton*, bool> was;
  for (QWidget* w : controls)
    if (auto* b = qobject_cast<QAbstractButton*>(w)) was[b] = b->isChecked();
  for (size_t i = 0; i < controls.size(); ++i) {
    QWidget* w = controls[i];
    if (!w->isVisibleTo(Form) || !w->isEnabled()) continue;
    const std::string before = States(Form, Except)[i];
    if (auto* sl = dynamic_cast<TLSlider*>(w)) {
      sl->SetSliderPos(sl->SliderPos() != sl->MaxValue() ? sl->MaxValue() : sl->MinValue());
      int32_t p = sl->SliderPos();
      if (sl->OnChange) sl->OnChange(sl, p, TSlider{});
    } else if (auto* c = dynamic_cast<TColorBoxButton*>(w)) {
      c->SetColor(c->Color() != RGB(12, 200, 77) ? RGB(12, 200, 77) : RGB(200, 12, 77));
    } else if (auto* r = dynamic_cast<TRGBCurves*>(w)) {
      if (r->CurveMode() != cmBuildCurves) continue;  // a histogram display
      for (TRGBCurves_RGBmode m : {cmRed, cmGreen, cmBlue, cmAll}) {
        r->SetRGBMode(m);
        r->AddPoint(TRGBCurves_doublePoint{64 + 16.0 * int(m), 120}, true);
      }
      r->SetRGBMode(cmGreen);
      r->Refresh();
    } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
      cb->setCurrentIndex((cb->currentIndex() + 1) % std::max(1, cb->count()));
    } else if (auto* sp = qobject_cast<QSpinBox*>(w)) {
      sp->setValue(sp->value() != sp->maximum() ? sp->maximum() : sp->minimum());
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      // One already moved by a button of its group, or checked in an exclusive group (a click
      // leaves it on; another of the group is clicked instead).
      if (b->isChecked() != was[b] || (Exclusive(b) && b->isChecked())) continue;
      b->click();
    }
    QApplication::processEvents();
    EXPECT_NE(States(Form, Except)[i], before) << "not changed";
  }
}

}  // namespace controlstates
