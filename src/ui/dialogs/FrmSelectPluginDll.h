// The picker of a plug-in support library: lists the copies a search found, shows which one is in
// use and hands the chosen one to its owner. Linux libraries carry no version strings, so a
// description holds empty values.
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <string>

#include "platform/Classes.h"

class QLabel;
class QListWidget;
class QPushButton;

using TSelectPluginDllEvent = std::function<void(TObject* Sender, const std::string& FileName)>;

// "File: " + OriginalFileName + " Version: " + FileVersion + " Company: " + CompanyName +
// " Product: " + ProductName + " " + ProductVersion, the entries of the file's version strings.
std::string PluginDll_Description(const std::string& FileName);

class tFormSelectPluginDll : public QDialog, public TObject {
public:
  explicit tFormSelectPluginDll(QWidget* Parent = nullptr);
  ~tFormSelectPluginDll() override;

  void AddFile(const std::string& filename);
  void ClearFiles();
  const std::string& FileNameInUse() const { return fFileNameInUse; }
  void SetFileNameInUse(const std::string& Value);

  TSelectPluginDllEvent OnSelectedFile;
  // The stop button closes the form unless its owner binds its own start/stop handler here.
  std::function<void()> OnSearchControlClick;

  QLabel* Label_Searching = nullptr;
  QListWidget* ListBox1 = nullptr;
  QLabel* PrismaFileLabel1 = nullptr;
  QLabel* Label_FileInfo = nullptr;
  QLabel* Label_Inuse = nullptr;
  QPushButton* Button_Select = nullptr;
  QPushButton* Button_Cancel = nullptr;
  QPushButton* Btn_SearchControl = nullptr;

  void ListBox1Click();
  void Button_SelectClick();

private:
  void RefreshLabels(const std::string& Path);
  std::string fFileNameInUse;
  std::string fFileInfoInUse;
};

// The one picker while a search runs; cleared when the form goes.
extern QPointer<tFormSelectPluginDll> FormSelectPluginDll;
