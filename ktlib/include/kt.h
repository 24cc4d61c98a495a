// Quillon device and input library: the exported records and KT_ functions.
//
// This is the library's only public header. Records crossing it are plain structs whose layout on the
// 32-bit Windows target is fixed; the static_asserts beside them hold it. Functions use C++ linkage
// because several names are overloaded; nothing throws across this interface.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#  if defined(KT_BUILDING_EXPORTS)
#    define KT_API __declspec(dllexport)
#  else
#    define KT_API
#  endif
typedef wchar_t KT_WCHAR;  // UTF-16 on Windows
#else
#  define KT_API
typedef char16_t KT_WCHAR;  // UTF-16 in the portable (native) build
#endif

// A module handle (HMODULE on Windows); null means the executable itself.
typedef void* KT_MODULE;
// A decoded bitmap (a GDI+ Bitmap on Windows); owned by whoever asked for it.
typedef void* KT_BITMAP;

// ---------------------------------------------------------------------------------------------------
// Functions: what a button does
// ---------------------------------------------------------------------------------------------------

enum KT_FUNCTION_TYPE : uint8_t {
  KT_FUNC_DISABLE = 0,
  KT_FUNC_MOUSE_BUTTON = 1,
  KT_FUNC_KEYS = 2,
  KT_FUNC_DOUBLE_CLICK = 5,
  KT_FUNC_TILT = 6,
  KT_FUNC_MY_COMPUTER = 10,
  KT_FUNC_CALCULATOR = 11,
  KT_FUNC_SHOW_DESKTOP = 12,
  KT_FUNC_WEB_BROWSER = 13,
  KT_FUNC_SPOTLIGHT = 14,
  KT_FUNC_SCROLL_MODE = 15,
  KT_FUNC_MOTION = 16,
  KT_FUNC_HIGHLIGHT = 17,
  KT_FUNC_SNAP = 18,
  KT_FUNC_SLOW_DOWN = 19,
  KT_FUNC_MAGNIFIER = 20,
  KT_FUNC_SLIDE_SHOW = 21,
  KT_FUNC_CUSTOM_KEY = 254,
  KT_FUNC_DEFAULT = 255,
};

struct KT_FUNCTION_DEF {
  uint8_t type;
  uint8_t reserved[7];
  uint8_t press[256];
  uint8_t release[256];
};
static_assert(sizeof(KT_FUNCTION_DEF) == 520);
static_assert(offsetof(KT_FUNCTION_DEF, press) == 8);
static_assert(offsetof(KT_FUNCTION_DEF, release) == 264);

// ---------------------------------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------------------------------

// Copies resource `id` of type "BINARY" from `module` into a new buffer (free it with
// KT_MISC_FreeBuffer) and answers its size; 0, storing nothing, when it is missing or empty.
KT_API int KT_MISC_LoadBinaryFromID(unsigned int id, unsigned char** buffer, KT_MODULE module);
// Releases a buffer handed out by the library.
KT_API void KT_MISC_FreeBuffer(void* buffer);
// Decodes resource `id` of type "PNG" from `module`; null when missing or undecodable.
KT_API KT_BITMAP KT_MISC_LoadPNGFromID(unsigned int id, KT_MODULE module);
// Hexadecimal text to int: case-insensitive, characters that are no hex digit are skipped, wraps in
// 32 bits ("0x1C" gives 28, "" gives 0).
KT_API int KT_MISC_Hex2Dec(const KT_WCHAR* text);
