// Filters > "PS Compatible Plugins" in the running main window as a new user meets it: the plug-ins
// folder of a first start, the tool windows around a run and the message of a plug-in that stops.
#include <QAction>
#include <QMenu>

#include <fstream>

#include "MouseTestEnv.h"
#include "UITestHelpers.h"
#include "ui/main/InputQueries.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_ErrorLog.h"
#include "ui/main/FormLayers.h"
#include "ui/main/FormTools.h"

namespace fs = std::filesystem;

namespace {

class PSPluginsProgramTest : public MouseTestEnv {
protected:
  void SetUp() override {
    MouseTestEnv::SetUp();
    W->OnAsk = [this](const std::string& Msg, TMsgDlgType, TMsgDlgButtons) {
      asked_.push_back(Msg);
      return int32_t(mrOk);
    };
  }
  QStringList MenuItems() const {
    QStringList names;
    for (QAction* a : W->Photoshopplugins1->actions())
      if (a->menu())
        for (QAction* b : a->menu()->actions()) names << b->text();
    return names;
  }
  void Run(const QString& Name) {
    for (QAction* a : W->Photoshopplugins1->actions())
      if (a->menu())
        for (QAction* b : a->menu()->actions())
          if (b->text() == Name) {
            b->trigger();
            WaitForBackgroundSaves();
            QApplication::processEvents();
            return;
          }
    ADD_FAILURE() << "no plug-in " << Name.toStdString();
  }
  // The plug-in file of the build's test plug-ins that holds Name.
  static fs::path PluginFile(const std::string& Stem) {
    for (const auto& e : fs::directory_iterator(BuildPlugins()))
      if (e.path().stem() == Stem) return e.path();
    ADD_FAILURE() << "no plug-in file " << Stem;
    return {};
  }
  std::vector<std::string> asked_;
};

}  // namespace

// The first start makes the plug-ins folder with the user's other folders and keeps it as the
// plug-ins folder: a plug-in copied there shows at the next start.
TEST_F(PSPluginsProgramTest, AFirstStartMakesThePluginsFolderAndTheNextStartListsWhatWasCopiedThere) {
  const std::string folder = UserDataFolder + "plugins/";
  EXPECT_EQ(folder, root_ + "documents/Zarvo Lumigrafter 7/plugins/");
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(LastFolder_Plugins, folder);
  EXPECT_TRUE(MenuItems().isEmpty());

  // The program ends; the user copies a plug-in into the folder; the program starts again.
  LastFolders_Save();
  fs::copy_file(PluginFile("invert"), folder + PluginFile("invert").filename().string());
  Folders_RemoveTempFolder();
  Folders_Setup();
  EXPECT_EQ(LastFolder_Plugins, folder);
  W->Env_LoadfromRegistry();
  EXPECT_EQ(MenuItems(), QStringList{"Invert"});
}

// Locate Plugins Folder: the folder the user picks becomes the plug-ins folder, the menu lists its
// plug-ins at once, and the next start keeps it.
TEST_F(PSPluginsProgramTest, LocatePluginsFolderKeepsThePickAndRebuildsTheMenu) {
  const std::string picked = root_ + "my plug-ins/";
  fs::create_directories(picked);
  fs::copy_file(PluginFile("invert"), picked + PluginFile("invert").filename().string());
  OnNextModal([&](QWidget* w) {
    auto* f = dynamic_cast<TFormChooseFolder*>(w);
    if (!f) {
      if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
      return;
    }
    f->OpenAt(picked);
    ClickThroughWindow(f->ButtonOk);
  });
  W->PhotoshopPluginsFolder1->trigger();
  EXPECT_EQ(LastFolder_Plugins, picked);
  EXPECT_EQ(MenuItems(), QStringList{"Invert"});

  LastFolders_Save();
  Folders_RemoveTempFolder();
  Folders_Setup();
  W->Env_LoadfromRegistry();
  EXPECT_EQ(LastFolder_Plugins, picked);
  EXPECT_EQ(MenuItems(), QStringList{"Invert"});
}

// The Tool and Layers windows are hidden while a plug-in runs and come back where they were, also
// when the user had put the layers window above the tools window.
TEST_F(PSPluginsProgramTest, TheToolWindowsComeBackWhereTheyWere) {
  W->PSPlugins_LoadFromFolder(BuildPlugins(), true);
  // As the program starts: the windows are made, then shown as the picture is open.
  W->ToolWindows_Create();
  W->Env_FloatingWindows_Restore_All();
  QApplication::processEvents();
  ASSERT_TRUE(W->FormTools && W->FormLayers);
  ASSERT_TRUE(W->FormTools->isVisible() && W->FormLayers->isVisible());
  auto places = [&] { return std::pair{W->FormTools->pos(), W->FormLayers->pos()}; };
  for (bool layersAbove : {false, true}) {
    SCOPED_TRACE(layersAbove ? "layers above" : "as they open");
    if (layersAbove) {
      // The user drags the layers window to the top of the column; the tools window makes room.
      const QPoint top = W->FormTools->pos();
      W->FormLayers->move(top);
      W->Env_FloatingWindows_CheckDisplacement(W->FormLayers);
      QApplication::processEvents();
      ASSERT_LT(W->FormLayers->y(), W->FormTools->y());
    }
    const auto before = places();
    Run("Invert");
    EXPECT_TRUE(asked_.empty());
    EXPECT_TRUE(W->FormTools->isVisible());
    EXPECT_TRUE(W->FormLayers->isVisible());
    EXPECT_EQ(places(), before);
  }
}

// A plug-in that crashes is no fault of the program: the message names the plug-in and says that
// the picture is as it was; no report is asked for and nothing goes to the error log.
TEST_F(PSPluginsProgramTest, ACrashingPluginIsNamedAndThePictureIsUnchanged) {
  W->PSPlugins_LoadFromFolder(BuildPlugins(), true);
  const TColor before = CurOutput->Back_BMP()->PixelColor(5, 5);
  std::vector<std::string> reports;
  const auto shows = ErrorLog_OnShowMessage;
  ErrorLog_OnShowMessage = [&](const std::string& Text) { reports.push_back(Text); };
  struct TRestore {
    decltype(ErrorLog_OnShowMessage) Kept;
    ~TRestore() { ErrorLog_OnShowMessage = Kept; }
  } restore{shows};
  Run("Crash");
  EXPECT_TRUE(reports.empty()) << reports[0];
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0], "The plug-in \"Crash\" did not finish: the plug-in stopped unexpectedly. The picture is unchanged.");
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(5, 5), before);
  EXPECT_FALSE(fs::exists(ErrorLogFile));
  // The next run works.
  Run("Invert");
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(5, 5), before ^ 0xFFFFFFu);
}
