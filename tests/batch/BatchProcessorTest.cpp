// The batch thread with recording procedures: event order, stop, per-item write-back, a raising
// step, missing work files, pictures handed over by the owner and empty lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "batch/BatchLibrary.h"
#include "batch/BatchProcessor.h"

namespace fs = std::filesystem;

namespace {

// Runs a TbatchProcessor over small BMP files in a temporary folder and writes each event into one
// log, so a test can compare the whole order with a literal list. The constructor prepares the
// thread, fills fFileList and hooks the handlers; a test then adds steps, may replace handlers,
// and calls Run, which resumes the thread and waits for its end. The log, the failures and the
// files on disk are read only after that wait. The handlers and steps capture this, so a fixture
// must stay at its address.
struct ProcessorFixture {
  fs::path dir;
  TbatchProcessor p;
  std::vector<std::string> log;

  explicit ProcessorFixture(int files) {
    // The fixture's own address is part of the folder name, so two fixtures alive in one test, as
    // in EmptyListsDoNothing, don't share files.
    dir = fs::temp_directory_path() / ("zl-batchproc-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::create_directories(dir);
    p.ThreadInitialize();
    for (int i = 0; i < files; ++i) {
      const std::string n = (dir / ("batchfile" + std::to_string(i) + ".bmp")).string();
      TBitmap b;
      b.SetPixelFormat(pf24bit);
      b.SetSize(3, 2);
      // Three pixels of three bytes make 9 bytes a row. File i is filled with 10 * i, so an
      // untouched file 2 reads back as 20.
      for (int y = 0; y < 2; ++y) std::fill_n(static_cast<uint8_t*>(b.ScanLine(y)), 9, static_cast<uint8_t>(10 * i));
      b.SaveToFile(n);
      p.fFileList.push_back(n);
    }
    p.fOnBeforeFileProcess = [this](TObject*) { log.push_back("before" + std::to_string(p.fcurrentpicture)); };
    p.fOnAfterFileProcess = [this](TObject*) { log.push_back("after" + std::to_string(p.fcurrentpicture)); };
    p.fOnEndProcess = [this](TObject*) { log.push_back("end"); };
  }
  ~ProcessorFixture() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void AddStep(const std::string& Name, TBatch_CustomProc Proc) {
    auto s = std::make_unique<TBatchScript>();
    s->SetIDName(Name);
    s->AddCustomProcedure([this, Name, Proc](const TBatchSampleData& d, TBitmap& b, const TBatch_Std_BGRA_ParamArray& pr) {
      // Logged before Proc is called, so a step that throws still leaves its entry. A null Proc
      // makes a step that only logs.
      log.push_back(Name + std::to_string(p.fcurrentpicture));
      if (Proc) Proc(d, b, pr);
    });
    s->SetSynchronized(true);
    p.AppendScriptToList(std::move(s));
  }
  void Run() {
    p.Resume();
    p.WaitFor();
  }
};

// Loads the file afresh, so the tests judge what reached the disk and not a bitmap in memory.
uint8_t FirstByte(const std::string& File) {
  TBitmap b;
  b.LoadFromFile(File);
  return static_cast<uint8_t*>(b.ScanLine(0))[0];
}

}  // namespace

TEST(BatchProcessor, EventOrderOverThreeFiles) {
  ProcessorFixture f(3);
  f.AddStep("a", [](const TBatchSampleData&, TBitmap& b, const TBatch_Std_BGRA_ParamArray&) {
    static_cast<uint8_t*>(b.ScanLine(0))[0] = 200;
  });
  f.Run();
  const std::vector<std::string> want{"before0", "a0", "after0", "before1", "a1", "after1",
                                      "before2", "a2", "after2", "end"};
  EXPECT_EQ(f.log, want);
  for (const auto& n : f.p.fFileList) EXPECT_EQ(FirstByte(n), 200);
  EXPECT_TRUE(f.p.Failures().empty());
  EXPECT_FALSE(f.p.fProcessRunning);
}

TEST(BatchProcessor, InterruptInTheSecondFileFinishesItAndStops) {
  ProcessorFixture f(3);
  f.AddStep("a", [&](const TBatchSampleData&, TBitmap& b, const TBatch_Std_BGRA_ParamArray&) {
    // The stop is asked for in the middle of picture 1. Its step, its write and its after event
    // still follow, then the end event; picture 2 keeps its 20.
    if (f.p.fcurrentpicture == 1) f.p.InterruptProcess();
    static_cast<uint8_t*>(b.ScanLine(0))[0] = 201;
  });
  f.Run();
  const std::vector<std::string> want{"before0", "a0", "after0", "before1", "a1", "after1", "end"};
  EXPECT_EQ(f.log, want);
  EXPECT_EQ(FirstByte(f.p.fFileList[1]), 201);
  EXPECT_EQ(FirstByte(f.p.fFileList[2]), 20);
  EXPECT_EQ(f.p.EndedEarly(), 1);
}

TEST(BatchProcessor, PerItemWriteBack) {
  ProcessorFixture f(1);
  int writes = 0;
  std::vector<int32_t> items;
  f.AddStep("a", nullptr);
  f.AddStep("b", nullptr);
  f.p.fEnable_ReturnOnEachScriptItem = true;
  const auto t0 = fs::last_write_time(f.p.fFileList[0]);
  // Called once per step with the step's index. Two steps and the closing after event below give
  // the 3 writes.
  f.p.fOnAfterFile_SingleItemApplied = [&](int32_t item, TObject*) {
    items.push_back(item);
    ++writes;
  };
  f.p.fOnAfterFileProcess = [&](TObject*) { ++writes; };
  f.Run();
  EXPECT_EQ(items, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(writes, 3);
  // Not a strict comparison: file times can be coarse enough for the writes to share a tick with
  // the creation.
  EXPECT_GE(fs::last_write_time(f.p.fFileList[0]), t0);
}

TEST(BatchProcessor, RaisingStepFailsThatPictureOnly) {
  ProcessorFixture f(2);
  f.AddStep("a", nullptr);
  f.AddStep("b", [&](const TBatchSampleData&, TBitmap&, const TBatch_Std_BGRA_ParamArray&) {
    // Leaves step c undone for picture 0 and lists it in SkippedSteps. The after event still
    // comes, and picture 1 runs through all three steps.
    if (f.p.fcurrentpicture == 0) throw EBatchStepError("boom");
  });
  f.AddStep("c", nullptr);
  f.Run();
  const std::vector<std::string> want{"before0", "a0", "b0", "after0", "before1", "a1", "b1", "c1", "after1", "end"};
  EXPECT_EQ(f.log, want);
  const auto fl = f.p.Failures();
  ASSERT_EQ(fl.size(), 1u);
  EXPECT_EQ(fl[0].Picture, 0);
  EXPECT_EQ(fl[0].Step, "b");
  EXPECT_EQ(fl[0].Reason, "boom");
  EXPECT_EQ(fl[0].SkippedSteps, (std::vector<std::string>{"c"}));
}

TEST(BatchProcessor, MissingWorkFileAndRaisingHandlerAreRecordedAndTheRunGoesOn) {
  ProcessorFixture f(3);
  f.AddStep("a", nullptr);
  fs::remove(f.p.fFileList[0]);
  // Replaces the fixture's handler, so it has to log for itself. Throwing here is recorded as step
  // "prepare"; like the failed load of picture 0, it leaves the picture without step or after
  // entries.
  f.p.fOnBeforeFileProcess = [&](TObject*) {
    f.log.push_back("before" + std::to_string(f.p.fcurrentpicture));
    if (f.p.fcurrentpicture == 1) throw EBatchStepError("cannot prepare");
  };
  f.Run();
  const std::vector<std::string> want{"before0", "before1", "before2", "a2", "after2", "end"};
  EXPECT_EQ(f.log, want);
  const auto fl = f.p.Failures();
  ASSERT_EQ(fl.size(), 2u);
  EXPECT_EQ(fl[0].Step, "load");
  EXPECT_EQ(fl[1].Step, "prepare");
  // No empty picture was written in place of the missing one.
  EXPECT_FALSE(fs::exists(f.p.fFileList[0]));
}

TEST(BatchProcessor, HandedOverPictureIsTheWorkBitmapWhileItsWorkFileExists) {
  ProcessorFixture f(3);
  std::vector<int> seen;
  f.AddStep("a", [&](const TBatchSampleData&, TBitmap& b, const TBatch_Std_BGRA_ParamArray&) {
    seen.push_back(static_cast<uint8_t*>(b.ScanLine(0))[0]);
  });
  f.p.fOnBeforeFileProcess = [&](TObject*) {
    const int32_t ix = f.p.fcurrentpicture;
    if (ix == 2) return;  // nothing handed over: the work file is read
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf24bit);
    b->SetSize(3, 2);
    for (int y = 0; y < 2; ++y) std::fill_n(static_cast<uint8_t*>(b->ScanLine(y)), 9, static_cast<uint8_t>(100 + ix));
    // Handed over, but its work file is gone: the picture fails as any missing work file does.
    if (ix == 1) fs::remove(f.p.fFileList[1]);
    f.p.HandOverPicture(std::move(b));
  };
  f.Run();
  // Picture 0 shows 100 although its file held 0, so the step worked on the bitmap handed over.
  // Picture 1 never reaches the step, and picture 2 gives the 20 from its file.
  EXPECT_EQ(seen, (std::vector<int>{100, 20}));
  EXPECT_EQ(FirstByte(f.p.fFileList[0]), 100);
  const auto fl = f.p.Failures();
  ASSERT_EQ(fl.size(), 1u);
  EXPECT_EQ(fl[0].Picture, 1);
  EXPECT_EQ(fl[0].Step, "load");
  EXPECT_FALSE(fs::exists(f.p.fFileList[1]));
}

TEST(BatchProcessor, WorkFileWritesReplaceWholeOrNotAtAll) {
  ProcessorFixture f(1);
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(3, 2);
  for (int y = 0; y < 2; ++y) std::fill_n(static_cast<uint8_t*>(b.ScanLine(y)), 9, static_cast<uint8_t>(77));
  Batch_WriteWorkFile(b, f.p.fFileList[0]);
  EXPECT_EQ(FirstByte(f.p.fFileList[0]), 77);
  // A target that cannot be replaced (a folder of that name) raises and is kept as it was.
  const fs::path blocked = f.dir / "blocked.bmp";
  // The folder inside makes the target non-empty, and its survival shows that nothing was cleared
  // to make room for the file.
  fs::create_directories(blocked / "inside");
  EXPECT_THROW(Batch_WriteWorkFile(b, blocked.string()), EBatchStepError);
  EXPECT_TRUE(fs::is_directory(blocked / "inside"));
  EXPECT_THROW(Batch_WriteWorkFile(b, (f.dir / "missing" / "x.bmp").string()), EBatchStepError);
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(f.dir)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);  // no temporary file left behind
}

TEST(BatchProcessor, EmptyListsDoNothing) {
  ProcessorFixture noScripts(2);
  noScripts.Run();
  // Without scripts not even the end event is raised, although two files are listed.
  EXPECT_TRUE(noScripts.log.empty());
  ProcessorFixture noFiles(0);
  noFiles.AddStep("a", nullptr);
  noFiles.Run();
  EXPECT_TRUE(noFiles.log.empty());
}

TEST(BatchProcessor, TerminateStopsWithoutEndNotice) {
  ProcessorFixture f(3);
  // Harder than InterruptProcess: the picture in work gets no after event and the run no end
  // event. EndedEarly then gives 2 where an interrupt gives 1.
  f.AddStep("a", [&](const TBatchSampleData&, TBitmap&, const TBatch_Std_BGRA_ParamArray&) { f.p.Terminate(); });
  f.Run();
  const std::vector<std::string> want{"before0", "a0"};
  EXPECT_EQ(f.log, want);
  EXPECT_EQ(f.p.EndedEarly(), 2);
}
