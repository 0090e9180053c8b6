// TThumbsBrowserShellProcessor: file operations on the pictures of an attached thumbnails browser:
// the clipboard's file lists, copying, moving, trashing and deleting, renaming by patterns of dates,
// counters and fixed texts, date folders, turning pictures by their pending rotation and saving them
// under another type. Which pictures take part is chosen by a pick mode and a pick condition.
//
// It never shows a window: questions, conflicts and progress go through the events, which the
// browse pictures window answers with its dialogs and progress window.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/ThumbsBrowserTypes.h"
#include "imaging/io/IOParamsVals.h"

class TThumbsBrowser;

enum TTB_Shell_PickMode : uint8_t {
  omPickAll, omPickSelected, omPickChecked, omPickRotated, omPicksameYear, omPicksameMonth, omPicksameDay,
  omPicksameYearMonth, omPickSameDate, omPickSameDateRange, omPickSameDatetime, omPickSameExifYear,
  omPicksameExifMonth, omPicksameExifDay, omPickSameExifYearMonth, omPickSameExifDate, omPickSameExifDateRange
};
enum TTB_Shell_FileRenameOptions : uint8_t { rf_Subject_Date, rf_Date_Subject, rf_donotrename, rf_usenumeration, rf_Custom };
enum TTB_Shell_FolderRenameOptions : uint8_t { rfd_Subject_Date, rfd_Date_Subject, rfd_Subject, rfd_usenumeration, rfd_Custom };
enum TTB_Shell_FileRename_Capitalization : uint8_t {
  fc_AsOriginal, fc_CapitalizeAll, fc_CapitalizeName, fc_CapitalizeExtension, fc_UncapitalizeAll, fc_UncapitalizeName,
  fc_UncapitalizeExtension
};
enum TTB_Shell_CompareDateMode : uint8_t { cd_date, cd_year, cd_yearmonth };
enum TTB_Shell_FolderNodes_PickMode : uint8_t {
  fn_PickNone, fn_PicksameYear, fn_PicksameMonth, fn_PicksameDay, fn_PicksameYearMonth, fn_PickSameDate
};
// The answer to a copy or move whose target exists.
enum TTB_Shell_ConflictAnswer : uint8_t { ca_Replace, ca_Skip, ca_KeepBoth, ca_Cancel };

struct TTB_Shell_FileRenameFormat {
  std::string FixedStr, Sep_Main, Sep_Date, Sep_Time, Sep_FileSubject, Sep_FileAuthor, DateFormat, TimeFormat;
  TTB_Shell_FileRenameOptions RenameOptions = rf_donotrename;
  TTB_Shell_FileRename_Capitalization CapitalizeOptions = fc_AsOriginal;
  bool UseExifDate = true;
};
struct TTB_Shell_FolderRenameFormat {
  std::string FixedStr, Sep_Main, Sep_Date, Sep_Time, Sep_Subject, DateFormat;
  TTB_Shell_FolderRenameOptions RenameOptions = rfd_Date_Subject;
  bool UseExifDate = true, AddFileTypeFolder = false, TypeFolder_Capitalized = false;
};

// The writer settings SH_OP_SaveTo uses: a field still at its default takes the loaded file's value.
struct TTB_Shell_SaveParameters {
  int32_t BitsPerSample = 0, SamplesPerPixel = 0, DpiX = 0, DpiY = 0;
  int32_t JPEG_Quality = 0, PNG_Compression = 0;
  bool JPEG_Progressive = false, PNG_Interlaced = false;
  TIOTIFFCompression TIFF_Compression{};
  static TTB_Shell_SaveParameters FromParams(const TIOParamsVals& P);
  void ToParams(TIOParamsVals& P) const;
};

struct TTB_Shell_Tree_File_Node_Info {
  TDateTime Date = 0, Date_EXIF = 0, Date_Used = 0;
};
struct TTB_Shell_Tree_File_Node {
  std::string node_name, node_FileName_Full, node_FileName_Short;
  TTB_Shell_Tree_File_Node_Info node_info;
  uint32_t idx = 0;
};
struct TTB_Shell_Tree_Folder_Node {
  std::string node_name;
  std::vector<std::string> node_name_SubStrings;
  std::string node_relativepath;
  TTB_Shell_Tree_File_Node_Info node_info;
  int32_t FilesCount = 0;
  std::vector<TTB_Shell_Tree_File_Node> Files;
  int32_t FolderIdx = -1;
};
using TTB_Shell_Tree_Folders_NodeArray = std::vector<TTB_Shell_Tree_Folder_Node>;

using TTB_Shell_ClipboardChange_Event = std::function<void(bool& bHasFiles, TObject* Sender)>;
using TTB_Shell_RenamedFileEvent = std::function<void(const std::string& oldname, const std::string& newname)>;
using TTB_Shell_RenamedCopiedFileEvent = std::function<void(const std::string& srcname, const std::string& destname)>;
using TTB_Shell_ProgressEvent = std::function<void(TObject* Sender, int32_t Percentage)>;

class TThumbsBrowserShellProcessor : public TObject {
public:
  TThumbsBrowserShellProcessor();
  ~TThumbsBrowserShellProcessor() override;

  TThumbsBrowser* AttachedBrowser() const { return fattachedBrowser; }
  void SetAttachedBrowser(TThumbsBrowser* V) { fattachedBrowser = V; }
  bool Aborted() const { return fAborted; }
  void AbortProcess() { fAborted = true; }
  // Fires OnClipBoardChanged once with the clipboard's present state.
  void Loaded();

  void SetDefaultFormat_RenameFile(const TTB_Shell_FileRenameFormat& F);
  void SetDefaultFormat_RenameFolder(const TTB_Shell_FolderRenameFormat& F);
  void ResetDefault_RenameParameters();
  const TTB_Shell_FileRenameFormat& DefaultFormat_FileRename() const { return fDefaultFormat_FileRename; }
  const TTB_Shell_FolderRenameFormat& DefaultFormat_FolderRename() const { return fDefaultFormat_FolderRename; }

  // ---- picking
  void SH_OP_GetFilenameList(std::vector<std::string>& List, TTB_Shell_PickMode Mode, TTB_Browser_PickCondition Condition);

  // ---- clipboard
  void SH_OP_Copy_TO_ClipBoard(TTB_Shell_PickMode Mode, TTB_Browser_PickCondition Condition);
  void SH_OP_Paste_FromClipboardToBrowser();
  void SH_OP_Paste_FromClipboardToFolder(const std::string& Folder);
  bool HasFiles() const { return fHasFiles; }
  const std::vector<std::string>& ClipboardFiles() const { return fClipboardFiles; }
  // Reads the clipboard again and fires OnClipBoardChanged (the clipboard's change signal calls it).
  void ClipboardChanged();

  // ---- file operations; each answers how many files it handled
  int32_t SH_OP_Delete(TTB_Shell_PickMode Mode, TTB_Browser_PickCondition Condition);
  int32_t SH_OP_RecycletoBin(TTB_Shell_PickMode Mode, TTB_Browser_PickCondition Condition);
  int32_t SH_OP_CopytoFolder(const std::string& Folder, TTB_Shell_PickMode Mode, TTB_Browser_PickCondition Condition);
  int32_t SH_OP_MovetoFolder(const std::string& Folder, TTB_Shell_PickMode Mode, TTB_Browser_PickCondition Condition);
  // Copies (or moves) the files into the folder, asking per existing target.
  int32_t CopyOrMoveFiles(const std::vector<std::string>& Files, const std::string& Folder, bool bMove);

  // ---- names
  std::string SH_OP_ReturnRenamedFile(bool bUseDefault, const std::string& OldName, const std::string& TargetFolder,
                                      int32_t Index, const TTB_Shell_FileRenameFormat& Format, bool bCheckExistence);
  std::string SH_OP_ReturnRenamedFile_SampleString(bool bUseDefault, const TTB_Shell_FileRenameFormat& Format);
  std::string SH_OP_ReturnRenamedFolder_SampleString(bool bUseDefault, const TTB_Shell_FolderRenameFormat& Format);
  void SH_OP_ReturnRenamedFolder_Node(TTB_Shell_Tree_Folder_Node& Node, bool bUseDefault, const std::string& TargetPath,
                                      const TTB_Shell_FolderRenameFormat& Format);
  void SH_OP_Rename(bool bUseDefault, bool bAddFileTypeFolder, const TTB_Shell_FileRenameFormat& FileFormat,
                    const TTB_Shell_FolderRenameFormat& FolderFormat, const std::string& TargetFolder,
                    TTB_Shell_PickMode Mode, TTB_Browser_PickCondition Condition);
  void SH_OP_CopyRename(bool bUseDefault, bool bAddFileTypeFolder, const TTB_Shell_FileRenameFormat& FileFormat,
                        const TTB_Shell_FolderRenameFormat& FolderFormat, const std::string& TargetFolder,
                        TTB_Shell_PickMode Mode, TTB_Browser_PickCondition Condition);

  // ---- date folders
  void SH_OP_GetTreeNodes_byDate(TTB_Shell_Tree_Folders_NodeArray& Folders, TTB_Shell_FolderNodes_PickMode Mode,
                                 bool bIgnoreExif, TTB_Browser_PickCondition Condition);
  static TTB_Shell_Tree_Folder_Node SH_Node_Folder_DefineNew(const std::string& RelativePath);
  static void SH_Node_Folder_SetInfo_Date(TTB_Shell_Tree_Folder_Node& Node, TDateTime Date, bool bExif);
  static void SH_Node_File_SetInfo_Date(TTB_Shell_Tree_File_Node& Node, TDateTime Date, bool bExif);
  static bool SH_Nodes_CompareDate(const TTB_Shell_Tree_Folder_Node& A, const TTB_Shell_Tree_Folder_Node& B,
                                   TTB_Shell_FolderNodes_PickMode Mode);
  static int32_t SH_Nodes_CheckAddFolder(TTB_Shell_Tree_Folders_NodeArray& Folders,
                                         const TTB_Shell_Tree_Folder_Node& Candidate, TTB_Shell_FolderNodes_PickMode Mode);
  static bool CompareDate(TDateTime A, TDateTime B, TTB_Shell_CompareDateMode Mode);

  // ---- pictures
  // Turns the picked files by their pending rotation; a file that fails keeps its mark and is
  // reported through OnError. Answers how many were turned.
  int32_t SH_OP_Rotate(TTB_Shell_PickMode Mode, TTB_Browser_PickCondition Condition);
  void SH_OP_CorrectWrongThumbOrientation(TTB_Shell_PickMode Mode, TTB_Browser_PickCondition Condition);
  // Answers the files written.
  std::vector<std::string> SH_OP_SaveTo(const std::string& OutputFolder, const std::string& OutputExt,
                                        TTB_Shell_PickMode Mode, TTB_Browser_PickCondition Condition);

  int32_t MinExifYear = 1970;
  TDateTime Compare_Date = 0, Compare_DateRange_Start = 0, Compare_DateRange_End = 0;
  TTB_Shell_SaveParameters SaveParametersDefault, SaveParameters;

  TTB_Shell_ClipboardChange_Event OnClipBoardChanged;
  TTB_Shell_ProgressEvent OnProgress;
  TTB_Shell_RenamedFileEvent OnRenamedFile;
  TTB_Shell_RenamedCopiedFileEvent OnRenamedCopiedFile;
  // Questions with yes/no answers ("Delete ... for good?"); without a handler the answer is no.
  std::function<bool(const std::string& Question)> OnConfirm;
  // An existing target of a copy or move; without a handler the file is skipped.
  std::function<TTB_Shell_ConflictAnswer(const std::string& Source, const std::string& Target)> OnConflict;
  // A file an operation could not handle, with the reason; the operation goes on.
  std::function<void(const std::string& FileName, const std::string& Reason)> OnError;
  // "Attached Browser not assigned" and the like.
  std::function<void(const std::string& Message)> OnMessage;

private:
  bool CheckBrowser();
  TThumbEx* ThumbOfFile(const std::string& FileName) const;
  TDateTime ThumbDate(const TThumbEx* T, bool bExif) const;
  void Progress(int32_t i, int32_t Count);
  void Error(const std::string& File, const std::string& Reason) {
    if (OnError) OnError(File, Reason);
  }
  void RenameImpl(bool bCopy, bool bUseDefault, bool bAddFileTypeFolder, const TTB_Shell_FileRenameFormat& FileFormat,
                  const TTB_Shell_FolderRenameFormat& FolderFormat, const std::string& TargetFolder,
                  TTB_Shell_PickMode Mode, TTB_Browser_PickCondition Condition);
  std::string TypeFolderName(const std::string& NewName, const TTB_Shell_FolderRenameFormat& FolderFormat) const;
  // Turns a JPEG on disk without decoding it: its orientation tag and the user's turn (an orientation
  // code) in one lossless transformation; afterwards the tag reads 1 and the EXIF thumbnail agrees.
  // A turn that would cut an edge strip is asked first (OnConfirm); Declined: not asked or refused,
  // the file is left.
  bool TurnJpegLosslessly(const std::string& FileName, int32_t Turn, bool& Declined);
  // Turns a picture of another type by writing it again in its own type; false with Why said where
  // the file cannot be kept in its type whole (a type the program does not write, several pages).
  bool TurnByReloading(const std::string& FileName, double Angle, std::string& Why);

  TThumbsBrowser* fattachedBrowser = nullptr;
  bool fAborted = true;
  TTB_Shell_FileRenameFormat fDefaultFormat_FileRename, fConfiguredFile;
  TTB_Shell_FolderRenameFormat fDefaultFormat_FolderRename, fConfiguredFolder;
  std::vector<std::string> fClipboardFiles;
  bool fHasFiles = false;
  std::unique_ptr<QObject> fClipboardWatch;
};
