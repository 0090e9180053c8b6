// The splash window reads the version page once and closes itself; the network is used only when
// the setting allows it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include "FrmSplash.h"
#include "editor/core/Zarvo_Editor_Splash.h"

namespace {

class SplashTest : public ::testing::Test {
protected:
  void SetUp() override {
    LatestVersionNumber = 705;
    LatestVersionIsNewer = false;
    LatestVersionText.clear();
    LatestVersionMessage.clear();
  }
  void TearDown() override {
    Splash_SetNetworkAllowed(false);
    Splash_FetchPage = nullptr;
    // A newer version left behind would make a later test's main window ask about it (a modal
    // question nobody answers) three seconds after it shows.
    LatestVersionNumber = 705;
    LatestVersionIsNewer = false;
    LatestVersionText.clear();
    LatestVersionMessage.clear();
  }
};

TEST_F(SplashTest, WithoutNetworkTheOwnPageIsReadAndTheWindowCloses) {
  int fetched = 0;
  Splash_FetchPage = [&](const std::string&, std::function<void(const std::string&)> Done) {
    ++fetched;
    Done("");
  };
  FormSplash = new TFormSplash;
  QPointer<TFormSplash> s = FormSplash;
  s->MakeSplash();
  EXPECT_TRUE(s->isVisible());
  EXPECT_EQ(s->Lab_LoadingInfos->text(), "..");
  s->CheckNewVersion();
  EXPECT_EQ(fetched, 0);
  EXPECT_TRUE(s->VersionChecked());
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(s.isNull());
  EXPECT_TRUE(FormSplash.isNull());
  EXPECT_FALSE(LatestVersionIsNewer);
}

TEST_F(SplashTest, AllowedNetworkReadsTheMakersPageOnce) {
  Splash_SetNetworkAllowed(true);
  std::function<void(const std::string&)> deliver;
  std::string asked;
  Splash_FetchPage = [&](const std::string& Url, std::function<void(const std::string&)> Done) {
    asked = Url;
    deliver = std::move(Done);
  };
  auto* s = new TFormSplash;
  QPointer<TFormSplash> guard(s);
  s->CheckNewVersion();
  EXPECT_EQ(asked, Splash_NewVersionPageURL);
  EXPECT_FALSE(s->VersionChecked());
  deliver("<form name=version_form><input name=i_version value=706><input name=s_version value='7.0.6'></form>");
  EXPECT_TRUE(LatestVersionIsNewer);
  EXPECT_EQ(LatestVersionText, "7.0.6");
  // Both of the browser's notifications may arrive: the second one reads nothing.
  LatestVersionText = "read once";
  if (guard) s->WebBrowser2DocumentComplete();
  EXPECT_EQ(LatestVersionText, "read once");
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull());
}

TEST_F(SplashTest, ClosingBeforeThePageArrivesChangesNothing) {
  Splash_SetNetworkAllowed(true);
  std::function<void(const std::string&)> deliver;
  Splash_FetchPage = [&](const std::string&, std::function<void(const std::string&)> Done) { deliver = std::move(Done); };
  auto* s = new TFormSplash;
  s->CheckNewVersion();
  s->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  deliver("<form name=version_form><input name=i_version value=800></form>");
  EXPECT_FALSE(LatestVersionIsNewer);
  EXPECT_EQ(LatestVersionNumber, 705);
}

}  // namespace
