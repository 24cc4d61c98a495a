/*
 * Wraps the minizip reader behind an opaque handle. The constructor opens the archive through
 * OpenUnzipFile, GoToFirst and GoToNext move the current entry, CurrentName and CurrentSize query
 * it, and OpenCurrent, ReadCurrent and CloseCurrent read its bytes. Moving to another entry, or
 * opening one, first closes any entry still open, and the destructor closes the open entry before
 * the archive, so callers never close anything themselves. When the archive did not open, every
 * method answers false or -1.
 */
#include "zip_archive.h"

#include <minizip/unzip.h>

namespace quillon {

#if !defined(_WIN32)
// Off Windows the narrow path string goes straight to the default file functions.
void* OpenUnzipFile(const std::filesystem::path& path) { return unzOpen64(path.c_str()); }
#endif

ZipArchive::ZipArchive(const std::filesystem::path& path) : handle_(OpenUnzipFile(path)) {}

ZipArchive::~ZipArchive() {
  if (!handle_) return;
  CloseCurrent();
  unzClose(static_cast<unzFile>(handle_));
}

bool ZipArchive::GoToFirst() {
  if (!handle_) return false;
  CloseCurrent();
  return unzGoToFirstFile(static_cast<unzFile>(handle_)) == UNZ_OK;
}

bool ZipArchive::GoToNext() {
  if (!handle_) return false;
  CloseCurrent();
  return unzGoToNextFile(static_cast<unzFile>(handle_)) == UNZ_OK;
}

bool ZipArchive::CurrentName(std::string& name) const {
  name.clear();
  if (!handle_) return false;
  // One zeroed byte more than the reader is allowed to fill.
  char buffer[kMaxNameBytes + 1] = {};
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(static_cast<unzFile>(handle_), &info, buffer, kMaxNameBytes, nullptr, 0,
                              nullptr, 0) != UNZ_OK)
    return false;
  // The reader leaves a name that fills the buffer unterminated.
  const std::size_t length = info.size_filename < kMaxNameBytes ? info.size_filename : kMaxNameBytes;
  name.assign(buffer, length);
  return true;
}

bool ZipArchive::CurrentSize(std::uint64_t& size) const {
  size = 0;
  if (!handle_) return false;
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(static_cast<unzFile>(handle_), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
    return false;
  size = info.uncompressed_size;
  return true;
}

bool ZipArchive::OpenCurrent() {
  if (!handle_) return false;
  CloseCurrent();
  entry_open_ = unzOpenCurrentFile(static_cast<unzFile>(handle_)) == UNZ_OK;
  return entry_open_;
}

int ZipArchive::ReadCurrent(void* buffer, unsigned int size) {
  // Reading before OpenCurrent answers -1, the same sign the reader uses for its errors.
  if (!entry_open_) return -1;
  return unzReadCurrentFile(static_cast<unzFile>(handle_), buffer, size);
}

void ZipArchive::CloseCurrent() {
  if (!entry_open_) return;
  unzCloseCurrentFile(static_cast<unzFile>(handle_));
  entry_open_ = false;
}

}  // namespace quillon
