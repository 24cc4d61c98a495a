/*
 * Builds zip archives with minizip, deflating each entry in the order given. After the archive is
 * closed, it patches the finished file's bytes so that entries flagged unreadable name compression
 * method 14 in both their local and their central headers. WriteZip opens the archive through
 * wide-character file functions on Windows, because there `path.c_str()` yields wide characters.
 * It then writes and closes each entry in turn. MarkUnreadable runs only after zipClose, because
 * the central directory is written only when the archive is closed.
 */
#include "zip_fixture.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <set>

#if defined(_WIN32)
#include <windows.h>
#include <minizip/iowin32.h>
#endif

namespace quillon::test {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

namespace {

// Little-endian 16-bit read: bytes {0x1C, 0x01} give 0x011C. The caller must keep `at + 1` inside
// `b`.
uint16_t Le16(const std::vector<uint8_t>& b, std::size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// Marks the named entries as compressed with LZMA (method 14), in the local and the central headers.
bool MarkUnreadable(const std::filesystem::path& path, const std::set<std::string>& names) {
  std::error_code ec;
  const auto file_size = std::filesystem::file_size(path, ec);
  if (ec) return false;
  // The whole archive is read into memory, patched in place and written back as one block.
  std::vector<uint8_t> b(static_cast<std::size_t>(file_size));
  {
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
    if (!in) return false;
  }
  // Every offset is tried as a possible "PK" signature. Stopping at `p + 46 <= size` keeps all
  // fixed-field reads below (at most offset 29) inside the buffer.
  for (std::size_t p = 0; p + 46 <= b.size(); ++p) {
    if (b[p] != 'P' || b[p + 1] != 'K') continue;
    std::size_t name_at = 0, name_length = 0, method_at = 0;
    // Signature 3,4 is a local header: name length at 26, name at 30, method at 8. Signature 1,2
    // is a central header: name length at 28, name at 46, method at 10.
    if (b[p + 2] == 3 && b[p + 3] == 4) {
      name_length = Le16(b, p + 26);
      name_at = p + 30;
      method_at = p + 8;
    } else if (b[p + 2] == 1 && b[p + 3] == 2) {
      name_length = Le16(b, p + 28);
      name_at = p + 46;
      method_at = p + 10;
    } else {
      continue;
    }
    // A name that would run past the end of the file is skipped rather than read.
    if (name_at + name_length > b.size()) continue;
    if (names.count(std::string(b.begin() + static_cast<std::ptrdiff_t>(name_at),
                                b.begin() + static_cast<std::ptrdiff_t>(name_at + name_length))) == 0)
      continue;
    // The method field is little-endian, so 14 is written as the bytes 14, 0.
    b[method_at] = 14;
    b[method_at + 1] = 0;
  }
  // Truncating and rewriting the whole file; a failed write reports false.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return static_cast<bool>(out);
}

}  // namespace

bool WriteZip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
#if defined(_WIN32)
  zlib_filefunc64_def functions{};
  fill_win32_filefunc64W(&functions);
  zipFile zip = zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
#else
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
#endif
  if (!zip) return false;
  bool ok = true;
  std::set<std::string> unreadable;
  for (const auto& e : entries) {
    zip_fileinfo info{};
    if (zipOpenNewFileInZip64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, 0) != ZIP_OK) {
      ok = false;
      break;
    }
    // An entry with no bytes skips the write call, but it is still opened and closed so it appears
    // in the archive.
    const auto size = static_cast<unsigned>(e.bytes.size());
    if (size > 0 && zipWriteInFileInZip(zip, e.bytes.data(), size) != ZIP_OK) ok = false;
    if (zipCloseFileInZip(zip) != ZIP_OK) ok = false;
    // The loop breaks only after zipCloseFileInZip, so a failed entry is still closed and zipClose
    // below still runs.
    if (!ok) break;
    // Only entries that were written successfully are queued for patching.
    if (e.unreadable) unreadable.insert(e.name);
  }
  if (zipClose(zip, nullptr) != ZIP_OK) ok = false;
  // Patching runs only on a complete archive, because the central headers it also rewrites exist
  // only after zipClose.
  if (ok && !unreadable.empty()) ok = MarkUnreadable(path, unreadable);
  return ok;
}

}  // namespace quillon::test
