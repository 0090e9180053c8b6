// The project file (".zlp"): a whole project (thumbnail, background, image layers with pixels and
// settings, text layers, groups, resolution and per-project options) as a multi-picture container
// with a project header and two trailing sections.
//
// Reading is checked whole before anything of the project changes: every count and index is
// measured against the file and every picture is decoded first, so a damaged file raises
// EReadError and leaves the project as it was. The text layers' font style and effect values, which
// the original layout has no room for, travel in an optional tagged section after the groups that
// older readers never reach.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Zarvo_Editor_MultiPicture.h"

class TZarvo_Project;
class TZarvo_Output;

// Tags of the project header and sections, exactly as they stand in the files.
inline constexpr const char* ZarvoProject_Signature = "ZARVO_LUMIGRAFTER_PROJECT_FORMAT_ZRV";
inline constexpr const char* ZarvoProject_HeaderStart = "<<HEADER_ZRV_START>>";
inline constexpr const char* ZarvoProject_HeaderEnd = "<<HEADER_ZRV_END>>";
inline constexpr const char* ZarvoProject_TextLayersStart = "<<HEADER_ZRV_TEXTLAYERS_START>>";
inline constexpr const char* ZarvoProject_TextLayersEnd = "<<HEADER_ZRV_TEXTLAYERS_END>>";
inline constexpr const char* ZarvoProject_TextLayerItemStart = "<<HEADER_ZRV_TEXTLAYER_ITEM_START>>";
inline constexpr const char* ZarvoProject_TextLayerItemEnd = "<<HEADER_ZRV_TEXTLAYER_ITEM_END>>";
inline constexpr const char* ZarvoProject_GroupsStart = "<<HEADER_ZRV_IMGLAYERSGROUPS_START>>";
inline constexpr const char* ZarvoProject_GroupsEnd = "<<HEADER_ZRV_IMGLAYERSGROUPS_END>>";
inline constexpr const char* ZarvoProject_GroupItemStart = "<<HEADER_ZRV_IMGLAYERSGROUPS_ITEM_START>>";
inline constexpr const char* ZarvoProject_GroupItemEnd = "<<HEADER_ZRV_IMGLAYERSGROUPS_ITEM_END>>";
// The trailing section: the count of text layers, then style, effect value 1 and 2 of each.
inline constexpr const char* ZarvoProject_TextStylesStart = "<<HEADER_ZRV_TEXTLAYERS_STYLES_START>>";
inline constexpr const char* ZarvoProject_TextStylesEnd = "<<HEADER_ZRV_TEXTLAYERS_STYLES_END>>";
// After the text styles, when the picture came with metadata: a small JPEG that carries it (EXIF,
// IPTC, XMP, ICC, resolution), as one framed string in Base64. Readers that stop after the text
// styles read the rest of the file as before.
inline constexpr const char* ZarvoProject_MetadataStart = "<<HEADER_ZRV_METADATA_START>>";
inline constexpr const char* ZarvoProject_MetadataEnd = "<<HEADER_ZRV_METADATA_END>>";
// Records that every reader skips, in the background picture's information stream (after its
// name, which readers read and drop) and in each image layer's (after its settings).
// The texts in UTF-8, which the Windows-1252 fields cannot hold in every script: the four option
// texts of the header, then the count of text layers with each one's text and font name, then the
// count of groups with each one's name. A text is taken only where its Windows-1252 form equals
// the field's, so a record that does not belong to its fields is never used.
inline constexpr const char* ZarvoProject_Utf8Start = "<<HEADER_ZRV_UTF8_START>>";
inline constexpr const char* ZarvoProject_Utf8End = "<<HEADER_ZRV_UTF8_END>>";
// The picture's whole metadata, whatever its size (the small JPEG after the text styles cannot
// hold an EXIF block of 64 KB or more): the EXIF block, the ICC profile, the IPTC records in their
// list form and the XMP packet, each a raw string, empty when the picture has none. A file with
// this record always carries the metadata section after the text styles, even an empty one, so a
// file cut before it is known to be incomplete.
inline constexpr const char* ZarvoProject_WholeMetadataStart = "<<HEADER_ZRV_WHOLEMETADATA_START>>";
inline constexpr const char* ZarvoProject_WholeMetadataEnd = "<<HEADER_ZRV_WHOLEMETADATA_END>>";
// After the whole metadata, when the project's resolution is one the picture's file did not state
// (the program's default, assumed): no save writes it as the picture's own. Without the record the
// resolution is the picture's own, as older versions took it.
inline constexpr const char* ZarvoProject_ResolutionAssumed = "<<HEADER_ZRV_RESOLUTION_ASSUMED>>";
// An image layer's name in UTF-8, after the layer's settings.
inline constexpr const char* ZarvoProject_LayerNameUtf8 = "<<LAYER_NAME_UTF8>>";

struct TMultiPicsFormat_ZarvoProject_Header {
  int32_t userxpixperinch = 0;
  int32_t userypixperinch = 0;
  int32_t NumLayers = 0;
  int32_t NumScritte = 0;
  int32_t NumImgGroups = 0;
  int32_t Opt_UndoBuffer_Max = 0;
  int32_t Opt_GridSize_X = 0;
  int32_t Opt_GridSize_Y = 0;
  std::string Opt_IO_SaveSuffix;
  std::string Opt_NamingConventions_NewLayer;
  std::string Opt_NamingConventions_BackgroundLAyer;
  std::string Opt_NamingConventions_LayerFromCopy;
  bool Opt_UseDefault_IO_SaveSuffix = false;
  bool Opt_UseDefault_NamingConventions_NewLayer = false;
  bool Opt_UseDefault_NamingConventions_BackgroundLAyer = false;
  bool Opt_UseDefault_NamingConventions_LayerFromCopy = false;
};

class TMultiPicsFormat_ZarvoProject : public TMultiPicsFormatHandler {
public:
  TMultiPicsFormat_ZarvoProject();
  explicit TMultiPicsFormat_ZarvoProject(TZarvo_Project* theAttachedProject);
  ~TMultiPicsFormat_ZarvoProject() override;

  // The project must exist; its output is taken with it.
  void SetAttachedProject(TZarvo_Project* theAttachedProject);
  TZarvo_Project* AttachedProject() const { return fAttachedProject; }
  const TMultiPicsFormat_ZarvoProject_Header& Header() const { return fHeader; }

  // Writes version 7.1 through a temporary file beside the target; nothing without an attached
  // project and output.
  void WritetoFile(const std::string& thefilename) override;
  // Runs the write it is given and returns when that is done (on a thread of its own, say).
  using TRunWrite = std::function<void(const std::function<void()>& Write)>;
  // The same, with the writing handed to RunWrite: what it writes is taken first, on the caller's
  // thread, the pixels shared with the layers until they change, so the write touches nothing of
  // the project. The project's last-save thumbnail is made meanwhile and taken in afterwards.
  // Nothing of the written pictures is kept once the file is written, or failed.
  void WritetoFile(const std::string& thefilename, const TRunWrite& RunWrite);
  // True with bOnlyFileThumb (the thumbnail is then taken only from a readable file); otherwise
  // false for a file that is not a project file, and EReadError for a damaged one. Either way a
  // read that does not succeed leaves the project unchanged.
  bool ReadFromFile(const std::string& thefilename, bool bOnlyFileThumb, bool bSafemode);
  using TMultiPicsFormatHandler::ReadFromFile;
  // ReadFromFile in two halves, so a large file can be read beside the window. ReadWhole reads the
  // file, checks it whole and decodes its pictures without touching any project (on any thread):
  // false for a file that is not a project file, EReadError for a damaged one. FillProject then
  // puts what was read into the attached project, on the project's thread, and lets go of it.
  bool ReadWhole(const std::string& thefilename);
  void FillProject(bool bSafemode);

  void BeforeWrite() override;
  void WriteHeader(TIOFormatStreamHandler& stream) override;
  void ReadHeader(TIOFormatStreamHandler& stream) override;
  void WriteBody(TIOFormatStreamHandler& stream) override;
  void ReadBody(TIOFormatStreamHandler& stream) override;
  void WriteFileThumb(TIOFormatStreamHandler& stream) override;

private:
  // What a write took of the project beyond the header and the picture blocks: the composite (its
  // pixels shared), made the thumbnail while the file is written.
  TBitmap fThumb;
  bool fThumbToMake = false;
  TMemoryStream fBodyTail;
  void ReleaseWritten();
  // The text layers, groups, text styles and metadata that follow the pictures.
  void WriteBodyTail(TIOFormatStreamHandler& stream);

  bool HasGroupsVersion() const { return MajorVersion() >= 7 && MinorVersion() >= 1; }

  // What ReadWhole read, until FillProject takes it.
  struct TRead;
  std::unique_ptr<TRead> fRead;

  TZarvo_Project* fAttachedProject = nullptr;
  TZarvo_Output* fOutput = nullptr;
  TMultiPicsFormat_ZarvoProject_Header fHeader;
  bool fSafeMode = true;
};

// Makes Picture, a copy of a project's composite (its pixels may be shared with it), the project's
// last-save thumbnail: 24-bit, at most 100 pixels on the longer side. On any thread.
void ZarvoProject_MakeThumb(TBitmap& Picture);

// Project_SaveAsProjectFile with the writing of the file handed to RunWrite (see WritetoFile).
void Project_SaveAsProjectFile(const std::string& FileName, const TMultiPicsFormat_ZarvoProject::TRunWrite& RunWrite);

// Project_LoadFromFile of a ".zlp" file in two halves (see ReadWhole): the file read whole and
// checked, touching no project (on any thread), EReadError for a file that is damaged or not a
// project file; then the current project takes what was read.
std::unique_ptr<TMultiPicsFormat_ZarvoProject> Project_ReadWhole(const std::string& FileName);
void Project_LoadFromRead(TMultiPicsFormat_ZarvoProject& Read, bool bSafeMode);
