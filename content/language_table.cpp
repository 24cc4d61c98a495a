/*
 * Reads the built-in language table, a JSON object keyed by language id text whose members map
 * text keys to texts, into a lookup map for one language. The language list is filled from the
 * same parse, but only the first time the table parses.
 */
#include "language_table.h"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json_values.h"
#include "platform/message_box.h"

namespace quillon {

void LanguageTable::Load(int languageId, KT_MODULE module) {
  texts_.clear();
  current_id_ = languageId;
  const std::string id_text = std::to_string(languageId);

  unsigned char* bytes = nullptr;
  const int size = KT_MISC_LoadBinaryFromID(kLanguageTableResource, &bytes, module);
  if (size < 1) {
    kt::ShowMessage(KT_TEXT("err2"));
    return;
  }
  std::string text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
  KT_MISC_FreeBuffer(bytes);
  // The two zero bytes end the text. Parsing reads up to the first zero, so a zero byte inside the
  // resource ends the table there.
  text.append(2, '\0');

  bool found = false;
  try {
    // Read as a zero-terminated text, the way the resource is handed over.
    const nlohmann::json table = nlohmann::json::parse(std::string_view(text.c_str()));

    if (!list_built_) {
      languages_.clear();
      if (table.is_object()) {
        // The parsed object keeps its members ordered by key.
        for (const auto& [key, member] : table.items()) {
          _PelixItemListDB row{};
          row.data = kt::StrToInt(kt::Widen(key));
          const kt::WString name = JsonGetText(member, "language name");
          kt::CopyTruncated(row.text, name);
          languages_.push_back(row);
        }
      }
      list_built_ = true;
    }

    if (table.is_object()) {
      auto language = table.find(id_text);
      // An absent or null entry falls back to 1033. An entry of any other non-object kind gets no
      // fallback and ends in "err2".
      if (language == table.end() || language->is_null()) language = table.find(std::to_string(kFallbackLanguageId));
      if (language != table.end() && language->is_object()) {
        found = true;
        for (const auto& [key, value] : language->items()) texts_[kt::Utf8ToUtf16(key)] = JsonGetText(*language, key);
      }
    }
  } catch (const nlohmann::json::exception&) {
    kt::ShowMessage(KT_TEXT("err"));
  }
  // After a parse error found is still false, so "err" is followed by "err2".
  if (!found) kt::ShowMessage(KT_TEXT("err2"));
}

bool LanguageTable::SelectLanguage(int languageId, KT_MODULE module) {
  if (languageId == current_id_) return false;
  Load(languageId, module);
  return true;
}

const kt::WString& LanguageTable::LookupText(kt::WStringView key) {
  auto it = texts_.find(key);
  // Missing keys are inserted empty so the returned reference stays valid in the map until Load
  // clears it.
  if (it == texts_.end()) it = texts_.emplace(kt::WString(key), kt::WString()).first;
  return it->second;
}

}  // namespace quillon
