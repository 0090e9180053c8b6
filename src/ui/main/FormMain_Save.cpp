// Saving the current project: flattened, as a picture file, or layered, as a project file. A
// project counts as saved only once its file has been written.
#include <QFileDialog>
#include <algorithm>
#include <filesystem>
#include <optional>

#include "FormMain_ChildForms.h"
#include "FormMain_Zarvo.h"
#include "ui/dialogs/FrmSave.h"
#include "ui/dialogs/SavePictureLogic.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_FileFormats_Defs.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "editor/core/Zarvo_Editor_IO.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_ProjectFile.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "imaging/core/PxUtils.h"
#include "LongWork.h"

namespace fs = std::filesystem;

namespace {

// A save finishes on the project it was started for; one closed meanwhile gets nothing written.
void SaveFor(TFormMain_Zarvo& W, const TZarvo_Project* Project) {
  if (!W.Project_MakeCurrent(Project))
    throw EInvalidOperation("The picture this save was started for is no longer open: nothing was written");
}

// The project's last-save thumbnail, made beside the window from its composite as it is now.
void MakeSavedThumb(TZarvo_Project& P) {
  const TBitmap* composite = P.Output() ? P.Output()->Proj_BMP() : nullptr;
  if (!composite) return;
  TBitmap thumb;
  thumb.AssignShared(*composite);
  LongWork_Run([&] { ZarvoProject_MakeThumb(thumb); });
  if (!thumb.Empty()) P.LastSaveThumb()->SwapPixels(thumb);
}

// What a flattened transparent picture lies on, as the save's words name it: a background of one
// colour is read whole to tell, beside the window.
std::string FlattenBackdropBesideTheWindow() {
  std::string backdrop;
  LongWork_Run([&backdrop] { backdrop = Project_FlattenBackdropText(); });
  return backdrop;
}

bool FileExists(const std::string& Name) {
  std::error_code ec;
  return fs::exists(Name, ec);
}

bool FolderExists(const std::string& Name) {
  std::error_code ec;
  return !Name.empty() && fs::is_directory(Name, ec);
}

std::string FolderOf(const std::string& Name) {
  const fs::path p = fs::path(Name).parent_path();
  return p.empty() ? std::string() : AddTrailingBackslash(p.string());
}

std::string BaseOf(const std::string& Name) { return fs::path(Name).stem().string(); }

std::string ExtOf(const std::string& Name) { return PxExtractFileExt(Name, true); }

// The file name without its extension, when it has one that names a file type: "trip 2024.05.jpg"
// is "trip 2024.05", and "v1.5" stays as it is.
std::string WithoutTypeExtension(const std::string& Name) {
  const std::string ext = ExtOf(Name);
  return !ext.empty() && FileFormat_FromExtension(ext) != Unset_Value ? BaseOf(Name) : fs::path(Name).filename().string();
}

// The project file a chosen name gives: ".zlp" added unless the name ends in it.
std::string ProjectFileNameFor(const std::string& Chosen) {
  return PxAnsiUpperCase(ExtOf(Chosen)) == ".ZLP" ? Chosen : Chosen + ".zlp";
}

// The first extension of a save dialog filter ("JPEG (*.jpg *.jpeg *.jpe)" gives ".jpg"); empty for
// the filter of all pictures, which names no one type.
std::string FirstExtensionOf(const std::string& Filter) {
  if (Filter.rfind("All ", 0) == 0) return {};
  const size_t star = Filter.find("*.");
  if (star == std::string::npos) return {};
  const size_t end = Filter.find_first_of(" );", star);
  return Filter.substr(star + 1, end == std::string::npos ? std::string::npos : end - star - 1);
}


// The filter the save dialog starts with for an extension.
int32_t SaveDlg_FilterIndex(const std::string& Ext) {
  if (FileFormat_IsExtension(Ext, 4, false)) return 1;
  if (FileFormat_IsExtension(Ext, 2, false)) return 2;
  if (FileFormat_IsExtension(Ext, 3, false)) return 3;
  if (FileFormat_IsExtension(Ext, 5, false)) return 4;
  if (FileFormat_IsExtension(Ext, 7, false)) return 5;
  if (FileFormat_IsExtension(Ext, 6, false)) return 6;
  if (FileFormat_IsExtension(Ext, 9, false)) return 7;
  if (FileFormat_IsExtension(Ext, 10, false)) return 12;
  if (FileFormat_IsExtension(Ext, 11, false)) return 13;
  if (FileFormat_IsExtension(Ext, 12, false)) return 14;
  for (const auto& [ext, index] : {std::pair{".pbm", 8}, {".pgm", 9}, {".ppm", 10}, {".jp2", 11}})
    if (PxAnsiUpperCase(Ext) == PxAnsiUpperCase(ext)) return index;
  return 0;
}

}  // namespace

void TFormMain_Zarvo::Project_Save_tofile() {
  if (!CurrentProject || !CurOutput) return;
  Project_SaveMerged(GlobalOptions && GlobalOptions->Opt_IO_SaveDlgStyle == sd_ZarvoStyle ? st_OwnDlg : st_WindowsDlg);
}

void TFormMain_Zarvo::Project_GetSaveName_Raster(std::string& Result) {
  const TZarvo_Project& p = *CurrentProject;
  const std::string current = p.FileName_Current();
  std::string ext = ExtOf(current);
  if (ext.empty()) {
    ext = ".bmp";
  } else if (FileFormat_IsExtension(ext, 1100, false) || FileFormat_IsExtension(ext, 100, false)) {
    // The JPEG 2000 and PNM kinds have no class of their own among the extensions: each keeps its
    // own, which the saves write as it, rather than falling to BMP.
    const int32_t id = SaveDlg_FormatOfExtension(ext);
    const bool ownKind = id == 10 || id == 11 || (id >= 13 && id <= 16);
    ext = ownKind ? ext : FileFormat_GetDefaultExtension(FileFormat_FromExtension(ext));
  } else {
    // A project, or a picture of a type no save writes (PSD): PNG, which both dialogs offer, keeps
    // the photo's EXIF, profile and resolution without loss.
    ext = ".png";
  }
  // Saved before: the extension as it was typed ("own.J2K" is written again as itself, not as a
  // second file "own.j2k" beside it).
  if (!p.FileName_FirstSaved.empty() && FileFormat_IsExtension(ExtOf(p.FileName_Raster()), 1100, false))
    ext = fs::path(p.FileName_Raster()).extension().string();

  std::string folder = FolderOf(current);
  if (!FolderExists(folder)) folder = FolderExists(LastFolder_SaveRaster) ? AddTrailingBackslash(LastFolder_SaveRaster) : DocumentsFolder;
  std::string base = BaseOf(current);
  Result = folder + base + ext;
  if (!p.FileName_FirstSaved.empty()) return;
  if (p.MultiFrames) base += "_Frame_" + std::to_string(p.FrameIdx);
  Result = folder + base + ext;
  if (ExtOf(current).empty()) return;
  // Never propose the picture's own file (photo.jpeg proposes photo_edited.jpg) nor one that exists.
  if (!FileExists(Result) && !FileExists(current)) return;
  const std::string suffix = p.Opt_IO_SaveSuffix();
  Result = folder + base + suffix + ext;
  for (int32_t i = 1; FileExists(Result); ++i) Result = folder + base + suffix + "(" + std::to_string(i) + ")" + ext;
}

void TFormMain_Zarvo::Project_SaveMerged_IOParamsDefault(TPixoIO* theio) {
  if (!theio || !CurrentProject) return;
  TIOParamsVals& p = *theio->Params();
  p.SetDpiX(CurrentProject->userxpixperinch);
  p.SetDpiY(CurrentProject->userypixperinch);
  p.SetJPEG_Quality(std::max(90, Reg_ReadInteger("Settings_General", "Last_JPEG_Qty", 92)));
  const TBitmap* back = CurOutput ? CurOutput->Back_BMP() : nullptr;
  const int32_t m = back ? (back->Width() + back->Height()) / 2 : 0;
  const int32_t s = m >= 64 ? 64 : (m >= 32 ? 32 : 16);
  p.ICO_BitCount[0] = 24;
  p.ICO_Sizes[0] = {s, s};
  p.ICO_Sizes[1] = {0, 0};
}

void TFormMain_Zarvo::Project_SaveMerged_IOParamsFromFile(TPixoIO* theio) {
  if (!theio || !CurrentProject) return;
  // The metadata kept since the picture was opened: the file saved last may be of a format that
  // could not hold all of it.
  std::shared_ptr<TPixoIO> source = CurrentProject->Metadata;
  if (!source) {
    const std::string original = CurrentProject->FileName_Original;
    if (original.empty() || !FileExists(original)) return;
    source = std::make_shared<TPixoIO>();
    try {
      source->ParamsFromFile(original);
    } catch (const std::exception&) {
      Project_SaveMerged_IOParamsDefault(theio);
      return;
    }
  }
  TPixoIO& reader = *source;
  // The quality the defaults took from the stored setting, kept while the project has not been
  // saved yet: the project's own quality is the one its last save used.
  const int32_t stored = theio->Params()->JPEG_Quality();
  // Icon sizes and depths come from an icon only: any other file holds the library's defaults there.
  const auto icoSizes = theio->Params()->ICO_Sizes;
  const auto icoBits = theio->Params()->ICO_BitCount;
  theio->AssignParams(reader);
  if (!FileFormat_IsExtension(ExtOf(CurrentProject->FileName_Original), 12, false)) {
    theio->Params()->ICO_Sizes = icoSizes;
    theio->Params()->ICO_BitCount = icoBits;
  }
  theio->Params()->SetJPEG_Quality(CurrentProject->FileName_FirstSaved.empty() ? stored : CurrentProject->JPG_Quality);
}

void TFormMain_Zarvo::Project_SaveMerged(TZarvo_SaveDlg_Type savetype) {
  if (!CurrentProject || !CurOutput) return;
  const TZarvo_Project* project = CurrentProject;
  // The picture saved is the composite: made now if it is out of date (drawn only then, as drawing
  // a large picture takes a while).
  if (!CurOutput->Built()) Display_Update(false, false);
  // The parameters alone: attached to the composite, the front end would take its rows for
  // writing, which gives it pixels of its own, apart from the background's it shares.
  std::unique_ptr<TPixoIO> io = TPixoIO::CreateFromBitmap(static_cast<TBitmap*>(nullptr));
  Project_SaveMerged_IOParamsDefault(io.get());
  Project_SaveMerged_IOParamsFromFile(io.get());
  std::string name;
  Project_GetSaveName_Raster(name);
  const std::string folder = FolderOf(name);
  const std::string file = fs::path(name).filename().string();
  const std::string ext = ExtOf(name);
  const TZarvo_Save_AsTiles_rcd noTiles;
  if (savetype == st_NoDlg) {
    Handle_SaveProject_AsRaster(nullptr, io.get(), CompositeBitmap(), false, noTiles, folder + file,
                                GlobalOptions ? GlobalOptions->Opt_IO_Save_AskOverwriteOnQuickSave : true);
    return;
  }
  if (savetype == st_OwnDlg) {
    // The program's own dialog previews the format and hands back what to write.
    // A save dialog closed a moment ago is only waiting for the event loop to delete it: reusing
    // it would have it deleted under the new save. It goes now and a new one opens.
    if (fForm_Save && !fForm_Save->isVisible()) delete fForm_Save.data();
    TForm_Save* f = Env_CreateGenericChildForm(fForm_Save);
    // The picture shown in the dialog is this project's: its save names and marks this project,
    // whichever became current meanwhile.
    f->OnSaveExecuted = [this, project](TObject* Sender, TPixoIO* theio, TBitmap* Bmp, bool bAlpha,
                                                         const TZarvo_Save_AsTiles_rcd& Tiles, const std::string& Name,
                                                         bool bCheck) {
      SaveFor(*this, project);
      Handle_SaveProject_AsRaster(Sender, theio, Bmp, bAlpha, Tiles, Name, bCheck);
    };
    f->PictureHasAlpha = project->LastSavedDepth == depth_32bits;
    // Said only of a picture with transparency.
    if (f->PictureHasAlpha) f->FlattenBackdrop = FlattenBackdropBesideTheWindow();
    f->Launch(file, ext, folder, io.get(), CompositeBitmap());
    return;
  }
  std::string chosen;
  const std::vector<std::string>& saveFilters = SaveDlg_SystemStyleFilters();
  std::string selected = saveFilters[static_cast<size_t>(SaveDlg_FilterIndex(ext))];
  if (OnChooseSaveFile) {
    chosen = OnChooseSaveFile("Save Picture to File", folder, file, selected);
  } else {
    QStringList filters;
    for (const std::string& f : saveFilters) filters << QString::fromStdString(f);
    QString picked = QString::fromLatin1(selected.c_str());
    chosen = QFileDialog::getSaveFileName(this, QStringLiteral("Save Picture to File"), QString::fromStdString(name),
                                          filters.join(QStringLiteral(";;")), &picked)
                 .toStdString();
    selected = picked.toStdString();
  }
  if (chosen.empty()) return;
  // A name typed without an extension gets the chosen type's (the proposed one's under "All
  // pictures"), as the program's own dialog does; the dialog asked about the name as typed, so
  // this name is asked about here.
  bool checkOverwrite = false;
  if (ExtOf(chosen).empty()) {
    const std::string typeExt = FirstExtensionOf(selected);
    chosen += typeExt.empty() ? ext : typeExt;
    checkOverwrite = true;
  }
  SaveFor(*this, project);
  // The dialog asked about overwriting itself.
  Handle_SaveProject_AsRaster(this, io.get(), CompositeBitmap(), CurrentProject->LastSavedDepth == depth_32bits,
                              noTiles, chosen, checkOverwrite);
}

void TFormMain_Zarvo::Handle_SaveProject_AsRaster(TObject* Sender, TPixoIO* io, TBitmap* theOutputBmp, bool bSaveWithAlphaChannel,
                                                  const TZarvo_Save_AsTiles_rcd& Save_AsTiles_rcd,
                                                  const std::string& sFileName, bool bCheckOverwrite) {
  if (!CurrentProject || !theOutputBmp) return;
  if (bCheckOverwrite && FileExists(sFileName) &&
      Ask("File already exists (" + sFileName + "), do you want to overwrite it?", mtConfirmation,
          MsgDlgButtons({mbYes, mbNo})) == mrNo)
    return;
  TZarvo_Project& p = *CurrentProject;
  std::unique_ptr<TPixoIO> ownIO;
  if (!io) {
    ownIO = TPixoIO::CreateFromBitmap(static_cast<TBitmap*>(nullptr));
    Project_SaveMerged_IOParamsDefault(ownIO.get());
    io = ownIO.get();
  }
  const int32_t quality = io->Params()->JPEG_Quality();
  const std::string ext = ExtOf(sFileName);
  bool replacedPage = false;
  std::string colourLoss;
  auto failed = [&sFileName](const std::string& Why) {
    return EInvalidGraphic("\"" + sFileName + "\" was not written" + (Why.empty() ? "" : ": " + Why));
  };
  // PNG, TIFF, Targa and icons hold the alpha; a GIF holds a transparent picture's fully transparent
  // pixels as its transparent colour (the partly transparent ones cut at the half); any other type
  // gets the picture flattened, and says so.
  const bool png = FileFormat_IsExtension(ext, 5, false), tiff = FileFormat_IsExtension(ext, 7, false);
  const bool ico = FileFormat_IsExtension(ext, 12, false), gif = FileFormat_IsExtension(ext, 3, false);
  // JPEG 2000 holds an alpha channel as a fourth component of a colour picture.
  const int32_t formatId = SaveDlg_FormatOfExtension(ext);
  const bool jpeg2000 = (formatId == 10 || formatId == 11) && io->Params()->J2000_ColorSpace() != ioJ2000_GRAYLEV;
  const bool transparent = p.LastSavedDepth == depth_32bits;
  const bool keepAlpha = bSaveWithAlphaChannel && (png || tiff || ico || jpeg2000 || FileFormat_IsExtension(ext, 9, false) ||
                                                  (gif && transparent));
  const bool flattened = bSaveWithAlphaChannel && !keepAlpha && !gif;
  int64_t cutPixels = 0;
  // The writing runs beside the window, as the long edits do, on what is its own: the picture's
  // pixels shared until somebody changes them, the front end and the metadata of this save.
  TBitmap picture;
  picture.AssignShared(*theOutputBmp);
  const std::shared_ptr<TPixoIO> metadata = p.Metadata;
  std::string left;
  // An icon's images have sizes of their own: a picture written at another size is not kept whole.
  const std::string sizeLoss =
      Save_AsTiles_rcd.SaveAsTiles && !keepAlpha
          ? std::string()
          : SaveDlg_SizeLoss(formatId, *io->Params(), picture.Width(), picture.Height());
  const auto write = [&](const std::function<void()>& Write) {
    LongWork_Run([&] {
      // Attached here: the front end takes the picture's rows for writing, which copies pixels
      // shared with the picture shown. It lets go of them at the end, as the picture goes.
      io->SetAttachedBitmap(&picture);
      struct TDetach {
        TPixoIO* Io;
        ~TDetach() {
          Io->PxBitmap()->EncapsulateTBitmap(nullptr, true);
          Io->SetAttachedBitmap(nullptr);
        }
      } detach{io};
      Write();
      left = IO_LastSaveLeftOut();  // kept per thread
    });
  };
  if (keepAlpha) {
    // The layers hold the transparency of a picture that has some; an opaque one (a 32-bit choice
    // for a photo) is the composed picture, opaque all over. Taken here, flattened with the write.
    const std::optional<TLayersForAlpha> layers =
        transparent ? std::optional<TLayersForAlpha>(Project_TakeLayersForAlpha()) : std::nullopt;
    TBitmap flat;
    if (!layers) flat.AssignShared(picture);
    // PNG and TIFF keep the photo's metadata and the chosen compression as the 24-bit save does;
    // the alpha is written as 8-bit RGBA (unassociated in a TIFF) whatever depth the picture came from.
    // A GIF keeps its palette's size.
    if (!gif) {
      io->Params()->SetSamplesPerPixel(4);
      io->Params()->SetBitsPerSample(8);
    }
    if (ico) {
      // Only 32-bit icon images hold alpha.
      TIOParamsVals& ip = *io->Params();
      for (size_t i = 0; i < ip.ICO_Sizes.size(); ++i)
        if (ip.ICO_Sizes[i].cx > 0) ip.ICO_BitCount[i] = 32;
    }
    if (tiff) {
      // The TIFF writer keeps alpha in RGB pages only, uncompressed or with LZW, PackBits or Deflate.
      io->Params()->SetTIFF_PhotometInterpret(ioTIFF_RGB);
      const TIOTIFFCompression c = io->Params()->TIFF_Compression();
      if (c != ioTIFF_UNCOMPRESSED && c != ioTIFF_LZW && c != ioTIFF_PACKBITS && c != ioTIFF_ZIP && c != ioTIFF_DEFLATE)
        io->Params()->SetTIFF_Compression(ioTIFF_LZW);
    }
    // The system-style dialog chose a GIF without a word on its palette: said once it is written.
    if (gif && Sender == this)
      colourLoss = SaveDlg_ColourLoss(FileFormat_FromExtension(ext), *io->Params(), SaveDlg_PictureColours(picture));
    // A page of a multi-page file saved back to that file takes that page's place; the others stay.
    std::error_code ec1, ec2;
    replacedPage = (tiff || gif) && !p.FileName_Current().empty() && IO_PageCount(sFileName) > 1 &&
                   fs::weakly_canonical(sFileName, ec1) == fs::weakly_canonical(p.FileName_Current(), ec2) && !ec1 &&
                   !ec2;
    const int32_t frame = p.FrameIdx;
    bool ok = false;
    write([&] {
      if (layers) {
        Project_ComposeLayersWithAlpha(*layers, flat);
      } else {
        flat.SetPixelFormat(pf24bit);
        Bitmap_AddAlpha(flat, AlphaConst, 0, 0);
      }
      if (gif) cutPixels = IO_CutAlphaAtHalf(flat);
      if (replacedPage)
        ok = IO_ReplacePageInFile(flat, sFileName, io, frame);
      else
        ok = png || tiff ? IO_SavePhotoWithMetadata(flat, sFileName, *io, metadata.get())
                         : IO_SavePictureWithParams(flat, *io, sFileName);
    });
    if (!ok) throw failed(replacedPage ? "page " + std::to_string(frame + 1) + " could not be replaced" : "");
  } else if (Save_AsTiles_rcd.SaveAsTiles) {
    const int32_t tw = Save_AsTiles_rcd.Tile_w, th = Save_AsTiles_rcd.Tile_h;
    if (tw <= 0 || th <= 0) throw failed("the tile size must be above 0");
    const int32_t cols = picture.Width() / tw, rows = picture.Height() / th;
    const int32_t n = rows * cols;
    // A declined tile save writes nothing and changes nothing.
    if (Ask("You are about to create " + std::to_string(n) + " files, one for each tile, continue?", mtConfirmation,
            MsgDlgButtons({mbYes, mbNo})) != mrYes)
      return;
    const std::string folder = FolderOf(sFileName), base = BaseOf(sFileName);
    write([&] {
      for (int32_t k = 0; k < n; ++k) {
        std::string tileName;
        for (int32_t j = k;; ++j) {
          tileName = folder + base + "_Tile(" + std::to_string(j) + ")" + ext;
          if (!FileExists(tileName)) break;
        }
        TBitmap tile;
        tile.SetPixelFormat(pf24bit);
        tile.SetSize(tw, th);
        const int32_t x0 = (k % cols) * tw, y0 = (k / cols) * th;
        const TBitmap& from = picture;
        for (int32_t y = 0; y < th; ++y)
          std::copy_n(static_cast<const uint8_t*>(from.ScanLine(y0 + y)) + x0 * 3, tw * 3,
                      static_cast<uint8_t*>(tile.ScanLine(y)));
        // A front end of the tile's own: saving puts the picture into the attached one.
        std::unique_ptr<TPixoIO> tileIO = TPixoIO::CreateFromBitmap(&tile);
        tileIO->AssignParams(*io);
        if (!IO_SavePictureWithMetadata(tile, tileName, tileIO.get(), true))
          throw EInvalidGraphic("\"" + tileName + "\" was not written");
      }
    });
  } else {
    // The portable any-maps store the depth their extension names.
    for (const auto& [pnm, bps, spp] : {std::tuple{".pbm", 1, 1}, {".pgm", 8, 1}, {".ppm", 8, 3}})
      if (PxAnsiUpperCase(ext) == PxAnsiUpperCase(pnm)) {
        io->Params()->SetBitsPerSample(bps);
        io->Params()->SetSamplesPerPixel(spp);
      }
    // The system-style dialog chose the type without a word on its colours: what the type cannot
    // hold is said once the file is written. The program's own dialog said it before.
    if (Sender == this)
      colourLoss = SaveDlg_ColourLoss(formatId, *io->Params(), SaveDlg_PictureColours(*theOutputBmp));
    // A page of a multi-page file saved back to that file takes that page's place; the others stay.
    std::error_code ec1, ec2;
    replacedPage = !p.FileName_Current().empty() && IO_PageCount(sFileName) > 1 &&
                   fs::weakly_canonical(sFileName, ec1) == fs::weakly_canonical(p.FileName_Current(), ec2) && !ec1 && !ec2;
    const int32_t frame = p.FrameIdx;
    bool ok = false;
    write([&] {
      ok = replacedPage ? IO_ReplacePageInFile(picture, sFileName, io, frame)
                        : IO_SavePhotoWithMetadata(picture, sFileName, *io, metadata.get());
    });
    if (!ok) throw failed(replacedPage ? "page " + std::to_string(frame + 1) + " could not be replaced" : "");
  }
  // Written: now the project takes the name and counts as saved.
  p.JPG_Quality = quality;
  p.SetFileName_Current(sFileName);
  if (p.FileName_FirstSaved.empty()) p.FileName_FirstSaved = sFileName;
  p.FileName_Original = p.FileName_Current();
  // A file that holds the picture at another size is no save of it: closing still asks.
  if (sizeLoss.empty()) p.Saved_Status.Include(ps_SavedToFile);
  if (!replacedPage) p.FrameIdx = 0;
  LastFolder_SaveRaster = FolderOf(p.FileName_Current());
  if (keepAlpha) {
    // An opaque picture written with an opaque alpha channel stays an opaque picture.
    p.LastSavedDepth = transparent ? depth_32bits : depth_24bits;
  } else if (flattened || transparent) {
    // The file lost the transparency, the project did not: the next save still offers it.
  } else {
    const int32_t spp = io->Params()->SamplesPerPixel();
    p.LastSavedDepth = spp == 1 ? depth_8bits : (spp == 3 ? depth_24bits : depth_other);
  }
  MakeSavedThumb(p);
  Env_Refresh_FormCaption();
  Env_SetCurrentProject_TabName(p.FileName_Current());
  // A file written without part of the photo's metadata says so.
  if (flattened)
    left = "its transparency (the type holds none: the picture was flattened onto " + FlattenBackdropBesideTheWindow() +
           ")" + (left.empty() ? "" : " and without " + left);
  // The program's own dialog said it before.
  if (cutPixels > 0 && !dynamic_cast<TForm_Save*>(Sender))
    left = std::string("its partial transparency (") + SaveDlg_GifAlphaCutText(false) + ")" +
           (left.empty() ? "" : " and without " + left);
  if (!colourLoss.empty())
    left = "its colours (the type holds " + colourLoss + ": they were reduced to them)" + (left.empty() ? "" : " and without " + left);
  if (!sizeLoss.empty())
    left = sizeLoss + (left.empty() ? "" : " and without " + left);
  if (!left.empty()) Ask("\"" + sFileName + "\" was written without " + left + "." +
                             (sizeLoss.empty() ? "" : "\n\nThe picture stays marked as not saved."),
                         mtWarning, MsgDlgButtons({mbOK}));
}

void TFormMain_Zarvo::project_Save_ZRV() {
  if (!CurrentProject || !CurOutput) return;
  const std::string folder = LastFolder_SaveProject.empty() ? LastFolder_Projects : LastFolder_SaveProject;
  const std::string proposed = WithoutTypeExtension(CurrentProject->FileName_Current());
  std::string chosen;
  if (OnChooseSaveFile) {
    chosen = OnChooseSaveFile("Save Project", folder, proposed, "Zarvo 7 Project (*.zlp)");
  } else {
    chosen = QFileDialog::getSaveFileName(this, QStringLiteral("Save Project"),
                                          QString::fromStdString(AddTrailingBackslash(folder) + proposed),
                                          QStringLiteral("Zarvo 7 Project (*.zlp)"))
                 .toStdString();
  }
  if (!chosen.empty()) Handle_SaveProject_AsZarvo(this, chosen, true);
}

void TFormMain_Zarvo::Project_Save_QuickSave() {
  if (!CurrentProject || !CurOutput) return;
  const TZarvo_Project& p = *CurrentProject;
  const std::string ext = ExtOf(p.FileName_Current());
  if (!ext.empty() && PxAnsiUpperCase(ext) == PxAnsiUpperCase(ExtOf(p.FileName_Raster()))) {
    if (p.LastSavedDepth == depth_32bits)
      Project_Save_tofile();
    else
      Project_SaveMerged(st_NoDlg);
  } else if (FileFormat_IsExtension(ext, 0, false) || p.numlayers() > 0 || p.numscritte() > 0) {
    project_Save_ZRV();
  } else {
    Project_Save_tofile();
  }
}

void TFormMain_Zarvo::Handle_SaveProject_AsZarvo(TObject*, const std::string& sFileName, bool bCheckOverwrite) {
  if (!CurrentProject) return;
  // The question is about the file that will be written.
  const std::string written = ProjectFileNameFor(sFileName);
  if (bCheckOverwrite && FileExists(written) &&
      Ask("File already exists (" + written + "), do you want to overwrite it?", mtConfirmation,
          MsgDlgButtons({mbYes, mbNo})) == mrNo)
    return;
  // Written first: a failed write leaves the old file, names and status as they were. A full disk or
  // a folder that takes no file is no fault of the program: it is said as it is.
  try {
    // The file is written beside the window; its thumbnail is the project's last-save thumbnail.
    Project_SaveAsProjectFile(written, [](const std::function<void()>& Write) { LongWork_Run(Write); });
  } catch (const EStreamError& E) {
    MessageDlg(std::string("The project was not saved.\n\n") + E.what(), mtError, MsgDlgButtons({mbOK}));
    return;
  }
  TZarvo_Project& p = *CurrentProject;
  p.Saved_Status = {};
  p.Saved_Status.Include(ps_SavedToFile);
  p.Saved_Status.Include(ps_SavedToProject);
  p.SetFileName_Current(fs::path(written).filename().string());
  if (p.FileName_FirstSaved.empty()) p.FileName_FirstSaved = written;
  LastFolder_SaveProject = FolderOf(written);
  Env_Refresh_FormCaption();
  Env_SetCurrentProject_TabName(p.FileName_Current());
}
