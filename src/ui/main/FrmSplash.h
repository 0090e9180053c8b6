// The window shown while the program starts and, opened again from the Help menu, the About box.
// While starting it shows the splash picture and a line of loading information; once the main
// window exists it reads the version page (the program's own copy, or the maker's page when the
// user allows the network) into the version globals and closes itself. The About box shows the
// about text, the credits and a daily page.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

#include "platform/Classes.h"

class QLabel;
class QPushButton;
class QTabWidget;
class QTextBrowser;

// Fetches the page at Url and hands its text to Done (an empty text when it could not be had).
// The program installs one at start-up when it can reach the network; without one nothing is
// fetched and the program's own pages are shown.
using TSplash_FetchPage = std::function<void(const std::string& Url, std::function<void(const std::string& Html)> Done)>;
extern TSplash_FetchPage Splash_FetchPage;

class TFormSplash : public QWidget, public TObject {
  Q_OBJECT

public:
  TFormSplash();
  ~TFormSplash() override;

  // Sized to the splash picture, centred across the screen's width and shown without blocking.
  void MakeSplash();
  // Reads the version page; the window closes once it has been read.
  void CheckNewVersion();
  // The About box: the pages panel shown.
  void ShowPages();

  QWidget* Panel_Splash;
  QLabel* Image1;
  QLabel* Lab_LoadingInfos;
  QLabel* Label_version;
  QWidget* Panel2;
  QTabWidget* PageControl1;
  QWidget* Tab_Info;
  QWidget* Tab_Credits;
  QWidget* Tab_Prayer;
  QTextBrowser* WebBrowser1;  // the daily page
  QTextBrowser* WebBrowser2;  // the version page
  QPushButton* BitBtn1;
  QLabel* Image2;

  bool VersionChecked() const { return fVersionChecked; }

  // The browser's two notifications; the first that arrives reads the page.
  void WebBrowser2DocumentComplete();
  void WebBrowser2NavigateComplete2();

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void ReadVersionPage();
  void PageControl1Change(int Index);
  // Shows a page in a browser: the maker's page through Splash_FetchPage when the network is
  // allowed, else the program's own copy; OnLoaded runs once the page is there.
  void Navigate(QTextBrowser* Browser, const std::string& Url, const std::string& LocalFile,
                std::function<void()> OnLoaded);

  bool fVersionChecked = false;
  bool fCloseOnCheckVersion = false;
};

// The splash window while it exists; cleared when it is destroyed.
extern QPointer<TFormSplash> FormSplash;
