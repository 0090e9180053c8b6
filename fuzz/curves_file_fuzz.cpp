// Curves files are user files: the tagged reader, the first-version reader and the Photoshop
// reader must each take any bytes, reading curves or refusing them with a clear error.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "effects/curves/QelComps_RGBCurves.h"
#include "platform/Classes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static TRGBCurves_Model* m = new TRGBCurves_Model();  // one control for the whole run
  TMemoryStream s;
  if (Size > 0) s.WriteBuffer(Data, static_cast<int64_t>(Size));
  s.SetPosition(0);
  TQelComps_DataParser p(true);
  if (p.ReadTags_FromStream(s)) {
    try {
      (void)m->ReadCurvesTags(p);
    } catch (const Exception&) {
    }
    try {
      (void)m->ReadCurvesV1(p.Lines());
    } catch (const Exception&) {
    }
  }
  (void)m->PS_ReadCurves(Data, Size);
  // Whatever was read must still make tables.
  TRGBCurves_Lutarray all;
  TRGBCurves_LUT grey;
  m->ExportLUTs(all, grey);
  return 0;
}
