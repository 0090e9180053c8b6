/*
 * Exercises a project on three levels: alone with its default values and options, bound to an
 * output that holds its layers, and as an entry in a shell that fires events. The output tells its
 * project about deleted layers so that the active indexes stay valid, while the shell announces a
 * project by its index before a handler is asked to load it. The options and the working folder
 * are globals, so set-up and restoring frame the checks that use them.
 */
#include <memory>
#include <string>
#include <vector>

#include "EditorTestEnv.h"
#include "Zarvo_Editor_GlobalOptions.h"
#include "Zarvo_Editor_Output.h"
#include "Zarvo_Editor_Project.h"
#include "Zarvo_Editor_Settings.h"

namespace {

using ProjectTest = EditorTestEnv;

TEST_F(ProjectTest, NewProjectAndOptionsThatFollowTheGlobalOnes) {
  // The options must exist before the project, which takes copies from them at creation; the inner
  // block destroys the project before they are finalized.
  GlobalOptions_Initialization();
  {
    TZarvo_Project p;
    EXPECT_EQ(p.numlayers(), 0);
    EXPECT_EQ(p.activelayer(), 0);
    EXPECT_EQ(p.numscritte(), 0);
    EXPECT_EQ(p.activestring(), 0);
    EXPECT_EQ(p.CurLayer_Img(), nullptr);
    EXPECT_EQ(p.Opt_UndoBuffer_Max, 200);
    EXPECT_EQ(p.Opt_GridSize_X, 10);
    EXPECT_TRUE(p.SafeMode);
    EXPECT_EQ(p.userxpixperinch, 120);
    EXPECT_EQ(p.JPG_Quality, 100);
    EXPECT_EQ(p.LastSavedDepth, depth_24bits);
    EXPECT_TRUE(p.Saved_Status.Empty());
    EXPECT_FALSE(p.UndoArray[1000].Initialized);
    EXPECT_EQ(p.Opt_NamingConventions_BackgroundLAyer(), "Background");

    GlobalOptions->Opt_IO_SaveSuffix = "_v2";
    EXPECT_EQ(p.Opt_IO_SaveSuffix(), "_v2");
    // With the flag on the getter reads the global value live; with it off it reads the project's
    // own, which still dates from before "_v2".
    p.Opt_UseDefault_IO_SaveSuffix = false;
    EXPECT_EQ(p.Opt_IO_SaveSuffix(), "_edited");  // the copy taken at creation
    p.Opt_UseDefault_IO_SaveSuffix = true;
    p.SetOpt_IO_SaveSuffix("_mine");  // stored, the flag unchanged
    EXPECT_EQ(p.Opt_IO_SaveSuffix(), "_v2");
    p.Opt_UseDefault_IO_SaveSuffix = false;
    EXPECT_EQ(p.Opt_IO_SaveSuffix(), "_mine");

    // One project goes through the rows in order, so a row's expected names include what earlier
    // rows left: .zlp sets the project name, .JPG the raster name, and .avi neither.
    for (auto [name, project, raster] : {std::tuple{"/p/a.zlp", "/p/a.zlp", ""},
                                         {"/p/b.JPG", "/p/a.zlp", "/p/b.JPG"},
                                         {"/p/c.avi", "/p/a.zlp", "/p/b.JPG"}}) {
      p.SetFileName_Current(name);
      EXPECT_EQ(p.FileName_Current(), name);
      EXPECT_EQ(p.FileName_Project(), project) << name;
      EXPECT_EQ(p.FileName_Raster(), raster) << name;
    }
  }
  GlobalOptions_Finalization();
}

TEST_F(ProjectTest, BoundOutputKeepsActiveLayersInRangeExceptWhileStreaming) {
  TZarvo_Output o;
  auto p = std::make_unique<TZarvo_Project>();
  p->SetOutput(&o);
  o.Add_ImgLayer();
  o.Add_ImgLayer();
  o.Add_ImgLayer();
  o.SetActiveLayer(3);
  EXPECT_EQ(p->CurLayer_Img(), o.Img_Layer(3));
  // Layers count from 1. Deleting 3 of 3 leaves two, so the active index 3 has to drop to 2.
  o.Delete_ImgLayer(3);  // the top layer while active
  EXPECT_EQ(p->activelayer(), 2);
  p->EnterStreaming();
  // One layer is left, yet the index stays at 2: no correction happens during streaming.
  o.Delete_ImgLayer(2);
  EXPECT_EQ(p->activelayer(), 2);
  p->ExitStreaming();
  o.Add_TxtLayer();
  o.Add_TxtLayer();
  o.SetActiveString(2);
  o.Delete_TxtLayer(1);
  EXPECT_EQ(p->activestring(), 1);

  o.Back_BMP()->SetSize(640, 480);
  // The far corner is inclusive, hence 639 and 479, and the size is three bytes a pixel without
  // row padding.
  p->AutoDefine_Size();
  EXPECT_EQ(p->Proj_X2, 639);
  EXPECT_EQ(p->Proj_Y2, 479);
  EXPECT_EQ(p->bmpfilesize, 640 * 480 * 3);

  // The longer side is brought down to 100 and the other follows: 400x300 is divided by 4 to
  // 100x75. A smaller picture is not enlarged.
  for (auto [w, h, tw, th] : {std::tuple{400, 300, 100, 75}, {300, 400, 75, 100}, {50, 20, 50, 20}}) {
    o.Proj_BMP()->SetSize(w, h);
    p->MakeSavedThumb();
    EXPECT_EQ(p->LastSaveThumb()->Width(), tw);
    EXPECT_EQ(p->LastSaveThumb()->Height(), th);
  }

  p.reset();  // the output outlives its project and must not call back into it
  o.Add_ImgLayer();
  // Three layers, less two deleted, plus this one.
  EXPECT_EQ(o.ImgLayers_Count(), 2);
}

TEST_F(ProjectTest, ShellAddsRemovesAndSwitchesProjectsWithItsEvents) {
  TZarvo_Projects_Shell shell;
  std::vector<std::string> log;
  auto note = [&](const char* what) {
    // The text is captured by value because the parameter is gone once note returns. A "?" marks a
    // wrong sender and makes the log comparison fail.
    return [&, what](TObject* s, int32_t i) { log.push_back(std::string(what) + std::to_string(i) + (s == &shell ? "" : "?")); };
  };
  shell.OnSetCurrentProject = note("current");
  shell.OnProject_Added = note("added");
  shell.OnProject_Removed = note("removed");
  shell.OnProjectInitialized = [&](TObject* s, int32_t i) {
    // Shows that the file name is already set when this event fires.
    log.push_back("init" + std::to_string(i) + (shell.Proj(i)->FileName_Original.empty() ? "?" : ""));
    EXPECT_EQ(s, &shell);
  };
  shell.OnProjectLoad_FromFile = [&](TObject*, int32_t i, const std::string& f) { log.push_back("file" + std::to_string(i) + f); };
  TBitmap frame;
  shell.OnProjectLoad_FromBMP = [&](TObject*, int32_t i, TBitmap* b) { log.push_back("bmp" + std::to_string(i) + (b == &frame ? "" : "?")); };

  TZarvo_Project* a = shell.Project_New("/pics/a.jpg", false);
  EXPECT_EQ(log, (std::vector<std::string>{"current0", "added0", "init0", "file0/pics/a.jpg"}));
  EXPECT_FALSE(a->SafeMode);
  EXPECT_TRUE(a->Saved_Status.Contains(ps_SavedToFile) && a->Saved_Status.Contains(ps_SavedToProject));
  EXPECT_EQ(a->FileName_Raster(), "/pics/a.jpg");
  EXPECT_EQ(a->Shell, &shell);

  log.clear();
  TZarvo_Project* b = shell.Project_New(&frame, "/pics/anim.gif", 72, 96, true, 3, true);
  EXPECT_EQ(log, (std::vector<std::string>{"current1", "added1", "init1", "bmp1"}));
  EXPECT_TRUE(b->Saved_Status.Contains(ps_SavedToFile));
  EXPECT_FALSE(b->Saved_Status.Contains(ps_SavedToProject));
  EXPECT_EQ(b->userypixperinch, 96);
  EXPECT_TRUE(b->MultiFrames);
  EXPECT_EQ(b->FrameIdx, 3);

  log.clear();
  shell.Project_Add(false);
  EXPECT_EQ(log, (std::vector<std::string>{"added2"}));
  EXPECT_EQ(shell.CurProj(), b);
  shell.Project_SetCurrentIdx(0);
  EXPECT_EQ(shell.CurProj(), a);

  log.clear();
  shell.Project_SetCurrentIdx(2);
  CurProject = shell.Proj(2);
  shell.Project_Remove(2);  // the last one: the index is left for the handler
  EXPECT_EQ(CurProject, nullptr);
  // Two projects remain, so index 2 is out of range until a handler picks another.
  EXPECT_EQ(shell.CurProj_idx(), 2);
  EXPECT_EQ(shell.Numproj(), 2);
  shell.Project_Remove(5);  // beyond the list: nothing
  shell.Project_PseudoRemove(1);  // removes index 0
  EXPECT_EQ(shell.Proj(0), b);
  EXPECT_EQ(log, (std::vector<std::string>{"current2", "removed2", "removed0"}));

  // One project is left: an index past the end fails the assertion, a negative one raises the list
  // error.
  EXPECT_THROW(shell.Proj(1), EAssertionFailed);
  EXPECT_THROW(shell.Proj(-1), EListError);
  EXPECT_THROW(shell.Project_SetCurrentIdx(1), EAssertionFailed);
  EXPECT_THROW(shell.Project_Remove(-1), EListError);

  const std::string saved = TempFolder;
  TempFolder = "/run/user/1000/zarvo-lumigrafter-work/zarvo_lumigrafter1/";
  EXPECT_EQ(Proj_GetDataFileName(3), "/run/user/1000/zarvo-lumigrafter-work/zarvo_lumigrafter1/project3/project3.dat");
  EXPECT_EQ(Proj_GetDir(0), "/run/user/1000/zarvo-lumigrafter-work/zarvo_lumigrafter1/project0");
  TempFolder = saved;
}

}  // namespace
