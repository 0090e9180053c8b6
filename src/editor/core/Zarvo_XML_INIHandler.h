// A sectioned settings store kept in one XML file: sections hold named subsections (presets),
// which hold named, typed parameters. The batch presets and the filter presets each keep one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "platform/Classes.h"

namespace pugi {
class xml_document;
class xml_node;
}  // namespace pugi

// A value written to the store. The empty alternative and 64-bit integers stand for the kinds
// the store does not write (they change nothing).
using TZarvo_XMLValue = std::variant<std::monostate, int32_t, uint8_t, float, double, bool, std::string, int64_t>;

// Raised by Retrieve for a file that cannot be read or parsed, and by Save for one that cannot be
// written. The store stays usable after either.
class EZarvoXMLStoreError : public Exception {
  using Exception::Exception;
};

class TZarvo_XML_INIHandler : public TObject {
public:
  TZarvo_XML_INIHandler(const std::string& FileName, const std::string& RootName);
  ~TZarvo_XML_INIHandler() override;
  TZarvo_XML_INIHandler(const TZarvo_XML_INIHandler&) = delete;
  TZarvo_XML_INIHandler& operator=(const TZarvo_XML_INIHandler&) = delete;

  const std::string& FileName() const { return fFileName; }
  const std::string& RootName() const { return fRootName; }

  // Replaces the document by the file's content. A file that cannot be read or parsed (or holds
  // no root element) raises EZarvoXMLStoreError and leaves the store with its empty root.
  void Retrieve();
  // Start-up form of Retrieve: a file that does not exist leaves the store as it is; one that
  // cannot be parsed is kept as a copy beside it ("<name>.bad", returned in BadCopy) and the store
  // starts with its empty root. Returns the error text, empty when the file was read or missing.
  std::string RetrieveOrRecover(std::string* BadCopy = nullptr);
  // Writes through a temporary file renamed over FileName; EZarvoXMLStoreError on failure, the old
  // file then stays as it was.
  void Save();
  // The document as Save writes it.
  std::string SaveToString() const;

  void AddSection(const std::string& theSection);
  void AddSubSection(const std::string& theSection, const std::string& theSubSection);
  void AddPreset(const std::string& theSection, const std::string& thePreset) { AddSubSection(theSection, thePreset); }
  void AddAttribute(pugi::xml_node theNode, const std::string& theAttribName, const TZarvo_XMLValue& theAttribValue);
  // They locate their element and set nothing; kept for the callers that name them.
  void AddAttribute_Section(const std::string& theSection, const std::string& theAttribName,
                            const TZarvo_XMLValue& theAttribValue);
  void AddAttribute_SubSection(const std::string& theSection, const std::string& theSubSection,
                               const std::string& theAttribName, const TZarvo_XMLValue& theAttribValue);

  void Write_Param(const std::string& theSection, const std::string& theSubSection, const std::string& theParamName,
                   const TZarvo_XMLValue& theParamValue);
  // A literal text stays a text (it would otherwise pick the boolean alternative).
  void Write_Param(const std::string& theSection, const std::string& theSubSection, const std::string& theParamName,
                   const char* theParamValue) {
    Write_Param(theSection, theSubSection, theParamName, TZarvo_XMLValue(std::string(theParamValue)));
  }

  // A missing section, subsection or "PARAMS" leaves theParamValue as passed; a missing parameter
  // or text that does not convert gives the kind's default.
  void Read_Param_Single(float& theParamValue, const std::string& theSection, const std::string& theSubSection,
                         const std::string& theParamName) const;
  void Read_Param_Double(double& theParamValue, const std::string& theSection, const std::string& theSubSection,
                         const std::string& theParamName) const;
  void Read_Param_Int(int32_t& theParamValue, const std::string& theSection, const std::string& theSubSection,
                      const std::string& theParamName) const;
  void Read_Param_Str(std::string& theParamValue, const std::string& theSection, const std::string& theSubSection,
                      const std::string& theParamName) const;
  void Read_Param_Bool(bool& theParamValue, const std::string& theSection, const std::string& theSubSection,
                       const std::string& theParamName) const;

  // Names that are not valid XML names (a blank, a leading digit, ...) are stored encoded, each
  // offending byte as "_xHH_"; valid names stay as they are. DecodeName reverses it.
  static std::string EncodeName(const std::string& Name);
  static std::string DecodeName(const std::string& Encoded);
  // The value's text as the store writes it; false for the kinds it does not write.
  static bool ValueText(const TZarvo_XMLValue& Value, std::string& Text);

private:
  void ResetDocument();
  pugi::xml_node Root() const;
  pugi::xml_node FindParams(const std::string& theSection, const std::string& theSubSection) const;

  std::unique_ptr<pugi::xml_document> fLowLevel_XML;
  std::string fFileName;
  std::string fRootName;
};
