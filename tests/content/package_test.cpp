/*
 * Tests the zip package readers. ReadPackageEntry finds an entry by case-insensitive name suffix
 * and copies it into a caller buffer. ReadPackageText returns an entry's bytes followed by zeros.
 * LoadPackageImage decodes an entry into a bitmap. ResolvePackagePath chooses between a package
 * file beside the program and a copy extracted from a resource into the work folder. Archives are
 * written on the fly with WriteZip into temporary folders, and a Windows-only test checks where
 * ComputeContentFolders puts its folders.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "content/package.h"
#include "content/zip_fixture.h"
#include "platform/image_decoder.h"
#include "support/test_seams.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

using quillon::ReadPackageEntry;
using quillon::test::Bytes;
using quillon::test::WriteZip;
using quillon::test::ZipEntry;

std::string ReadEntryText(const std::filesystem::path& zip, const std::string& name) {
  const auto bytes = quillon::ReadPackageText(zip, name);
  // The text form ends in a zero, so building a std::string from its data stops there. An empty
  // result means the entry was not found.
  return bytes.empty() ? std::string() : std::string(reinterpret_cast<const char*>(bytes.data()));
}

class PackageEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteZip(zip_, {
                                   {"skin korvel/", {}},
                                   {"skin korvel/skin.json", Bytes("{\"skin\":1}")},
                                   {"a/model.json", Bytes("first")},
                                   {"b/model.json", Bytes("second")},
                                   {"icons/xf_copy.png", Bytes("prefixed")},
                                   {"empty.txt", {}},
                                   {"ten.bin", Bytes("0123456789")},
                               }));
  }
  kt::test::TempDir dir_;
  std::filesystem::path zip_ = dir_.path() / "p.zip";
};

// The end of each entry name is compared with the lookup, ignoring case, and the first matching
// entry in archive order is used.
TEST_F(PackageEntries, MatchesTheEndOfTheNameIgnoringCaseAndTheFirstMatchWins) {
  const struct {
    const char* lookup;
    const char* expected;  // "" when nothing is found
  } cases[] = {
      {"skin.json", "{\"skin\":1}"},
      {"SKIN KORVEL/SKIN.JSON", "{\"skin\":1}"},
      {"Skin.Json", "{\"skin\":1}"},
      {"model.json", "first"},       // two entries end so; archive order decides
      {"b/model.json", "second"},
      {"f_copy.png", "prefixed"},    // extra characters in front still match
      {"/skin korvel/skin.json", ""},  // longer than the entry name
      {"skin.jso", ""},
      {"missing.json", ""},
      {"empty.txt", ""},             // size 0 reads as absent
  };
  for (const auto& c : cases) EXPECT_EQ(ReadEntryText(zip_, c.lookup), c.expected) << c.lookup;
}

// With a null buffer or a zero size, only the entry size comes back. Otherwise up to buffer_size
// bytes are copied, and a single zero is added only if the buffer has room. Example: size 11 for
// the 10-byte entry copies 10 bytes and writes a zero at index 10, while size 10 copies 10 and
// writes nothing more.
TEST_F(PackageEntries, AnswersTheFullSizeAndTerminatesOnlyWhenThereIsRoom) {
  EXPECT_EQ(ReadPackageEntry(zip_, "ten.bin", nullptr, 0), 10u);
  EXPECT_EQ(ReadPackageEntry(zip_, "empty.txt", nullptr, 0), 0u);

  const struct {
    std::size_t buffer_size;
    std::size_t copied;
    bool terminated;
  } cases[] = {{4, 4, false}, {10, 10, false}, {11, 10, true}, {16, 10, true}};
  for (const auto& c : cases) {
    uint8_t buffer[24];
    // 0xAA marks bytes that must stay unwritten.
    std::memset(buffer, 0xAA, sizeof(buffer));
    EXPECT_EQ(ReadPackageEntry(zip_, "ten.bin", buffer, c.buffer_size), 10u) << c.buffer_size;
    EXPECT_EQ(std::memcmp(buffer, "0123456789", c.copied), 0) << c.buffer_size;
    if (c.terminated) {
      EXPECT_EQ(buffer[c.copied], 0) << c.buffer_size;
      EXPECT_EQ(buffer[c.copied + 1], 0xAA) << "only one zero is written";
    } else {
      EXPECT_EQ(buffer[c.buffer_size], 0xAA) << "nothing written past the buffer size " << c.buffer_size;
    }
  }
  // A zero buffer size means "size only" even with a buffer.
  uint8_t untouched = 0xAA;
  EXPECT_EQ(ReadPackageEntry(zip_, "ten.bin", &untouched, 0), 10u);
  EXPECT_EQ(untouched, 0xAA);
}

TEST(PackageEntry, ReadsLargeEntriesWhole) {
  kt::test::TempDir dir;
  std::vector<uint8_t> big(100000);
  uint32_t x = 12345;
  // A linear congruential step keeps the top byte of each state, giving 100000 varied bytes so
  // that a misplaced or missing chunk would show.
  for (auto& b : big) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  ASSERT_TRUE(WriteZip(dir.path() / "big.zip", {{"data/big.bin", big}}));

  const auto text = quillon::ReadPackageText(dir.path() / "big.zip", "big.bin");
  // The data is returned whole, followed by two zero bytes.
  ASSERT_EQ(text.size(), big.size() + 2);
  EXPECT_TRUE(std::equal(big.begin(), big.end(), text.begin()));
  EXPECT_EQ(text[big.size()], 0);
  EXPECT_EQ(text[big.size() + 1], 0);
}

TEST(PackageEntry, AnUnreadableFirstMatchEndsTheSearch) {
  kt::test::TempDir dir;
  const auto zip = dir.path() / "p.zip";
  // The first entry is written with the extra flag set so that it cannot be read. A lookup
  // matching it returns 0 without going on to b/pic.png, which is still found by its longer name.
  ASSERT_TRUE(WriteZip(zip, {{"a/pic.png", Bytes("xxxx"), true}, {"b/pic.png", Bytes("good")}}));
  EXPECT_EQ(ReadPackageEntry(zip, "pic.png", nullptr, 0), 0u);
  EXPECT_EQ(ReadPackageEntry(zip, "b/pic.png", nullptr, 0), 4u);
}

// A half-length copy, plain text, an empty file, an archive with no entries, a missing file and a
// folder all read as size 0 and decode to no image.
TEST(PackageEntry, FilesThatAreNoArchiveAnswerNothing) {
  kt::test::TempDir dir;
  const auto good = dir.path() / "good.zip";
  ASSERT_TRUE(WriteZip(good, {{"a/skin.json", Bytes("{}")}}));
  const auto bytes = kt::test::ReadFileBytes(good);

  const auto truncated = dir.path() / "truncated.zip";
  std::ofstream(truncated, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size() / 2));
  const auto text = dir.path() / "text.zip";
  std::ofstream(text) << "this is no zip archive, just some text";
  const auto empty = dir.path() / "empty.zip";
  std::ofstream(empty).close();
  const auto no_entries = dir.path() / "no-entries.zip";
  ASSERT_TRUE(WriteZip(no_entries, {}));

  ASSERT_EQ(ReadPackageEntry(good, "skin.json", nullptr, 0), 2u);
  for (const auto& path : {truncated, text, empty, no_entries, dir.path() / "missing.zip", dir.path()}) {
    uint8_t buffer[8] = {};
    EXPECT_EQ(ReadPackageEntry(path, "skin.json", buffer, sizeof(buffer)), 0u) << path;
    EXPECT_EQ(quillon::LoadPackageImage(path, "skin.json"), nullptr) << path;
  }
}

TEST(PackageEntry, OpensPathsOutsideTheAnsiCodePage) {
  kt::test::TempDir dir;
  // The folder name uses characters outside a typical narrow code page, which checks that the path
  // reaches the archive intact.
  const auto folder = dir.path() / std::filesystem::path(u8"パッケージ ü");
  std::filesystem::create_directories(folder);
  const auto zip = folder / "model.zip";
  ASSERT_TRUE(WriteZip(zip, {{"m/model.json", Bytes("{\"model_name\":\"x\"}")}}));
  EXPECT_EQ(ReadEntryText(zip, "model.json"), "{\"model_name\":\"x\"}");
}

// The reference PNG's width and height are read as big-endian 32-bit values at byte offsets 16 and
// 20, where the PNG header chunk stores them, and compared with what the decoder reports.
TEST(PackageImage, DecodesPicturesAndRefusesOtherBytes) {
  kt::test::TempDir dir;
  const auto png = kt::test::ReadFileBytes(kt::test::SourceFile("resources/function/function korvel/f_copy.png"));
  ASSERT_GT(png.size(), 33u);
  const auto zip = dir.path() / "p.zip";
  ASSERT_TRUE(WriteZip(zip, {{"f/f_copy.png", png}, {"f/broken.png", Bytes("not a picture at all, honestly")}}));

  auto& decoder = kt::CurrentImageDecoder();
  KT_BITMAP bitmap = quillon::LoadPackageImage(zip, "f_copy.png");
  ASSERT_NE(bitmap, nullptr);
  int width = 0, height = 0;
  ASSERT_TRUE(decoder.Size(bitmap, width, height));
  auto be32 = [&](std::size_t at) {
    return static_cast<int>((uint32_t{png[at]} << 24) | (uint32_t{png[at + 1]} << 16) | (uint32_t{png[at + 2]} << 8) |
                            png[at + 3]);
  };
  EXPECT_EQ(width, be32(16));
  EXPECT_EQ(height, be32(20));
  // The test hands the bitmap back to the decoder that made it.
  decoder.Release(bitmap);

  // Bytes that are no picture, and a missing entry, both give a null bitmap.
  EXPECT_EQ(quillon::LoadPackageImage(zip, "broken.png"), nullptr);
  EXPECT_EQ(quillon::LoadPackageImage(zip, "absent.png"), nullptr);
}

class PackagePath : public ::testing::Test {
 protected:
  // Program, work and scratch folders are separate temporary folders, and settings share the work
  // folder. built_ is the archive that tests serve as the resource.
  void SetUp() override {
    folders_.app = app_.path();
    folders_.work = work_.path();
    folders_.settings = work_.path();
    ASSERT_TRUE(WriteZip(built_, {{"function korvel/function.json", Bytes("[\"built\"]")}}));
  }
  kt::test::TempDir app_, work_, scratch_;
  quillon::ContentFolders folders_;
  kt::test::FakeResources resources_;
  std::filesystem::path built_ = scratch_.path() / "built.zip";
};

// A package file with the override name beside the program is returned as is, and no copy is
// extracted into the work folder.
TEST_F(PackagePath, AnOverrideBesideTheExecutableWinsAndNothingIsExtracted) {
  resources_.AddFile("BINARY", 135, built_);
  ASSERT_TRUE(WriteZip(app_.path() / "function.pkg", {{"mine/function.json", Bytes("[\"override\"]")}}));

  const auto path = quillon::ResolvePackagePath(folders_, "function.pkg", 135, "function.zip");
  EXPECT_EQ(path, app_.path() / "function.pkg");
  EXPECT_EQ(ReadEntryText(path, "function.json"), "[\"override\"]");
  EXPECT_FALSE(std::filesystem::exists(work_.path() / "function.zip"));
}

// Without an override, the resource bytes are written to the work folder under the extraction
// name, and that path is returned.
TEST_F(PackagePath, TheBuiltInPackageIsExtractedOverAnOldCopy) {
  resources_.AddFile("BINARY", 135, built_);
  // A longer stale copy: the new one must replace it whole, not overwrite its beginning.
  std::ofstream(work_.path() / "function.zip", std::ios::binary) << std::string(5000, 'x');

  const auto path = quillon::ResolvePackagePath(folders_, "function.pkg", 135, "function.zip");
  EXPECT_EQ(path, work_.path() / "function.zip");
  EXPECT_EQ(kt::test::ReadFileBytes(path), kt::test::ReadFileBytes(built_));
  EXPECT_EQ(ReadEntryText(path, "function.json"), "[\"built\"]");
}

// When nothing can be extracted, the override path is returned even though no file exists there,
// so reading from it finds no entries.
TEST_F(PackagePath, WithoutResourceOrWritableWorkFolderTheOverridePathIsAnswered) {
  const auto candidate = app_.path() / "function.pkg";
  // Missing resource, then an empty one.
  EXPECT_EQ(quillon::ResolvePackagePath(folders_, "function.pkg", 135, "function.zip"), candidate);
  resources_.Add("BINARY", 135, {});
  EXPECT_EQ(quillon::ResolvePackagePath(folders_, "function.pkg", 135, "function.zip"), candidate);
  EXPECT_FALSE(std::filesystem::exists(work_.path() / "function.zip"));

  // A work folder that does not exist.
  resources_.AddFile("BINARY", 135, built_);
  folders_.work = work_.path() / "gone" / "deeper";
  const auto path = quillon::ResolvePackagePath(folders_, "function.pkg", 135, "function.zip");
  EXPECT_EQ(path, candidate);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(ReadPackageEntry(path, "function.json", nullptr, 0), 0u);
}

#if defined(_WIN32)
// The program folder ends in a backslash and, joined with the executable name, gives the module
// path. The work folder is a named subfolder of the temp folder. Work and settings are different
// existing folders ending in that same subfolder name.
TEST(ContentFolders, SitBesideTheProgramAndInTheUsersFolders) {
  const quillon::ContentFolders folders = quillon::ComputeContentFolders();

  wchar_t module[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  const std::wstring app = folders.app.wstring();
  ASSERT_FALSE(app.empty());
  EXPECT_EQ(app.back(), L'\\');
  EXPECT_EQ(app + L"content_tests.exe", std::wstring(module));

  wchar_t temp[1024] = {};
  GetTempPathW(1024, temp);
  EXPECT_EQ(folders.work.wstring(), std::wstring(temp) + L"KORVEL Mouse Function Setting\\");
  for (const auto* folder : {&folders.work, &folders.settings}) {
    EXPECT_TRUE(folder->wstring().ends_with(L"\\KORVEL Mouse Function Setting\\")) << folder->string();
    EXPECT_TRUE(std::filesystem::is_directory(*folder)) << folder->string();
  }
  EXPECT_NE(folders.work, folders.settings);
  // A second call reuses the existing folders.
  EXPECT_EQ(quillon::ComputeContentFolders().settings, folders.settings);
}
#endif

}  // namespace
