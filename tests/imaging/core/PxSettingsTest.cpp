/*
 * Tests the shared settings object: its defaults, its rebuilding after destruction, its grey
 * weights and the notice sent when the language changes. The tests use the same instance, so a
 * changed setting stays until it is destroyed.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include "imaging/core/PxSettings.h"

TEST(PxGlobalSettings, OneInstanceRebuiltWithDefaults) {
  TPxGlobalSettings* gs = PxGetGlobalSettings();
  EXPECT_EQ(PxGetGlobalSettings(), gs);
  gs->SetDefaultDPIX(72);
  gs->SetRedToGrayCoef(30);
  TPxGlobalSettings::DestroySingletonInstance();
  // The old pointer is dead after destruction and must be fetched again.
  gs = PxGetGlobalSettings();
  EXPECT_EQ(gs->DefaultDPIX(), 300);
  EXPECT_EQ(gs->RedToGrayCoef(), 21);
  EXPECT_EQ(gs->OpSys(), pxosUnknown);
  EXPECT_TRUE(gs->UnicodeOS());  // an unrecognised system counts as a wide-character one
  ASSERT_NE(gs->GridPen(), nullptr);
  EXPECT_EQ(gs->ConvertColorFunction(), nullptr);
  EXPECT_EQ(gs->MemoShortCuts(pxsBACKCOLORSELECT), 0x4000 + 'G');
  EXPECT_EQ(gs->MeasureUnits(pxuMETERS), "mt");
  EXPECT_GT(gs->SystemDPIX(), 0);
  EXPECT_GT(gs->SystemColors(), 0);
}

TEST(PxGlobalSettings, DefaultGreyWeights) {
  const TPxGlobalSettings* gs = PxGetGlobalSettings();
  auto grey = [gs](int r, int g, int b) {
    return (r * gs->RedToGrayCoef() + g * gs->GreenToGrayCoef() + b * gs->BlueToGrayCoef()) / 100;
  };
  // Whole-number division drops the fraction: 255 * 21 / 100 is 53.55, giving 53. White stays 255
  // because the weights add up to 100.
  EXPECT_EQ(grey(255, 0, 0), 53);
  EXPECT_EQ(grey(0, 255, 0), 181);
  EXPECT_EQ(grey(0, 0, 255), 20);
  EXPECT_EQ(grey(255, 255, 255), 255);
}

namespace {

class LanguageListener : public QObject, public IPxLanguageUpdate {
public:
  using QObject::QObject;
  void UpdateLanguage() override { ++Calls; }
  int Calls = 0;
};

}  // namespace

TEST(PxGlobalSettings, LanguageChangeReachesNestedChildrenOfTheApplication) {
  ASSERT_NE(QCoreApplication::instance(), nullptr);
  // Puts one listener two levels below the application, so notifying direct children alone would
  // miss it.
  QObject holder(QCoreApplication::instance());
  auto* nested = new LanguageListener(&holder);  // owned by holder
  LanguageListener direct(QCoreApplication::instance());
  PxGetGlobalSettings()->SetMsgLanguage(msSystem);
  EXPECT_EQ(nested->Calls, 1);
  EXPECT_EQ(direct.Calls, 1);
}
