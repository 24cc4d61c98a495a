/*
 * Implements the test doubles and file helpers. RecordedMessages and FakeResources install
 * themselves through SetMessageBox and SetResourceSource on construction and put back whatever was
 * there before on destruction, so they nest when destroyed in reverse order. TempDir makes a fresh
 * folder and removes it with everything inside.
 */
#include "support/test_seams.h"

#include <atomic>
#include <fstream>
#include <random>

namespace kt::test {

RecordedMessages::RecordedMessages() : previous_(SetMessageBox(this)) {}
RecordedMessages::~RecordedMessages() { SetMessageBox(previous_); }
// Stored as UTF-8 so tests compare against plain std::string literals.
void RecordedMessages::Show(WStringView text) { texts.push_back(Utf16ToUtf8(text)); }

FakeResources::FakeResources() : previous_(SetResourceSource(this)) {}
FakeResources::~FakeResources() { SetResourceSource(previous_); }

void FakeResources::Add(const std::string& type, unsigned int id, std::vector<uint8_t> bytes) {
  // Adding under an existing type and number replaces the earlier bytes.
  items_[{type, id}] = std::move(bytes);
}
void FakeResources::AddFile(const std::string& type, unsigned int id, const std::filesystem::path& file) {
  Add(type, id, ReadFileBytes(file));
}
void FakeResources::Remove(const std::string& type, unsigned int id) { items_.erase({type, id}); }

// The module is not looked at; an unknown key gives an empty span, and a found one points into
// items_ until that entry is replaced or removed.
std::span<const uint8_t> FakeResources::Find(KT_MODULE, WStringView type, unsigned int id) {
  const auto it = items_.find({Utf16ToUtf8(type), id});
  if (it == items_.end()) return {};
  return {it->second.data(), it->second.size()};
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened gives an empty vector.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path BuiltPackage(const std::string& name) {
  return std::filesystem::path(QUILLON_PACKAGE_DIR) / (name + ".zip");
}
std::filesystem::path SourceFile(const std::string& relative) {
  return std::filesystem::path(QUILLON_SOURCE_DIR) / relative;
}

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() /
          ("quillon-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(path_);
}
TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace kt::test
