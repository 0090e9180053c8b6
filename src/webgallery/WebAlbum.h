// The web album: its pictures, music and settings, the album project file (".wpf"), and the run
// that writes the album's site (pictures, thumbnails, pages, scripts, style sheet). The engine
// asks its questions, shows its progress and learns of an abort through callbacks, so the frame
// on top of it is thin and a test drives it without a window.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/Graphics.h"


enum TWebPicRotationMode : int32_t { rmNoRotation, rmRotate90Right, rmRotate90Left, rmRotate180 };
enum TDisplaysettings : int32_t { ds640x480, ds800x600, ds1024x768, ds1152x864, ds1280x1024, ds1600x1280 };
enum TFileFormatsettings : int32_t {
  fsJpegSlowWeb, fsjpegFastWeb, fsGifDithered, fsGifNotDithered, fsPNGtruecolor, fsPNG8bit, fsBMP
};
enum TOrientationSettings : int32_t { osVert, osHorz };
enum TWebTextureMode : int32_t {
  tmEverywhere, tmThumbnails, tmPage_Navigator, tmPage, tmPage_Thumbnails, tmNowhere
};
enum TWebThumbnailBackgroundMode : int32_t { bmBackColor, bmForeColor, bmBothColorsFB, bmBothColorsBF };

// The captions the frame's lists show, in the enumerations' order.
extern const char* const WebDisplaySettingsNames[6];
extern const char* const WebFileFormatNames[7];
extern const char* const WebOrientationNames[2];
extern const char* const WebTextureModeNames[6];
extern const char* const WebBackgroundModeNames[4];

struct TWebPicItem {
  bool AlreadyProcessed = false;
  double DateTime = 0;  // days since 1899-12-30
  int64_t Filesize = 0;
  std::string FileName;
  std::string CompleteFilename;
  std::string Path;
  std::string ThumbFileName;
  std::string ThumbCompleteFilename;
  std::string DestFilename;
  std::string DestCompleteFileName;
  std::string DestThumbFilename;
  std::string DestThumbCompleteFileName;
  std::string MemoFilename;
  std::string Title;
  std::string MediumTitle;  // computed per run, not stored
  std::string ShortTitle;   // computed per run, not stored
  int32_t Pic_QualityLevel = 0;
  int32_t Thumb_QualityLevel = 0;
  int32_t PicMaxW = 0, PicMaxH = 0;
  int32_t ThumbMaxW = 0, ThumbMaxH = 0;
  bool TrueColor = true;
  bool Dithered = true;
  int32_t Orig_PicWidth = 0, Orig_PicHeight = 0;
  TWebPicRotationMode NeedRotation = rmNoRotation;
  bool NeedQuickFix = false;
};
using TWebPicList = std::vector<TWebPicItem>;

struct TWebAudioItem {
  std::string FileName;
  std::string CompleteFilename;
  std::string DestFilename;
  std::string DestCompleteFileName;
};
using TWebAudioList = std::vector<TWebAudioItem>;

// The album's sub-folders as links write them (disk paths use the same "/" here).
struct TWebTree {
  const char* WebDir;
  const char* Picdir;
  const char* ThumbDir;
  const char* ScriptDir;
  const char* Audiodir;
  const char* Otherdir;
  const char* Memodir;
};
extern const TWebTree WebTreeLinks;
extern const TWebTree WebTreeDisk;

struct TAlbumSettings {
  std::string OutputDir;  // with trailing "/"
  std::string AlbumTitle;
  std::string AlbumDir;   // OutputDir + the title's folder name + "/"
  std::string AuthorCopyright;
};
struct TPicSettings {
  TDisplaysettings MinDisplay = ds1024x768;
  TFileFormatsettings FileFormat = fsJpegSlowWeb;
};
struct TThumbSettings {
  TOrientationSettings Orientation = osVert;
  int32_t Size = 150;
  int32_t distance = 0;
};
struct TAudioSettings {
  TWebAudioList MusicList;
};
struct TWebObjectAppearence {
  std::string Fontname = "Arial";
  int32_t Fontsize = 9;
  TColor FontColor = 0x000000;
  TColor BackColor = 0xFFFFFF;
  std::string BackTexturefile;
};
struct TAppearenceSettings {
  TWebObjectAppearence Page;
  TWebObjectAppearence Thumbnail;
  std::string Presentation_Picture_file;
  std::string Presentation_text1;
  std::string Presentation_text2;
  TWebTextureMode TextureMode = tmPage_Thumbnails;
  bool ShowMemo = false;
  bool FitPictoScreen = false;
  bool TextureisColored = true;
  bool IncludeThumbsTitles = true;
  bool IncludeExifInfos = false;
  bool ThumbsHaveShadow = false;
  bool ThumbsHaveBorders = false;
  bool ThumbsHaveBackground = false;
  TWebThumbnailBackgroundMode ThumbBackgroundMode = bmBackColor;
  bool PicsHaveShadow = false;
  bool PicsHaveBackground = false;
  TWebThumbnailBackgroundMode PicBackgroundMode = bmBackColor;
  bool IncludeLinkToOriginal = false;
  bool CleanUnusedFiles = true;
  bool HasSlideShow = true;
};
struct TAllSettings {
  TAlbumSettings AlbumSettings;
  TPicSettings PicSettings;
  TThumbSettings ThumbSettings;
  TAudioSettings AudioSettings;
  TAppearenceSettings AppearenceSettings;
};

// A project file that cannot be taken (not a project, cut short, a value that is no number).
class EWebProjectError : public std::runtime_error { using std::runtime_error::runtime_error; };
// A failure of an album run: the message names what could not be written.
class EWebAlbumError : public std::runtime_error { using std::runtime_error::runtime_error; };

// One path component made of a title or file name: blanks as "_", "/" and NUL as "_", and "",
// "." and ".." as "_".
std::string WebSafeName(const std::string& Text);
// A file's last-write time in days since 1899-12-30 (0 when it is missing).
double WebFileDateTime(const std::string& FileName);
// The text a date-time is compared and stored as: 15 significant digits, "." as separator.
std::string WebDateTimeText(double DateTime);

class TWebAlbum : public TObject {
public:
  TWebAlbum();
  ~TWebAlbum() override;

  // ---- model
  TAllSettings& AllSettings() { return fAllSettings; }
  const TAllSettings& AllSettings() const { return fAllSettings; }
  TWebPicList& WebPicList() { return fWebPicList; }
  const TWebPicList& WebPicList() const { return fWebPicList; }
  void SetDefaultSettings();
  // 3: not in the album; else Index is its first picture and 2: unchanged date, 1: same size,
  // 0: changed.
  void GetPictureState(const std::string& FileName, int32_t& State, int32_t& Index) const;
  bool PictureFileUnchanged(const TWebPicItem& Picture, const std::string& FileName) const;
  void ClearProcessedFlags();
  void SetPictureSettings(TDisplaysettings MinDisplay, TFileFormatsettings FileFormat);
  void SetThumbSettings(TOrientationSettings Orientation, int32_t Size);
  // The album folder that the settings name: OutputDir + the title's folder name + "/".
  std::string AlbumDirFor(const std::string& OutputDir, const std::string& Title) const;
  // Appends a picture for a file not in the album yet (unprocessed, titled by its name).
  void AddPicture(const std::string& FileName);
  // While set, SetPictureSettings and SetThumbSettings do nothing (the frame copies settings in).
  bool CopyingSettings = false;

  // ---- project file
  // Writes the project through a temporary file renamed over the target; raises EWebProjectError.
  void SaveProject(const std::string& FileName) const;
  // Reads a project into a copy of the model and takes it only when the whole file was read;
  // raises EWebProjectError and leaves the album as it was otherwise.
  void LoadProject(const std::string& FileName);
  void LoadProjectFromText(const std::string& Bytes);
  std::string ProjectText() const;
  // The project's name in the album folder: the title's folder name + ".wpf".
  std::string ProjectFileName() const;
  // Refreshes date and size of changed pictures and sets missing or changed ones unprocessed
  // (after a project was opened).
  void CheckPicturesOnDisk();

  // ---- layout sizes
  void GetScreenSize(int32_t& W, int32_t& H) const;
  int32_t GetMemoFrameWidth() const;
  int32_t GetTitleLineHeight() const;
  void GetMaxPictureSize(int32_t& W, int32_t& H) const;
  int32_t GetThumbBoxHeight(const TWebPicItem& Picture) const;

  // ---- album run
  // Writes the site; false when it failed or was aborted (the old album is left as it was).
  bool CreateAlbum();
  bool CreatingAlbum() const { return fCreatingAlbum; }
  bool Aborting() const { return fAborting; }
  void Abort() { if (fCreatingAlbum) fAborting = true; }

  // Host values.
  std::string TempDir;                // memo texts before a run, with trailing "/"
  std::string InitialWebOutputDir;    // see SetInitialWebOutputDir
  void SetInitialWebOutputDir(const std::string& Value);
  std::string HostApplicationName;
  std::string HostApplicationUrl;
  // The user's repository folder, then the one installed with the program: each repository file
  // comes from the first that holds it.
  std::string WebRepositoryDir;
  std::string BuiltinRepositoryDir;

  // Callbacks of a run.
  std::function<bool(const std::string& Question)> OnConfirm;
  std::function<void(const std::string& Text)> OnInformation;
  std::function<void(const std::string& Text)> OnError;
  std::function<void(int32_t Position, int32_t Max)> OnProgress;
  std::function<void()> OnProcessMessages;     // lets the "Abort" button act
  std::function<void(bool Busy)> OnBusy;       // hourglass
  std::function<void()> OnWizardUpdate;        // creating/aborting state changed
  std::function<void(const std::string& File)> OnOpenSite;
  // Copies a file (the host's file-copy component); a plain copy when none.
  std::function<bool(const std::string& Source, const std::string& Target)> OnCopyFile;
  TNotifyEvent OnFinishProcessing;

  // ---- pieces the run and the tests use
  void PreparePictureList(TWebPicList& List, const std::string& Root) const;
  void PrepareAudioList(TWebAudioList& List, const std::string& Root) const;
  // One picture or thumbnail in Bitmap (24-bit); Ok false when the source is missing or cannot be read.
  void MakePicture(const TWebPicItem* Item, bool& Ok, bool Framed, TWebPicRotationMode Rotation, int32_t BoxH,
                   int32_t BoxW, const std::string& Source, int32_t& OutH, int32_t& OutW, TBitmap& Bitmap,
                   const std::string& FullSizeCopy) const;
  void MakeThumbnail(const TWebPicItem& Item, bool& Ok, bool Framed, TWebPicRotationMode Rotation, int32_t BoxH,
                     int32_t BoxW, const std::string& Source, int32_t& OutH, int32_t& OutW, TBitmap& Bitmap) const;
  // False when the file cannot be read: Bitmap is then a white 300 x 300 picture (a preview's stand-in;
  // an album run leaves such a picture out).
  static bool LoadSourcePicture(TBitmap& Bitmap, const std::string& FileName);
  static void ApplyQuickFix(TBitmap& Bitmap);
  static void RotatePicture(TBitmap& Bitmap, TWebPicRotationMode Mode);
  void FramePicture(TBitmap& Picture, int32_t W, int32_t H) const;
  void FrameThumbnail(TBitmap& Thumbnail, int32_t W, int32_t H) const;
  static void AddDropShadow(TBitmap& Bitmap, TColor Background);
  static void LinearGradientFill(TBitmap& Bitmap, const TRect& Rect, TPoint P1, TPoint P2, TColor S, TColor E);
  // The repository file Name ("script/video.js", "other/back.png"); empty when no folder has it.
  std::string RepositoryFile(const std::string& Name) const;

private:
  struct TRun;
  void ProcessPictures(TRun& Run);
  void ProcessThumbnails(TRun& Run);
  void WriteAssets(TRun& Run);
  void CopyAudioFiles(TRun& Run);
  void WriteSite(TRun& Run);
  void ProcessMessages();
  void Progress(int32_t Position, int32_t Max);

  TAllSettings fAllSettings;
  TWebPicList fWebPicList;
  bool fCreatingAlbum = false;
  bool fAborting = false;
};
