// The DICOM data dictionary: one entry per registered data element, in ascending order of group
// and then element (both unsigned), so that lookups can bisect.
#pragma once

#include <cstdint>

// The value representations the dictionary distinguishes, numbered from 0 in this order.
enum TPxDICOMDataType : uint8_t {
  dt_AE, dt_AS, dt_AT, dt_CS, dt_DA, dt_DS, dt_DT, dt_FD, dt_FL, dt_IS, dt_LO, dt_LT, dt_OB, dt_OF,
  dt_OW, dt_PN, dt_SH, dt_SL, dt_SQ, dt_SS, dt_ST, dt_TM, dt_UI, dt_UL, dt_US, dt_UT, dt_xs, dt_Other
};

struct TPxDICOMDictEntry {
  uint16_t Group;
  uint16_t Element;
  TPxDICOMDataType DataType;
  const char* Description;
  bool IsDeprecated;
};

extern const TPxDICOMDictEntry PxDICOMDictionary[];
extern const int32_t PxDICOMDictionaryCount;

// The entry of (Group, Element), nullptr when the pair is not registered.
const TPxDICOMDictEntry* PxDICOMFindDictEntry(uint16_t Group, uint16_t Element);
