// Types shared by the thumbnails browser's units: thumb sources and states, sort types, custom
// file formats, cache record states and the events the engine fires.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "imaging/core/PxEXIF.h"  // TDateTime
#include "imaging/io/ThumbFileFormats.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"
#include "platform/MouseButton.h"

class TPxBitmap;
class TThumbEx;

enum TTB_SourceType : uint8_t { st_General, st_File, st_Folder, st_FolderNav, st_WIA };
enum TTB_DrawMode : uint8_t { dm_Flat, dm_Transparent, dm_withAlpha };

// Sets are bit masks; the members keep the design's bit order.
enum TTB_Thumb_ShowSetting : uint8_t {
  th_ShowCaption = 1, th_ShowCheckBox = 2, th_ShowRotateButtons = 4, th_ShowInfoBox = 8
};
using TTB_Thumb_ShowSettings = uint16_t;

enum TTB_Thumb_CaptionSetting : uint8_t {
  cap_ShowFileName = 1, cap_ShowDateTime = 2, cap_ShowFileSize = 4, cap_ShowDimensions = 8,
  cap_ShowEXIFDateTime = 16, cap_ShowEXIF_XPAuthor = 32, cap_ShowEXIF_XPTitle = 64, cap_ShowEXIF_XPComment = 128
};
using TTB_Thumb_CaptionsSettings = uint8_t;

enum TTB_Thumb_RotationMode : uint8_t { tRmRight, TRmNone, tRmLeft };
enum TTB_Thumb_MouseUpResult : uint8_t {
  mupOutside, mupSelect, mupCheck, mupRotateButtonLeft, mupRotateButtonNone, mupRotateButtonRight, mupInfoBox,
  mupCaption
};
enum TTB_Browser_PickCondition : uint8_t { IfSelected, IfChecked, IfNo_condition };
enum TTB_Browser_DB_Mode : uint8_t { dbmEdit, dbmInsert };

enum TTB_Browser_SortType : uint8_t {
  stNameA, stNameD, stDateA, stDateD, stEXIFDateA, stEXIFDateD, stSizeA, stSizeD, stFolderA, stFolderD,
  stFileTypeA, stFileTypeD, stNameNaturalA, stNameNaturalD, stFolderNaturalA, stFolderNaturalD, stCustom
};
enum TTB_Browser_SortWhich : uint8_t { sw_All, sw_Visible, sw_AllKeepVisible };
enum TTB_Browser_Mode : uint8_t { bm_Files, bm_WIA };

enum TTB_DBRecordState : uint8_t {
  dbrsNotFound, dbrsThumbTooSmall, dbrsParamsIncomplete, dbrsComplete, dbrsNameTooLong
};


// The directory entry a thumb was made from (the platform's search record): Size is -1 while the
// thumb was not made from an entry. Attr holds faDirectory (16) alone for a plain folder.
constexpr uint32_t faReadOnly = 0x01;
constexpr uint32_t faHidden = 0x02;
constexpr uint32_t faSysFile = 0x04;
constexpr uint32_t faDirectory = 0x10;
constexpr uint32_t faArchive = 0x20;
constexpr uint32_t faSymLink = 0x400;
struct TSearchRec {
  std::string Name;       // entry name without folder
  int64_t Size = -1;      // bytes
  TDateTime Time = 0;     // the entry's time stamp
  uint32_t Attr = 0;
};

using TTB_Thumb_OnCustomDraw = std::function<void(TObject* Sender, TCanvas* cv, const TRect& cv_rect, bool& Handled)>;
using TTB_Browser_OnThumbLoadedEvent = std::function<void(TObject* Sender, int32_t idx)>;
using TTB_Browser_OnInitializedEvent = std::function<void(TObject* Sender, TTB_Browser_Mode Mode)>;
using TThumbsBrowserOnSearchCompare = std::function<void(TThumbEx* thethumb, int32_t idx, bool& compareresult)>;
using TThumbsBrowserOnSortCompare = std::function<void(TThumbEx* theThumb1, TThumbEx* theThumb2, int32_t& sortResult)>;

struct TTB_Browser_Loading_Range {
  int32_t StartRange = 0;
};
