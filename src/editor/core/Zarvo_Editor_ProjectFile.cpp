/*
 * Saves a project to its file and reads one back. For writing, BeforeWrite copies what the file
 * needs from the project into the handler's header, picture blocks and tail buffer, and the write
 * that follows uses only those copies. Reading goes in two steps: ReadHeader and ReadBody parse
 * and decode the file into fRead, and FillProject then moves that into the attached project, so a
 * refused file leaves the project as it was. The picture blocks hold the background at 0 and the
 * image layers from 1, followed by text layers, groups, text styles and metadata. Names and texts
 * are stored twice, in Windows-1252 fields and as UTF-8 records, and the reader reconciles the
 * two.
 */
#include "Zarvo_Editor_ProjectFile.h"

#include <QByteArray>
#include <QString>

#include "Zarvo_Editor_Metadata.h"
#include "imaging/codecs/PxDamageDetail.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <type_traits>
#include <vector>

#include "Graphics.h"
#include "platform/CodePage.h"
#include "Zarvo_Editor_LayerOps.h"
#include "Zarvo_Editor_Layers.h"
#include "Zarvo_Editor_OpenSave.h"
#include "Zarvo_Editor_Output.h"
#include "Zarvo_Editor_Project.h"
#include "Zarvo_Editor_Settings.h"
#include "Zarvo_Editor_WorkingFiles.h"
#include "Zarvo_types.h"
#include "imaging/core/ResampleKernels.h"

namespace {

// Throws EReadError, as RaiseIncomplete does, so a caller can tell the two apart by the message
// but not by the type.
[[noreturn]] void RaiseDamaged(const std::string& What) {
  throw EReadError("The project file is damaged: " + What);
}

// Used for the sections at the file's end, where the pictures and layers before them were read in
// full and the text styles or metadata are missing or cut.
[[noreturn]] void RaiseIncomplete(const std::string& What) {
  throw EReadError("The project file is incomplete: " + What);
}

// Each reader below names, as a user would understand it, the part of the file a missing or cut
// value belongs to ("the project's settings are cut off"); the file's own keys mean nothing to them.
int32_t NeedInt(TIOFormatStreamHandler& st, const char* Cut) {
  // The four Need readers turn a failed try into an exception. RaiseDamaged does not return, so a
  // value that comes back was really read and is not the initial zero.
  int32_t v = 0;
  if (!st.TryReadInt(v)) RaiseDamaged(Cut);
  return v;
}

bool NeedBool(TIOFormatStreamHandler& st, const char* Cut) {
  bool v = false;
  if (!st.TryReadBool(v)) RaiseDamaged(Cut);
  return v;
}

std::string NeedStr(TIOFormatStreamHandler& st, const char* Cut) {
  std::string v;
  if (!st.TryReadAnsiStr(v)) RaiseDamaged(Cut);
  return v;
}

// Reads a string written by WriteRawStr, which this format uses for UTF-8 texts and binary
// metadata blocks. NeedStr is its partner for WriteAnsiStr fields, and the two must be paired with
// the same writer.
std::string NeedRawStr(TIOFormatStreamHandler& st, const char* Cut) {
  std::string v;
  if (!st.TryReadRawStr(v)) RaiseDamaged(Cut);
  return v;
}

constexpr const char* kCutSettings = "the project's settings are cut off";
constexpr const char* kCutPictureInfo = "a picture's information is cut off";
constexpr const char* kCutTexts = "its layer names and texts are cut off";
constexpr const char* kCutMetadata = "its metadata (EXIF, colour profile, IPTC, XMP) is cut off";
constexpr const char* kCutImageLayer = "an image layer's description is cut off";
constexpr const char* kCutTextLayer = "a text layer is cut off";
constexpr const char* kCutGroup = "a layer group is cut off";
constexpr const char* kCutTextStyles = "the text styles are cut off";

// Decoding puts U+FFFD in place of an invalid sequence, so the text encoded again differs from the
// input. A lone byte E9, for example, comes back as the three bytes EF BF BD and the test fails.
bool IsUtf8(const std::string& Text) {
  return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())).toUtf8().toStdString() == Text;
}

// The UTF-8 text of a field when it belongs to it (its Windows-1252 form is the field's), else the
// field as read.
std::string Utf8For(const std::string& Field, const std::string& Utf8) {
  // Both sides go through the same conversion before they are compared. Characters outside
  // Windows-1252 are thus lost on both, and the full text is still recognised as the field's own.
  // If the field says something else, the field wins and the record is ignored.
  return IsUtf8(Utf8) && Utf8ToCp1252(Utf8) == Utf8ToCp1252(Field) ? Utf8 : Field;
}

// What the background's information record adds for this program's readers.
struct TUtf8Record {
  // Set once the record's opening tag is found. While it is false the lists below are empty and
  // must not be indexed.
  bool Present = false;
  std::vector<std::string> Options;                           // the header's four option texts
  std::vector<std::pair<std::string, std::string>> Texts;     // text and font name of each text layer
  std::vector<std::string> Groups;                            // each group's name
};

// The order Exif, Icc, Iptc, Xmp is the order in which ReadBody takes the pieces back. Without
// metadata four empty strings are written between the tags, so the section is still present, and
// ReadBody takes its presence as proof that a metadata section must also close the file.
void WriteWholeMetadata(TIOFormatStreamHandler& st, TPixoIO* Metadata) {
  const TIO_MetadataPieces m = Metadata ? IO_MetadataPieces(*Metadata) : TIO_MetadataPieces();
  st.WriteTag_Identifier(ZarvoProject_WholeMetadataStart);
  for (const std::string* piece : {&m.Exif, &m.Icc, &m.Iptc, &m.Xmp}) st.WriteRawStr(*piece);
  st.WriteTag_Identifier(ZarvoProject_WholeMetadataEnd);
}

// One header field: start tag (tried), value, end tag (tried).
std::string FieldTag(const std::string& Key, bool Start) {
  // The key OPT_GRIDX, for example, gives <<HEADER_ZRV_OPT_GRIDX_START>> and
  // <<HEADER_ZRV_OPT_GRIDX_END>>.
  return "<<HEADER_ZRV_" + Key + (Start ? "_START>>" : "_END>>");
}
template <typename F>
void WriteField(TIOFormatStreamHandler& st, const std::string& Key, F WriteValue) {
  st.WriteTag_Identifier(FieldTag(Key, true));
  WriteValue();
  st.WriteTag_Identifier(FieldTag(Key, false));
}
template <typename F>
void ReadField(TIOFormatStreamHandler& st, const std::string& Key, F ReadValue) {
  // The results of both tag reads are ignored: a missing tag is tolerated, and only a missing
  // value raises, inside ReadValue.
  st.TryReadTag_Identifier(FieldTag(Key, true));
  ReadValue();
  st.TryReadTag_Identifier(FieldTag(Key, false));
}

// The head of every picture's information stream: three numbers and the covered level.
void WriteInfoHead(TIOFormatStreamHandler& st, int32_t a, int32_t b, int32_t c) {
  // The order and sizes must match ReadInfoHead and the tries at the start of the background's
  // record in ReadBody.
  st.WriteInt(a);
  st.WriteInt(b);
  st.WriteInt(c);
  st.WriteByte(AlphaConst);
}

void ReadInfoHead(TIOFormatStreamHandler& st) {
  // The values are dropped. Reading them proves that they are there and moves the stream on to the
  // layer's name.
  NeedInt(st, kCutPictureInfo);
  NeedInt(st, kCutPictureInfo);
  NeedInt(st, kCutPictureInfo);
  uint8_t b = 0;
  if (!st.TryReadByte(b)) RaiseDamaged("a picture's information is cut off");
}

void StoreBitmap(TBitmap& Bmp, TMemoryStream& Stream) {
  // Emptied first, so that a smaller bitmap does not leave the end of an earlier one behind, and
  // rewound afterwards for whoever reads the stream next.
  Stream.SetSize(0);
  Stream.SetPosition(0);
  Bmp.SaveToStream(Stream);
  Stream.SetPosition(0);
}

std::unique_ptr<TBitmap> LoadBitmap(TMemoryStream& Stream, const std::string& What) {
  auto bmp = std::make_unique<TBitmap>();
  Stream.SetPosition(0);
  try {
    bmp->LoadFromStream(Stream);
  } catch (const Exception& e) {
    // Names the picture that failed along with the cause. An exception not derived from Exception
    // passes through unchanged.
    RaiseDamaged(What + " cannot be read (" + PxDamageDetail(e.Message()) + ")");
  }
  return bmp;
}

struct TParsedGroup {
  std::string Name;
  bool Visible = false;
  std::vector<int32_t> Members;
};

struct TParsedText {
  std::string Text, Font_Name;
  // The zeros for Font_Style, Fx1 and Fx2 in this struct stay in force when the file has no text
  // styles section.
  int32_t Font_Color = 0, Font_Width = 0, Font_Height = 0, x = 0, y = 0, w = 0, h = 0, Transp = 0, angle = 0;
  bool Visible = false;
  int32_t Font_Style = 0, Fx1 = 0, Fx2 = 0;
};

// Balances EnterStreaming calls however the read ends.
class TStreamingGuard {
public:
  explicit TStreamingGuard(TZarvo_Project& P) : fP(P) {}
  // Undoes the Enter calls not yet matched by Exit, so an exception during the fill cannot leave
  // the project marked as streaming.
  ~TStreamingGuard() {
    while (fDepth-- > 0) fP.ExitStreaming();
  }
  void Enter() {
    fP.EnterStreaming();
    ++fDepth;
  }
  void Exit() {
    // An Exit without a matching Enter does nothing, so the project's own counter is not lowered
    // for someone else's bracket.
    if (fDepth > 0) {
      fP.ExitStreaming();
      --fDepth;
    }
  }

private:
  TZarvo_Project& fP;
  int32_t fDepth = 0;
};

// The header's fields in file order with their keys, handed to Visit; Groups adds the group count,
// which files before groups lack.
template <class THeader, class TVisit>
void Header_Fields(THeader& h, bool Groups, TVisit&& Visit) {
  // This one list is the layout for both directions: WriteHeader and ReadHeader walk it, and the
  // type of each member picks the bool, integer or text encoding. Changing the order, a key or a
  // member's type therefore changes the file format, and files already written would no longer be
  // read correctly.
  Visit("XPIXPERINCH", h.userxpixperinch);
  Visit("YPIXPERINCH", h.userypixperinch);
  Visit("N_IMAGELAYERS", h.NumLayers);
  Visit("N_TEXTLAYERS", h.NumScritte);
  Visit("OPT_UNDOBUFFERMAX", h.Opt_UndoBuffer_Max);
  Visit("OPT_GRIDX", h.Opt_GridSize_X);
  Visit("OPT_GRIDY", h.Opt_GridSize_Y);
  Visit("OPT_SAVESUFFIX", h.Opt_IO_SaveSuffix);
  Visit("OPT_SAVESUFFIX_USEDEFAULT", h.Opt_UseDefault_IO_SaveSuffix);
  Visit("OPT_NAMINGNEWLAYER", h.Opt_NamingConventions_NewLayer);
  Visit("OPT_NAMINGNEWLAYER_USEDEFAULT", h.Opt_UseDefault_NamingConventions_NewLayer);
  Visit("OPT_NAMINGBGLAYER", h.Opt_NamingConventions_BackgroundLAyer);
  // The W in this key is how every file has it.
  Visit("OPT_NAMINGBGWLAYER_USEDEFAULT", h.Opt_UseDefault_NamingConventions_BackgroundLAyer);
  Visit("OPT_NAMINGCOPYLAYER", h.Opt_NamingConventions_LayerFromCopy);
  Visit("OPT_NAMINGCOPYLAYER_USEDEFAULT", h.Opt_UseDefault_NamingConventions_LayerFromCopy);
  // Last in the list, so that a header without it is simply one field shorter. The count then
  // keeps its default from the header struct.
  if (Groups) Visit("N_IMAGEGROUPS", h.NumImgGroups);
}

}  // namespace

// The file's content, checked whole and decoded, before any project has it.
struct TMultiPicsFormat_ZarvoProject::TRead {
  // ReadBody fills this as its last step and FillProject empties it. Defs and Pictures run in
  // parallel: entry 0 of each is the first image layer, since the background is held apart.
  std::unique_ptr<TBitmap> Thumb, Background;
  std::vector<TZarvo_Output_Img_Layer_Def> Defs;
  std::vector<std::unique_ptr<TBitmap>> Pictures;
  // Unset means that the file has no such section, and FillProject then leaves the project's text
  // layers alone. Set but empty means a section without entries, which clears them. Groups works
  // the same way.
  std::optional<std::vector<TParsedText>> Texts;
  std::optional<std::vector<TParsedGroup>> Groups;
  std::shared_ptr<TPixoIO> Metadata;
};

TMultiPicsFormat_ZarvoProject::TMultiPicsFormat_ZarvoProject()
    : TMultiPicsFormatHandler(ZarvoProject_Signature, 7, 1) {}

TMultiPicsFormat_ZarvoProject::TMultiPicsFormat_ZarvoProject(TZarvo_Project* theAttachedProject)
    : TMultiPicsFormat_ZarvoProject() {
  SetAttachedProject(theAttachedProject);
}

TMultiPicsFormat_ZarvoProject::~TMultiPicsFormat_ZarvoProject() = default;

void TMultiPicsFormat_ZarvoProject::SetAttachedProject(TZarvo_Project* theAttachedProject) {
  // Null is refused here, so once attached the handler can lose its project only by being attached
  // to another.
  if (!theAttachedProject) throw EInvalidOperation("No project to attach to the project file");
  fAttachedProject = theAttachedProject;
  // WritetoFile uses the output taken here. ReadFromFile and FillProject ask the project for it
  // again, so for them an output bound later is also found.
  fOutput = theAttachedProject->Output();
}

// Without a RunWrite the file is written directly in the calling thread.
void TMultiPicsFormat_ZarvoProject::WritetoFile(const std::string& thefilename) { WritetoFile(thefilename, nullptr); }

void TMultiPicsFormat_ZarvoProject::WritetoFile(const std::string& thefilename, const TRunWrite& RunWrite) {
  // With no project or no output nothing is written and nothing is raised.
  if (!fAttachedProject || !fOutput) return;
  // Set at each save because reading tests the version of the file at hand, and the sections below
  // are written in the 7.1 layout whatever the handler was used for before.
  SetMajorVersion(7);
  SetMinorVersion(1);
  // Kept, the blocks would hold a copy of every picture of the project until the next save.
  struct TRelease {
    TMultiPicsFormat_ZarvoProject& H;
    ~TRelease() { H.ReleaseWritten(); }
  } release{*this};
  // Must run before the write is handed to RunWrite, since it is the step that reads the layers
  // and the composite.
  BeforeWrite();
  // Captures the file name by reference and uses buffers that are released when this method
  // returns. RunWrite must therefore have finished the call before it comes back, even if it runs
  // it elsewhere.
  const auto write = [this, &thefilename] { WriteFileNow(thefilename); };
  if (RunWrite)
    RunWrite(write);
  else
    write();
  // Reached only when the write raised nothing, so a failed save keeps the old thumbnail. While
  // fThumbToMake is still set, fThumb holds the full-size composite and must not be taken for a
  // thumbnail.
  if (!fThumb.Empty() && !fThumbToMake) fAttachedProject->LastSaveThumb()->SwapPixels(fThumb);
}

// Runs after both writing and reading, on success and on exceptions alike.
void TMultiPicsFormat_ZarvoProject::ReleaseWritten() {
  ClearPictures();
  fFileThumb->bmpstream->Clear();
  fThumbToMake = false;
  // The pixels move into this local bitmap and go with it at the end of the method.
  TBitmap none;
  fThumb.SwapPixels(none);
  fBodyTail.Clear();
}

void TMultiPicsFormat_ZarvoProject::WriteFileThumb(TIOFormatStreamHandler& stream) {
  // The scaling is done here, as part of the write, rather than in BeforeWrite, so it runs
  // wherever RunWrite runs the write. The stream must be filled before the inherited method writes
  // it out.
  if (fThumbToMake) {
    ZarvoProject_MakeThumb(fThumb);
    fThumbToMake = false;
    StoreBitmap(fThumb, *fFileThumb->bmpstream);
  }
  TMultiPicsFormatHandler::WriteFileThumb(stream);
}

// In thumbnail mode only the project's LastSaveThumb can change. In full mode false means that the
// file was not taken and the project is untouched, while damage found in the content is raised as
// an exception.
bool TMultiPicsFormat_ZarvoProject::ReadFromFile(const std::string& thefilename, bool bOnlyFileThumb,
                                                  bool bSafemode) {
  fSafeMode = bSafemode;
  // Gives true for a thumbnail request and false for a full read, without opening the file.
  if (!fAttachedProject) return bOnlyFileThumb;
  fOutput = fAttachedProject->Output();
  if (bOnlyFileThumb) {
    // The thumbnails browser asks of any file: a damaged one leaves the thumbnail as it was.
    try {
      TMultiPicsFormatHandler::ReadFromFile(thefilename, true);
    } catch (const Exception&) {
    }
    return true;
  }
  if (!fOutput) throw EInvalidOperation("The project has no layers to read into");
  // Nothing reaches the project's layers or options until the whole file has been decoded.
  if (!ReadWhole(thefilename)) return false;
  FillProject(bSafemode);
  return true;
}

bool TMultiPicsFormat_ZarvoProject::ReadWhole(const std::string& thefilename) {
  // A result from an earlier read must not be mistaken for this one if the read now fails or
  // raises.
  fRead.reset();
  // The blocks hold the file's bytes: what was read has its pictures decoded, so they go.
  struct TRelease {
    // Releasing the blocks does not touch fRead, which owns its decoded bitmaps.
    TMultiPicsFormat_ZarvoProject& H;
    ~TRelease() { H.ReleaseWritten(); }
  } release{*this};
  const bool read = TMultiPicsFormatHandler::ReadFromFile(thefilename, false);
  if (!read) fRead.reset();
  // True only if ReadBody got to its end, since fRead is assigned there.
  return read && fRead;
}

// ------------------------------------------------------------------ writing

void TMultiPicsFormat_ZarvoProject::BeforeWrite() {
  // Takes from the project everything that the write needs: the header fields, a source for the
  // thumbnail, one block per picture and the finished tail. WriteHeader, WriteFileThumb and
  // WriteBody then work from these members alone.
  TZarvo_Project& p = *fAttachedProject;
  TZarvo_Output& out = *fOutput;
  TMultiPicsFormat_ZarvoProject_Header h;
  h.userxpixperinch = p.userxpixperinch;
  h.userypixperinch = p.userypixperinch;
  h.NumLayers = p.numlayers();
  h.NumScritte = p.numscritte();
  h.NumImgGroups = out.LayersGroup_Count();
  h.Opt_UseDefault_IO_SaveSuffix = p.Opt_UseDefault_IO_SaveSuffix;
  h.Opt_UseDefault_NamingConventions_NewLayer = p.Opt_UseDefault_NamingConventions_NewLayer;
  h.Opt_UseDefault_NamingConventions_BackgroundLAyer = p.Opt_UseDefault_NamingConventions_BackgroundLAyer;
  h.Opt_UseDefault_NamingConventions_LayerFromCopy = p.Opt_UseDefault_NamingConventions_LayerFromCopy;
  h.Opt_UndoBuffer_Max = p.Opt_UndoBuffer_Max;
  h.Opt_GridSize_X = p.Opt_GridSize_X;
  h.Opt_GridSize_Y = p.Opt_GridSize_Y;
  // Kept in UTF-8 here; the framing writes them in Windows-1252.
  h.Opt_IO_SaveSuffix = p.Opt_IO_SaveSuffix();
  h.Opt_NamingConventions_NewLayer = p.Opt_NamingConventions_NewLayer();
  h.Opt_NamingConventions_BackgroundLAyer = p.Opt_NamingConventions_BackgroundLAyer();
  h.Opt_NamingConventions_LayerFromCopy = p.Opt_NamingConventions_LayerFromCopy();
  fHeader = h;

  // The thumbnail is made from the composite while the file is written (WriteFileThumb).
  fFileThumb->bmpinfostream->SetSize(0);
  fFileThumb->bmpstream->SetSize(0);
  // The composite is preferred and is only shared here, to be scaled later. Without one the last
  // thumbnail is stored again, and if that is empty too the stream stays empty, which ReadBody
  // reads as a file without a thumbnail.
  if (const TBitmap* composite = out.Proj_BMP(); composite && !composite->Empty()) {
    fThumb.AssignShared(*composite);
    fThumbToMake = true;
  } else if (!p.LastSaveThumb()->Empty())
    StoreBitmap(*p.LastSaveThumb(), *fFileThumb->bmpstream);

  ClearPictures();
  {
    // The background has to be added first: ReadBody expects it as picture 0, and its record also
    // carries the UTF-8 texts and whole metadata of the project.
    auto owned = std::make_unique<TPicBlock>();
    TPicBlock& block = *owned;
    TIOFormatStreamHandler info(*block.bmpinfostream);
    WriteInfoHead(info, 0, 0, 2);
    info.WriteAnsiStr("Background");
    info.WriteTag_Identifier(ZarvoProject_Utf8Start);
    for (const std::string* t : {&h.Opt_IO_SaveSuffix, &h.Opt_NamingConventions_NewLayer,
                                 &h.Opt_NamingConventions_BackgroundLAyer, &h.Opt_NamingConventions_LayerFromCopy})
      info.WriteRawStr(*t);
    // The counts are stored again with the texts, because ReadBody parses this record on its own,
    // before it gets to the text and group sections.
    info.WriteInt(h.NumScritte);
    for (int32_t i = 1; i <= h.NumScritte; ++i) {
      info.WriteRawStr(out.Txt_Layer(i)->Text());
      info.WriteRawStr(out.Txt_Layer(i)->Font_Name());
    }
    info.WriteInt(h.NumImgGroups);
    for (int32_t g = 0; g < h.NumImgGroups; ++g) info.WriteRawStr(out.LayersGroup_Get(g)->Name());
    info.WriteTag_Identifier(ZarvoProject_Utf8End);
    WriteWholeMetadata(info, p.Metadata.get());
    // The tag has no value; being there is the whole message. It comes last in the record, where
    // ReadBody tries it after the metadata.
    if (p.Metadata && IO_MetadataAssumesDpi(*p.Metadata, p.userxpixperinch, p.userypixperinch))
      info.WriteTag_Identifier(ZarvoProject_ResolutionAssumed);
    block.Pixels = out.Back_BMP()->Snapshot();
    AddPicture(std::move(owned));
  }
  for (int32_t i = 1; i <= h.NumLayers; ++i) {
    TZarvo_Output_Img_Layer* l = out.Img_Layer(i);
    auto owned = std::make_unique<TPicBlock>();
    TPicBlock& block = *owned;
    // Only the current output's layers can have their pixels outside memory, so for them the
    // picture is fetched through Layer_GetBitmap. Layers of another output are taken from memory
    // directly.
    if (&out == CurOutput && !Layer_MemoryIsValid(i)) {
      TBitmap bmp;
      Layer_GetBitmap(false, i, bmp);  // waits for a running save of the layer's file
      block.Pixels = bmp.Snapshot();
    } else {
      block.Pixels = l->Memory_PxBMP()->Snapshot();
      if (&out == CurOutput) {
        // The size is corrected from the pixels before w and h are written below, so the layer's
        // description agrees with its stored picture.
        l->Setw(block.Pixels->Width);
        l->Seth(block.Pixels->Height);
      }
    }
    TIOFormatStreamHandler info(*block.bmpinfostream);
    WriteInfoHead(info, 1, 0, 3);
    info.WriteAnsiStr(l->Name());
    info.WriteInt(l->x());
    info.WriteInt(l->y());
    info.WriteInt(l->w());
    info.WriteInt(l->h());
    info.WriteInt(l->Transp());
    info.WriteInt(l->BlendMode());
    info.WriteBool(l->Visible());
    info.WriteBool(l->EditAlpha());
    info.WriteBool(l->PreserveRatio());
    info.WriteTag_Identifier(ZarvoProject_LayerNameUtf8);
    // The same name again in UTF-8, after the field that is written in Windows-1252. ReadBody
    // chooses between the two with Utf8For.
    info.WriteRawStr(l->Name());
    AddPicture(std::move(owned));
  }
  // Written to memory now because WriteBodyTail reads the live text layers, groups and metadata,
  // which the later write must not depend on.
  fBodyTail.Clear();
  TIOFormatStreamHandler tail(fBodyTail);
  WriteBodyTail(tail);
}

void TMultiPicsFormat_ZarvoProject::WriteHeader(TIOFormatStreamHandler& stream) {
  TMultiPicsFormatHandler::WriteHeader(stream);
  stream.WriteTag_Identifier(ZarvoProject_HeaderStart);
  // Writes the copy in fHeader, not the project, so the counts agree with the blocks BeforeWrite
  // made.
  Header_Fields(fHeader, true, [&](const char* key, const auto& v) {
    WriteField(stream, key, [&] {
      using T = std::decay_t<decltype(v)>;
      if constexpr (std::is_same_v<T, bool>)
        stream.WriteBool(v);
      else if constexpr (std::is_same_v<T, int32_t>)
        stream.WriteInt(v);
      else
        stream.WriteAnsiStr(v);
    });
  });
  stream.WriteTag_Identifier(ZarvoProject_HeaderEnd);
}

void TMultiPicsFormat_ZarvoProject::WriteBody(TIOFormatStreamHandler& stream) {
  // The pictures must come first, since ReadBody reads the tail from where the inherited reader
  // stops.
  TMultiPicsFormatHandler::WriteBody(stream);
  // The sections after the pictures, as BeforeWrite took them.
  stream.WriteBuffer(fBodyTail.Memory(), fBodyTail.Size());
}

void TMultiPicsFormat_ZarvoProject::WriteBodyTail(TIOFormatStreamHandler& stream) {
  TZarvo_Output& out = *fOutput;
  stream.WriteTag_Identifier(ZarvoProject_TextLayersStart);
  for (int32_t i = 1; i <= fHeader.NumScritte; ++i) {
    const TZarvo_Output_Txt_Layer* t = out.Txt_Layer(i);
    stream.WriteTag_Identifier(ZarvoProject_TextLayerItemStart);
    // The reader checks that this number is there but does not use it: a text layer's place
    // follows from its order in the section.
    stream.WriteInt(i);
    stream.WriteAnsiStr(t->Text());
    stream.WriteAnsiStr(t->Font_Name());
    stream.WriteInt(static_cast<int32_t>(t->Font_Color()));
    stream.WriteInt(t->Font_Width());
    stream.WriteInt(t->Font_Height());
    stream.WriteInt(t->x());
    stream.WriteInt(t->y());
    stream.WriteInt(t->w());
    stream.WriteInt(t->h());
    stream.WriteInt(t->Transp());
    stream.WriteInt(t->angle());
    stream.WriteBool(t->Visible());
    stream.WriteTag_Identifier(ZarvoProject_TextLayerItemEnd);
  }
  stream.WriteTag_Identifier(ZarvoProject_TextLayersEnd);

  stream.WriteTag_Identifier(ZarvoProject_GroupsStart);
  for (int32_t g = 0; g < fHeader.NumImgGroups; ++g) {
    const TZarvo_LayersGroup* grp = out.LayersGroup_Get(g);
    stream.WriteTag_Identifier(ZarvoProject_GroupItemStart);
    stream.WriteAnsiStr(grp->Name());
    stream.WriteBool(grp->Visible());
    stream.WriteInt(grp->Count());
    // Members are stored as positions in the image layer list, where 0 is the background, and not
    // as names or numbers of their own. FillProject can resolve them because it rebuilds the list
    // in the same order.
    for (int32_t m = 0; m < grp->Count(); ++m) stream.WriteInt(out.Indexof_ImgLayer(grp->GetLayer(m)));
    stream.WriteTag_Identifier(ZarvoProject_GroupItemEnd);
  }
  stream.WriteTag_Identifier(ZarvoProject_GroupsEnd);

  stream.WriteTag_Identifier(ZarvoProject_TextStylesStart);
  // Repeats the text layer count, so that ReadBody can refuse styles that do not pair up with the
  // texts.
  stream.WriteInt(fHeader.NumScritte);
  for (int32_t i = 1; i <= fHeader.NumScritte; ++i) {
    const TZarvo_Output_Txt_Layer* t = out.Txt_Layer(i);
    stream.WriteInt(t->Font_Style());
    stream.WriteInt(t->Fx1());
    stream.WriteInt(t->Fx2());
  }
  stream.WriteTag_Identifier(ZarvoProject_TextStylesEnd);

  // Always there, empty without metadata, so that its absence tells of a cut file. The small JPEG
  // is what older readers take; an EXIF block it cannot hold stays out of it, so that they still
  // get the rest (this program reads the whole block from the background's record).
  std::string carrier;
  if (const std::shared_ptr<TPixoIO>& meta = fAttachedProject->Metadata) {
    carrier = IO_MetadataToBytes(*meta, TempFolder);
    // Tried only when the full set gives no bytes. If this gives none either, the section below is
    // written with an empty string.
    if (carrier.empty()) carrier = IO_MetadataToBytes(*IO_MetadataWithoutEXIF(*meta), TempFolder);
  }
  stream.WriteTag_Identifier(ZarvoProject_MetadataStart);
  // Base64 is plain ASCII, so the bytes survive a string field that is written in Windows-1252.
  // The raw QByteArray only refers to carrier, which lives until the end of the method.
  stream.WriteAnsiStr(
      QByteArray::fromRawData(carrier.data(), static_cast<qsizetype>(carrier.size())).toBase64().toStdString());
  stream.WriteTag_Identifier(ZarvoProject_MetadataEnd);
}

void ZarvoProject_MakeThumb(TBitmap& Picture) {
  const int32_t w = Picture.Width(), h = Picture.Height();
  // A picture without area is left as it is, which also keeps the divisions below from dividing by
  // zero.
  if (w <= 0 || h <= 0) return;
  // The longer side is cut to 100 but not enlarged. 400 x 300 gives N = 100 and 100 x 75; 40 x 30
  // gives N = 40 and keeps its size.
  const int32_t N = std::min(std::max(w, h), 100);
  int32_t nw, nh;
  if (w > h) {
    nw = N;
    // In the default rounding mode nearbyint takes halves to the even number: 200 x 125 gives 62.5
    // and so a height of 62.
    nh = static_cast<int32_t>(std::nearbyint(static_cast<double>(N) * h / w));
  } else {
    nw = static_cast<int32_t>(std::nearbyint(static_cast<double>(N) * w / h));
    nh = N;
  }
  // Done before the early return, so that a picture already small enough also comes out in 24
  // bits, and before Stretch24bit, which works on that format.
  if (Picture.PixelFormat() != pf24bit) Picture.SetPixelFormat(pf24bit);
  if (nw == w && nh == h) return;
  const TResampleFilter& linear = ResampleFilters[1];
  Stretch24bit(Picture, nw, nh, linear.Support, linear.Filter);
}

// ------------------------------------------------------------------ reading

void TMultiPicsFormat_ZarvoProject::ReadHeader(TIOFormatStreamHandler& stream) {
  TMultiPicsFormatHandler::ReadHeader(stream);
  // Filled locally and copied to fHeader only after the checks, so a refused header does not
  // replace the previous one.
  TMultiPicsFormat_ZarvoProject_Header h;
  stream.TryReadTag_Identifier(ZarvoProject_HeaderStart);
  Header_Fields(h, HasGroupsVersion(), [&](const char* key, auto& v) {
    ReadField(stream, key, [&] {
      using T = std::decay_t<decltype(v)>;
      if constexpr (std::is_same_v<T, bool>)
        v = NeedBool(stream, kCutSettings);
      else if constexpr (std::is_same_v<T, int32_t>)
        v = NeedInt(stream, kCutSettings);
      else
        v = NeedStr(stream, kCutSettings);
    });
  });
  stream.TryReadTag_Identifier(ZarvoProject_HeaderEnd);

  // One picture is the background, so with 3 pictures at most 2 layers may be named. With no
  // pictures even 0 layers fail the test, since 0 > -1, and this is what lets ReadBody ask for
  // picture 0 without a check. Fewer layers than pictures is accepted, and the surplus pictures
  // are not decoded.
  if (h.NumLayers < 0 || h.NumLayers > PicCount() - 1)
    RaiseDamaged("it names " + std::to_string(h.NumLayers) + " image layers but holds " +
                 std::to_string(std::max(PicCount() - 1, 0)));
  if (h.NumScritte < 0) RaiseDamaged("the text layer count is negative");
  if (h.NumImgGroups < 0) RaiseDamaged("the group count is negative");
  fHeader = h;
}

void TMultiPicsFormat_ZarvoProject::ReadBody(TIOFormatStreamHandler& stream) {
  // Must come first: it leaves the picture blocks filled and the stream at the sections after
  // them.
  TMultiPicsFormatHandler::ReadBody(stream);

  std::unique_ptr<TBitmap> thumb;
  if (fFileThumb->bmpstream->Size() > 0) thumb = LoadBitmap(*fFileThumb->bmpstream, "the thumbnail");
  // Stops before the other pictures are decoded. A file without a thumbnail leaves the project's
  // present one unchanged.
  if (fReadFileThumbOnly) {
    if (thumb && fAttachedProject) fAttachedProject->LastSaveThumb()->Assign(*thumb);
    return;
  }

  // Everything is parsed and decoded before the project is touched.
  TMultiPicsFormat_ZarvoProject_Header& h = fHeader;
  // Must decode, since a project cannot be filled without its background. A failure raises here,
  // before anything is stored.
  std::unique_ptr<TBitmap> background = LoadBitmap(*GetPicture(0)->bmpstream, "the background picture");
  GetPicture(0)->bmpstream->Clear();  // decoded: the file's bytes are not needed twice
  TUtf8Record utf8;
  TIO_MetadataPieces whole;
  // Remembers that the whole-metadata record was found, even with empty pieces. The checks at the
  // end of the file use it to tell a cut file from one that had no such sections.
  bool wholePresent = false;
  bool dpiAssumed = false;
  {
    TPicBlock& block = *GetPicture(0);
    block.bmpinfostream->SetPosition(0);
    TIOFormatStreamHandler info(*block.bmpinfostream);
    int32_t v = 0;
    uint8_t b = 0;
    std::string name;
    // Older files may hold less here: only this program's records are looked for.
    if (info.TryReadInt(v) && info.TryReadInt(v) && info.TryReadInt(v) && info.TryReadByte(b) &&
        info.TryReadAnsiStr(name)) {
      // The records are tried in the order in which BeforeWrite put them. A record that is absent
      // is skipped, but one that has begun must be complete, or the file is refused.
      if (info.TryReadTag_Identifier(ZarvoProject_Utf8Start)) {
        utf8.Present = true;
        for (int32_t i = 0; i < 4; ++i) utf8.Options.push_back(NeedRawStr(info, kCutTexts));
        const int32_t nt = NeedInt(info, kCutTexts);
        for (int32_t i = 0; i < nt; ++i) {
          // Read in a statement of its own, because the text comes before the font name in the
          // file and the order in which function arguments are evaluated is not fixed.
          std::string text = NeedRawStr(info, kCutTexts);
          utf8.Texts.emplace_back(std::move(text), NeedRawStr(info, kCutTexts));
        }
        const int32_t ng = NeedInt(info, kCutTexts);
        for (int32_t g = 0; g < ng; ++g) utf8.Groups.push_back(NeedRawStr(info, kCutTexts));
        if (!info.TryReadTag_Identifier(ZarvoProject_Utf8End)) RaiseDamaged("its UTF-8 texts are cut off");
      }
      if (info.TryReadTag_Identifier(ZarvoProject_WholeMetadataStart)) {
        wholePresent = true;
        whole.Exif = NeedRawStr(info, kCutMetadata);
        whole.Icc = NeedRawStr(info, kCutMetadata);
        whole.Iptc = NeedRawStr(info, kCutMetadata);
        whole.Xmp = NeedRawStr(info, kCutMetadata);
        if (!info.TryReadTag_Identifier(ZarvoProject_WholeMetadataEnd)) RaiseDamaged("its metadata is cut off");
      }
      dpiAssumed = info.TryReadTag_Identifier(ZarvoProject_ResolutionAssumed);
    }
  }
  if (utf8.Present) {
    std::string* options[] = {&h.Opt_IO_SaveSuffix, &h.Opt_NamingConventions_NewLayer,
                              &h.Opt_NamingConventions_BackgroundLAyer, &h.Opt_NamingConventions_LayerFromCopy};
    // The pointers above follow the order in which BeforeWrite wrote the four texts. An option
    // whose record does not match keeps the value from the header.
    for (size_t i = 0; i < 4; ++i) *options[i] = Utf8For(*options[i], utf8.Options[i]);
  }
  std::vector<TZarvo_Output_Img_Layer_Def> defs;
  std::vector<std::unique_ptr<TBitmap>> pictures;
  for (int32_t i = 1; i <= h.NumLayers; ++i) {
    TPicBlock& block = *GetPicture(i);
    // Rewound because the inherited reader may have left the stream at its end; the fields are
    // parsed from the first byte.
    block.bmpinfostream->SetPosition(0);
    TIOFormatStreamHandler info(*block.bmpinfostream);
    ReadInfoHead(info);
    TZarvo_Output_Img_Layer_Def d;
    d.Name = NeedStr(info, kCutImageLayer);
    d.x = NeedInt(info, kCutImageLayer);
    d.y = NeedInt(info, kCutImageLayer);
    d.w = NeedInt(info, kCutImageLayer);
    d.h = NeedInt(info, kCutImageLayer);
    d.Transp = NeedInt(info, kCutImageLayer);
    d.BlendMode = NeedInt(info, kCutImageLayer);
    d.Visible = NeedBool(info, kCutImageLayer);
    d.EditAlpha = NeedBool(info, kCutImageLayer);
    d.PreserveRatio = NeedBool(info, kCutImageLayer);
    // Optional, so a layer without the tag keeps the name from the Windows-1252 field.
    if (info.TryReadTag_Identifier(ZarvoProject_LayerNameUtf8)) d.Name = Utf8For(d.Name, NeedRawStr(info, kCutImageLayer));
    defs.push_back(d);
    pictures.push_back(LoadBitmap(*block.bmpstream, "the picture of layer " + std::to_string(i)));
    block.bmpstream->Clear();
  }

  // Version 7 files always carry the text-layer section (and from 7.1 the group section after it):
  // a file that ends before them, or inside them, is cut short and refused, naming what is lost.
  const bool v7 = MajorVersion() >= 7;
  std::optional<std::vector<TParsedText>> texts;
  if (!stream.TryReadTag_Identifier(ZarvoProject_TextLayersStart)) {
    // A file before version 7 may lack the section if its header names no text layers; texts then
    // stays unset.
    if (v7 || h.NumScritte > 0) RaiseDamaged("it ends before its text layers");
  } else {
    texts.emplace();
    for (int32_t i = 1; i <= h.NumScritte; ++i) {
      TParsedText t;
      stream.TryReadTag_Identifier(ZarvoProject_TextLayerItemStart);
      NeedInt(stream, kCutTextLayer);
      t.Text = NeedStr(stream, kCutTextLayer);
      t.Font_Name = NeedStr(stream, kCutTextLayer);
      t.Font_Color = NeedInt(stream, kCutTextLayer);
      t.Font_Width = NeedInt(stream, kCutTextLayer);
      t.Font_Height = NeedInt(stream, kCutTextLayer);
      t.x = NeedInt(stream, kCutTextLayer);
      t.y = NeedInt(stream, kCutTextLayer);
      t.w = NeedInt(stream, kCutTextLayer);
      t.h = NeedInt(stream, kCutTextLayer);
      t.Transp = NeedInt(stream, kCutTextLayer);
      t.angle = NeedInt(stream, kCutTextLayer);
      t.Visible = NeedBool(stream, kCutTextLayer);
      stream.TryReadTag_Identifier(ZarvoProject_TextLayerItemEnd);
      texts->push_back(std::move(t));
    }
    // The closing tag is required from version 7 on and merely tried in older files.
    if (!stream.TryReadTag_Identifier(ZarvoProject_TextLayersEnd) && v7)
      RaiseDamaged("it ends inside its text layers");
  }

  std::optional<std::vector<TParsedGroup>> groups;
  std::string metadataCarrier;
  if (HasGroupsVersion() && !stream.TryReadTag_Identifier(ZarvoProject_GroupsStart)) {
    RaiseDamaged("it ends before its layer groups");
  } else if (HasGroupsVersion()) {
    groups.emplace();
    for (int32_t g = 0; g < h.NumImgGroups; ++g) {
      TParsedGroup grp;
      stream.TryReadTag_Identifier(ZarvoProject_GroupItemStart);
      grp.Name = NeedStr(stream, kCutGroup);
      grp.Visible = NeedBool(stream, kCutGroup);
      const int32_t n = NeedInt(stream, kCutGroup);
      // Each member takes 4 bytes, so with 20 bytes left a count of 6 cannot be true and is
      // refused before the loop starts. This keeps a damaged count from driving a very long loop.
      if (n < 0 || n > stream.Remaining() / 4) RaiseDamaged("a group names " + std::to_string(n) + " members");
      for (int32_t m = 0; m < n; ++m) {
        const int32_t idx = NeedInt(stream, kCutGroup);
        // 0 is valid and means the background; NumLayers is the last image layer. FillProject
        // passes these numbers to Img_Layer without another check.
        if (idx < 0 || idx > h.NumLayers)
          RaiseDamaged("a group names layer " + std::to_string(idx) + ", which does not exist");
        grp.Members.push_back(idx);
      }
      stream.TryReadTag_Identifier(ZarvoProject_GroupItemEnd);
      groups->push_back(std::move(grp));
    }
    if (!stream.TryReadTag_Identifier(ZarvoProject_GroupsEnd)) RaiseDamaged("it ends inside its layer groups");

    // Files of the first 7.1 writers end here; ours add the text styles.
    if (stream.TryReadTag_Identifier(ZarvoProject_TextStylesStart)) {
      const int32_t n = NeedInt(stream, kCutTextStyles);
      // The styles are assigned by position, so a different count would give them to the wrong
      // texts.
      if (!texts || n != static_cast<int32_t>(texts->size()))
        RaiseDamaged("the text styles do not match the text layers");
      for (TParsedText& t : *texts) {
        // Keeps only the four known style bits and drops any others the file may hold.
        t.Font_Style = NeedInt(stream, kCutTextStyles) & (fsBold | fsItalic | fsUnderline | fsStrikeOut);
        t.Fx1 = NeedInt(stream, kCutTextStyles);
        t.Fx2 = NeedInt(stream, kCutTextStyles);
      }
      if (!stream.TryReadTag_Identifier(ZarvoProject_TextStylesEnd)) RaiseDamaged("it ends inside its text styles");
      if (stream.TryReadTag_Identifier(ZarvoProject_MetadataStart)) {
        std::string base64;
        // The closing tag is required too, because a base64 text that was cut could still decode
        // to something.
        if (!stream.TryReadAnsiStr(base64) || !stream.TryReadTag_Identifier(ZarvoProject_MetadataEnd))
          RaiseIncomplete("it ends inside its metadata (EXIF, IPTC, XMP, colour profile)");
        const QByteArray raw = QByteArray::fromBase64(QByteArray::fromStdString(base64));
        metadataCarrier.assign(raw.constData(), static_cast<size_t>(raw.size()));
      } else if (wholePresent) {
        // Written by a version that always puts the section here.
        RaiseIncomplete("it ends before its metadata (EXIF, IPTC, XMP, colour profile)");
      } else if (stream.Remaining() > 0) {
        RaiseIncomplete("it ends inside its metadata (EXIF, IPTC, XMP, colour profile)");  // inside the opening tag
      }
    } else if (stream.Remaining() > 0) {
      RaiseDamaged("it ends inside its text styles");  // a cut inside the section's opening tag
    } else if (wholePresent) {
      RaiseIncomplete("it ends before its text styles and metadata");
    }
  }
  // The pairing is by position, so it is done only when both lists are equally long. Otherwise the
  // texts keep what their Windows-1252 fields gave.
  if (texts && utf8.Present && utf8.Texts.size() == texts->size())
    for (size_t i = 0; i < texts->size(); ++i) {
      (*texts)[i].Text = Utf8For((*texts)[i].Text, utf8.Texts[i].first);
      (*texts)[i].Font_Name = Utf8For((*texts)[i].Font_Name, utf8.Texts[i].second);
    }
  if (groups && utf8.Present && utf8.Groups.size() == groups->size())
    for (size_t g = 0; g < groups->size(); ++g) (*groups)[g].Name = Utf8For((*groups)[g].Name, utf8.Groups[g]);
  // The carrier is still empty if the section was missing or held nothing. The pieces from the
  // background's record are applied in the next step, and a failure there refuses the file.
  std::shared_ptr<TPixoIO> metadata = IO_MetadataFromBytes(metadataCarrier, TempFolder);
  if (!IO_MetadataWithPieces(metadata, whole)) RaiseDamaged("its EXIF or IPTC block cannot be read");
  // The small JPEG cannot tell an assumed resolution from its own aspect: the record does.
  if (dpiAssumed) IO_MetadataAssumeDpi(metadata, h.userxpixperinch, h.userypixperinch);

  // The file is whole: what it holds waits for the project.
  auto r = std::make_unique<TRead>();
  r->Thumb = std::move(thumb);
  r->Background = std::move(background);
  r->Defs = std::move(defs);
  r->Pictures = std::move(pictures);
  r->Texts = std::move(texts);
  r->Groups = std::move(groups);
  r->Metadata = std::move(metadata);
  fRead = std::move(r);
}

// Uses up what ReadWhole left, so a second call without another read raises. It needs fHeader from
// that same read, so no other read or write may come between the two.
void TMultiPicsFormat_ZarvoProject::FillProject(bool bSafemode) {
  if (!fRead) throw EInvalidOperation("No project file was read");
  if (!fAttachedProject || !fAttachedProject->Output()) throw EInvalidOperation("The project has no layers to read into");
  // Taken whatever the fill's end: the pictures are the project's now, or go.
  const std::unique_ptr<TRead> r = std::move(fRead);
  fSafeMode = bSafemode;
  fOutput = fAttachedProject->Output();
  TZarvo_Project& p = *fAttachedProject;
  const TMultiPicsFormat_ZarvoProject_Header& h = fHeader;
  const std::unique_ptr<TBitmap>& thumb = r->Thumb;
  const std::unique_ptr<TBitmap>& background = r->Background;
  const std::vector<TZarvo_Output_Img_Layer_Def>& defs = r->Defs;
  std::vector<std::unique_ptr<TBitmap>>& pictures = r->Pictures;
  const std::optional<std::vector<TParsedText>>& texts = r->Texts;
  const std::optional<std::vector<TParsedGroup>>& groups = r->Groups;
  // Not const, like pictures, because its content is moved or shared into the project.
  std::shared_ptr<TPixoIO>& metadata = r->Metadata;

  TZarvo_Output& out = *fOutput;
  // The current output's layers are backed by working files and go through the Layer functions;
  // another output's layers are filled directly in memory.
  const bool live = &out == CurOutput;
  TStreamingGuard streaming(p);
  streaming.Enter();
  if (thumb) p.LastSaveThumb()->Assign(*thumb);
  // Entered twice on purpose: the first Exit comes after the image layers, and the second level
  // lasts until the guard goes, so the project still counts as streaming while the text layers and
  // groups are set.
  streaming.Enter();
  p.userxpixperinch = h.userxpixperinch;
  p.userypixperinch = h.userypixperinch;
  p.Opt_UseDefault_IO_SaveSuffix = h.Opt_UseDefault_IO_SaveSuffix;
  p.Opt_UseDefault_NamingConventions_NewLayer = h.Opt_UseDefault_NamingConventions_NewLayer;
  p.Opt_UseDefault_NamingConventions_BackgroundLAyer = h.Opt_UseDefault_NamingConventions_BackgroundLAyer;
  p.Opt_UseDefault_NamingConventions_LayerFromCopy = h.Opt_UseDefault_NamingConventions_LayerFromCopy;
  // The file's value is not taken as it stands: 0 becomes 1 and 5000 becomes 1000.
  p.Opt_UndoBuffer_Max = std::clamp(h.Opt_UndoBuffer_Max, 1, 1000);
  p.Opt_GridSize_Y = h.Opt_GridSize_Y;
  p.Opt_GridSize_X = h.Opt_GridSize_X;
  p.SetOpt_IO_SaveSuffix(h.Opt_IO_SaveSuffix);
  p.SetOpt_NamingConventions_NewLayer(h.Opt_NamingConventions_NewLayer);
  p.SetOpt_NamingConventions_BackgroundLAyer(h.Opt_NamingConventions_BackgroundLAyer);
  p.SetOpt_NamingConventions_LayerFromCopy(h.Opt_NamingConventions_LayerFromCopy);
  p.Metadata = std::move(metadata);

  try {
    // From here on the old layers are gone. If a later step raises, the project keeps what was
    // loaded up to then, and the caller gets the exception.
    out.Clear_ImgLayers();
    TBitmap& back = *out.Back_BMP();
    // The read picture goes with the fill: its pixels become the background's without a copy.
    back.AssignShared(*background);
    back.SetPixelFormat(pf24bit);
    // The background layer is made around the output's own background bitmap, so the pixels and
    // their format are put in place first.
    const int32_t bgIdx = out.Add_ImgLayer(std::make_unique<TZarvo_Output_Img_Layer>(&back));
    out.Img_Layer(bgIdx)->SetName("Background");
    if (live) {
      if (fSafeMode)
        Layer_LongWork([&] { back.SaveToFile(InitialBitmap_GetFileName()); });
      else
        InitialBitmap_Save(back, 0);
    }
    // The layers are added in file order behind the background, so defs[0] becomes layer 1. The
    // group members further down are stored as these positions and would point to other layers if
    // the order changed.
    for (size_t i = 0; i < defs.size(); ++i) {
      const int32_t idx = out.Add_ImgLayer();
      out.Define_Img_Layer(idx, defs[i]);
      TBitmap& bmp = *pictures[i];
      if (live) {
        // The last argument is the opposite of safe mode; in safe mode the working file is saved
        // explicitly just below.
        Layer_SetBitmap(idx, bmp, !fSafeMode);
        if (fSafeMode) {
          const std::string file = Layer_GetTempFileName(idx);
          Layer_LongWork([&] { bmp.SaveToFile(file); });
        }
      } else {
        if (bmp.PixelFormat() != pf32bit) bmp.SetPixelFormat(pf32bit);
        TZarvo_Output_Img_Layer* l = out.Img_Layer(idx);
        l->Setw(bmp.Width());
        l->Seth(bmp.Height());
        // The read bitmap goes away with r, so sharing its pixels avoids a copy of each layer.
        l->Memory_PxBMP()->AssignShared(bmp);
        // Marks the pixels just put in memory as the layer's content, since this branch writes no
        // working file.
        l->SetMemoryIsValid(true);
      }
    }
  } catch (...) {
    // The work area is set up again for what is there before the exception goes on; the guard's
    // destructor closes the remaining streaming level.
    streaming.Exit();
    if (live && &p == CurProject) Project_InitWorkArea();
    throw;
  }
  streaming.Exit();
  // The other branch only recomputes the size from the background, because the work area belongs
  // to the current project.
  if (live && &p == CurProject)
    Project_InitWorkArea();
  else
    p.AutoDefine_Size();

  if (texts) {
    out.Clear_TextLayers();
    // One entry is added ahead of the file's texts, in line with the writers above, which count
    // text layers from 1. It must stay before the loop.
    out.SetActiveString(out.Add_TxtLayer());
    for (const TParsedText& t : *texts) {
      const int32_t idx = out.Add_TxtLayer();
      out.SetActiveString(idx);
      TZarvo_Output_Txt_Layer* l = out.Txt_Layer(idx);
      l->SetText(t.Text);
      l->SetFont_Name(t.Font_Name);
      l->SetFont_Color(static_cast<TColor>(t.Font_Color));
      l->SetFont_Width(t.Font_Width);
      l->SetFont_Height(t.Font_Height);
      l->Setx(t.x);
      l->Sety(t.y);
      l->Setw(t.w);
      l->Seth(t.h);
      l->SetTransp(t.Transp);
      l->Setangle(t.angle);
      l->SetVisible(t.Visible);
      // 0, plain text, for files without a text styles section.
      l->SetFont_Style(static_cast<TFontStyles>(t.Font_Style));
      l->SetFx1(t.Fx1);
      l->SetFx2(t.Fx2);
    }
  }
  if (groups) {
    // Comes after the image layers are in place, because the members are looked up in the new
    // list.
    out.Clear_LayerGroups();
    for (const TParsedGroup& g : *groups) {
      TZarvo_LayersGroup* grp = out.LayersGroup_Add();
      grp->SetName(g.Name);
      grp->SetVisible(g.Visible);
      // The range of m was checked in ReadBody against the same header count that fixed the number
      // of layers added above.
      for (int32_t m : g.Members) grp->AddLayer(out.Img_Layer(m));
    }
  }
}
