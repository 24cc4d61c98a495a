// A small owner of one open zip archive: walk its entries in archive order and read the current one.
// Every package reader goes through it, so the archive and the open entry are always closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace quillon {

class ZipArchive {
 public:
  // Longest entry name that is read; longer names are cut.
  static constexpr std::size_t kMaxNameBytes = 1024;

  explicit ZipArchive(const std::filesystem::path& path);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  bool IsOpen() const { return handle_ != nullptr; }

  // Move to the first / next entry; false when there is none (or the archive is not open).
  bool GoToFirst();
  bool GoToNext();

  // Full name (folders included) and uncompressed size of the current entry.
  bool CurrentName(std::string& name) const;
  bool CurrentSize(std::uint64_t& size) const;

  // The current entry's data. Read answers the bytes read, 0 at its end, below 0 on an error.
  bool OpenCurrent();
  int ReadCurrent(void* buffer, unsigned int size);
  void CloseCurrent();

 private:
  void* handle_;
  bool entry_open_ = false;
};

// Opens the archive file for the unzip functions; null when it cannot. Windows uses the wide
// file functions so that a path outside the ANSI code page opens too.
void* OpenUnzipFile(const std::filesystem::path& path);

}  // namespace quillon
