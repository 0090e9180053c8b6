/*
 * Builds and runs the dialog that asks for a new layer's name, size, fill, use of the selection
 * and stacking place. The public Layer_ fields carry the data in and out, while the controls hold
 * the user's edits: SetDefaults fills the fields and lets stored settings override some of them,
 * showEvent copies them to the controls, and done copies them back and stores the fill settings
 * and the order. SetDefaults therefore has to run before the dialog is shown. The fields change on
 * "Cancel" too, so a caller needs the dialog's result to know whether a layer was wanted.
 */
#include "FrmNewLayer.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

#include "DialogsCommon.h"
#include "GroupLayersLogic.h"
#include "PictureLimits.h"
#include "editor/core/UReg.h"
#include "ui/main/ScreenAdjust.h"

namespace {

constexpr const char* kSection = "TFormNewLayer";

}  // namespace

TFormNewLayer::TFormNewLayer(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("FormNewLayer"));
  setWindowTitle(QStringLiteral("New Layer :"));
  Edit_Name = new QLineEdit(this);
  Edit_Name->setObjectName(QStringLiteral("Edit_Name"));
  auto spin = [this](const char* Name) {
    auto* s = new QSpinBox(this);
    s->setObjectName(QString::fromLatin1(Name));
    s->setRange(1, kPictureMaxSide);
    return s;
  };
  PrismaIntEdit1 = spin("PrismaIntEdit1");
  PrismaIntEdit2 = spin("PrismaIntEdit2");
  cb_Filled = new QCheckBox(QStringLiteral("Filled"), this);
  cb_Filled->setObjectName(QStringLiteral("cb_Filled"));
  Shape_Color = new QPushButton(this);
  Shape_Color->setObjectName(QStringLiteral("Shape_Color"));
  CB_UseSelectionAsAlpha = new QCheckBox(QStringLiteral("Use Selection As Alpha"), this);
  CB_UseSelectionAsAlpha->setObjectName(QStringLiteral("CB_UseSelectionAsAlpha"));
  Radio_Top = new QRadioButton(QStringLiteral("Top of All"), this);
  Radio_Top->setObjectName(QStringLiteral("Radio_Top"));
  Radio_Current = new QRadioButton(QStringLiteral("Top of Current"), this);
  Radio_Current->setObjectName(QStringLiteral("Radio_Current"));
  RadioGroup_ZOrder = new QButtonGroup(this);
  // The button ids are the enum's own values, so ControlsToFields can compare checkedId with
  // ZO_Current directly.
  RadioGroup_ZOrder->addButton(Radio_Top, ZO_TOP);
  RadioGroup_ZOrder->addButton(Radio_Current, ZO_Current);
  BitBtn1 = new QPushButton(QStringLiteral("Create"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setDefault(true);
  BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Name"), Edit_Name);
  form->addRow(QStringLiteral("Width"), PrismaIntEdit1);
  form->addRow(QStringLiteral("Height"), PrismaIntEdit2);
  auto* fill = new QHBoxLayout;
  fill->addWidget(cb_Filled);
  fill->addWidget(Shape_Color);
  form->addRow(fill);
  form->addRow(CB_UseSelectionAsAlpha);
  auto* order = new QHBoxLayout;
  order->addWidget(Radio_Top);
  order->addWidget(Radio_Current);
  form->addRow(QStringLiteral("Order"), order);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  auto* l = new QVBoxLayout(this);
  l->addLayout(form);
  l->addLayout(buttons);
  SR_AdjustForm(this, 300, 240, false, false);

  // toggled also fires when setChecked changes the box from code, so filling the controls updates
  // the selection box as well.
  connect(cb_Filled, &QCheckBox::toggled, this, [this] { UseSelectionState(); });
  connect(Shape_Color, &QPushButton::clicked, this, [this] {
    const QColor c =
        QColorDialog::getColor(QColor(GetRValue(fShownColor), GetGValue(fShownColor), GetBValue(fShownColor)), this);
    // getColor returns an invalid colour when the user cancels; the shown colour then stays.
    if (c.isValid()) SetFillColor(RGB(c.red(), c.green(), c.blue()));
  });
  connect(BitBtn1, &QPushButton::clicked, this, [this] {
    // Width and height within their boxes can still pass the limit together: nothing is made.
    if (!Picture_SizeAllowed(PrismaIntEdit1->value(), PrismaIntEdit2->value(), Layer_Width, Layer_Height)) {
      // Returning without accept keeps the dialog open with the user's entries. Since done does
      // not run, neither the fields nor the stored settings change.
      Dialogs_Ask({}, Picture_TooLargeText(), mtWarning, MsgDlgButtons({mbOK}));
      return;
    }
    accept();
  });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { reject(); });
}

// Only fields are set here; the controls follow in showEvent. Each stored value is read with the
// value just set as its fallback, so a missing entry keeps that default. Name, size, rectangle and
// use of the selection are not read from the settings.
void TFormNewLayer::SetDefaults(const std::string& Name, const TRect& BoundRect, int32_t Width, int32_t Height,
                                TColor FillColor, bool SelectionActive) {
  Layer_Name = Name;
  Layer_BoundRect = BoundRect;
  Layer_Width = Width;
  Layer_Height = Height;
  Layer_Filled = true;
  Layer_FillColor = FillColor;
  Layer_UseSelection = SelectionActive;
  Layer_ZOrderType = ZO_TOP;
  fSelectionActive = SelectionActive;
  Layer_Filled = Reg_ReadBool(kSection, "Layer_Filled", Layer_Filled);
  // The mask keeps the three colour bytes: a stored -1, for example, becomes 0xFFFFFF, which is
  // white.
  Layer_FillColor = static_cast<TColor>(Reg_ReadInteger(kSection, "Layer_FillColor", static_cast<int32_t>(Layer_FillColor))) & 0xFFFFFF;
  // An order the radio group does not hold counts as the top of all.
  Layer_ZOrderType = static_cast<TLayerZOrderType>(
      NewLayer_ZOrderFromStored(Reg_ReadInteger(kSection, "Layer_ZOrderType", Layer_ZOrderType)));
}

void TFormNewLayer::SetFillColor(TColor C) {
  fShownColor = C & 0xFFFFFF;
  Shape_Color->setStyleSheet(QStringLiteral("background-color: rgb(%1, %2, %3);")
                                 .arg(GetRValue(fShownColor))
                                 .arg(GetGValue(fShownColor))
                                 .arg(GetBValue(fShownColor)));
  UseSelectionState();
}

void TFormNewLayer::FieldsToControls() {
  ReadingSettings = true;
  Edit_Name->setText(QString::fromStdString(Layer_Name));
  // The suggested size comes from the picture, which may be larger than the limits (from a file).
  PrismaIntEdit1->setMaximum(std::max(kPictureMaxSide, Layer_Width));
  PrismaIntEdit2->setMaximum(std::max(kPictureMaxSide, Layer_Height));
  // The maximum has to be raised before this, because a spin box cuts setValue to its range. The
  // lower end stays 1, so a Layer_Width of 0 is shown, and later read back, as 1.
  PrismaIntEdit1->setValue(Layer_Width);
  PrismaIntEdit2->setValue(Layer_Height);
  cb_Filled->setChecked(Layer_Filled);
  SetFillColor(Layer_FillColor);
  CB_UseSelectionAsAlpha->setChecked(Layer_UseSelection);
  (Layer_ZOrderType == ZO_Current ? Radio_Current : Radio_Top)->setChecked(true);
  ReadingSettings = false;
}

void TFormNewLayer::ControlsToFields() {
  Layer_Name = Edit_Name->text().toStdString();
  Layer_Width = PrismaIntEdit1->value();
  Layer_Height = PrismaIntEdit2->value();
  Layer_Filled = cb_Filled->isChecked();
  Layer_FillColor = fShownColor;
  // Without a fill or an active selection the box is disabled and the field becomes false, even if
  // the box is ticked. The tick itself stays and counts again once "Filled" is ticked.
  Layer_UseSelection = CB_UseSelectionAsAlpha->isChecked() && CB_UseSelectionAsAlpha->isEnabled();
  Layer_ZOrderType = RadioGroup_ZOrder->checkedId() == ZO_Current ? ZO_Current : ZO_TOP;
}

void TFormNewLayer::UseSelectionState() {
  CB_UseSelectionAsAlpha->setEnabled(fSelectionActive && cb_Filled->isChecked());
}

void TFormNewLayer::showEvent(QShowEvent* Event) {
  // Spontaneous show events come from the window system, for example when a minimised window is
  // restored. Refilling the controls then would throw away what the user has typed.
  if (!Event->spontaneous()) {
    FieldsToControls();
    UseSelectionState();
    Edit_Name->setFocus();
  }
  QDialog::showEvent(Event);
}

// accept and reject both come through here. Only fill, colour and order are stored, under the
// names SetDefaults reads, so a name changed here has to change there too.
void TFormNewLayer::done(int R) {
  // "Cancel" copies the controls too; the fill settings are kept either way.
  ControlsToFields();
  Reg_WriteBool(kSection, "Layer_Filled", Layer_Filled);
  Reg_WriteInteger(kSection, "Layer_FillColor", static_cast<int32_t>(Layer_FillColor));
  Reg_WriteInteger(kSection, "Layer_ZOrderType", Layer_ZOrderType);
  QDialog::done(R);
}
