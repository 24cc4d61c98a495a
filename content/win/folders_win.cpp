// The program's folders on Windows: beside the executable, in the user's temporary folder and in
// the user's documents folder.
#include <windows.h>
#include <shlobj.h>

#include <string>

#include "content/package.h"

namespace quillon {

namespace {

constexpr wchar_t kSubFolder[] = L"KORVEL Mouse Function Setting";

std::wstring WithBackslash(std::wstring path) {
  if (path.empty() || path.back() != L'\\') path.push_back(L'\\');
  return path;
}

// An existing folder is fine; any other failure shows up later as files that cannot be written.
std::wstring OwnFolderIn(const std::wstring& parent) {
  std::wstring folder = WithBackslash(parent) + kSubFolder + L"\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

}  // namespace

ContentFolders ComputeContentFolders() {
  ContentFolders folders;

  wchar_t module[510] = {};
  const DWORD length = GetModuleFileNameW(nullptr, module, 510);
  std::wstring app(module, length < 510 ? length : 509);
  const std::size_t slash = app.find_last_of(L'\\');
  app = (slash == std::wstring::npos) ? std::wstring() : app.substr(0, slash);
  folders.app = app + L"\\";

  wchar_t temp[1024] = {};
  const DWORD temp_length = GetTempPathW(1024, temp);
  folders.work = OwnFolderIn(std::wstring(temp, temp_length < 1024 ? temp_length : 0));

  wchar_t documents[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents) != S_OK) documents[0] = 0;
  folders.settings = OwnFolderIn(documents);
  return folders;
}

}  // namespace quillon
