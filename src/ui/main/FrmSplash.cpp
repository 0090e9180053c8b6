/*
 * Builds one window with two panels: a splash panel, and a pages panel that stays hidden until
 * ShowPages reveals it. Pages reach the browsers through Navigate, which takes them from the
 * installed fetcher or a local file and keeps the raw text in the browser's PageHtml property.
 * ReadVersionPage parses that text for the version page, after which the window may close itself.
 * Closing also deletes the window, so it must live on the heap and late callbacks have to check
 * that it still exists.
 */
#include "FrmSplash.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "ScreenAdjust.h"
#include "UICommon.h"
#include "ZLVersion.h"
#include "editor/core/Zarvo_Editor_Splash.h"

TSplash_FetchPage Splash_FetchPage;
QPointer<TFormSplash> FormSplash;

namespace {

constexpr int kSplashWidth = 480;
constexpr int kSplashHeight = 300;

// Painted in code, so no image file is needed, but the QApplication must exist before a QPixmap
// can be made.
QPixmap SplashPicture() {
  QPixmap pm(kSplashWidth, kSplashHeight);
  QPainter p(&pm);
  QLinearGradient g(0, 0, 0, kSplashHeight);
  g.setColorAt(0, QColor(0x1B, 0x2A, 0x44));
  g.setColorAt(1, QColor(0x4C, 0x6A, 0x92));
  p.fillRect(pm.rect(), g);
  p.setPen(Qt::white);
  QFont f = QApplication::font();
  f.setPixelSize(34);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRect(0, 90, kSplashWidth, 50), Qt::AlignCenter, QStringLiteral("Zarvo Lumigrafter 7"));
  f.setPixelSize(14);
  f.setBold(false);
  p.setFont(f);
  p.drawText(QRect(0, 145, kSplashWidth, 24), Qt::AlignCenter, QStringLiteral("Photo editing in layers"));
  return pm;
}

// A file that cannot be opened gives an empty string, which Navigate shows as a blank page and
// ReadVersionPage turns into a null document.
QString ReadLocalPage(const std::string& FileName) {
  QFile f(QString::fromStdString(FileName));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

}  // namespace

TFormSplash::TFormSplash() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("FormSplash"));
  setWindowTitle(QStringLiteral("Zarvo"));
  setAttribute(Qt::WA_DeleteOnClose);
  auto* main = new QVBoxLayout(this);
  main->setContentsMargins(0, 0, 0, 0);
  main->setSpacing(0);

  Panel_Splash = new QWidget(this);
  Panel_Splash->setObjectName(QStringLiteral("Panel_Splash"));
  Panel_Splash->setAutoFillBackground(true);
  QPalette pal = Panel_Splash->palette();
  pal.setColor(QPalette::Window, Qt::white);
  Panel_Splash->setPalette(pal);
  auto* splashLayout = new QVBoxLayout(Panel_Splash);
  splashLayout->setContentsMargins(0, 0, 0, 4);
  Image1 = new QLabel(Panel_Splash);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setPixmap(SplashPicture());
  Image1->installEventFilter(this);
  splashLayout->addWidget(Image1);
  auto* infoRow = new QHBoxLayout;
  infoRow->setContentsMargins(8, 0, 8, 0);
  Lab_LoadingInfos = new QLabel(QStringLiteral(".."), Panel_Splash);
  Lab_LoadingInfos->setObjectName(QStringLiteral("Lab_LoadingInfos"));
  Label_version = new QLabel(QStringLiteral(".0"), Panel_Splash);
  Label_version->setObjectName(QStringLiteral("Label_version"));
  infoRow->addWidget(Lab_LoadingInfos, 1);
  infoRow->addWidget(Label_version);
  splashLayout->addLayout(infoRow);
  main->addWidget(Panel_Splash);

  Panel2 = new QWidget(this);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  auto* pagesLayout = new QVBoxLayout(Panel2);
  PageControl1 = new QTabWidget(Panel2);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  Tab_Info = new QTextBrowser;
  Tab_Info->setObjectName(QStringLiteral("Tab_Info"));
  static_cast<QTextBrowser*>(Tab_Info)
      ->setHtml(QStringLiteral("<h3>Zarvo Lumigrafter 7</h3><p>Version %1</p>"
                               "<p>A layered photo editor: pictures open as projects of layers, are retouched, "
                               "painted, corrected and transformed, and are saved as pictures or as projects.</p>")
                    .arg(QStringLiteral(ZL_VERSION)));
  Tab_Credits = new QWidget;
  Tab_Credits->setObjectName(QStringLiteral("Tab_Credits"));
  auto* creditsLayout = new QVBoxLayout(Tab_Credits);
  auto* credits = new QTextBrowser(Tab_Credits);
  credits->setHtml(QStringLiteral("<p>Built with Qt, libjpeg, libpng, zlib, LibRaw, OpenJPEG and Little CMS.</p>"));
  WebBrowser2 = new QTextBrowser(Tab_Credits);
  WebBrowser2->setObjectName(QStringLiteral("WebBrowser2"));
  WebBrowser2->setOpenLinks(false);
  creditsLayout->addWidget(credits);
  creditsLayout->addWidget(WebBrowser2);
  Tab_Prayer = new QWidget;
  Tab_Prayer->setObjectName(QStringLiteral("Tab_Prayer"));
  auto* prayerLayout = new QVBoxLayout(Tab_Prayer);
  WebBrowser1 = new QTextBrowser(Tab_Prayer);
  WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
  WebBrowser1->setOpenLinks(false);
  prayerLayout->addWidget(WebBrowser1);
  PageControl1->addTab(Tab_Info, QStringLiteral("About"));
  PageControl1->addTab(Tab_Credits, QStringLiteral("Credits"));
  PageControl1->addTab(Tab_Prayer, QStringLiteral("Daily Bible"));
  pagesLayout->addWidget(PageControl1);
  auto* buttonRow = new QHBoxLayout;
  Image2 = new QLabel(QStringLiteral("<a href=\"site\">Zarvo Lumigrafter on the web</a>"), Panel2);
  Image2->setObjectName(QStringLiteral("Image2"));
  // The href is not followed: eventFilter catches the release on the label and opens
  // Splash_MakerSiteURL.
  Image2->installEventFilter(this);
  BitBtn1 = new QPushButton(QStringLiteral("Close"), Panel2);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  buttonRow->addWidget(Image2);
  buttonRow->addStretch(1);
  buttonRow->addWidget(BitBtn1);
  pagesLayout->addLayout(buttonRow);
  main->addWidget(Panel2);
  // Hidden widgets take no space in a layout, so the height hint used by MakeSplash covers the
  // splash panel alone.
  Panel2->hide();

  connect(BitBtn1, &QPushButton::clicked, this, &QWidget::close);
  connect(PageControl1, &QTabWidget::currentChanged, this, [this](int i) { PageControl1Change(i); });

  // FormCreate: the UI colours and font, the two grey labels, the first page active.
  SR_SetColors(this);
  SR_SetFonts(this, true, true);
  // Done after SR_SetColors and SR_SetFonts, so that these label settings are the ones that last.
  for (QLabel* l : {Lab_LoadingInfos, Label_version}) {
    QPalette lp = l->palette();
    lp.setColor(QPalette::WindowText, TColorToQColor(0xA0A0A0));
    l->setPalette(lp);
  }
  QFont vf = Label_version->font();
  vf.setPointSize(14);
  Label_version->setFont(vf);
  PageControl1->setCurrentIndex(0);
}

// Clears the global only when it points at this window, so destroying an older window leaves a
// newer one registered.
TFormSplash::~TFormSplash() {
  if (FormSplash == this) FormSplash = nullptr;
}

void TFormSplash::MakeSplash() {
  resize(kSplashWidth, sizeHint().height());
  const QScreen* screen = QApplication::primaryScreen();
  const QRect area = screen ? screen->geometry() : QRect(0, 0, 800, 600);
  move((area.width() - width()) / 2, (area.height() - height()) / 2);
  show();
  // Paints at once instead of waiting for the event loop, which start-up code may not reach for a
  // while.
  repaint();
}

void TFormSplash::ShowPages() {
  // Changing the flags gives the window a normal frame but also hides it, so the caller has to
  // show it afterwards; Panel2->show() affects the child panel alone.
  setWindowFlags(Qt::Window);
  setAttribute(Qt::WA_DeleteOnClose);
  Panel2->show();
  resize(kSplashWidth, 600);
}

void TFormSplash::CheckNewVersion() {
  // Set before Navigate, because a local page is loaded and read before Navigate returns.
  fCloseOnCheckVersion = true;
  // The first notification reads the page and the second finds fVersionChecked set. If the first
  // closes the window, deletion waits for the event loop, so the second call still has an object.
  Navigate(WebBrowser2, Splash_NewVersionPageURL, Splash_LocalNewVersionPage(), [this] {
    WebBrowser2NavigateComplete2();
    WebBrowser2DocumentComplete();
  });
}

void TFormSplash::WebBrowser2DocumentComplete() {
  if (!fVersionChecked) ReadVersionPage();
}

void TFormSplash::WebBrowser2NavigateComplete2() {
  if (!fVersionChecked) ReadVersionPage();
}

// Uses the stored PageHtml, since the browser's own HTML is rewritten by Qt. The flag is set even
// for an empty page, so the reading happens once.
void TFormSplash::ReadVersionPage() {
  const std::string html = WebBrowser2->property("PageHtml").toString().toStdString();
  const THTMLDocument doc = HTMLDoc_Parse(html);
  Splash_ReadVersionPage(html.empty() ? nullptr : &doc);
  fVersionChecked = true;
  if (fCloseOnCheckVersion) close();
}

// Loads the daily page when its tab is opened, and again on each return to it; the other tabs load
// nothing.
void TFormSplash::PageControl1Change(int Index) {
  if (PageControl1->widget(Index) == Tab_Prayer)
    Navigate(WebBrowser1, Splash_DailyPageURL, Splash_LocalDailyPage(), nullptr);
}

// For a local page OnLoaded runs before the return; for a fetched one it runs when the fetcher
// calls back. An empty OnLoaded is skipped.
void TFormSplash::Navigate(QTextBrowser* Browser, const std::string& Url, const std::string& LocalFile,
                           std::function<void()> OnLoaded) {
  auto show = [Browser](const QString& Html) {
    Browser->setProperty("PageHtml", Html);
    Browser->setHtml(Html);
  };
  if (Splash_NetworkAllowed() && Splash_FetchPage) {
    // The guard goes null when the window is destroyed. Browser is a child of the window, so the
    // same test covers the pointer held by show.
    QPointer<TFormSplash> self(this);
    Splash_FetchPage(Url, [self, show, OnLoaded](const std::string& Html) {
      if (!self) return;  // closed before the page arrived: nothing else is cancelled
      show(QString::fromStdString(Html));
      if (OnLoaded) OnLoaded();
    });
    return;
  }
  show(ReadLocalPage(LocalFile));
  if (OnLoaded) OnLoaded();
}

// A release of any mouse button counts. Returning true keeps the event from the label; close()
// merely schedules the deletion, so this object still exists at the return.
bool TFormSplash::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::MouseButtonRelease) {
    if (Watched == Image1) {
      close();
      return true;
    }
    if (Watched == Image2) {
      QDesktopServices::openUrl(QUrl(QString::fromLatin1(Splash_MakerSiteURL)));
      return true;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}
