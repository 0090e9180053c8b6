// The File menu's commands run through their actions in the running program, with the file
// dialogs, the printer set-up, messages and desktop programs answered by the test.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <fstream>

#include <QMenuBar>
#include <QMenu>

#include "AppTestEnv.h"
#include "../ui/main/UITestHelpers.h"
#include "imaging/io/PxAcquire.h"
#include "ui/main/FSpin.h"
#include "ui/main/InputQueries.h"
#include "browserui/ThumbsBrowser_InfoForm.h"
#include "ui/main/CheckCombo.h"
#include "ui/main/PaletteGrid.h"
#include "editor/core/Zarvo_Editor_Associations.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "ui/main/FormMain_ChildForms.h"
#include "ui/dialogs/FrmLightStudio.h"
#include "ui/dialogs/FrmPrintPicture.h"

namespace fs = std::filesystem;

namespace {

using MenusFileCommandsTest = AppTestEnv;

// Looks the action up by object name anywhere below the window and fires it as a menu click would.
// The ASSERT leaves this helper alone: with a wrong name the failure is recorded under that name,
// but the calling test carries on, so its later checks may fail too.
void Trigger(TFormMain_Zarvo& W, const char* Name) {
  QAction* a = W.findChild<QAction*>(QString::fromLatin1(Name));
  ASSERT_NE(a, nullptr) << Name;
  a->trigger();
}

// One recorded start of a desktop program. The tests fill it by position as {P, Args, Detached},
// so the order of the fields must match that list.
struct ProgramCall {
  std::string Program;
  std::vector<std::string> Args;
  bool Detached;
};

// The three pictures have different plain colours, so a single pixel later tells which of them is
// current, saved or reloaded.
TEST_F(MenusFileCommandsTest, OpenAndSaveThroughTheFileMenu) {
  const std::string a = Picture("a.png", qRgb(255, 0, 0)), b = Picture("b.png", qRgb(0, 255, 0)),
                    c = Picture("c.png", qRgb(0, 0, 255));
  RunProgram([&](TFormMain_Zarvo& W) {
    // The dialog handler captures this list by reference. Assigning to it later changes what the
    // next dialog returns, without installing a new handler; an empty list plays the cancelled
    // dialog.
    std::vector<std::string> answer = {a};
    std::string filterSeen;
    W.OnChooseOpenFiles = [&](const std::string&, const std::string&, const std::string& Filter) {
      filterSeen = Filter;
      return answer;
    };
    Trigger(W, "MenuItem_File_OpenFile");
    ASSERT_EQ(ProjectsShell->Numproj(), 1);
    EXPECT_EQ(CurProject->FileName_Current(), a);
    EXPECT_FALSE(CurProject->SafeMode);
    EXPECT_EQ(LastFolder_Files, root_ + "pictures/");
    // rfind with start position 0 can match at the beginning and nowhere else, so a result of 0
    // means "starts with". The rest of the filter may change without breaking the test.
    EXPECT_EQ(filterSeen.rfind("All (*.tif *.tiff *.fax", 0), 0u) << filterSeen;

    // Several files chosen at once open in safe mode.
    answer = {b, c};
    Trigger(W, "MenuItem_File_OpenFile");
    // ASSERT instead of EXPECT, because the next lines index projects 1 and 2. It returns from the
    // lambda, not from the test body, so code after RunProgram still runs.
    ASSERT_EQ(ProjectsShell->Numproj(), 3);
    EXPECT_TRUE(ProjectsShell->Proj(1)->SafeMode);
    EXPECT_TRUE(ProjectsShell->Proj(2)->SafeMode);

    // A cancelled dialog changes nothing.
    answer.clear();
    Trigger(W, "MenuItem_File_OpenFile");
    EXPECT_EQ(ProjectsShell->Numproj(), 3);

    const std::string out = root_ + "documents/saved.bmp";
    // The current project is c.png, the last one opened, which is why the saved file must be blue.
    // The command is triggered first and the helper then answers its dialog with the path.
    Trigger(W, "MenuItem_File_SaveFile");
    SaveThroughOwnDialog(out);
    ASSERT_TRUE(fs::exists(out));
    // Saving also renames the project: from here on its current file is the saved one, not c.png.
    EXPECT_EQ(CurProject->FileName_Current(), out);
    EXPECT_TRUE(CurProject->Saved_Status.Contains(ps_SavedToFile));
    QImage saved(QString::fromStdString(out));
    EXPECT_EQ(saved.pixel(5, 5), qRgb(0, 0, 255));

    // The project file, opened twice at once: each is a project of its own, in safe mode.
    const std::string project = root_ + "documents/p.zlp";
    W.OnChooseSaveFile = [&](const std::string&, const std::string&, const std::string&, const std::string&) {
      return project;
    };
    Trigger(W, "MenuItem_File_SaveZarvo");
    ASSERT_TRUE(fs::exists(project));
    // The same path twice must not be merged into one project: 3 open projects plus 2 make 5, the
    // new ones at indexes 3 and 4.
    answer = {project, project};
    Trigger(W, "MenuItem_File_OpenZarvo");
    ASSERT_EQ(ProjectsShell->Numproj(), 5);
    EXPECT_TRUE(ProjectsShell->Proj(4)->SafeMode);
    // The blue pixel has now gone through the project file and back, so this checks the stored
    // picture and not just the number of projects.
    EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(5, 5), RGB(0, 0, 255));
    EXPECT_EQ(LastFolder_Projects, root_ + "documents/");
  });
}

TEST_F(MenusFileCommandsTest, CloseActivatesTheProjectBeforeTheClosedOne) {
  const std::string a = Picture("a.png", qRgb(255, 0, 0)), b = Picture("b.png", qRgb(0, 255, 0)),
                    c = Picture("c.png", qRgb(0, 0, 255));
  RunProgram([&](TFormMain_Zarvo& W) {
    Open(W, {a});
    Open(W, {b});
    Open(W, {c});
    // Any question asked while closing is answered with yes, so no message box can hold up the
    // test.
    W.OnAsk = [](const std::string&, TMsgDlgType, TMsgDlgButtons) { return mrYes; };
    // c.png is current after the three openings. It is deactivated before index 1 is activated, so
    // that the project being closed is the middle one, with a neighbour on both sides.
    W.Project_Deactivate();
    W.Project_Activate(1);
    Trigger(W, "MenuItem_File_Close");
    ASSERT_EQ(ProjectsShell->Numproj(), 2);
    // Closing index 1 of a, b, c leaves a, c. The project before the closed one is index 0, so
    // a.png becomes current, not c.png, which moved into the free place.
    EXPECT_EQ(ProjectsShell->CurProj_idx(), 0);
    EXPECT_EQ(CurProject->FileName_Current(), a);
    Trigger(W, "MenuItem_File_Close");  // the first one: the new first becomes current
    ASSERT_EQ(ProjectsShell->Numproj(), 1);
    EXPECT_EQ(CurProject->FileName_Current(), c);
    Trigger(W, "MenuItem_File_Close");
    EXPECT_EQ(ProjectsShell->Numproj(), 0);
    // With the last project gone there is nothing to save, and the action has to show that by
    // being disabled.
    EXPECT_FALSE(W.Action_SavePicture->isEnabled());
  });
}

TEST_F(MenusFileCommandsTest, MailIsSentOnlyWithItsAttachment) {
  const std::string a = Picture("Holiday.JPG", qRgb(200, 100, 50));
  RunProgram([&](TFormMain_Zarvo& W) {
    Open(W, {a});
    std::vector<ProgramCall> calls;
    std::vector<std::string> infos;
    // Records each start instead of running anything. The 0 it returns counts as a successful
    // start; further down, -1 plays a program that does not start.
    W.OnRunProgram = [&](const std::string& P, const std::vector<std::string>& Args, bool Detached) {
      calls.push_back({P, Args, Detached});
      return 0;
    };
    W.OnShowInfo = [&](const std::string& T) { infos.push_back(T); };

    // The working folder cannot take the attachment: no mail goes out.
    const std::string work = TempFolder;
    // TempFolder is shared by the whole program. It is put back straight after the command, ahead
    // of the ASSERT below, so that a failure there cannot leave the missing folder in use.
    TempFolder = root_ + "missing/folder/";
    Trigger(W, "MenuItem_File_SendbyEmail");
    TempFolder = work;
    EXPECT_TRUE(calls.empty());
    // The size is asserted first because the next line reads element 0, which would be out of
    // range in an empty list.
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].rfind("The picture could not be prepared for the e-mail", 0), 0u) << infos[0];

    Trigger(W, "MenuItem_File_SendbyEmail");
    // The attachment keeps the picture's own file name, including its capitals, because that is
    // the name the recipient sees.
    const std::string attachment = TempFolder + "Holiday.JPG";
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Program, "xdg-email");
    EXPECT_EQ(calls[0].Args, (std::vector<std::string>{"--utf8", "--attach", attachment}));
    EXPECT_TRUE(calls[0].Detached);
    ASSERT_TRUE(fs::exists(attachment));  // the mail program reads it after it started
    // QImage reports Format_Invalid for a file it cannot decode, so this shows that the attachment
    // is a readable picture and not merely a file that exists.
    EXPECT_EQ(QImage(QString::fromStdString(attachment)).format() != QImage::Format_Invalid, true);
    // The list still holds the one message from the failed attempt: a successful mail adds none.
    EXPECT_EQ(infos.size(), 1u);

    // A mail program that does not start: the message, and the attachment goes.
    W.OnRunProgram = [](const std::string&, const std::vector<std::string>&, bool) { return -1; };
    // The attachment of the successful mail is still on disk under the same name. That it is gone
    // afterwards shows that the failed start removed it.
    Trigger(W, "MenuItem_File_SendbyEmail");
    EXPECT_FALSE(fs::exists(attachment));
    ASSERT_EQ(infos.size(), 2u);
  });
}

namespace {
// Searches the top-level windows for a print dialog that is on screen. Hidden ones are skipped, so
// a dialog that exists but is not shown counts as none and gives nullptr.
TFormPrintPicture* PrintDialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = dynamic_cast<TFormPrintPicture*>(w); f && f->isVisible()) return f;
  return nullptr;
}
}  // namespace

TEST_F(MenusFileCommandsTest, PrintWritesThePictureToAPdf) {
  const std::string a = Picture("a.png", qRgb(10, 20, 30), 40, 20);
  RunProgram([&](TFormMain_Zarvo& W) {
    const std::string pdf = root_ + "documents/out.pdf";
    // Takes the place of the printer set-up: it directs the output into a PDF file, and returning
    // true lets the printing go on.
    W.OnPreparePrinter = [&](QPrinter& P) {
      P.setOutputFormat(QPrinter::PdfFormat);
      P.setOutputFileName(QString::fromStdString(pdf));
      return true;
    };
    Trigger(W, "MenuItem_File_Print");  // nothing to print yet
    EXPECT_EQ(PrintDialog(), nullptr);
    Open(W, {a});
    // The command must return while its dialog is still open; otherwise the lines below could not
    // find the dialog and press its button.
    Trigger(W, "MenuItem_File_Print");
    TFormPrintPicture* f = PrintDialog();
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(fs::exists(pdf));  // the dialog prints on its own button
    QTest::mouseClick(f->Button_Print, Qt::LeftButton);
    ASSERT_TRUE(fs::exists(pdf));
    f->close();
    // A PDF file begins with the five characters "%PDF-". The size check after it rules out a file
    // that holds little more than this header.
    std::ifstream in(pdf, std::ios::binary);
    std::string head(5, '\0');
    in.read(head.data(), 5);
    EXPECT_EQ(head, "%PDF-");
    EXPECT_GT(fs::file_size(pdf), 500u);
  });
}

TEST_F(MenusFileCommandsTest, WallpaperIsSavedAndHandedToTheDesktop) {
  const std::string a = Picture("a.png", qRgb(10, 20, 30));
  const char* old = std::getenv("XDG_CURRENT_DESKTOP");
  // The text is copied because setenv may invalidate the pointer that getenv returned. The pointer
  // itself is later used just to tell an unset variable from an empty one.
  const std::string oldDesktop = old ? old : "";
  RunProgram([&](TFormMain_Zarvo& W) {
    Open(W, {a});
    std::vector<ProgramCall> calls;
    std::vector<std::string> infos;
    W.OnRunProgram = [&](const std::string& P, const std::vector<std::string>& Args, bool Detached) {
      calls.push_back({P, Args, Detached});
      return 0;
    };
    W.OnShowInfo = [&](const std::string& T) { infos.push_back(T); };
    const std::string wall = UserDataFolder + "zarvo_wall.bmp";
    // The wallpaper command picks its way of working by this variable, so it is set before the
    // trigger. The last argument, 1, overwrites a value that is already there.
    setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    Trigger(W, "MenuItem_File_Wallpaper");
    ASSERT_TRUE(fs::exists(wall));
    EXPECT_EQ(QImage(QString::fromStdString(wall)).pixel(5, 5), qRgb(10, 20, 30));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Program, "gsettings");
    EXPECT_TRUE(infos.empty());

    setenv("XDG_CURRENT_DESKTOP", "i3", 1);
    Trigger(W, "MenuItem_File_Wallpaper");
    // The count stays at the two calls made under GNOME: for this desktop no program is started,
    // and the user gets a message with the path of the saved file instead.
    EXPECT_EQ(calls.size(), 2u);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_NE(infos[0].find(wall), std::string::npos);
  });
  // Stands after RunProgram so that it also runs when an ASSERT leaves the lambda early. The
  // environment belongs to the whole process, and later tests would otherwise see the changed
  // desktop.
  if (old)
    setenv("XDG_CURRENT_DESKTOP", oldDesktop.c_str(), 1);
  else
    unsetenv("XDG_CURRENT_DESKTOP");
}

TEST_F(MenusFileCommandsTest, DropsFilesInSafeModeAndIgnoresAnEmptyBitmap) {
  const std::string a = Picture("a.png", qRgb(1, 1, 1));
  RunProgram([&](TFormMain_Zarvo& W) {
    // A single dropped file opens in safe mode, whereas a single file chosen in the open dialog
    // does not, as the first test checks.
    W.DropFileTarget1Drop({a});
    ASSERT_EQ(ProjectsShell->Numproj(), 1);
    EXPECT_TRUE(CurProject->SafeMode);
    // Two kinds of empty image: one without any data and one with a height but a width of 0.
    // Neither may open a project or disturb the current one.
    W.DropBMPTarget1Drop(QImage());
    W.DropBMPTarget1Drop(QImage(0, 5, QImage::Format_RGB32));
    EXPECT_EQ(ProjectsShell->Numproj(), 1);
    EXPECT_EQ(CurProject->FileName_Current(), a);  // still live
    QImage img(3, 2, QImage::Format_RGB32);
    img.fill(qRgb(9, 8, 7));
    W.DropBMPTarget1Drop(img);
    ASSERT_EQ(ProjectsShell->Numproj(), 2);
    EXPECT_EQ(CurOutput->Back_BMP()->Width(), 3);
    // In a picture 3 wide and 2 high, (2, 1) is the last pixel, so the whole area must have been
    // copied for it to have the colour.
    EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(2, 1), RGB(9, 8, 7));
  });
}

TEST_F(MenusFileCommandsTest, HelpAndInformationMessages) {
  const std::string a = Picture("a.png", qRgb(1, 1, 1));
  RunProgram([&](TFormMain_Zarvo& W) {
    std::vector<std::string> infos;
    W.OnShowInfo = [&](const std::string& T) { infos.push_back(T); };
    Trigger(W, "Version1");
    Trigger(W, "MenuItem_File_Info");  // no picture
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0], "Version 7.0.5");
    EXPECT_EQ(infos[1], "No Original File found on disk");
    // With a picture from disk, File > Info opens the information window on its file; the name
    // cannot be edited there (the project keeps it).
    Open(W, {a});
    Trigger(W, "MenuItem_File_Info");
    // An empty name matches any object name, and the direct-children option keeps the search from
    // going down into other windows. The count further on uses the same search to show that no
    // second window was made.
    auto* info = W.findChild<TThumbsbrowser_InfoForm*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->isVisible());
    EXPECT_EQ(info->FileName(), a);
    EXPECT_EQ(info->windowTitle(), "Info Picture");
    EXPECT_TRUE(info->Edit_FileName->isReadOnly());
    Trigger(W, "MenuItem_File_Info");  // the same window again
    EXPECT_EQ(W.findChildren<TThumbsbrowser_InfoForm*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    info->close();
    // This part runs just where the help page is absent; with the page present the command would
    // not give this message. The expected count of 3 also shows that the information window added
    // no message.
    if (!fs::exists(HelpFolder + "index.htm")) {
      Trigger(W, "Contents1");
      ASSERT_EQ(infos.size(), 3u);
      EXPECT_EQ(infos[2], "Couldnt find Help file: " + HelpFolder + "index.htm");
    }
  });
}

TEST_F(MenusFileCommandsTest, ToolbarsShareTheMenusActions) {
  RunProgram([&](TFormMain_Zarvo& W) {
    QAction* save = W.findChild<QAction*>(QStringLiteral("MenuItem_File_SaveFile"));
    ASSERT_NE(save, nullptr);
    // The toolbar must hold the very same QAction object as the menu, not a copy. That way
    // enabling, disabling or checking it once shows in both places.
    EXPECT_TRUE(W.ToolBar_MenuFile->actions().contains(save));
    EXPECT_NE(W.findChild<QWidget*>(QStringLiteral("ToolButton_SaveFile")), nullptr);
    EXPECT_FALSE(save->isEnabled());  // no project yet
    EXPECT_EQ(W.BatchScriptCombo->Items().Count(), 61);
    // With 61 entries the last index is 60. A script added to or removed from the list changes
    // both numbers here.
    EXPECT_EQ(W.BatchScriptCombo->Items().Strings(60), "SAVE TO FILE");
    // isVisibleTo tells whether the toolbar would show if the window did, so the answer does not
    // depend on the window being on screen.
    EXPECT_FALSE(W.toolbar_MenuBatch->isVisibleTo(&W));  // hidden by default
    Trigger(W, "ShowToolbar_Batch1");
    EXPECT_TRUE(W.toolbar_MenuBatch->isVisibleTo(&W));
    EXPECT_TRUE(W.findChild<QAction*>(QStringLiteral("ShowToolbar_Batch1"))->isChecked());
    // The file toolbar starts out shown, so the same kind of command that revealed the batch
    // toolbar hides this one.
    Trigger(W, "ShowToolbar_File1");
    EXPECT_FALSE(W.ToolBar_MenuFile->isVisibleTo(&W));

    // The panel is first put on the left, so that finding it on the right afterwards can come from
    // nothing but the menu command.
    W.Env_AlignLayout(Qt::LeftDockWidgetArea);
    EXPECT_EQ(W.dockWidgetArea(W.Panel_Side), Qt::LeftDockWidgetArea);
    Trigger(W, "menu_Env_LayoutAlign_Right");
    EXPECT_EQ(W.dockWidgetArea(W.Panel_Side), Qt::RightDockWidgetArea);

    // The narrow-screen rule, at its edge.
    QAction* wb = W.ToolBar_MenuEdit->addAction(QStringLiteral("Auto White Balance"));
    wb->setObjectName(QStringLiteral("ToolButton_whitebalance"));
    // The toolbar makes its own button widget for an action, and this is how to reach it. The
    // object name is set before the rule is applied.
    QWidget* button = W.ToolBar_MenuEdit->widgetForAction(wb);
    W.Env_HideNarrowScreenButtons(849);
    EXPECT_FALSE(button->isVisibleTo(W.ToolBar_MenuEdit));
    // 849 hides the button and 850 shows it, so 850 is the first width that counts as wide enough.
    // Going from the narrow to the wide value also shows that the hiding is undone.
    W.Env_HideNarrowScreenButtons(850);
    EXPECT_TRUE(button->isVisibleTo(W.ToolBar_MenuEdit));
  });
}


// Exit closes the File menu; the new pictures from a layer or an object stand with the other new
// pictures; the acquisition is named for the interface it uses.
TEST_F(MenusFileCommandsTest, TheFileMenuEndsWithExitAndKeepsTheNewPicturesTogether) {
  RunProgram([&](TFormMain_Zarvo& W) {
    // The menu is found by its title with the '&' taken out, so the test does not depend on which
    // letter is the keyboard accelerator.
    QMenu* file = nullptr;
    for (QAction* top : W.menuBar()->actions())
      if (top->menu() && top->menu()->title().remove(u'&') == QStringLiteral("File")) file = top->menu();
    ASSERT_NE(file, nullptr);
    // Separators at the end are dropped first, so that "last" means the last command the user can
    // pick.
    QList<QAction*> items = file->actions();
    while (!items.isEmpty() && items.back()->isSeparator()) items.pop_back();
    ASSERT_FALSE(items.isEmpty());
    EXPECT_EQ(items.back()->objectName(), QStringLiteral("MenuItem_File_Exit"));
    QMenu* fileNew = W.findChild<QMenu*>(QStringLiteral("MenuNew"));
    ASSERT_NE(fileNew, nullptr);
    // Captions are compared as an ordered list: a moved, missing or extra entry fails the test
    // just as a renamed one does.
    QStringList captions;
    for (QAction* a : fileNew->actions())
      if (!a->isSeparator()) captions << a->text();
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Blank Picture.."), QStringLiteral("From Clipboard"),
                                     QStringLiteral("From Desktop Screenshot"), QStringLiteral("From Current Layer"),
                                     QStringLiteral("From Current Object"), QStringLiteral("Acquire from Scanner.."),
                                     QStringLiteral("Acquire from WebCam or Camera (SANE)..")}));
    for (QAction* a : file->actions()) EXPECT_FALSE(a->text().contains(QStringLiteral("WIA"))) << a->text().toStdString();
  });
}

// An ampersand in a file name is part of the name, not a keyboard accelerator: the tab and the
// recent-files menu show it as it is.
TEST_F(MenusFileCommandsTest, AFileNameWithAnAmpersandShowsAsItIs) {
  const std::string photo = Picture("a&b<c>.png", qRgb(90, 90, 90));
  RunProgram([&](TFormMain_Zarvo& W) {
    Open(W, {photo});
    ASSERT_EQ(ProjectsShell->Numproj(), 1);
    // For a caption "a&&b<c>.png" there is no mnemonic, and the result is "a&b<c>.png". With a
    // bare "a&b<c>.png" Qt would take the b as an accelerator and the first check fails. The
    // caption is passed by value because replace changes it.
    auto shown = [](QString Caption) {
      // What a caption shows: "&&" is one ampersand, a single '&' marks the next letter.
      EXPECT_TRUE(QKeySequence::mnemonic(Caption).isEmpty()) << Caption.toStdString();
      return Caption.replace(QStringLiteral("&&"), QStringLiteral("&"));
    };
    // The tab is checked with contains, so it may show more than the name, while the history entry
    // below has to equal the name exactly.
    EXPECT_TRUE(shown(W.PageControl_Projects->tabText(0)).contains(QStringLiteral("a&b<c>.png")))
        << W.PageControl_Projects->tabText(0).toStdString();
    bool listed = false;
    for (QAction* a : W.Menu_FilesHistory->actions())
      if (shown(a->text()) == QStringLiteral("a&b<c>.png")) listed = true;
    EXPECT_TRUE(listed);
  });
}

TEST_F(MenusFileCommandsTest, PopupMenusAreRefilledFromTheirBranchesWhenTheyOpen) {
  RunProgram([&](TFormMain_Zarvo& W) {
    QMenu* objects = W.MainMenu(QStringLiteral("&Object"));
    int opened = 0, promoted = 0;
    QObject::connect(objects, &QMenu::aboutToShow, [&] { ++opened; });
    QAction* promote = objects->addAction(QStringLiteral("Promote to Layer"));
    QObject::connect(promote, &QAction::triggered, [&] { ++promoted; });
    // Disabled on purpose before the call: if the check touched the item without a current object,
    // the change would show. It is enabled again afterwards because its copy in the popup is
    // triggered below.
    promote->setEnabled(false);
    W.Env_CheckObject_Interface();  // no current object: left as it is
    EXPECT_FALSE(promote->isEnabled());
    promote->setEnabled(true);

    ASSERT_NE(W.fPopupObjects, nullptr);
    // The signal alone is enough to refill the popup, so no menu has to open on screen and wait
    // for input.
    emit W.fPopupObjects->aboutToShow();
    EXPECT_EQ(opened, 1);  // the menu's own opening handler ran first
    QList<QAction*> items = W.fPopupObjects->actions();
    ASSERT_FALSE(items.isEmpty());
    EXPECT_EQ(items.last()->text(), "Promote to Layer");
    // The popup holds an action of its own with the same text. Triggering it must reach the
    // original, which the counter confirms with exactly one call.
    EXPECT_NE(items.last(), promote);
    items.last()->trigger();
    EXPECT_EQ(promoted, 1);

    // The layers window's right-click menus hold the items of the menus they mirror.
    const std::pair<QMenu*, const char*> mirrors[] = {{W.fPopupImageLayers, "ImageLayer1"},
                                                      {W.fPopupTextLayers, "TextLayer1"}};
    for (const auto& [popup, name] : mirrors) {
      SCOPED_TRACE(name);
      ASSERT_NE(popup, nullptr);
      QMenu* source = W.findChild<QMenu*>(QString::fromLatin1(name));
      ASSERT_NE(source, nullptr);
      // Filling happens in answer to this signal, so the popup's actions are read after it and not
      // before.
      emit popup->aboutToShow();
      QStringList want, got;
      for (QAction* a : source->actions()) want << a->text();
      for (QAction* a : popup->actions()) got << a->text();
      // Two empty lists would also be equal; this check keeps the comparison below from passing
      // when nothing was filled in.
      EXPECT_FALSE(got.isEmpty());
      EXPECT_EQ(got, want);
    }
  });
}

TEST_F(MenusFileCommandsTest, NewPictureFromTheClipboard) {
  const std::string a = Picture("a.png", qRgb(1, 1, 1));
  RunProgram([&](TFormMain_Zarvo& W) {
    Open(W, {a});
    // The clipboard is shared with earlier tests, so it is emptied to make sure that there is no
    // picture to take.
    QApplication::clipboard()->clear();
    Trigger(W, "MenuItem_File_New_Clipboard");  // nothing there: the picture stays current
    ASSERT_EQ(ProjectsShell->Numproj(), 1);
    EXPECT_EQ(CurProject->FileName_Current(), a);
    EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(5, 5), RGB(1, 1, 1));
    QImage img(5, 4, QImage::Format_RGB32);
    img.fill(qRgb(40, 50, 60));
    QApplication::clipboard()->setImage(img);
    Trigger(W, "MenuItem_File_New_Clipboard");
    ASSERT_EQ(ProjectsShell->Numproj(), 2);
    EXPECT_EQ(CurOutput->Back_BMP()->Width(), 5);
    // (4, 3) is the last pixel of the 5 by 4 image, so the complete picture has to have come
    // across.
    EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(4, 3), RGB(40, 50, 60));
    EXPECT_EQ(CurProject->userxpixperinch, 120);
  });
}

TEST_F(MenusFileCommandsTest, AssociationsOnlyAfterYes) {
  RunProgram([&](TFormMain_Zarvo& W) {
    std::vector<std::string> asked;
    // Captured by reference like the other answers: the first run says no, and changing the
    // variable makes the next run say yes through the same handler.
    int32_t answer = mrNo;
    W.OnAsk = [&](const std::string& Msg, TMsgDlgType, TMsgDlgButtons) {
      asked.push_back(Msg);
      return answer;
    };
    const std::string mimeApps = Assoc_UserMimeAppsFile();
    Trigger(W, "MenuItem_File_Associations");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].rfind("Do you want to associate the following file formats to Zarvo ? : BMP,JPG,", 0), 0u);
    // After a no, the user's associations file must not even be created, which is why its absence
    // is checked and not its contents.
    EXPECT_FALSE(fs::exists(mimeApps));
    answer = mrYes;
    Trigger(W, "MenuItem_File_Associations");
    ASSERT_TRUE(fs::exists(mimeApps));
    std::ifstream in(mimeApps);
    // The extra parentheses around the first argument keep the compiler from reading this line as
    // the declaration of a function.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* mime : {"image/bmp", "image/jpeg", "image/png", "image/tiff", "image/gif"})
      EXPECT_NE(text.find(mime), std::string::npos) << mime;
  });
}

// The test program's private SANE configuration folder (SANE reads it once per process) lists the
// given backends, and SANE restarts to read it; "test" is SANE's virtual frontend-tester backend,
// here with one device.
void UseSane(const std::string& Backends) {
  const char* env = std::getenv("SANE_CONFIG_DIR");
  ASSERT_NE(env, nullptr);
  const std::string dir = env;
  // Both streams are temporaries that close at the end of their statement, so the files are
  // complete on disk before SANE is shut down and has to read them again.
  std::ofstream(dir + "/dll.conf") << Backends;
  std::ofstream(dir + "/test.conf") << "number_of_devices 1\n";
  PxAcquireModuleShutdown();
}

TEST_F(MenusFileCommandsTest, ScanningWithoutDeviceSaysSo) {
  UseSane("");
  RunProgram([&](TFormMain_Zarvo& W) {
    std::vector<std::string> infos;
    W.OnShowInfo = [&](const std::string& T) { infos.push_back(T); };
    Trigger(W, "MenuItem_File_New_Scanner");
    Trigger(W, "AcquirefromWebCamorCameraWIA1");
    // One message for each of the two commands: the scanner and the camera entry both report the
    // missing device, and neither opens a project.
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0], "Scanning is not available: No scanner or camera was found");
    EXPECT_EQ(ProjectsShell->Numproj(), 0);
  });
  // Placed after RunProgram so that the next test starts without backends even if an ASSERT left
  // the lambda early.
  UseSane("");
}

TEST_F(MenusFileCommandsTest, ScanningFromSanesTestDeviceOpensAProject) {
  UseSane("test\n");
  RunProgram([&](TFormMain_Zarvo& W) {
    std::vector<std::string> infos;
    W.OnShowInfo = [&](const std::string& T) { infos.push_back(T); };
    // The resolution query is answered as a user would: type 100, press OK.
    OnNextModal([](QWidget* Dlg) {
      // The cast gives nullptr for any other dialog, and the failure message then names the class
      // that did appear.
      auto* f = qobject_cast<TFormInputQuery_Edit1*>(Dlg);
      ASSERT_NE(f, nullptr) << Dlg->metaObject()->className();
      EXPECT_EQ(f->windowTitle(), "Choose Scanning Resolution");
      f->SpinEdit1->SetText("100");
      QTest::mouseClick(f->ButtonOk, Qt::LeftButton);
    });
    // The query is modal, so this call comes back after the dialog has been answered. The handler
    // therefore has to be registered beforehand.
    Trigger(W, "MenuItem_File_New_Scanner");
    EXPECT_TRUE(infos.empty()) << (infos.empty() ? "" : infos[0]);
    ASSERT_EQ(ProjectsShell->Numproj(), 1);
    // The 100 typed into the query must reach the new project as its resolution.
    EXPECT_EQ(CurProject->userxpixperinch, 100);
    EXPECT_GT(CurProject->Proj_Width, 0);

    // Cancelling the query scans nothing.
    OnNextModal([](QWidget* Dlg) {
      auto* f = qobject_cast<TFormInputQuery_Edit1*>(Dlg);
      ASSERT_NE(f, nullptr);
      QTest::mouseClick(f->ButtonCancel, Qt::LeftButton);
    });
    Trigger(W, "MenuItem_File_New_Scanner");
    EXPECT_EQ(ProjectsShell->Numproj(), 1);
  });
  UseSane("");
}

TEST_F(MenusFileCommandsTest, QuickPreviewIsOneWindowUntilClosed) {
  RunProgram([&](TFormMain_Zarvo& W) {
    // The two bitmaps differ in size, so the size of the displayed pixmap tells which of them the
    // preview is showing.
    TBitmap a, b;
    a.SetPixelFormat(pf24bit);
    a.SetSize(4, 3);
    b.SetPixelFormat(pf24bit);
    b.SetSize(6, 5);
    W.Env_ShowIqoPreview(a);
    QWidget* first = W.IqoPreview();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    W.Env_ShowIqoPreview(b);
    // The second call must reuse the window: same pointer, new picture. The 6 by 5 size below
    // shows that the content was replaced.
    EXPECT_EQ(W.IqoPreview(), first);
    auto* view = first->findChild<QLabel*>(QStringLiteral("PixoView1"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->pixmap().size(), QSize(6, 5));
    W.Env_CloseIqoPreview();
    // After closing, the main window must give nullptr and not a pointer to the old window, or the
    // next preview would work on a closed one.
    EXPECT_EQ(W.IqoPreview(), nullptr);
    W.Env_CloseIqoPreview();  // nothing to close
  });
}

}  // namespace

// A stand-in of a hosted dialog, with the events and controls the main window uses. It lives in
// this file's own namespace: beside the program's real dialog of the same name, a global class
// would make two different definitions of one template instance, and the linker keeps either.
namespace {

class TFormObjectsFactory : public QDialog, public TObject {
public:
  // The spelling of the two events matters: C++ treats ONChildClose and the OnChildClose of the
  // class below as different members, so neither may be tidied up.
  TNotifyEvent ONChildClose, ONChildOpen;
  // The dialog is the parent of the memo, so Qt deletes the memo together with it.
  QPlainTextEdit* Memo1 = new QPlainTextEdit(this);
};

// A dialog the main window does not host.
class TFormSomethingElse : public QDialog, public TObject {
public:
  TNotifyEvent OnChildClose, ONChildOpen;
};

// Follows a hosted dialog through its life: created and wired once, opened, closed. Then it does
// the same for a dialog with a memo to keep, and ends with one that gets no wiring.
TEST_F(MenusFileCommandsTest, HostedDialogsAreMadeOnceAndBlockTheWindowWhileTheyWork) {
  RunProgram([&](TFormMain_Zarvo& W) {
    // Starts out empty; the first creation call fills it, and the second finds the dialog there
    // and returns it. QPointer goes back to null by itself if the dialog is deleted.
    QPointer<TFormFilters_LightStudio> light;
    TFormFilters_LightStudio* first = W.Env_CreateGenericChildForm(light);
    ASSERT_TRUE(first->ONChildOpen && first->OnChildClose && first->OnChildApplyChanges);
    first->ONChildOpen = nullptr;  // a second creation must not wire it again
    EXPECT_EQ(W.Env_CreateGenericChildForm(light), first);
    EXPECT_FALSE(first->ONChildOpen);
    EXPECT_EQ(W.ChildFormsCreated(), 1);

    // Called directly because the dialog's own open event was cleared above as a marker.
    W.Handle_ChildOpen(first);
    EXPECT_FALSE(W.isEnabled());
    EXPECT_TRUE(W.FloatingWindows_HiddenForDlg);
    // Three known colours make the shift visible. Closing puts the light colour in front and drops
    // the last one, so 1, 2, 3 becomes 0x123456, 1, 2 and the palette keeps its length.
    W.PaletteGrid2->Setcolors({RGB(1, 1, 1), RGB(2, 2, 2), RGB(3, 3, 3)});
    first->Shape_Color->SetColor(0x123456);  // the light colour
    first->OnChildClose(first);
    EXPECT_TRUE(W.isEnabled());
    EXPECT_FALSE(W.FloatingWindows_HiddenForDlg);
    EXPECT_EQ(W.PaletteGrid2->colors(), (tcolorarray{0x123456, RGB(1, 1, 1), RGB(2, 2, 2)}));

    // The objects factory keeps its memo in the working folder; its close adds no colour.
    QPointer<TFormObjectsFactory> factory;
    TFormObjectsFactory* f = W.Env_CreateGenericChildForm(factory);
    f->Memo1->setPlainText(QStringLiteral("kept"));
    f->ONChildOpen(f);  // no saved memo yet: the text stays
    EXPECT_EQ(f->Memo1->toPlainText(), "kept");
    f->Memo1->setPlainText(QStringLiteral("line 1\nline 2"));
    f->ONChildClose(f);
    EXPECT_EQ(W.PaletteGrid2->colors()[0], 0x123456u);
    // The memo is emptied before it is opened again, so the two lines can come from nowhere but
    // the text saved on closing.
    f->Memo1->setPlainText(QString());
    f->ONChildOpen(f);
    EXPECT_EQ(f->Memo1->toPlainText(), "line 1\nline 2");
    f->ONChildClose(f);

    QPointer<TFormSomethingElse> other;
    // A dialog type that is not hosted is still created, but its open event stays unset, so
    // opening it would not block the main window.
    EXPECT_FALSE(W.Env_CreateGenericChildForm(other)->ONChildOpen);
  });
}


// View > Toolbars > Batch Process on the screens people use: the scripts list is there to click, and
// a click opens it.
class BatchToolbarWidthTest : public MenusFileCommandsTest, public ::testing::WithParamInterface<int> {};

TEST_P(BatchToolbarWidthTest, TheScriptsListOpensWithAClick) {
  // The parameter is the screen's width; the height follows as 16:9. For 1440 that is a screen of
  // 1440 by 810 and a window of 1080 by 607, for 1920 one of 1920 by 1080 and a window of 1440 by
  // 810, in whole-number division.
  const int screenW = GetParam();
  RunProgram(
      [&](TFormMain_Zarvo& W) {
        // The window's first size on such a screen: three quarters of its width.
        W.resize(screenW * 3 / 4, screenW * 9 / 16 * 3 / 4);
        W.show();
        // The native window has to be on screen before its handle can receive the click below.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
        Trigger(W, "ShowToolbar_Batch1");
        // Lets the toolbars be laid out after the batch toolbar appears; the position measured
        // next would otherwise be an outdated one.
        QApplication::processEvents();
        TCheckedComboBox* c = W.BatchScriptCombo;
        ASSERT_TRUE(c->isVisible()) << "the scripts list is not shown";
        // Converts the list's rectangle to the window's coordinates, which both the containment
        // check and the click use.
        const QRect inWindow(c->mapTo(&W, QPoint(0, 0)), c->size());
        EXPECT_GE(c->width(), 100);
        ASSERT_TRUE(W.rect().contains(inWindow)) << "outside the window: " << inWindow.x() << "," << inWindow.y() << " " << inWindow.width() << "x" << inWindow.height() << " in " << W.width() << "x" << W.height() << " toolbar " << W.toolbar_MenuBatch->geometry().x() << "," << W.toolbar_MenuBatch->geometry().y() << " " << W.toolbar_MenuBatch->width();
        // The click goes to the window, not straight to the list, so it lands on whatever lies at
        // that point. A list covered by something else would fail here, as it would for a user.
        QTest::mouseClick(W.windowHandle(), Qt::LeftButton, Qt::NoModifier, inWindow.center());
        EXPECT_TRUE(QTest::qWaitFor([&] { return c->DroppedDown(); }, 3000)) << "the list did not open";
        // Closes the opened list again so that its popup does not remain when the program ends.
        if (c->DroppedDown()) c->ToggleDropDown();
      },
      screenW, screenW * 9 / 16);
}

INSTANTIATE_TEST_SUITE_P(Screens, BatchToolbarWidthTest, ::testing::Values(1440, 1920));

}  // namespace
