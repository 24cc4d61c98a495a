// Packages may sit under any user path, so the archive is opened with the wide file functions.
#include <windows.h>

// unzip.h first: iowin32.h relies on the zlib and ioapi declarations it brings.
#include <minizip/unzip.h>
#include <minizip/iowin32.h>

#include "content/zip_archive.h"

namespace quillon {

void* OpenUnzipFile(const std::filesystem::path& path) {
  zlib_filefunc64_def functions{};
  fill_win32_filefunc64W(&functions);
  return unzOpen2_64(path.c_str(), &functions);
}

}  // namespace quillon
