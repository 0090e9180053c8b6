/*
 * A stay-on-top dialog that lists library paths handed to it and lets the user pick one. The code
 * that runs the search calls AddFile for its finds and SetFileNameInUse for the current library. A
 * click on a row goes through RefreshLabels, which shows the path, its description and the in-use
 * mark, and unlocks the select button. That button passes the path to OnSelectedFile and then
 * treats it as the one in use. The file in use has to be set before a click for the mark to
 * appear.
 */
#include "FrmSelectPluginDll.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

QPointer<tFormSelectPluginDll> FormSelectPluginDll;

// The result is the same text for each path, "File:  Version:  Company:  Product:  ", so equal
// descriptions do not prove equal files.
std::string PluginDll_Description(const std::string& FileName) {
  (void)FileName;
  // ELF libraries have no version resource: every entry is empty.
  const std::string original, fileVersion, company, product, productVersion;
  return "File: " + original + " " + "Version" + ": " + fileVersion + " " + "Company" + ": " + company + " " +
         "Product" + ": " + product + " " + productVersion;
}

tFormSelectPluginDll::tFormSelectPluginDll(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("tFormSelectPluginDll"));
  setWindowTitle(QStringLiteral("Search Files"));
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // Closing the form also deletes it, so a plain pointer kept by an owner dangles afterwards; a
  // QPointer turns null instead.
  setAttribute(Qt::WA_DeleteOnClose);
  resize(525, 267);
  auto* v = new QVBoxLayout(this);
  Label_Searching = new QLabel(QStringLiteral(".."), this);
  Label_Searching->setObjectName(QStringLiteral("Label_Searching"));
  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  PrismaFileLabel1 = new QLabel(QStringLiteral("C:\\"), this);
  PrismaFileLabel1->setObjectName(QStringLiteral("PrismaFileLabel1"));
  Label_FileInfo = new QLabel(QStringLiteral("Info"), this);
  Label_FileInfo->setObjectName(QStringLiteral("Label_FileInfo"));
  Label_Inuse = new QLabel(this);
  Label_Inuse->setObjectName(QStringLiteral("Label_Inuse"));
  Label_Inuse->setAlignment(Qt::AlignCenter);
  Button_Select = new QPushButton(QStringLiteral("Use Dll"), this);
  Button_Select->setObjectName(QStringLiteral("Button_Select"));
  Button_Cancel = new QPushButton(QStringLiteral("Close"), this);
  Button_Cancel->setObjectName(QStringLiteral("Button_Cancel"));
  Btn_SearchControl = new QPushButton(QStringLiteral("Stop"), this);
  Btn_SearchControl->setObjectName(QStringLiteral("Btn_SearchControl"));
  Btn_SearchControl->setToolTip(QStringLiteral("Start / Stop the Search of plugin.dll"));
  v->addWidget(Label_Searching);
  v->addWidget(ListBox1, 1);
  v->addWidget(PrismaFileLabel1);
  v->addWidget(Label_FileInfo);
  v->addWidget(Label_Inuse);
  auto* h = new QHBoxLayout;
  h->addWidget(Btn_SearchControl);
  h->addStretch(1);
  h->addWidget(Button_Select);
  h->addWidget(Button_Cancel);
  v->addLayout(h);
  connect(ListBox1, &QListWidget::itemClicked, this, [this] { ListBox1Click(); });
  connect(Button_Select, &QPushButton::clicked, this, [this] { Button_SelectClick(); });
  connect(Button_Cancel, &QPushButton::clicked, this, [this] { close(); });
  // The handler is looked up at the click, not here, so an owner can bind OnSearchControlClick
  // after construction.
  connect(Btn_SearchControl, &QPushButton::clicked, this, [this] {
    if (OnSearchControlClick)
      OnSearchControlClick();
    else
      close();
  });
  Button_Select->setEnabled(false);  // FormCreate
}

tFormSelectPluginDll::~tFormSelectPluginDll() {
  // FormDestroy: the next search makes a new form (the QPointer clears itself as well).
  if (FormSelectPluginDll == this) FormSelectPluginDll = nullptr;
}

void tFormSelectPluginDll::AddFile(const std::string& filename) { ListBox1->addItem(QString::fromStdString(filename)); }

// Clearing removes the current row, so the select button is locked again until another row is
// clicked.
void tFormSelectPluginDll::ClearFiles() {
  ListBox1->clear();
  Button_Select->setEnabled(false);
}

// The description is worked out once here and kept, because RefreshLabels compares each clicked
// file with it.
void tFormSelectPluginDll::SetFileNameInUse(const std::string& Value) {
  fFileNameInUse = Value;
  fFileInfoInUse = PluginDll_Description(Value);
}

void tFormSelectPluginDll::RefreshLabels(const std::string& Path) {
  const QString full = QString::fromStdString(Path);
  // The middle is cut out so that both the start of the path and the file name stay readable. At
  // the initial width of 525 the text gets 495 pixels, and never less than 100.
  PrismaFileLabel1->setText(PrismaFileLabel1->fontMetrics().elidedText(full, Qt::ElideMiddle, std::max(100, width() - 30)));
  PrismaFileLabel1->setToolTip(full);
  const std::string info = PluginDll_Description(Path);
  Label_FileInfo->setText(QString::fromStdString(info));
  // Without version strings every description is the same: the file itself must be the one in use.
  std::error_code ec;
  // With no file in use the test stops at once. The error_code overload returns false instead of
  // throwing when a path cannot be examined, and it compares the files themselves, so two
  // spellings of one path still match.
  const bool same = !fFileNameInUse.empty() && info == fFileInfoInUse &&
                    std::filesystem::equivalent(Path, fFileNameInUse, ec);
  Label_Inuse->setText(same ? QStringLiteral("FILE CURRENTLY IN USE") : QString());
}

void tFormSelectPluginDll::ListBox1Click() {
  QListWidgetItem* item = ListBox1->currentItem();
  // A row can be current without being selected, for example after a Ctrl+click that deselects it.
  if (item == nullptr || !item->isSelected()) return;
  RefreshLabels(item->text().toStdString());
  Button_Select->setEnabled(true);
}

void tFormSelectPluginDll::Button_SelectClick() {
  QListWidgetItem* item = ListBox1->currentItem();
  if (!OnSelectedFile || item == nullptr) return;
  // The path is copied out of the row before the handler runs, so it stays valid even if the
  // handler empties the list.
  const std::string path = item->text().toStdString();
  OnSelectedFile(this, path);
  SetFileNameInUse(path);
  RefreshLabels(path);
}
