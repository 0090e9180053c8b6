// What the settings files of every kind (the registry's file, the sectioned INI files) share: the
// process's copy of each file with the changes not yet written, the batches that hold changes in
// the process until the outermost one ends, and the write of a file through a temporary file
// renamed over it under an advisory lock on its folder.
//
// Every use compares the file's text with the one kept, so a file changed by another process or
// by hand is parsed again (and the held changes made again on top of it); an unchanged file is not
// parsed twice. A write reads the file again under the folder's lock first, so changes another
// process made in between are kept.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

enum class TSettingsFileStatus { Ok, Missing, Failed };

// While one exists (in any thread), changes to the settings files are held in the process (and
// read back from there) and written once, when the last one ends: a pass that saves many values
// rewrites each file once. A process that dies before then leaves each file as it was before the
// batch.
class TSettingsBatch {
public:
  TSettingsBatch();
  ~TSettingsBatch() { End(); }
  // Ends the batch before its scope does; false when it was the outermost one and a file could not
  // be written (its held changes are then lost). Later calls return true.
  bool End();
  TSettingsBatch(const TSettingsBatch&) = delete;
  TSettingsBatch& operator=(const TSettingsBatch&) = delete;

private:
  bool fOpen = true;
};

// Writes the changes held by open batches now; false (and a line on the error output) when a file
// could not be written, whose held changes are then lost.
bool SettingsStore_Flush();

namespace settings_store {

// The lock of every settings file's copy, and the depth of the open batches.
std::mutex& Mutex();
bool InBatch();
// Flush is called under Mutex() when the outermost batch ends or on SettingsStore_Flush.
void RegisterFlush(std::function<bool()> Flush);

TSettingsFileStatus ReadText(const std::string& FileName, std::string& Text);

// Under the advisory lock of FileName's folder (a link followed to its file; the folder made first
// when MakeFolder): Make gets the file's text read again and the status, returns false when it
// cannot make the new text; then the text is written through a temporary file. False when nothing
// was written.
bool WriteLocked(const std::string& FileName, bool MakeFolder,
                 const std::function<bool(TSettingsFileStatus Status, const std::string& Text, std::string& NewText)>& Make);

// The process's copies of the files of one kind, TModel being a file's content as the kind reads it.
template <class TModel>
class TFileCache {
public:
  // A change must own what it uses: it may run again later on a newer copy of the file.
  using TChange = std::function<bool(TModel&)>;
  // MakeFolder: a write makes the file's folder when it is missing.
  TFileCache(std::function<TModel(const std::string&)> Parse, std::function<std::string(const TModel&)> Format,
             bool MakeFolder)
      : fParse(std::move(Parse)), fFormat(std::move(Format)), fMakeFolder(MakeFolder) {
    RegisterFlush([this] { return FlushPending(); });
  }

  // Runs Use on the file's content as the process sees it (held changes included); an empty model
  // when the file is missing or cannot be read.
  TSettingsFileStatus View(const std::string& FileName, const std::function<void(TModel&)>& Use) {
    std::lock_guard<std::mutex> guard(Mutex());
    TFile& c = Current(FileName);
    Use(c.Model);
    return c.Status;
  }

  // Applies Change to the file: at once (read again and written back under the locks) outside a
  // batch, to the process's copy until the batch ends inside one. 1 when Change changed something,
  // 0 when it did not, -1 when the file cannot be read or written.
  int Modify(const std::string& FileName, const TChange& Change) {
    if (FileName.empty()) return -1;
    std::lock_guard<std::mutex> guard(Mutex());
    TFile& c = Current(FileName);
    if (c.Status == TSettingsFileStatus::Failed) return -1;
    if (!Change(c.Model)) return 0;
    c.Pending.push_back(Change);
    if (InBatch()) return 1;
    return WriteBack(FileName) ? 1 : -1;
  }

private:
  struct TFile {
    bool Known = false;
    TSettingsFileStatus Status = TSettingsFileStatus::Missing;
    std::string Text;
    TModel Model{};                // the file's content with Pending made on it
    std::vector<TChange> Pending;  // in the order they were made
  };

  // The file as it is now, with the held changes on it. Under Mutex().
  TFile& Current(const std::string& FileName) {
    TFile& c = fFiles[FileName];
    std::string text;
    const TSettingsFileStatus st = ReadText(FileName, text);
    if (c.Known && st == c.Status && text == c.Text) return c;
    Take(c, st, std::move(text));
    return c;
  }
  void Take(TFile& c, TSettingsFileStatus St, std::string Text) {
    c.Known = true;
    c.Status = St;
    c.Text = std::move(Text);
    c.Model = St == TSettingsFileStatus::Ok ? fParse(c.Text) : TModel{};
    if (St == TSettingsFileStatus::Failed) c.Pending.clear();
    for (const TChange& change : c.Pending) change(c.Model);
  }

  // Under Mutex().
  bool WriteBack(const std::string& FileName) {
    TFile& c = fFiles[FileName];
    std::string written;
    const bool ok = WriteLocked(FileName, fMakeFolder, [&](TSettingsFileStatus St, const std::string& Text, std::string& NewText) {
      if (!c.Known || St != c.Status || Text != c.Text) Take(c, St, Text);
      if (c.Status == TSettingsFileStatus::Failed) return false;
      NewText = fFormat(c.Model);
      written = NewText;
      return true;
    });
    c.Pending.clear();
    if (ok) {
      c.Status = TSettingsFileStatus::Ok;
      c.Text = std::move(written);
    } else {
      c.Known = false;  // the next use reads the file as it is
    }
    return ok;
  }

  // Under Mutex().
  bool FlushPending() {
    bool ok = true;
    for (auto& [name, file] : fFiles) {
      if (file.Pending.empty()) continue;
      if (!WriteBack(name)) {
        ok = false;
        std::fprintf(stderr, "The settings could not be written to \"%s\"\n", name.c_str());
      }
    }
    return ok;
  }

  std::function<TModel(const std::string&)> fParse;
  std::function<std::string(const TModel&)> fFormat;
  bool fMakeFolder;
  std::map<std::string, TFile> fFiles;
};

}  // namespace settings_store
