// A fixture that gives each test empty settings, temporary and XDG folders of its own, and
// collects the warnings the code logs.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// What it changes belongs to the whole process: environment variables, Qt's message handler and
// the static warning list. A derived fixture calls this SetUp first, since its own paths build on
// root_, and this TearDown last, since that deletes the folder tree.
class EditorTestEnv : public ::testing::Test {
protected:
  void SetUp() override {
    // TMPDIR must be set, as a std::string cannot be built from a null pointer. mkdtemp replaces
    // the X characters in place, so it needs this writable string.
    std::string tmpl = std::string(std::getenv("TMPDIR")) + "/ed-XXXXXX";
    // Copied before TMPDIR is redirected below, so that TearDown can put the old value back.
    oldTmp_ = std::getenv("TMPDIR");
    root_ = std::string(::mkdtemp(tmpl.data())) + "/";
    for (const char* d : {"config", "sys", "data", "documents", "tmp"}) std::filesystem::create_directories(root_ + d);
    setenv("XDG_CONFIG_HOME", (root_ + "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root_ + "sys").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ + "data").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (root_ + "documents").c_str(), 1);
    setenv("TMPDIR", (root_ + "tmp").c_str(), 1);
    // The list is static and outlives each test, so earlier messages must be dropped here.
    Warnings().clear();
    // Qt takes a plain function pointer, so the lambda captures nothing and reaches the list
    // through a static method. It ignores the message type and collects every message.
    oldHandler_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
      Warnings().push_back(m.toStdString());
    });
  }
  void TearDown() override {
    qInstallMessageHandler(oldHandler_);
    setenv("TMPDIR", oldTmp_.c_str(), 1);
    std::filesystem::remove_all(root_);
  }

  static std::vector<std::string>& Warnings() {
    static std::vector<std::string> w;
    return w;
  }
  static std::string ReadAll(const std::string& f) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void WriteAll(const std::string& f, const std::string& text) {
    // An ofstream creates the file but not its folders.
    std::filesystem::create_directories(std::filesystem::path(f).parent_path());
    std::ofstream(f, std::ios::binary) << text;
  }
  std::string UserSettings() const { return root_ + "config/Dorvane_Software/Zarvo_7.ini"; }
  std::string SystemSettings() const { return root_ + "sys/Dorvane_Software/Zarvo_7.ini"; }

  std::string root_;
  std::string oldTmp_;
  QtMessageHandler oldHandler_ = nullptr;
};
