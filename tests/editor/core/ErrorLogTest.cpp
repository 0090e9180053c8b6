/*
 * Checks that a handled exception is both appended to a log file and passed on as one message. The
 * fixture points the global log path into the test's own folder and collects the messages through
 * a callback. One test reads back the bytes written for two errors, the other makes the log
 * impossible to open and expects a different exception with no message.
 */
#include <stdexcept>

#include "EditorTestEnv.h"
#include "Zarvo_Editor_ErrorLog.h"
#include "Zarvo_Editor_Settings.h"

namespace {

class ErrorLogTest : public EditorTestEnv {
protected:
  void SetUp() override {
    EditorTestEnv::SetUp();
    ErrorLogFile = root_ + "tmp/errors.txt";
    ErrorLog_OnShowMessage = [this](const std::string& t) { shown_.push_back(t); };
  }
  void TearDown() override {
    // The callback holds this fixture's pointer, so it must be gone before the fixture is.
    ErrorLog_OnShowMessage = nullptr;
    EditorTestEnv::TearDown();
  }
  std::vector<std::string> shown_;
};

TEST_F(ErrorLogTest, EachErrorAppendsTwoLinesAndShowsOneMessage) {
  const std::string header = ErrorLog_HeaderLine();
  // rfind from position 0 can only match at the start, which makes this a prefix test. The fixed
  // prefix is 44 characters long, and the next line requires more text after it.
  EXPECT_EQ(header.rfind("Zarvo Lumigrafter v. 7.0.5  7.0.5           ", 0), 0u);
  EXPECT_GT(header.size(), 44u);

  ErrorLog_HandleException(nullptr, std::runtime_error("first"));
  ErrorLog_HandleException(nullptr, std::runtime_error("caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD"));
  const std::string log = ReadAll(root_ + "tmp/errors.txt");
  const size_t l1 = log.find("\r\n");
  ASSERT_NE(l1, std::string::npos);
  EXPECT_EQ(log.substr(0, 44), "Zarvo Lumigrafter v. 7.0.5  7.0.5           ");
  EXPECT_EQ(log.substr(l1 + 2, 7), "first\r\n");
  // Windows-1252 text: e-acute and the euro sign have their codes, what it lacks becomes "?".
  EXPECT_EQ(log.substr(log.size() - 10), "caf\xE9 \x80 ?\r\n");
  // Each search resumes two bytes on, past the CR LF just found. Two errors of a header line and a
  // message line each give 4.
  int lines = 0;
  for (size_t p = log.find("\r\n"); p != std::string::npos; p = log.find("\r\n", p + 2)) ++lines;
  EXPECT_EQ(lines, 4);
  ASSERT_EQ(shown_.size(), 2u);
  EXPECT_EQ(shown_[0],
            "An Unexpected Error occurred: Please Send us a Report to help to improve the program; Error: first");
}

TEST_F(ErrorLogTest, AnUnwritableLogReplacesTheErrorAndShowsNothing) {
  // SetUp creates no "missing" folder, so the file cannot be opened.
  ErrorLogFile = root_ + "missing/errors.txt";
  EXPECT_THROW(ErrorLog_HandleException(nullptr, std::runtime_error("x")), EInOutError);
  EXPECT_TRUE(shown_.empty());
}

}  // namespace
