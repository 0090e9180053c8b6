/*
 * Wraps one TWebGalleryFrame in a non-modal dialog that stays on top. FormCreate hands the frame
 * its folders and host names, showEvent and done tell the main window about opening and closing,
 * and WebGallery_Open reuses the dialog kept in a static QPointer or has a new one made. The last
 * project's folder goes through the registry: done writes it and the next FormCreate reads it.
 */
#include "FrmWebGallery.h"

#include <QHeaderView>
#include <QPointer>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>

#include "WebGalleryFrame.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "ui/main/FormMain_ChildForms.h"
#include "ui/main/FormMain_Zarvo.h"
#include "ui/main/ScreenAdjust.h"

namespace {
const char* const kSection = "TFormWebGallery";
}

TFormWebGallery::TFormWebGallery(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("FormWebGallery"));
  setWindowTitle(QStringLiteral("Zarvo Web Album Builder v. 1.6"));
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  setModal(false);
  setFont(QFont(QStringLiteral("MS Sans Serif")));
  FormCreate();
}

TFormWebGallery::~TFormWebGallery() = default;

void TFormWebGallery::FormCreate() {
  WebGalleryFrame1 = new TWebGalleryFrame(this);
  WebGalleryFrame1->setVisible(true);
  // OnAsk is looked up at each question, not here, so the host can set it after the window is
  // made.
  WebGalleryFrame1->OnAsk = [this](const std::string& Msg, TMsgDlgType Type, TMsgDlgButtons Buttons) {
    return OnAsk ? OnAsk(Msg, Type, Buttons) : MessageDlg(Msg, Type, Buttons);
  };
  resize(WebGalleryFrame1->size());
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(WebGalleryFrame1);
  // With no TempFolder the frame keeps the temporary path its own constructor chose.
  if (!TempFolder.empty()) WebGalleryFrame1->SetTempDir(TempFolder + "Web_albums/");
  QTableWidget* g = WebGalleryFrame1->StringGrid1;
  const int w = g->width() / 2 - 14;
  g->setColumnWidth(0, w);
  g->setColumnWidth(1, w);
  g->horizontalHeader()->setStretchLastSection(true);
  const std::string last = Reg_ReadString(kSection, "LastProjectDir", "");
  if (!last.empty()) WebGalleryFrame1->ProjectDialogFolder = last;
  const std::string docs = DocumentsFolder.empty() ? ProgramFolder : DocumentsFolder;
  WebGalleryFrame1->SetInitialWebOutputDir(docs + "ZL_albums/");
  WebGalleryFrame1->SetHostApplicationName("Zarvo Lumigrafter v. 7.0.5 ");
  WebGalleryFrame1->SetHostApplicationUrl(HostApplicationUrlValue);
  SR_SetColors(this);
  SR_SetFonts(this, false, false);
}

void TFormWebGallery::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (ONChildOpen) ONChildOpen(this);
}

void TFormWebGallery::done(int Result) {
  // Escape, the close button and code all end here (the close event rejects the dialog), so the
  // folder is kept and the main window given back however the window goes.
  const bool first = !fClosed;
  // fClosed goes up before the callbacks, so a second call of done, even from inside OnChildClose,
  // skips the saving and the release.
  if (first) {
    fClosed = true;
    if (!WebGalleryFrame1->OpenedProjectFile.empty()) {
      // The stored folder ends in "/": "/a/trip.wpf" is kept as "/a/", and "/trip.wpf" as "/".
      std::string dir = std::filesystem::path(WebGalleryFrame1->OpenedProjectFile).parent_path().string();
      if (!dir.empty() && dir.back() != '/') dir += '/';
      Reg_WriteString(kSection, "LastProjectDir", dir);
    }
    if (OnChildClose) OnChildClose(this);
  }
  QDialog::done(Result);
  if (!first) return;
  // Closing releases the window; the next command makes a new one.
  if (OnReleased) OnReleased();
  deleteLater();
}

void WebGallery_Open(TFormMain_Zarvo& Main) {
  static QPointer<TFormWebGallery> form;
  // Read before the window is made: only a new one is centred, and one the user has moved stays
  // where it is.
  const bool created = !form;
  TFormWebGallery* f = Main.Env_CreateGenericChildForm(form);
  if (created) {
    // Centred on the main window.
    const QRect r = Main.frameGeometry();
    f->move(r.center() - QPoint(f->width() / 2, f->height() / 2));
  }
  f->show();
  f->raise();
  f->activateWindow();
}
