// The program's own save dialog on a transparent picture, as its PNG with the alpha is saved: the
// dialog counts the picture's colours beside the window and says what a type keeps of them once
// they are counted; Save clicked at once, before that, writes the same file as Save clicked after.
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

#include "AppTestEnv.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "ui/dialogs/FrmSave.h"

namespace alpha_save_dialog_test {

class AlphaSaveDialogTest : public AppTestEnv {};

TEST_F(AlphaSaveDialogTest, SaveClickedBeforeTheColoursAreCountedWritesWhatSaveAfterwardsWrites) {
  constexpr int PW = 90, PH = 60;
  const QImage source = SoftPicture(PW, PH);
  const std::string photo = root_ + "pictures/soft.png";
  ASSERT_TRUE(source.save(QString::fromStdString(photo)));
  RunProgram([&](TFormMain_Zarvo& W) {
    GlobalOptions->Opt_IO_SaveDlgStyle = sd_ZarvoStyle;
    Open(W, {photo});
    ASSERT_EQ(ProjectsShell->Numproj(), 1);
    WaitForBackgroundSaves();
    // The count is held until the first Save has been clicked.
    std::atomic<bool> release{false};
    TForm_Save_CountColoursTestHook = [&release] {
      for (int i = 0; i < 3000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    struct TUnhook {
      ~TUnhook() { TForm_Save_CountColoursTestHook = nullptr; }
    } unhook;
    auto saveAs = [&](const std::string& Name, bool AtOnce) {
      TriggerAction(W, "MenuItem_File_SaveFile");
      TForm_Save* f = ShownSaveDialog();
      if (!f) return false;
      f->OnAsk = [](const std::string&, TMsgDlgType, TMsgDlgButtons) { return int32_t(mrYes); };
      f->Edit_Name->setText(QString::fromStdString(Name));
      if (AtOnce)
        EXPECT_FALSE(f->ViewsReady()) << "the colours were counted before the dialog was back";
      else
        EXPECT_TRUE(QTest::qWaitFor([f] { return f->ViewsReady(); }, 30000));
      Click(f, f->Button_Save);
      release = true;
      Click(f, f->Button_Close);
      QApplication::processEvents();
      return true;
    };
    ASSERT_TRUE(saveAs("at-once", true));
    ASSERT_TRUE(saveAs("waited", false));
    const QImage atOnce(QString::fromStdString(root_ + "pictures/at-once.png"));
    const QImage waited(QString::fromStdString(root_ + "pictures/waited.png"));
    ASSERT_FALSE(waited.isNull());
    ASSERT_FALSE(atOnce.isNull());
    const QImage a = atOnce.convertToFormat(QImage::Format_ARGB32), b = waited.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(a.size(), source.size());
    ASSERT_EQ(b.size(), source.size());
    int differ = 0, wrong = 0;
    for (int y = 0; y < PH; ++y)
      for (int x = 0; x < PW; ++x) {
        differ += a.pixel(x, y) != b.pixel(x, y);
        wrong += b.pixel(x, y) != source.pixel(x, y);
      }
    EXPECT_EQ(differ, 0) << "pixels saved at once that differ from those saved after waiting";
    EXPECT_EQ(wrong, 0) << "pixels (colour or alpha) saved that are not the picture's";
  });
}

}  // namespace alpha_save_dialog_test
