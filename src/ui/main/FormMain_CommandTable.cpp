// The command table: one row per one-line command of the Process, Filters and Selection menus and
// of the tool buttons. A row's Needs names the routine or dialog it waits for; whoever lands that
// routine clears it in the same change.
#include "FormMain_CommandTable.h"

#include <array>

namespace {

using K = TZarvo_CommandKind;

// The menu paths below are keys as well as captions: menuAt in the handlers looks a path up as a
// whole string and makes a submenu on first use, so two rows share a submenu only if their paths
// match character for character. This text is also spelled out in CreateActions_CommandTable,
// where "Quick Fix Wizard.." is added to the same submenu. Changing it here alone would leave the
// wizard in a second submenu under the old caption.
constexpr const char* kOneClick = "Process|One-Click Fix";
// Correction rows, which open the corrections dialog, and one-click rows, which work at once,
// share this submenu. Items appear in table order, so the fourteen corrections with codes 0 to 13
// come first and "Equalize" and the other one-click items follow them.
constexpr const char* kExposure = "Process|Exposure";
// The parent's text is repeated here, not derived from kExposure. If kExposure alone were renamed,
// this path would still create an "Exposure" submenu of its own, with nothing but the nested
// submenus in it. The same holds for the next two paths. The submenu is made at its first row,
// code 6, and so stands below the corrections of its parent.
constexpr const char* kGamma = "Process|Exposure|Gamma";
// Holds codes 23, 24 and 25 with the captions "Strong", "Normal" and "Subtle". The rows of
// kHilights use the same three captions, so the submenu is what tells the user them apart, while
// the code tells them apart by Name and Code.
constexpr const char* kFlash = "Process|Exposure|Smart Flash";
// Holds codes 26, 27 and 28. Their Needs names a different routine from that of the kFlash rows,
// so the two submenus can become available at different times.
constexpr const char* kHilights = "Process|Exposure|Reduce Highlights";
// Mixes dialog rows and one-click rows: "Invert Colors.." is correction 27 and opens the dialog,
// while "Negative" is one-click 14 and inverts at once. It is also the parent text of kWB and has
// to be changed together with it.
constexpr const char* kColor = "Process|Color";
// Made when the row with correction code 22 is reached, so the submenu sits between "Hue /
// Saturation.." and "Calibrate Color ..". "Auto White Balance", a one-click row much further down
// the table, joins the submenu that exists by then. The ">" in the captions of codes 22 and 23 is
// plain text and splits nothing.
constexpr const char* kWB = "Process|Color|White Balance";
// The slashes belong to the caption, since only '|' splits levels, so this is one submenu below
// Process. Three kinds of row meet here: one-click rows, the transform row "Lens Distortion.."
// (58) and the dialog row "Lens Correction.." (13). The first of the last two ends up opening the
// same dialog entry as the second.
constexpr const char* kDetail = "Process|Detail/Noise/Lens";
// Holds codes 62 to 65. Code 62 runs a routine of Tmypix and has its own Needs text, while 63 to
// 65 share kNoiseNeeds, so clearing the shared text does not enable the first item.
constexpr const char* kLumNoise = "Process|Detail/Noise/Lens|Remove Luminance Noise";
// Holds codes 66 to 69, which in the handlers ask for luminance and chroma noise together, where
// 63 to 65 of kLumNoise ask for luminance alone. "Remove Chroma Noise" (70) handles chroma alone
// and sits one level up, in kDetail.
constexpr const char* kNoise = "Process|Detail/Noise/Lens|Remove Noise";
// Two kinds of row share this submenu: Transform rows act at once, TransformDialog rows open the
// transformations dialog. The path is written out again in CreateActions_CommandTable, which
// appends "Auto Rotate (matching straight lines)" after the table's rows, so both places must
// change together.
constexpr const char* kTransform = "Process|Transform";
// Holds one-click codes 200 to 205. None of these rows has a Needs and their kind opens no dialog,
// so they are available from the start.
constexpr const char* kLooks = "Process|Vintage Looks";
// The rows of this path land in a submenu of the Selection menu. "Project to Selection" uses the
// bare path "Selection" and so goes straight into the menu itself. It has the same code as "Select
// Shades of Gray", 3, and both end in Specialselection(3). That works because actions are stored
// by Name and not by Code.
constexpr const char* kSpecial = "Selection|Special Selections";
// This path makes no menu, because CreateActions_CommandTable skips the Tool rows before it looks
// at Menu. It fills the field so that Menu is a valid string in these rows too.
constexpr const char* kTools = "Tools";

// Shared by the eight rows with codes 63 to 70. The wording goes into the tooltip after "Not
// available yet: needs ", so it has to read on from there. RowNeeds tests the pointer first, so
// setting this constant to nullptr would clear all eight rows at once, while a single row is
// cleared by putting nullptr in that row.
constexpr const char* kNoiseNeeds = "`Tbitmapeditor._RemoveNoise` (luminance-variation mask)";
// Shared by the eight rows with codes 55 to 57, 60, 61 and 71 to 73, which call one routine with a
// different last argument, 1 to 8. They therefore become available together. Code 59 lies between
// them but has a Needs of its own.
constexpr const char* kEnhanceNeeds = "`Tbitmapeditor._AutoEnhance_px`";

// Fields follow the order of TZarvo_CommandRow: Name, Caption, Shortcut, Kind, Code, Menu, Needs,
// Button. Name must be unique, as it is the key of the action map. Code has a meaning only within
// its Kind: 2 is the white and black points dialog as Correction, "Auto Colors" as OneClick and
// "Move Layer" as Tool. Shortcut is "" when there is none and must not be nullptr, since its first
// character is read. Row order is menu order: Process gets Exposure, Color, One-Click Fix,
// Detail/Noise/Lens, Vintage Looks and Transform in the order their first rows appear.
constexpr TZarvo_CommandRow kRows[] = {
    // ---- corrections dialog entries
    {"MenuItem_Dynamizer", "Curves Dynamizer..", "", K::Correction, 0, kExposure, nullptr, nullptr},
    {"MenuItem_LightZones", "Curves with Light Zones..", "", K::Correction, 1, kExposure, nullptr, nullptr},
    {"MenuItem_SetWhiteandBlackPoints1", "Set White - Gray - Black Points..", "", K::Correction, 2, kExposure, nullptr,
     nullptr},
    {"MenuItem_DecontrastNegativeOverlay", "Decontrast..", "", K::Correction, 3, kExposure, nullptr, nullptr},
    {"DeHaze1", "De-Haze..", "", K::Correction, 4, kExposure, nullptr, nullptr},
    {"MenuItem_DynamicRange", "Dynamic Range Recovery..", "", K::Correction, 5, kExposure, nullptr, nullptr},
    {"MenuItem_SmartFlashReduceHilights", "Smart Flash / Reduce Hilights..", "", K::Correction, 6, kExposure, nullptr,
     nullptr},
    {"MenuItem_MidtonesCompression", "Midtones Compression..", "", K::Correction, 7, kExposure, nullptr, nullptr},
    {"MenuItem_BackandFillLight", "Fill Light / Back Light / Contrast..", "", K::Correction, 8, kExposure, nullptr,
     nullptr},
    {"MenuItem_FinetuneLevels", "Levels Fine-tuning..", "", K::Correction, 9, kExposure, nullptr, nullptr},
    {"MenuItem_HistogramStretch", "Gamma / Levels..", "", K::Correction, 10, kExposure, nullptr, nullptr},
    {"MenuItem_ShadowsMidlightsHilights", "Shadows - Midlights - Hilights..", "", K::Correction, 11, kExposure, nullptr,
     nullptr},
    {"MenuItem_ExposureContrast", "Brightness / Contrast..", "", K::Correction, 12, kExposure, nullptr, nullptr},
    {"MenuItem_Curves", "Curves..", "", K::Correction, 13, kExposure, nullptr, nullptr},
    {"MenuItem_ChannelsRGB", "Channels..", "", K::Correction, 15, kColor, nullptr, nullptr},
    {"MenuItem_RGBBalance", "Balance - RGB..", "", K::Correction, 16, kColor, nullptr, nullptr},
    {"MenuItem_CYMBalance", "Balance - CMY..", "", K::Correction, 17, kColor, nullptr, nullptr},
    {"MenuItem_Saturation", "Saturation - RGB..", "", K::Correction, 18, kColor, nullptr, nullptr},
    {"SaturationinLabColor1", "Saturation in Lab Color..", "", K::Correction, 19, kColor, nullptr, nullptr},
    {"MenuItem_HLSHVSBalance", "Hue / Saturation..", "", K::Correction, 20, kColor, nullptr, nullptr},
    {"MenuItem_WB_Temperature", "White Balance > Temperature..", "", K::Correction, 22, kWB, nullptr, nullptr},
    {"MenuItem_WB_Multipliers", "White Balance > Multipliers..", "", K::Correction, 23, kWB, nullptr, nullptr},
    {"MenuItem_CalibrateColor", "Calibrate Color ..", "", K::Correction, 24, kColor, nullptr, nullptr},
    {"MenuItem_ColorReplace", "Replace Color..", "", K::Correction, 25, kColor, nullptr, nullptr},
    {"MenuItem_Grayscale", "Convert to Grayscale..", "", K::Correction, 26, kColor, nullptr, nullptr},
    {"MenuItem_InvertColors", "Invert Colors..", "", K::Correction, 27, kColor, nullptr, nullptr},
    {"MenuItem_OptimizedPalette", "Optimize Palette..", "", K::Correction, 28, kColor, nullptr, nullptr},

    // ---- one-click corrections
    {"MenuItem_AutoLevels", "Auto Contrast", "Shift+F1", K::OneClick, 1, kOneClick, nullptr, "ToolButton_autocontrast"},
    {"MenuItem_AutoColorBalance", "Auto Colors", "", K::OneClick, 2, kOneClick, "`Tbitmapeditor._AutoColor`",
     "ToolButton_AutoColors"},
    {"MenuItem_Autosharpen", "Auto Sharpen", "Shift+F11", K::OneClick, 5, kDetail, "`Tbitmapeditor._AutoSharpen`",
     nullptr},
    {"MenuItem_decreaseby10percent1", "- 10 percent Gamma", "", K::OneClick, 6, kGamma, nullptr, nullptr},
    {"MenuItem_decreaseby20percent1", "- 20 percent Gamma", "", K::OneClick, 7, kGamma, nullptr, nullptr},
    {"MenuItem_Increaseby10percent1", "+ 10 percent Gamma", "", K::OneClick, 8, kGamma, nullptr, nullptr},
    {"MenuItem_increaseby20percent1", "+ 20 percent Gamma", "", K::OneClick, 9, kGamma, nullptr, nullptr},
    {"InvertColors1", "Negative", "Ctrl+F5", K::OneClick, 14, kColor, nullptr, nullptr},
    {"EasyGrayscale1", "Quick Grayscale", "Ctrl+F4", K::OneClick, 15, kColor, nullptr, nullptr},
    {"MenuItem_AutoStretch", "Auto Stretch", "Shift+F2", K::OneClick, 20, kOneClick, nullptr, nullptr},
    {"MenuItem_SmartFlash_Strong", "Strong", "", K::OneClick, 23, kFlash, "`Tbitmapeditor._SmartFlash`", nullptr},
    {"MenuItem_SmartFlash_Normal", "Normal", "", K::OneClick, 24, kFlash, "`Tbitmapeditor._SmartFlash`", nullptr},
    {"MenuItem_SmartFlash_Subtle", "Subtle", "", K::OneClick, 25, kFlash, "`Tbitmapeditor._SmartFlash`", nullptr},
    {"MenuItem_ReduceHighlights_Strong", "Strong", "", K::OneClick, 26, kHilights,
     "`Tbitmapeditor._SmartReduceHilights`", nullptr},
    {"MenuItem_ReduceHighlights_Normal", "Normal", "", K::OneClick, 27, kHilights,
     "`Tbitmapeditor._SmartReduceHilights`", nullptr},
    {"MenuItem_ReduceHighlights_Subtle", "Subtle", "", K::OneClick, 28, kHilights,
     "`Tbitmapeditor._SmartReduceHilights`", nullptr},
    {"MenuItem_Clarify", "Clarify Subtle", "", K::OneClick, 29, kDetail, "`Tbitmapeditor._Clarify_auto`", nullptr},
    {"MenuItem_QuickFix", "Quick Fix", "", K::OneClick, 30, kOneClick, "`Tbitmapeditor._QuickFix_AUTO`", nullptr},
    {"Equalize1", "Equalize", "", K::OneClick, 31, kExposure, nullptr, nullptr},
    {"MenuItem_AutoSkinTones", "Auto Skin Tones", "", K::OneClick, 35, kColor, nullptr, nullptr},
    {"MenuItem_AutoVegetationTones", "Auto Vegetation Tones", "", K::OneClick, 36, kColor, nullptr, nullptr},
    {"MenuItem_AutoWhiteBalance1", "Auto White Balance", "", K::OneClick, 37, kWB,
     "`Tbitmapeditor._AutoWhiteBalance`", nullptr},
    {"MenuItem_AutoSkyTones", "Auto Sky and Sea Tones", "", K::OneClick, 38, kColor, nullptr, nullptr},
    {"MenuItem_AutoDynamicRange", "Auto Dynamic Range", "", K::OneClick, 47, kOneClick, "`Tbitmapeditor._AutoDR`",
     nullptr},
    {"MenuItem_AutoDecontrast", "Auto Decontrast", "", K::OneClick, 49, kExposure,
     "`Tbitmapeditor._DecontrastOverlay`", nullptr},
    {"MenuItem_AutoSmoothSkin1", "Auto Smooth Skin", "", K::OneClick, 52, kDetail, "`Tbitmapeditor.GetAutoSkinColor`",
     nullptr},
    {"ClarifyStrong1", "Clarify Strong", "", K::OneClick, 54, kDetail, "`Tbitmapeditor._Clarify_auto`", nullptr},
    {"AutoEnhance11", "Auto Enhancement ACE", "", K::OneClick, 55, kOneClick, kEnhanceNeeds, nullptr},
    {"AutoEnhance21", "Auto Enhancement RETINEX", "", K::OneClick, 56, kOneClick, kEnhanceNeeds, nullptr},
    {"AutoEnhance31", "Auto Enhance VIVACITY", "", K::OneClick, 57, kOneClick, kEnhanceNeeds, nullptr},
    {"ChromaticAberration1", "Chromatic Aberration..", "", K::OneClick, 59, kDetail,
     "`Tbitmapeditor._RemoveChromaticAberration2` (unsharp mask, pixel shift)", nullptr},
    {"AutoEnhancementHDR1", "Auto Enhancement HDR - Crisp", "", K::OneClick, 60, kOneClick, kEnhanceNeeds, nullptr},
    {"AutoEnhancementHDRSoft1", "Auto Enhancement HDR - Soft", "", K::OneClick, 61, kOneClick, kEnhanceNeeds, nullptr},
    {"MenuItem_RemoveLuminanceNoice", "Very Subtle Noise", "Shift+F6", K::OneClick, 62, kLumNoise,
     "`Tmypix.RemoveLuminanceNoise` (its body)", nullptr},
    {"SubtleNoise1", "Subtle Noise", "", K::OneClick, 63, kLumNoise, kNoiseNeeds, nullptr},
    {"NormalNoise1", "Normal Noise", "", K::OneClick, 64, kLumNoise, kNoiseNeeds, nullptr},
    {"RemoveNoiseAutoSelectiveBilateral1", "Strong Noise", "Shift+F8", K::OneClick, 65, kLumNoise, kNoiseNeeds, nullptr},
    {"VerySubtle1", "Very Subtle", "", K::OneClick, 66, kNoise, kNoiseNeeds, nullptr},
    {"Subtle1", "Subtle", "", K::OneClick, 67, kNoise, kNoiseNeeds, nullptr},
    {"Normal1", "Normal", "", K::OneClick, 68, kNoise, kNoiseNeeds, nullptr},
    {"Strong1", "Strong", "", K::OneClick, 69, kNoise, kNoiseNeeds, nullptr},
    {"MenuItem_RemoveChromaNoise", "Remove Chroma Noise", "", K::OneClick, 70, kDetail, kNoiseNeeds, nullptr},
    {"AutoEnhancementHDRPrecise1", "Auto Enhancement HDR - Detail", "", K::OneClick, 71, kOneClick, kEnhanceNeeds,
     nullptr},
    {"HDRRelight1", "Auto Enhancement HDR - Relight", "", K::OneClick, 72, kOneClick, kEnhanceNeeds, nullptr},
    {"AutoEnhancementHDRRelight1", "Auto Enhancement HDR - Boost", "", K::OneClick, 73, kOneClick, kEnhanceNeeds,
     nullptr},
    {"AutoCompressMidtones1", "Auto Compress Midtones", "", K::OneClick, 74, kExposure,
     "`Tbitmapeditor._CompressMidtones_Auto`", nullptr},
    {"AutoDeHaze1", "Auto De-Haze", "", K::OneClick, 75, kExposure, "`Tbitmapeditor._DeHaze_Auto`", nullptr},
    {"MenuItem_menuItem_AutoAdaptiveexposure", "Auto Adaptive Fix", "", K::OneClick, 101, kOneClick,
     nullptr, nullptr},
    {"Lomo1", "Lomo", "", K::OneClick, 200, kLooks, nullptr, nullptr},
    {"CrossProcess1", "Cross Process", "", K::OneClick, 201, kLooks, nullptr, nullptr},
    {"N19771", "1977", "", K::OneClick, 202, kLooks, nullptr, nullptr},
    {"Nashville1", "Nashville", "", K::OneClick, 203, kLooks, nullptr, nullptr},
    {"XPro1", "XPro", "", K::OneClick, 204, kLooks, nullptr, nullptr},
    {"Walden1", "Walden", "", K::OneClick, 205, kLooks, nullptr, nullptr},

    // ---- quick transforms
    {"RotateLeft1", "Rotate 90° Left", "Ctrl+F1", K::Transform, 16, kTransform, nullptr, "ToolButton6"},
    {"RotateRight1", "Rotate 90° Right", "Ctrl+F2", K::Transform, 17, kTransform, nullptr, "ToolButton7"},
    {"Rotate180UpDown1", "Rotate 180°", "Ctrl+F3", K::Transform, 18, kTransform, nullptr, nullptr},
    {"Menu_AutoCrop", "Auto Crop", "", K::Transform, 48, kTransform, nullptr, nullptr},
    {"LensDistortion1", "Lens Distortion..", "", K::Transform, 58, kDetail, nullptr, nullptr},

    // ---- transformations dialog entries
    {"FlipHorizontal1", "Flip Horizontal..", "", K::TransformDialog, 0, kTransform, nullptr, nullptr},
    {"FlipVertical1", "Flip Vertical..", "", K::TransformDialog, 1, kTransform, nullptr, nullptr},
    {"Wave1", "Wave Horizontal..", "", K::TransformDialog, 2, kTransform, nullptr, nullptr},
    {"Whirlpool1", "Whirlpool..", "", K::TransformDialog, 3, kTransform, nullptr, nullptr},
    {"skew1", "Skew..", "", K::TransformDialog, 4, kTransform, nullptr, nullptr},
    {"AddBorders1", "Add Borders..", "", K::TransformDialog, 5, kTransform, nullptr, nullptr},
    {"Rotate1", "Rotate..", "", K::TransformDialog, 6, kTransform, nullptr, nullptr},
    {"N3DBevel1", "3D Bevel..", "", K::TransformDialog, 7, kTransform, nullptr, nullptr},
    {"MakeSeamless1", "Make Seamless..", "", K::TransformDialog, 8, kTransform, nullptr, nullptr},
    {"DropShadows1", "Drop Shadow..", "", K::TransformDialog, 9, kTransform, nullptr, nullptr},
    {"WaveVertical1", "Wave Vertical..", "", K::TransformDialog, 10, kTransform, nullptr, nullptr},
    {"SeamlessSymmetric1", "Make Seamless Symmetric..", "", K::TransformDialog, 11, kTransform, nullptr, nullptr},
    {"Perspective1", "Perspective..", "", K::TransformDialog, 12, kTransform, nullptr, nullptr},
    {"LensCorrection1", "Lens Correction..", "", K::TransformDialog, 13, kDetail, nullptr, nullptr},

    // ---- filters dialog (the thousands give the category)
    {"Erode2", "Erode..", "", K::Filter, 2001, "Filters|Artistic", nullptr, nullptr},
    {"Dilate1", "Dilate..", "", K::Filter, 2002, "Filters|Artistic", nullptr, nullptr},
    {"Close1", "Close..", "", K::Filter, 2003, "Filters|Artistic", nullptr, nullptr},
    {"Open1", "Open..", "", K::Filter, 2004, "Filters|Artistic", nullptr, nullptr},
    {"OilPaintBasic1", "Oil Paint Simplified..", "", K::Filter, 2005, "Filters|Artistic", nullptr, nullptr},
    {"OilPaint11", "Oil Paint 1..", "", K::Filter, 2006, "Filters|Artistic", nullptr, nullptr},
    {"OilPaint21", "Oil Paint 2..", "", K::Filter, 2007, "Filters|Artistic", nullptr, nullptr},
    {"MicroOilPAint11", "Oil Paint 3..", "", K::Filter, 2008, "Filters|Artistic", nullptr, nullptr},
    {"MicroOilPAint21", "Oil Paint 4..", "", K::Filter, 2009, "Filters|Artistic", nullptr, nullptr},
    {"Trace", "Trace..", "", K::Filter, 2010, "Filters|Artistic", nullptr, nullptr},
    {"Cartoonize1", "Cartoonize ..", "", K::Filter, 2011, "Filters|Artistic", nullptr, nullptr},
    {"FindEdgesSobel1", "Find Edges Sobel..", "", K::Filter, 2012, "Filters|Artistic", nullptr, nullptr},
    {"FindEdgesCanny1", "Find Edges Canny..", "", K::Filter, 2013, "Filters|Artistic", nullptr, nullptr},
    {"FindEdges1", "Find Edges 1..", "", K::Filter, 2014, "Filters|Artistic", nullptr, nullptr},
    {"FindEdges21", "Find Edges 2..", "", K::Filter, 2015, "Filters|Artistic", nullptr, nullptr},
    {"Threshold1", "Threshold..", "", K::Filter, 2016, "Filters|Artistic", nullptr, nullptr},
    {"PencilSketch1", "Pencil Sketch..", "", K::Filter, 2017, "Filters|Artistic", nullptr, nullptr},
    {"WaterColor1", "WaterColor..", "", K::Filter, 2018, "Filters|Artistic", nullptr, nullptr},
    {"Crayon1", "Crayon..", "", K::Filter, 2019, "Filters|Artistic", nullptr, nullptr},
    {"Halftone1", "Half-tone..", "", K::Filter, 2021, "Filters|Artistic", nullptr, nullptr},
    {"ColorChannels1", "Channels..", "", K::Filter, 3001, "Filters|Channels", nullptr, nullptr},
    {"RedFilter1", "Threshold Red..", "", K::Filter, 3016, "Filters|Channels", nullptr, nullptr},
    {"GreenFilter1", "Threshold Green..", "", K::Filter, 3017, "Filters|Channels", nullptr, nullptr},
    {"BlueFilter1", "Threshold Blue..", "", K::Filter, 3018, "Filters|Channels", nullptr, nullptr},
    {"BoostColors1", "Boost Colors..", "", K::Filter, 4001, "Filters|Color", nullptr, "ToolButton_BoostColors"},
    {"HLS1", "HLS", "", K::Filter, 4002, "Filters|Color", nullptr, nullptr},
    {"Tint1", "Tint", "", K::Filter, 4003, "Filters|Color", nullptr, nullptr},
    {"ColorTwisting1", "Twisting..", "", K::Filter, 4011, "Filters|Color", nullptr, nullptr},
    {"Dissolvence1", "Dissolvence..", "", K::Filter, 4012, "Filters|Color", nullptr, nullptr},
    {"FilterSIM1", "True-Filter Simulation..", "", K::Filter, 4013, "Filters|Color", nullptr, nullptr},
    {"SepiaStudio1", "Sepia Studio..", "", K::Filter, 4015, "Filters|Color", nullptr, nullptr},
    {"ColorFilter1", "Simple Color Filter..", "", K::Filter, 4016, "Filters|Color", nullptr, "ToolButton_FilterColor"},
    {"MulticolorGradient1", "Apply Gradient..", "", K::Filter, 5001, "Filters|Gradients", nullptr, nullptr},
    {"ColorizebyGradient1", "Colorize by Gradient..", "", K::Filter, 5002, "Filters|Gradients", nullptr, nullptr},
    {"BumpMapping1", "Edge Bumping..", "", K::Filter, 6001, "Filters|Emboss", nullptr, nullptr},
    {"Convolution1", "Convolution..", "", K::Filter, 6002, "Filters|Emboss", nullptr, nullptr},
    {"EmbossGray1", "Emboss Gray..", "", K::Filter, 6003, "Filters|Emboss", nullptr, nullptr},
    {"Buttonize1", "Buttonize..", "", K::Filter, 7001, "Filters|Frames", nullptr, nullptr},
    {"Frame1", "Frame..", "", K::Filter, 7002, "Filters|Frames", nullptr, nullptr},
    {"Frame2", "Frame 3D..", "", K::Filter, 7003, "Filters|Frames", nullptr, nullptr},
    {"Tile1", "Tiles..", "", K::Filter, 7004, "Filters|Frames", nullptr, nullptr},
    {"UnsharpMask1", "Unsharp Mask..", "", K::Filter, 10002, "Filters|Sharpen and Blur", nullptr, "ToolButton_USM"},
    {"ContrastMask1", "Contrast Mask..", "", K::Filter, 10003, "Filters|Sharpen and Blur", nullptr, nullptr},
    {"Despeckle1", "Despeckle..", "", K::Filter, 10004, "Filters|Sharpen and Blur", nullptr, nullptr},
    {"GaussianBlur1", "Gaussian Blur..", "", K::Filter, 10006, "Filters|Sharpen and Blur", nullptr, "ToolButton_GBlur"},
    {"HighPass1", "High-Pass..", "", K::Filter, 10007, "Filters|Sharpen and Blur", nullptr, nullptr},
    {"RemoveDustScratches1", "Remove Dust Scratches..", "", K::Filter, 10008, "Filters|Sharpen and Blur", nullptr,
     nullptr},
    {"Bilateral1", "Bilateral Filter ..", "", K::Filter, 10009, "Filters|Sharpen and Blur", nullptr, nullptr},
    {"SelectiveBilateral1", "Selective Bilateral..(Remove Noise)", "", K::Filter, 10010, "Filters|Sharpen and Blur",
     nullptr, nullptr},
    {"Splitlight1", "Splitlight..", "", K::Filter, 11001, "Filters|Light", nullptr, nullptr},
    {"Noise1", "Add Noise..", "", K::Filter, 11002, "Filters|Light", nullptr, nullptr},
    {"ColoredPrint1", "Colored Print..", "", K::Filter, 11003, "Filters|Light", nullptr, nullptr},
    {"NegativeVariations1", "Negative Variations..", "", K::Filter, 11004, "Filters|Light", nullptr, nullptr},
    {"Flu1", "Flu..", "", K::Filter, 11005, "Filters|Light", nullptr, nullptr},
    {"HiKey11", "HiKey1..", "", K::Filter, 11006, "Filters|Light", nullptr, nullptr},
    {"HiKEy21", "HiKEy2..", "", K::Filter, 11007, "Filters|Light", nullptr, nullptr},
    {"Mood11", "Mood1..", "", K::Filter, 11008, "Filters|Light", nullptr, nullptr},
    {"Mood21", "Mood2..", "", K::Filter, 11009, "Filters|Light", nullptr, nullptr},
    {"RadianceGlow1", "Radiance1..", "", K::Filter, 11011, "Filters|Light", nullptr, nullptr},
    {"Radiance21", "Radiance2..", "", K::Filter, 11012, "Filters|Light", nullptr, nullptr},
    {"Radiance31", "Radiance3..", "", K::Filter, 11013, "Filters|Light", nullptr, nullptr},
    {"DarkEdgesFlu1", "Dark Edges Flu..", "", K::Filter, 11014, "Filters|Light", nullptr, nullptr},
    {"Texturize1", "Texture Apply..", "", K::Filter, 12001, "Filters|Textures", nullptr, nullptr},
    {"PaperCanvas1", "Texture on Canvas..", "", K::Filter, 12002, "Filters|Textures", nullptr, nullptr},
    {"Mirror1", "Mirror..", "", K::Filter, 13001, "Filters|Distort", nullptr, nullptr},
    {"ZoomBlur1", "Zoom Blur..", "", K::Filter, 13002, "Filters|Distort", nullptr, nullptr},
    {"MotionBlur1", "Motion Blur..", "", K::Filter, 13003, "Filters|Distort", nullptr, nullptr},
    {"RadialBlur1", "Radial Blur..", "", K::Filter, 13004, "Filters|Distort", nullptr, nullptr},
    {"Glass1", "Glass..", "", K::Filter, 13005, "Filters|Distort", nullptr, nullptr},
    {"Plasma1", "Plasma..", "", K::Filter, 13006, "Filters|Distort", nullptr, nullptr},
    {"Ripple1", "Ripple..", "", K::Filter, 13007, "Filters|Distort", nullptr, nullptr},
    {"Spray1", "Spray..", "", K::Filter, 13008, "Filters|Distort", nullptr, nullptr},
    {"Mosaic1", "Mosaic..", "", K::Filter, 13009, "Filters|Distort", nullptr, nullptr},
    {"PixelShifting1", "Pixel Shifting..", "", K::Filter, 13010, "Filters|Distort", nullptr, nullptr},

    // ---- special selections
    {"SelectPictureContours1", "Select Contours", "", K::SpecialSelection, 0, kSpecial,
     "the unsharp mask of `Tbitmapeditor._FindEdgesFilter2`", nullptr},
    {"SelectPictureShadows1", "Select Shadows", "", K::SpecialSelection, 1, kSpecial, nullptr,
     nullptr},
    {"SelectPictureHilights1", "Select Hilights", "", K::SpecialSelection, 2, kSpecial, nullptr,
     nullptr},
    {"SelectPictureShadesofGray1", "Select Shades of Gray", "", K::SpecialSelection, 3, kSpecial, nullptr, nullptr},
    {"Red1", "Red..", "", K::SpecialSelection, 4, kSpecial, nullptr, nullptr},
    {"Green1", "Green..", "", K::SpecialSelection, 5, kSpecial, nullptr, nullptr},
    {"Blue1", "Blue..", "", K::SpecialSelection, 6, kSpecial, nullptr, nullptr},
    {"Cyan1", "Cyan..", "", K::SpecialSelection, 7, kSpecial, nullptr, nullptr},
    {"Magenta1", "Magenta..", "", K::SpecialSelection, 8, kSpecial, nullptr, nullptr},
    {"Yellow1", "Yellow..", "", K::SpecialSelection, 9, kSpecial, nullptr, nullptr},
    {"CurrentColor1", "Current Color..", "", K::SpecialSelection, 10, kSpecial, nullptr, nullptr},
    {"SelectPictureMidtones1", "Select Midtones", "", K::SpecialSelection, 11, kSpecial,
     nullptr, nullptr},
    {"SelectPictureSaturation1", "Select Saturation", "", K::SpecialSelection, 12, kSpecial, nullptr, nullptr},
    {"SelectPictureFlatAreas1", "Select Flat Areas", "", K::SpecialSelection, 13, kSpecial,
     nullptr, nullptr},
    {"SelectRange1", "Select Range..", "", K::SpecialSelection, 15, kSpecial, nullptr,
     nullptr},
    {"SelectChannelThreshold1", "Select Threshold..", "", K::SpecialSelection, 16, kSpecial, nullptr, nullptr},
    {"SelectPictureAdaptiveContrast1", "Select Adaptive Contrast", "", K::SpecialSelection, 17, kSpecial,
     nullptr, nullptr},
    {"SelectPictureLocalThreshold1", "Select Local Threshold..", "", K::SpecialSelection, 18, kSpecial,
     nullptr, nullptr},
    {"Makeaselectionfromcurrentproject1", "Project to Selection", "", K::SpecialSelection, 3, "Selection", nullptr,
     nullptr},

    // ---- tool buttons (the buttons live on the tool bar; the table names them)
    {"speedbutton_none", "No Tool", "", K::Tool, 0, kTools, nullptr, "speedbutton_none"},
    {"speedbutton_MoveLayer", "Move Layer", "", K::Tool, 2, kTools, nullptr, "speedbutton_MoveLayer"},
    {"speedbutton_EraseLayer", "Erase / restore Layer Brush", "", K::Tool, 3, kTools, nullptr,
     "speedbutton_EraseLayer"},
    {"speedbutton_SelectByLasso", "Select by Lasso", "", K::Tool, 7, kTools, nullptr, "speedbutton_SelectByLasso"},
    {"speedbutton_SelPencil", "Select by Pencil", "", K::Tool, 10, kTools, nullptr, "speedbutton_SelPencil"},
    {"speedbutton_Selline", "Select by Line", "", K::Tool, 11, kTools, nullptr, "speedbutton_Selline"},
    {"speedbutton_SelArrow", "Select by Arrow", "", K::Tool, 12, kTools, nullptr, "speedbutton_SelArrow"},
    {"speedbutton_SelEllipse", "Select by Ellipse", "", K::Tool, 13, kTools, nullptr, "speedbutton_SelEllipse"},
    {"speedbutton_SelRect", "Select by Rectangle", "", K::Tool, 14, kTools, nullptr, "speedbutton_SelRect"},
    {"speedbutton_SelRoundRect", "Select by Round Rectangle", "", K::Tool, 15, kTools, nullptr,
     "speedbutton_SelRoundRect"},
    {"speedbutton_SelRegPoly", "Select by Reg.Polygon", "", K::Tool, 16, kTools, nullptr, "speedbutton_SelRegPoly"},
    {"speedbutton_SelBezier", "Select by Bezier", "", K::Tool, 17, kTools, nullptr, "speedbutton_SelBezier"},
    {"speedbutton_RegularPolygon", "Reg.Polygon", "", K::Tool, 26, kTools, nullptr, "speedbutton_RegularPolygon"},
    {"speedbutton_Bezier", "Bezier Curve", "", K::Tool, 27, kTools, nullptr, "speedbutton_Bezier"},
    {"speedbutton_replace", "Replace", "", K::Tool, 29, kTools, nullptr, "speedbutton_replace"},
    {"speedbutton_ObjectStamp", "Object Stamp", "", K::Tool, 33, kTools, nullptr, "speedbutton_ObjectStamp"},
};

}  // namespace

// The span looks straight at the constant array, with no copy. The rows live as long as the
// program and keep their addresses, and the menu actions depend on that: each stores a pointer to
// its row and reads it on a later click.
std::span<const TZarvo_CommandRow> CommandTable() { return kRows; }

// Finds a row by its design name with a linear search and returns the table's own row, which the
// caller must not delete. The match is exact and case counts: "skew1" is found and "Skew1" is not.
// If a name occurred twice, the first row would win.
const TZarvo_CommandRow* CommandTable_Find(const std::string& Name) {
  // The loop variable has to be a reference, because its address is returned; with a copy the
  // caller would get a pointer to a local that is gone. Comparing a std::string with the row's
  // char pointer compares the characters, not the addresses.
  for (const TZarvo_CommandRow& r : kRows)
    if (Name == r.Name) return &r;
  // An unknown name is an ordinary result, so callers must test for nullptr. Some menu commands
  // have an action but no row, for example "menu_AutoRotate1" and "AddWatermark1":
  // CommandTable_Action finds them and this function does not.
  return nullptr;
}

// Needs is put in as it stands, so "the filters dialog" gives "Not available yet: needs the
// filters dialog". An empty Needs would leave the sentence without its end, so callers ask for
// this text only once they know that something is needed.
std::string CommandTable_NotAvailableText(const std::string& Needs) { return "Not available yet: needs " + Needs; }

// The one set of launchers shared by the dialogs, which fill it in, and the main window, which
// tests and calls it. An empty function means "not registered". The menu items take their state
// from it in CommandTable_UpdateAvailability, so a launcher set after that call leaves its items
// disabled until the method runs again.
TZarvo_DialogLaunchers& DialogLaunchers() {
  // A static inside the function is built on the first call. Code that registers a launcher while
  // global objects are still being constructed thus finds a complete object, which a global
  // variable in this unit would not guarantee.
  static TZarvo_DialogLaunchers launchers;
  // Callers get the shared object by reference and change it in place. Storing the result in a
  // plain variable would make a copy, and launchers set on that copy would not reach the menus.
  return launchers;
}
