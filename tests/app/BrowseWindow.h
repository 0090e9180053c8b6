// The browse window as a user opens it on a folder (File > Browse), for the tests that look at its
// thumbnails.
#pragma once

#include <QApplication>
#include <QTest>

#include <string>

#include "AppTestEnv.h"
#include "browser/ThumbsLoader.h"
#include "browserui/ThumbsBrowserControl.h"
#include "editor/core/UReg.h"
#include "platform/Messages.h"
#include "ui/dialogs/FrmBrowsePictures.h"

// The browse window File > Browse opens on Folder (a path ending in '/'); null when none shows.
inline TFormBrowsePictures* OpenBrowseWindow(TFormMain_Zarvo& W, const std::string& Folder) {
  Reg_WriteString("TFormBrowsePictures", "BrowseFolder", Folder);
  TriggerAction(W, "MenuItem_File_Browse");
  TFormBrowsePictures* f = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* b = dynamic_cast<TFormBrowsePictures*>(w); b && b->isVisible()) f = b;
  return f;
}

// Whether the browser came to hold Count thumbs, every one of them loaded, within 20 seconds.
inline bool WaitForThumbs(TThumbsBrowserControl* B, int32_t Count) {
  return QTest::qWaitFor(
      [&] {
        ProcessMessages();
        return B->ThumbsCount_Total() == Count && B->Loader() && B->Loader()->Finished();
      },
      20000);
}
