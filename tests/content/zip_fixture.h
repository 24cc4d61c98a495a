// Writes small zip archives for the content tests and benchmarks, entries in the order given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillon::test {

struct ZipEntry {
  std::string name;
  std::vector<uint8_t> bytes;
  // Marked with a compression method the reader does not know, so it cannot be opened.
  bool unreadable = false;
};

std::vector<uint8_t> Bytes(const std::string& text);

// Writes `entries` as a zip archive at `path` (deflate); answers false when it cannot.
bool WriteZip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

}  // namespace quillon::test
