// Settings stores are user files: any bytes must load or be refused with the store's own error,
// and a loaded store must answer every lookup.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInputFile.h"
#include "editor/core/Zarvo_XML_INIHandler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzSetInput(Data, Size);
  TZarvo_XML_INIHandler st(FuzzInputFileName(), "ZL_FILTERS_ROOT");
  try {
    st.Retrieve();
  } catch (const EZarvoXMLStoreError&) {
  }
  int32_t i = 0;
  double d = 0;
  bool b = false;
  std::string s;
  st.Read_Param_Int(i, "QuickFix", "Default", "Gamma");
  st.Read_Param_Double(d, "a", "b", "c");
  st.Read_Param_Bool(b, "a", "b", "c");
  st.Read_Param_Str(s, "a", "b", "c");
  st.AddSection("a");
  st.AddSubSection("a", "b");
  st.Write_Param("a", "b", "c", int32_t(1));
  (void)st.SaveToString();
  return 0;
}
