// A list of text lines with a tag syntax on top: blocks "<Name>_TAG_START" .. "<Name>_TAG_END",
// plain one-line elements and typed elements (TYPEFLOAT / TYPEBOOL / TYPEINT and their value
// lines). The curves files and their INI form are written and read through it. It knows nothing
// of curves. All Boolean results are true on success.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/IniFiles.h"

struct TQelComps_DataParserTag {
  int32_t StartIdx = 0;
  int32_t EndIdx = 0;
  std::string Name;
};

// Numbers written and read with an explicit decimal separator (no thousands separator; blanks
// around the number are allowed). The readers raise EConvertError for text that is no number.
std::string QelComps_FloatToStr(double Value, char DecSep);
double QelComps_StrToFloat(const std::string& Text, char DecSep);
int32_t QelComps_StrToInt(const std::string& Text);

class TQelComps_DataParser : public TObject {
public:
  explicit TQelComps_DataParser(bool bSequentialFindTag);

  const std::vector<std::string>& Lines() const { return fSl; }
  std::vector<std::string>& Lines() { return fSl; }
  const TQelComps_DataParserTag& CurrentTag() const { return fCurrentTag; }
  int32_t CurrentIdx() const { return fCurrentIdx; }

  // Replace all lines; false on any error (an unreadable file leaves the lines as they were).
  bool ReadTags_FromTextFile(const std::string& theFilename);
  bool ReadTags_FromStream(TStream& thestream);
  bool ReadTags_FromIniFile(TIniFile& theIniFile, const std::string& theSection);
  // The file is replaced through a temporary file.
  bool WriteTags_ToTextFile(const std::string& theFilename);
  bool WriteTags_ToStream(TStream& thestream);
  // The section holds exactly keys data_0 .. data_<n-1> afterwards: stale keys of a longer earlier
  // export would otherwise read back as extra blocks.
  bool WriteTags_ToIniFile(TIniFile& theIniFile, const std::string& theSection);

  void AddOpenTag(const std::string& TagName);
  void AddCloseTag(const std::string& TagName);
  void AddValue(const std::string& Value);
  void AddTag(const std::string& TagName, const std::string& Value);
  // Written with the program-wide decimal separator, which the float records.
  void AddValueF(double Value);
  void AddValueB(bool Value);
  void AddValueI(int32_t Value);

  bool TagExists(const std::string& TagName) const;
  bool ParseTag(const std::string& TagName, std::string& Value);
  // Raise EConvertError when the number text of a float or integer cannot be converted.
  bool ParseTagF(const std::string& TagName, double& Value);
  bool ParseTagB(const std::string& TagName, bool& Value);
  bool ParseTagI(const std::string& TagName, int32_t& Value);
  bool ParseTag_Element(const std::string& TagName, int32_t DataIdx, std::string& Value);
  bool ParseTag_ElementF(const std::string& TagName, int32_t DataIdx, double& Value);
  bool ParseTag_ElementB(const std::string& TagName, int32_t DataIdx, bool& Value);
  bool ParseTag_ElementI(const std::string& TagName, int32_t DataIdx, int32_t& Value);

  std::string GetNextString() const;
  std::string GetNextTagStart() const;
  std::string GetNextTagEnd() const;
  bool IsValid() const { return true; }

private:
  enum class TKind { Float, Bool, Int };
  int32_t Count() const { return static_cast<int32_t>(fSl.size()); }
  int32_t FindLine(const std::string& Line) const;
  // Both lines found; no span test.
  bool Find(const std::string& TagName, int32_t& StartIdx, int32_t& EndIdx) const;
  bool ReadTyped(int32_t n, TKind Kind, double& F, bool& B, int32_t& I) const;
  bool ParseTyped(const std::string& TagName, TKind Kind, double& F, bool& B, int32_t& I);
  bool ElementTyped(const std::string& TagName, int32_t DataIdx, TKind Kind, double& F, bool& B, int32_t& I);
  void Found(const std::string& TagName, int32_t s, int32_t e);

  std::vector<std::string> fSl;
  int32_t fCurrentIdx = 0;
  TQelComps_DataParserTag fCurrentTag;
  bool fbSequentialFindTag;
};
