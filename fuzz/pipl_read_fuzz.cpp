// Plug-in files are outside input: the PE and ELF resource readers and the PiPL property lists must
// take any bytes without over-reading. An input that starts like a Windows library is read as one
// (with its codes little-endian), one that starts like an ELF file likewise, anything else as the
// bytes of a resource section.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "plugins8bf/ElfResources.h"
#include "plugins8bf/PSPIPL.h"
#include "plugins8bf/PeResources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const bool elf = Size >= 4 && std::memcmp(Data, "\x7f" "ELF", 4) == 0;
  TPeImage pe;
  const bool windows = Pe_ReadImage(Data, Size, pe);
  const std::vector<TZl8bfResource> res =
      windows ? pe.Resources : elf ? Zl8bf_ReadResources(Data, Size) : Zl8bf_ParseResourceSection(Data, Size);
  for (const TZl8bfResource& r : res) {
    if (r.Data.size() <= 2) continue;
    TPIPLManager m;
    m.SetMachine(pe.Machine);
    m.LoadPropertyList(r.Data.data() + 2, r.Data.size() - 2, windows);
    (void)m.Name();
    (void)m.Category();
    (void)m.Entrypoint();
    (void)m.PropertyAsInteger("fici");
    (void)m.PropertyAsPIType("kind");
    (void)m.GetDataSize();
  }
  return 0;
}
