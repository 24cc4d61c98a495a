// Test doubles for the platform seams: each installs itself for its lifetime.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "misc/text.h"
#include "platform/message_box.h"
#include "platform/resources.h"

namespace kt::test {

// Records every message instead of showing it.
class RecordedMessages final : public MessageBoxSink {
 public:
  RecordedMessages();
  ~RecordedMessages() override;
  void Show(WStringView text) override;
  std::vector<std::string> texts;  // UTF-8

 private:
  MessageBoxSink* previous_;
};

// Resources held in memory, keyed by type and number.
class FakeResources final : public ResourceSource {
 public:
  FakeResources();
  ~FakeResources() override;
  void Add(const std::string& type, unsigned int id, std::vector<uint8_t> bytes);
  void AddFile(const std::string& type, unsigned int id, const std::filesystem::path& file);
  void Remove(const std::string& type, unsigned int id);
  std::span<const uint8_t> Find(KT_MODULE module, WStringView type, unsigned int id) override;

 private:
  std::map<std::pair<std::string, unsigned int>, std::vector<uint8_t>> items_;
  ResourceSource* previous_;
};

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& file);

// The packages and the language table as built from resources/.
std::filesystem::path BuiltPackage(const std::string& name);  // "function", "model", "skin"
std::filesystem::path SourceFile(const std::string& relative);

// A fresh empty folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kt::test
