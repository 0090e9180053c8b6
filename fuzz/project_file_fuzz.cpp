// Feeds arbitrary bytes to the project-file reader: each input must be read whole or refused
// cleanly (false or a stream error, the project unchanged), never crash or over-read.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_Editor_ProjectFile.h"

namespace {

// The reader takes a file name: one in-memory file, rewritten for every input.
const std::string& InputFileName() {
  static const std::string name = [] {
    const int fd = ::memfd_create("zl_project_fuzz", 0);
    if (fd < 0) __builtin_trap();
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return name;
}

void SetInput(const uint8_t* Data, size_t Size) {
  const int fd = std::stoi(InputFileName().substr(14));
  if (::ftruncate(fd, 0) != 0) __builtin_trap();
  size_t done = 0;
  while (done < Size) {
    const ssize_t n = ::pwrite(fd, Data + done, Size - done, static_cast<off_t>(done));
    if (n <= 0) __builtin_trap();
    done += static_cast<size_t>(n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  SetInput(Data, Size);
  // A project that is not current: pixels stay in memory, no working files are written.
  TZarvo_Project project;
  TZarvo_Output output;
  project.SetOutput(&output);
  TMultiPicsFormat_ZarvoProject handler(&project);
  try {
    handler.ReadFromFile(InputFileName(), false, true);
  } catch (const EStreamError&) {
    // Refused as damaged.
  }
  handler.ReadFromFile(InputFileName(), true, true);
  if (project.IsStreaming()) __builtin_trap();
  project.SetOutput(nullptr);
  return 0;
}
