// One row of a popup list (function picker, model list, language list, tray menu). Rows of a whole
// tree live in one array; a row's `parent` names the level it belongs to.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt.h"

struct _PelixItemListDB {
  int32_t value;        // set when shown: the row's index in the full list
  int32_t id;           // the row's own id; a folder's children use it as their parent
  KT_WCHAR text[128];   // label, terminated
  int32_t parent;       // level the row belongs to; 0 is the top
  KT_BITMAP icon;       // drawn left of the text, may be null
  int32_t type;         // 0 item, 1 folder, 2 separator
  int32_t data;         // owner's value (function, model or language the row stands for)
};

static_assert(offsetof(_PelixItemListDB, value) == 0);
static_assert(offsetof(_PelixItemListDB, id) == 4);
static_assert(offsetof(_PelixItemListDB, text) == 8);
static_assert(offsetof(_PelixItemListDB, parent) == 264);
#if defined(_WIN32) && !defined(_WIN64)
static_assert(offsetof(_PelixItemListDB, icon) == 268);
static_assert(offsetof(_PelixItemListDB, type) == 272);
static_assert(offsetof(_PelixItemListDB, data) == 276);
static_assert(sizeof(_PelixItemListDB) == 280);
#endif

namespace quillon {
enum ItemRowType : int32_t { kRowItem = 0, kRowFolder = 1, kRowSeparator = 2 };
}  // namespace quillon
