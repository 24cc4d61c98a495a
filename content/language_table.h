// The user-interface texts of the current language, from the built-in table (resource 136), and the
// list of languages it offers.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "item_row.h"
#include "kt.h"
#include "misc/text.h"

namespace quillon {

inline constexpr unsigned int kLanguageTableResource = 136;
inline constexpr int kFallbackLanguageId = 1033;

class LanguageTable {
 public:
  // Rebuilds the texts for `languageId` (the 1033 texts when the table lacks it) and, the first time
  // a table is read, the language list. The current id becomes `languageId` even when its texts are
  // missing, so names elsewhere still look for it first. Messages: "err2" when the resource is
  // missing or neither language is in it, "err" (then "err2") when the table is no valid JSON.
  void Load(int languageId, KT_MODULE module = nullptr);

  // The id bookkeeping of a language choice: false (nothing done) when `languageId` is already
  // current, otherwise it becomes current and the texts are reloaded. The caller relabels.
  bool SelectLanguage(int languageId, KT_MODULE module = nullptr);

  // The text of `key`; a missing key answers an empty text and is remembered as such. The reference
  // lasts until the next Load.
  const kt::WString& LookupText(kt::WStringView key);

  // One row per language of the table, ordered by id text, built once: text = its own name, data = id.
  const std::vector<_PelixItemListDB>& LanguageList() const { return languages_; }
  int CurrentLanguageId() const { return current_id_; }

 private:
  std::map<kt::WString, kt::WString, std::less<>> texts_;
  std::vector<_PelixItemListDB> languages_;
  bool list_built_ = false;
  int current_id_ = kFallbackLanguageId;
};

}  // namespace quillon
