// The file copier (same file refused however it is spelt, overwrite question, block progress,
// the old target kept on failure) and the mail sender's arguments for xdg-email.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../../editor/core/EditorTestEnv.h"
#include "FileCopy.h"
#include "SendMail.h"
#include "platform/Messages.h"

namespace fs = std::filesystem;

namespace {

// Gives each test its own folder and a copier whose messages and questions are recorded instead of
// shown. The question is answered with answer_, which refuses unless a test changes it.
class FileCopier : public EditorTestEnv {
protected:
  void SetUp() override {
    // The base must run first: it prepares root_, from which the folder is built.
    EditorTestEnv::SetUp();
    dir_ = root_ + "copy/";
    fs::create_directories(dir_);
    copy_.OnMessage = [this](const std::string& M) { messages_.push_back(M); };
    copy_.OnQuestion = [this](const std::string& Q) {
      questions_.push_back(Q);
      return answer_;
    };
  }
  void Write(const std::string& F, const std::string& Text) { std::ofstream(F, std::ios::binary) << Text; }
  // Uses the same copier each time, so settings such as SetShowOverwrite carry over from one run
  // to the next within a test.
  bool Run(const std::string& S, const std::string& T) {
    copy_.SetSourceFile(S);
    copy_.SetTargetFile(T);
    return copy_.ExecCopy();
  }
  std::string dir_;
  TFileCopy copy_;
  std::vector<std::string> messages_, questions_;
  bool answer_ = false;
};

TEST_F(FileCopier, MissingNamesAndTheSameFileUnderAnySpellingAreRefused) {
  // The source name is checked before the target name: with both empty, only the source is
  // reported.
  EXPECT_FALSE(copy_.ExecCopy());
  EXPECT_EQ(messages_.back(), "I can't copy\rSource File name missing");
  copy_.SetSourceFile("x");
  EXPECT_FALSE(copy_.ExecCopy());
  EXPECT_EQ(messages_.back(), "I can't copy\rTarget File name missing");

  Write(dir_ + "a.bin", "keep me");
  fs::create_symlink(dir_ + "a.bin", dir_ + "link.bin");
  // The same path, a path with "./" and a symbolic link all lead to one file. Comparing the names
  // as text would miss the last two, and writing the target would then destroy the source.
  for (const std::string& t : {dir_ + "a.bin", dir_ + "./a.bin", dir_ + "link.bin"}) {
    messages_.clear();
    EXPECT_FALSE(Run(dir_ + "a.bin", t)) << t;
    ASSERT_EQ(messages_.size(), 1u) << t;
    EXPECT_EQ(messages_[0], "Error !!!\rCan't copy the file on itself");
    EXPECT_EQ(ReadAll(dir_ + "a.bin"), "keep me");
  }
  // The source is checked before a target is made, so a failed copy leaves no empty b.bin behind.
  EXPECT_FALSE(Run(dir_ + "none.bin", dir_ + "b.bin"));
  EXPECT_EQ(messages_.back(), dir_ + "none.bin missing or damaged");
  EXPECT_FALSE(fs::exists(dir_ + "b.bin"));
}

TEST_F(FileCopier, AnExistingTargetIsOverwrittenOnlyWhenAllowed) {
  Write(dir_ + "s.bin", "new");
  Write(dir_ + "t.bin", "old");
  answer_ = false;
  EXPECT_FALSE(Run(dir_ + "s.bin", dir_ + "t.bin"));
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0], "The file " + dir_ + "t.bin\r already exists. Overwrite ?");
  EXPECT_EQ(ReadAll(dir_ + "t.bin"), "old");
  // With the question switched off the target is replaced without asking; the count of questions
  // therefore stays at 1 although answer_ is still false.
  copy_.SetShowOverwrite(false);
  EXPECT_TRUE(Run(dir_ + "s.bin", dir_ + "t.bin"));
  EXPECT_EQ(questions_.size(), 1u);
  EXPECT_EQ(ReadAll(dir_ + "t.bin"), "new");
  // No temporary file stays beside the target.
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++files;
  // Just s.bin and t.bin; a leftover of the copy would make it three.
  EXPECT_EQ(files, 2);
}

TEST_F(FileCopier, A64KCopyReportsEachBlockAndEndsWithAHundred) {
  std::string data(65536, '\0');
  // The cast keeps the low byte, and since 7 is odd the pattern runs through all 256 byte values,
  // zero and line ends included.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 3);
  Write(dir_ + "big.bin", data);
  TMessageReceiver owner;
  std::vector<std::pair<uintptr_t, intptr_t>> got;
  owner.OnMessage = [&](TMessage& M) {
    // Other messages may reach the same handle, so only progress reports are collected.
    if (M.Msg == WM_FILECOPY_PROGRESS) got.emplace_back(M.WParam, M.LParam);
  };
  copy_.OwnerHandle = owner.Handle();
  ASSERT_TRUE(Run(dir_ + "big.bin", dir_ + "out.bin"));
  // The reports arrive through the message queue, so it has to be emptied before got is compared.
  ProcessMessages();
  // Two full blocks and a final empty read, each reported after the read and after the write.
  const std::vector<std::pair<uintptr_t, intptr_t>> want{{25, 0},  {25, 25}, {50, 25}, {50, 50},
                                                         {75, 50}, {75, 75}, {100, 100}};
  // Each pair is (read, written). Every pass adds 25 to the first number and then 25 to the
  // second, and the empty read counts as a pass: three passes end at 75. The closing {100, 100} is
  // a report of its own.
  EXPECT_EQ(got, want);
  // cmp exits with 0 only if both files are the same byte for byte. The quotes keep the shell from
  // splitting the paths.
  EXPECT_EQ(std::system(("cmp -s '" + dir_ + "big.bin' '" + dir_ + "out.bin'").c_str()), 0);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(FileCopier, AnEmptySourceCopiesAndAFailedCreationKeepsNothingHalfWritten) {
  Write(dir_ + "empty.bin", "");
  TMessageReceiver owner;
  std::vector<std::pair<uintptr_t, intptr_t>> got;
  owner.OnMessage = [&](TMessage& M) { got.emplace_back(M.WParam, M.LParam); };
  copy_.OwnerHandle = owner.Handle();
  EXPECT_TRUE(Run(dir_ + "empty.bin", dir_ + "e2.bin"));
  ProcessMessages();
  EXPECT_TRUE(fs::exists(dir_ + "e2.bin"));
  EXPECT_EQ(fs::file_size(dir_ + "e2.bin"), 0u);
  // Must stop the test here, since back() on an empty vector is undefined.
  ASSERT_FALSE(got.empty());
  // Even with nothing to copy the last report is a hundred for both, so a progress display can
  // rely on it to finish.
  EXPECT_EQ(got.back(), (std::pair<uintptr_t, intptr_t>{100, 100}));
  // The copier doesn't create missing folders: the target can't be opened and the message names it
  // in full.
  EXPECT_FALSE(Run(dir_ + "empty.bin", dir_ + "no/such/folder/x.bin"));
  EXPECT_EQ(messages_.back(), "Error on creating " + dir_ + "no/such/folder/x.bin");
}

// ------------------------------------------------------------------ mail

TEST(MailSender, RecipientsAttachmentsSubjectAndBodyBecomeArguments) {
  TMAPIMail m;
  m.Subject = "Photo";
  m.Body = "Here it is";
  m.Recipients.Add("ann@example.org");
  // The prefix picks the kind of recipient whatever its case and is cut off the address. Without a
  // prefix the address is a main recipient.
  m.Recipients.Add("Cc:bob@example.org");
  m.Recipients.Add("bcc:joe@example.org");
  m.Recipients.Add("BCC:--help");  // would read as an option
  m.Attachments.Add("/tmp/a b.jpg");
  // Options come first and the plain recipient last, whatever the order of adding. The "--help"
  // entry is left out together with its "--bcc", so no option stands without its value.
  const std::vector<std::string> want{"--utf8", "--cc",    "bob@example.org", "--bcc",          "joe@example.org",
                                      "--subject", "Photo", "--body",          "Here it is",     "--attach",
                                      "/tmp/a b.jpg", "ann@example.org"};
  EXPECT_EQ(m.Arguments(), want);
}

TEST(MailSender, ErrorTextsFollowTheTable) {
  // The numbers without a text (0, 7, 27) lie below, between and above the known ones; the
  // fallback shows the number itself.
  const std::vector<std::pair<int32_t, std::string>> cases{{1, "User cancelled request"},
                                                           {2, "General MAPI failure"},
                                                           {11, "Attachment not found"},
                                                           {18, "Text too large."},
                                                           {26, "Not supported"},
                                                           {0, "Unknown Error Code: 0"},
                                                           {7, "Unknown Error Code: 7"},
                                                           {27, "Unknown Error Code: 27"}};
  for (const auto& [code, text] : cases) EXPECT_EQ(TMAPIMail::MAPIErrorDescription(code), text) << code;
}

// Keeps the PATH of the test process, which the test replaces to control which mail program is
// found.
class MailProgram : public EditorTestEnv {
protected:
  void SetUp() override {
    EditorTestEnv::SetUp();
    // Copied into a string because a later setenv may invalidate the pointer from getenv. The null
    // check is needed since a string can't be built from a null pointer.
    oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
  }
  void TearDown() override {
    // PATH belongs to the whole process; left changed, it would affect the tests that run after
    // this one.
    setenv("PATH", oldPath_.c_str(), 1);
    EditorTestEnv::TearDown();
  }
  std::string oldPath_;
};

TEST_F(MailProgram, TheStubOnThePathReceivesTheArgumentsAndAMissingOneIsSaidSo) {
  const std::string bin = root_ + "bin/", log = root_ + "args.txt";
  fs::create_directories(bin);
  // The stub writes one argument per line to a ".part" file and renames it at the end, so the log
  // exists only once it is complete and the wait below can't read half of it.
  WriteAll(bin + "xdg-email", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + log + ".part'\nmv '" +
                                  log + ".part' '" + log + "'\n");
  fs::permissions(bin + "xdg-email", fs::perms::owner_all);
  // The stub's folder comes first, so it wins over an installed xdg-email; the old path stays for
  // mv.
  setenv("PATH", (bin + ":" + oldPath_).c_str(), 1);
  TMAPIMail m;
  // Shell characters in the subject have to arrive as one plain argument, which shows that no
  // shell interprets it.
  m.Subject = "Hello; rm -rf /";
  m.Recipients.Add("CC:ann@example.org");
  m.Attachments.Add(root_ + "pic.png");
  ASSERT_TRUE(m.Send());
  EXPECT_EQ(m.FLastError, 0);
  // Limits the wait for the stub to 5 seconds, as Send may return before the program has finished.
  QElapsedTimer t;
  t.start();
  while (!fs::exists(log) && t.elapsed() < 5000) QThread::msleep(10);
  EXPECT_EQ(ReadAll(log), "--utf8\n--cc\nann@example.org\n--subject\nHello; rm -rf /\n--attach\n" + root_ + "pic.png\n");

  // Nothing can be found in this folder, so Send fails with the code for a missing program instead
  // of starting one.
  setenv("PATH", (root_ + "empty").c_str(), 1);
  TMAPIMail none;
  EXPECT_FALSE(none.Send());
  EXPECT_EQ(none.FLastError, TMAPIMail::MAIL_E_NO_MAIL_PROGRAM);
  EXPECT_NE(none.LastErrorText().find("No mail program"), std::string::npos);
}

}  // namespace
