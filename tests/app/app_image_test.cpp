// Loads the real Quillon.exe as a module and reads it the way the program and other programs do.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "kt.h"
#include "support/test_seams.h"

namespace {

std::wstring ExePath() { return kt::Utf8ToUtf16(QUILLON_EXE); }

// Each test maps the executable afresh as a data file and image-resource file, so its resources
// can be read without running its code; TearDown frees the mapping.
class QuillonImage : public testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryExW(ExePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << "cannot load " << QUILLON_EXE << " error " << GetLastError();
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }
  // Copies resource id through the library's loader and frees the loader's buffer; a size of zero
  // or less gives an empty vector, so a missing resource never equals a non-empty expected file.
  std::vector<uint8_t> Binary(unsigned id) {
    unsigned char* buffer = nullptr;
    const int size = KT_MISC_LoadBinaryFromID(id, &buffer, module_);
    std::vector<uint8_t> out;
    if (size > 0) out.assign(buffer, buffer + size);
    KT_MISC_FreeBuffer(buffer);
    return out;
  }
  HMODULE module_ = nullptr;
};

TEST_F(QuillonImage, CarriesThePackagesAndTheLanguageTableAsBuilt) {
  const struct {
    unsigned id;
    std::filesystem::path source;
  } resources[] = {
      {130, kt::test::BuiltPackage("skin")},
      {131, kt::test::BuiltPackage("model")},
      {135, kt::test::BuiltPackage("function")},
      {136, std::filesystem::path(kt::Utf8ToUtf16(QUILLON_LANGUAGE_JSON))},
  };
  for (const auto& r : resources) {
    const auto expected = kt::test::ReadFileBytes(r.source);
    // A non-empty expected file keeps the comparison from passing with two empty vectors.
    ASSERT_FALSE(expected.empty()) << r.source;
    EXPECT_EQ(Binary(r.id), expected) << "resource " << r.id;
  }
  const std::vector<uint8_t> zip_magic = {'P', 'K', 3, 4};
  // Resource 135 must also be a zip archive, checked by its first four bytes.
  EXPECT_TRUE(std::equal(zip_magic.begin(), zip_magic.end(), Binary(135).begin()));
}

TEST_F(QuillonImage, MissingResourcesAnswerZeroAndStoreNothing) {
  // A non-null sentinel shows that the loader leaves the out pointer untouched when the resource
  // is absent.
  unsigned char* buffer = reinterpret_cast<unsigned char*>(0x1);
  EXPECT_EQ(KT_MISC_LoadBinaryFromID(999, &buffer, module_), 0);
  EXPECT_EQ(buffer, reinterpret_cast<unsigned char*>(0x1));
  EXPECT_EQ(KT_MISC_LoadPNGFromID(130, module_), nullptr);  // 130 is "BINARY", not "PNG"
}

TEST_F(QuillonImage, HasItsIconAndAManifestWithoutUiAccess) {
  EXPECT_NE(FindResourceW(module_, MAKEINTRESOURCEW(128), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */), nullptr);
  HRSRC manifest = FindResourceW(module_, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
  ASSERT_NE(manifest, nullptr);
  const auto* text = static_cast<const char*>(LockResource(LoadResource(module_, manifest)));
  const std::string xml(text, SizeofResource(module_, manifest));
  EXPECT_NE(xml.find("uiAccess=\"false\""), std::string::npos);
  EXPECT_NE(xml.find("8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"), std::string::npos);  // Windows 10
}

TEST(QuillonExports, ExportsTheLibraryFunctions) {
  // A real load, not a data-file mapping, is needed for GetProcAddress; the exports are found by
  // their mangled C++ names, so changing a signature changes the name and fails here.
  HMODULE exe = LoadLibraryW(ExePath().c_str());
  ASSERT_NE(exe, nullptr);
  using Hex2Dec = int (*)(const wchar_t*);
  auto hex = reinterpret_cast<Hex2Dec>(reinterpret_cast<void*>(GetProcAddress(exe, "_Z15KT_MISC_Hex2DecPKw")));
  ASSERT_NE(hex, nullptr);
  EXPECT_EQ(hex(L"0x1C"), 28);
  EXPECT_NE(GetProcAddress(exe, "_Z24KT_MISC_LoadBinaryFromIDjPPhPv"), nullptr);
  FreeLibrary(exe);
}

}  // namespace
