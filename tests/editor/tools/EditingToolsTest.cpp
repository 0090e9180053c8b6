/*
 * Takes the global editing tools through their life: created, dirtied by hand, reset by the editor
 * environment and freed. The reset goes through the callable Env_ResetEditingTools, which is
 * filled while the tools exist and empty after EditingTools_Free. It needs a current project and
 * output, because the layer tools take their corners from the active layer.
 */
#include <gtest/gtest.h>

#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "editor/tools/Zarvo_Editor_Tool_Types.h"

namespace {

TEST(EditingTools, ResetAndTheEditorsResetOfTheLayerTools) {
  EditingTools_Create();
  for (TZarvo_EditingTool* t : {static_cast<TZarvo_EditingTool*>(MoveLayerTool),
                                static_cast<TZarvo_EditingTool*>(PaintBrushTool)}) {
    EXPECT_EQ(t->XStart, -12345);
    EXPECT_EQ(t->YFinish, -12345);
  }
  // The second flag is the permission to edit.
  MoveLayerTool->Start_Editing(nullptr, 3, 4, {}, true, false, true);
  EXPECT_EQ(MoveLayerTool->XStart, 3);
  EXPECT_FALSE(MoveLayerTool->Allow_Edit);
  RotateLayerTool->IsRotating = true;
  RotateLayerTool->LayerAngle = 1.0;

  // A project whose environment is created resets the layer tools to its current layer.
  ProjectsShell_Initialization();
  CurProject = ProjectsShell->Project_Add(true);
  Env_CreateOutput();
  CurOutput->Back_BMP()->SetSize(50, 40);
  const int32_t L = CurOutput->Add_ImgLayer();
  TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(L);
  l->Setx(5);
  l->Sety(6);
  l->Setw(11);
  l->Seth(4);
  CurOutput->SetActiveLayer(L);
  Env_ResetEditingTools();
  EXPECT_EQ(MoveLayerTool->XStart, -12345);
  EXPECT_TRUE(MoveLayerTool->Allow_Edit);
  EXPECT_FALSE(RotateLayerTool->IsRotating);
  EXPECT_EQ(RotateLayerTool->LayerAngle, 0.0);
  // Corners are inclusive: 5 + 11 - 1 = 15 and 6 + 4 - 1 = 9. The centre uses whole halves: 5 + 11
  // / 2 = 10.
  EXPECT_EQ(TransformLayerTool->BR_old, (TPoint{15, 9}));
  EXPECT_EQ(TransformLayerTool->TL_new, (TPoint{5, 6}));
  EXPECT_EQ(RotateLayerTool->GetCenterPoint(), (TPoint{10, 8}));

  Env_FreeOutput();
  CurProject = nullptr;
  ProjectsShell_Finalization();
  EditingTools_Free();
  EXPECT_EQ(MoveLayerTool, nullptr);
  EXPECT_FALSE(Env_ResetEditingTools);
}

}  // namespace
