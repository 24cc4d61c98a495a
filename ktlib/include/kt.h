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
// Devices: records, events and filters
// ---------------------------------------------------------------------------------------------------

// An open device handle (an overlapped HANDLE on Windows), opened by the exported operation on the
// record's path and closed after the call.
typedef void* KT_HANDLE;

// One slot of a receiver's transmitter table; entry 0 describes the receiver itself.
struct KT_TX_ENTRY {
  uint8_t paired;     // non-zero when a transmitter occupies the slot
  uint8_t connected;
  uint8_t modelId;
  uint8_t info3;
  uint8_t info4;
  uint8_t info5;      // becomes the transmitter logic record's infoByte
  uint8_t info6;      // becomes the transmitter logic record's buildNumber
  uint8_t info7;
  uint8_t unused8[3];
  uint8_t info11;
  uint8_t info12;
  uint8_t info13;
  uint8_t unused14[2];
  uint8_t status16;   // written by receiver notifications
  uint8_t status17;
  uint8_t unused18[2];
};
static_assert(sizeof(KT_TX_ENTRY) == 20);
static_assert(offsetof(KT_TX_ENTRY, modelId) == 2);
static_assert(offsetof(KT_TX_ENTRY, info5) == 5);
static_assert(offsetof(KT_TX_ENTRY, info11) == 11);
static_assert(offsetof(KT_TX_ENTRY, status16) == 16);

// Per-family operations, stored by the probe that recognised the device. Every result is an int;
// callers ignore it except for the memory transfers, whose result the exported call returns.
typedef int (*KT_OP_SET_RF_TEST_MODE)(KT_HANDLE handle, int mode, uint8_t channel);
typedef int (*KT_OP_START_PAIRING)(KT_HANDLE handle, uint8_t timeout, int flag);
typedef int (*KT_OP_REMOVE_TX)(unsigned int uid);
// Run on the upgrade thread; the thread owns and frees the image copy or file name afterwards.
typedef int (*KT_OP_UPGRADE_FIRMWARE_FILE)(unsigned int uid, const KT_WCHAR* fileName, int first, int second);
typedef int (*KT_OP_UPGRADE_FIRMWARE_MEMORY)(unsigned int uid, const uint8_t* image, int length, int first,
                                             int second);
typedef int (*KT_OP_REFRESH_INFO)(unsigned int uid);
typedef int (*KT_OP_EEPROM)(KT_HANDLE handle, unsigned int address, uint8_t* data, unsigned int length,
                            void* workBuffer1, void* workBuffer2);
typedef int (*KT_OP_SET_BUTTON_MASK)(unsigned int uid, unsigned int mask, int b, unsigned int c, int model);
typedef int (*KT_OP_SET_DEVICE_STATE)(unsigned int uid, unsigned int state);
typedef int (*KT_OP_SET_PC_INDEX)(unsigned int uid, unsigned int index);
typedef int (*KT_OP_LED_FLASH_ON)(unsigned int uid, unsigned int a, unsigned int b);
typedef int (*KT_OP_SET_TEMP_DPI)(unsigned int uid, uint8_t a, uint8_t b);

// The twenty slots in their fixed order. A null slot means "not supported". The opTx... slots of a
// receiver become the plain slots of its transmitters' logic records.
struct KT_DEVICE_OPS {
  KT_OP_SET_RF_TEST_MODE opSetRFTestMode;                // 0
  KT_OP_START_PAIRING opStartPairing;                    // 1
  KT_OP_REMOVE_TX opRemoveTx;                            // 2
  KT_OP_UPGRADE_FIRMWARE_FILE opUpgradeFirmwareFile;     // 3
  KT_OP_UPGRADE_FIRMWARE_MEMORY opUpgradeFirmwareMemory; // 4
  KT_OP_UPGRADE_FIRMWARE_FILE opTxUpgradeFirmwareFile;   // 5
  KT_OP_UPGRADE_FIRMWARE_MEMORY opTxUpgradeFirmwareMemory;  // 6
  KT_OP_REFRESH_INFO opRefreshInfo;                      // 7
  KT_OP_EEPROM opWriteEEPROM;                            // 8
  KT_OP_EEPROM opTxWriteEEPROM;                          // 9
  KT_OP_EEPROM opReadEEPROM;                             // 10
  KT_OP_EEPROM opTxReadEEPROM;                           // 11
  KT_OP_SET_BUTTON_MASK opSetButtonMask;                 // 12
  KT_OP_SET_BUTTON_MASK opTxSetButtonMask;               // 13
  KT_OP_SET_DEVICE_STATE opSetDeviceState;               // 14
  KT_OP_SET_PC_INDEX opSetPCIndex;                       // 15
  KT_OP_SET_PC_INDEX opTxSetPCIndex;                     // 16
  KT_OP_LED_FLASH_ON opLedFlashOn;                       // 17
  KT_OP_LED_FLASH_ON opTxLedFlashOn;                     // 18
  KT_OP_SET_TEMP_DPI opSetTempDPI;                       // 19
};
static_assert(sizeof(KT_DEVICE_OPS) == 20 * sizeof(void*));
static_assert(offsetof(KT_DEVICE_OPS, opRefreshInfo) == 7 * sizeof(void*));
static_assert(offsetof(KT_DEVICE_OPS, opSetButtonMask) == 12 * sizeof(void*));
static_assert(offsetof(KT_DEVICE_OPS, opSetTempDPI) == 19 * sizeof(void*));

// Family type codes (the value of KT_ITEM_DEF::type).
enum KT_DEVICE_TYPE : int32_t {
  KT_TYPE_NONE = 0,
  KT_TYPE_AIT_RX = 1,
  KT_TYPE_DAR2801 = 2,
  KT_TYPE_GAMING_ARM = 3,
  KT_TYPE_GAMING_ARM_OLD = 4,
  KT_TYPE_GAMING_G4 = 5,
  KT_TYPE_BT_FF31 = 6,
  KT_TYPE_MOSART = 7,
  KT_TYPE_MUCHIP = 8,
  KT_TYPE_NORDIC = 9,
  KT_TYPE_FEATURE33 = 10,
  KT_TYPE_DAR2801_B = 11,
  KT_TYPE_DAR2801_EEPROM = 12,
  KT_TYPE_DAR2801_EEPROM_B = 13,
  KT_TYPE_PAR2403_RX = 14,
  KT_TYPE_PAR2403_RX_B = 15,
  KT_TYPE_PAR2403_SINGLE = 16,
  KT_TYPE_SERIAL_KEYBOARD_RX = 250,
  KT_TYPE_GENERIC_MOUSE = 254,
};

// Bits of KT_ITEM_DEF::flags.
enum : uint32_t {
  KT_FLAG_LONG_OPERATION = 1u << 0,  // firmware upgrade running; refresh skips the record
  KT_FLAG_GAMING_1 = 1u << 1,
  KT_FLAG_GAMING_2 = 1u << 2,
  KT_FLAG_PLUG_IN_PAIRING = 1u << 3,
};

// One attached device (device list) or logical mouse (logic device list). Copied whole across the
// interface; copies share the buffer pointers and must not free them. Bytes not named are zero.
// The pointer fields make the 1688-byte layout exact only on the 32-bit target (asserted there);
// natively the same fields keep their order and every offset before the first pointer.
struct KT_ITEM_DEF {
  int32_t type;             // 0: "not found"
  uint8_t txIndex;          // 0, or the transmitter slot 1-5 of a logic record
  uint8_t subProductId;
  uint8_t subVendorId;
  uint8_t revision;
  uint8_t infoByte;
  uint8_t unused9;
  uint8_t modelId;
  uint8_t sensorIndex;
  uint8_t gamingGeneration;  // gaming families
  uint8_t gamingReceiver;    // gaming families: non-zero for a receiver
  uint8_t pcIndex;
  uint8_t pcInfo;
  uint32_t firmwareVersion;  // three bytes: bits 16-23, 8-15, 0-7
  uint8_t address[6];
  uint8_t unused26[2];
  uint32_t productId;
  uint32_t vendorId;
  uint32_t firmwareBuild;
  uint32_t uniqueId;
  uint8_t gamingInfo[56];
  float batteryVoltage;
  uint8_t batteryLevel;
  uint8_t unused105[3];
  uint16_t checksum;
  uint8_t unused110[2];
  uint32_t buildNumber;
  uint32_t txFirmwareVersion;
  KT_TX_ENTRY txTable[6];
  KT_WCHAR path[512];
  KT_WCHAR name[32];
  KT_WCHAR sensorName[32];
  KT_WCHAR product[64];
  KT_WCHAR manufacturer[32];
  uint32_t flags;
  uint8_t gamingByte;
  uint8_t unused1589[3];
  int32_t gamingValue;
  void* workBuffer1;  // owned by the listed record: 16 or 64 KiB, or null
  void* workBuffer2;
  KT_DEVICE_OPS ops;
  void* extraBuffer;  // owned by the listed record: 256 bytes in the gaming families, or null
};
static_assert(offsetof(KT_ITEM_DEF, txIndex) == 4);
static_assert(offsetof(KT_ITEM_DEF, subProductId) == 5);
static_assert(offsetof(KT_ITEM_DEF, subVendorId) == 6);
static_assert(offsetof(KT_ITEM_DEF, revision) == 7);
static_assert(offsetof(KT_ITEM_DEF, infoByte) == 8);
static_assert(offsetof(KT_ITEM_DEF, modelId) == 10);
static_assert(offsetof(KT_ITEM_DEF, sensorIndex) == 11);
static_assert(offsetof(KT_ITEM_DEF, gamingGeneration) == 12);
static_assert(offsetof(KT_ITEM_DEF, pcIndex) == 14);
static_assert(offsetof(KT_ITEM_DEF, pcInfo) == 15);
static_assert(offsetof(KT_ITEM_DEF, firmwareVersion) == 16);
static_assert(offsetof(KT_ITEM_DEF, address) == 20);
static_assert(offsetof(KT_ITEM_DEF, productId) == 28);
static_assert(offsetof(KT_ITEM_DEF, vendorId) == 32);
static_assert(offsetof(KT_ITEM_DEF, firmwareBuild) == 36);
static_assert(offsetof(KT_ITEM_DEF, uniqueId) == 40);
static_assert(offsetof(KT_ITEM_DEF, gamingInfo) == 44);
static_assert(offsetof(KT_ITEM_DEF, batteryVoltage) == 100);
static_assert(offsetof(KT_ITEM_DEF, batteryLevel) == 104);
static_assert(offsetof(KT_ITEM_DEF, checksum) == 108);
static_assert(offsetof(KT_ITEM_DEF, buildNumber) == 112);
static_assert(offsetof(KT_ITEM_DEF, txFirmwareVersion) == 116);
static_assert(offsetof(KT_ITEM_DEF, txTable) == 120);
static_assert(offsetof(KT_ITEM_DEF, path) == 240);
static_assert(offsetof(KT_ITEM_DEF, name) == 1264);
static_assert(offsetof(KT_ITEM_DEF, sensorName) == 1328);
static_assert(offsetof(KT_ITEM_DEF, product) == 1392);
static_assert(offsetof(KT_ITEM_DEF, manufacturer) == 1520);
static_assert(offsetof(KT_ITEM_DEF, flags) == 1584);
static_assert(offsetof(KT_ITEM_DEF, gamingByte) == 1588);
static_assert(offsetof(KT_ITEM_DEF, gamingValue) == 1592);
static_assert(offsetof(KT_ITEM_DEF, workBuffer1) >= 1596);
static_assert(offsetof(KT_ITEM_DEF, workBuffer2) == offsetof(KT_ITEM_DEF, workBuffer1) + sizeof(void*));
static_assert(offsetof(KT_ITEM_DEF, ops) == offsetof(KT_ITEM_DEF, workBuffer2) + sizeof(void*));
static_assert(offsetof(KT_ITEM_DEF, extraBuffer) == offsetof(KT_ITEM_DEF, ops) + sizeof(KT_DEVICE_OPS));
#if defined(_WIN32) && !defined(_WIN64)
static_assert(offsetof(KT_ITEM_DEF, workBuffer1) == 1596);
static_assert(offsetof(KT_ITEM_DEF, workBuffer2) == 1600);
static_assert(offsetof(KT_ITEM_DEF, ops) == 1604);
static_assert(offsetof(KT_ITEM_DEF, extraBuffer) == 1684);
static_assert(sizeof(KT_ITEM_DEF) == 1688);
#endif

// The library's one message to the application, passed by value. `data` and `extra` are pointers
// valid only during the call, or plain values (event 16 carries a unique id in `data`).
struct KT_CALLBACK_EVENT {
  int32_t kind;
  void* data;
  void* extra;
  int32_t flags;
};
static_assert(offsetof(KT_CALLBACK_EVENT, data) == sizeof(void*));
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(KT_CALLBACK_EVENT) == 16);
static_assert(offsetof(KT_CALLBACK_EVENT, extra) == 8);
static_assert(offsetof(KT_CALLBACK_EVENT, flags) == 12);
#endif
typedef void (*KT_EVENT_CALLBACK)(KT_CALLBACK_EVENT event);

// Event kinds raised by the device layer.
enum KT_EVENT_KIND : int32_t {
  KT_EVENT_DEVICE_ADDED = 0,
  KT_EVENT_LOGIC_DEVICE_ADDED = 1,
  KT_EVENT_DEVICE_REMOVED = 2,
  KT_EVENT_LOGIC_DEVICE_REMOVED = 3,
  KT_EVENT_ENUMERATION_FINISHED = 4,
  KT_EVENT_LONG_OPERATION_PROGRESS = 5,
  KT_EVENT_DEVICE_CHANGED = 6,
  KT_EVENT_LOGIC_DEVICE_CHANGED = 7,
  KT_EVENT_VENDOR_REPORT = 8,
  KT_EVENT_MACRO_PROGRESS = 9,
};

// Which devices the application wants; 255 in an identification word and 0 in a USB id mean "any".
struct KT_FILTER_DEF {
  uint8_t type;
  uint8_t reserved1;
  uint16_t model_id;
  uint16_t pid;
  uint16_t vid;
  uint8_t reserved8[4];
  uint32_t usb_vid;
  uint32_t usb_pid;
};
static_assert(sizeof(KT_FILTER_DEF) == 20);
static_assert(offsetof(KT_FILTER_DEF, model_id) == 2);
static_assert(offsetof(KT_FILTER_DEF, pid) == 4);
static_assert(offsetof(KT_FILTER_DEF, vid) == 6);
static_assert(offsetof(KT_FILTER_DEF, usb_vid) == 12);
static_assert(offsetof(KT_FILTER_DEF, usb_pid) == 16);

// A button event of one device, handed to the trigger lookup by value.
struct KT_BUTTON_EVENT_DEF {
  uint32_t pressed;       // device buttons now down
  uint32_t changed;       // device buttons that changed since the previous report of that kind
  uint32_t mousePressed;  // standard mouse buttons (raw input); zero from vendor reports
  uint32_t mouseChanged;
  uint32_t reserved16;
  uint16_t modelId;
  uint16_t subProductId;
  uint16_t subVendorId;
  uint16_t revision;
  uint32_t vendorId;
  uint32_t productId;
  uint8_t keyPressed;   // button code that went down, 0 = none
  uint8_t keyReleased;  // button code that went up, 0 = none
  uint8_t reserved38[2];
};
static_assert(sizeof(KT_BUTTON_EVENT_DEF) == 40);
static_assert(offsetof(KT_BUTTON_EVENT_DEF, modelId) == 20);
static_assert(offsetof(KT_BUTTON_EVENT_DEF, revision) == 26);
static_assert(offsetof(KT_BUTTON_EVENT_DEF, vendorId) == 28);
static_assert(offsetof(KT_BUTTON_EVENT_DEF, productId) == 32);
static_assert(offsetof(KT_BUTTON_EVENT_DEF, keyPressed) == 36);
static_assert(offsetof(KT_BUTTON_EVENT_DEF, keyReleased) == 37);

// The data of event 8: one vendor report as it arrived, with a copy of the sender's record.
struct KT_VENDOR_REPORT_DEF {
  const KT_WCHAR* deviceName;  // the sender's system device name, valid during the callback
  uint8_t reserved[16];
  uint8_t data[64];   // report bytes 1 ... n-1 (the report id is below)
  uint8_t length;     // how many of them are in `data` (n - 1, at most 64)
  uint8_t reportId;
  uint8_t reserved86[2];
  KT_ITEM_DEF device;  // the sender's record; zero (type 0) when it is not registered
};
static_assert(offsetof(KT_VENDOR_REPORT_DEF, data) == sizeof(void*) + 16);
static_assert(offsetof(KT_VENDOR_REPORT_DEF, length) == sizeof(void*) + 80);
static_assert(offsetof(KT_VENDOR_REPORT_DEF, reportId) == sizeof(void*) + 81);
#if defined(_WIN32) && !defined(_WIN64)
static_assert(offsetof(KT_VENDOR_REPORT_DEF, device) == 88);
static_assert(sizeof(KT_VENDOR_REPORT_DEF) == 1776);
#endif

// ---------------------------------------------------------------------------------------------------
// Device registry: queries and device operations
// ---------------------------------------------------------------------------------------------------
// Results: 1 done, 0 refused or not possible, 256 when the record or the operation does not exist.
// Queries answer a full copy, zero-filled (type 0) when nothing matches.

// Runs a full enumeration: on a new thread (answering 0) when an event callback is set, else in the
// caller (answering the device count).
KT_API int KT_FindAllDevice();
// Asks every device that can refresh itself to do so, each on its own thread (events 6 and 7).
KT_API void KT_RefreshInfo();
KT_API int KT_GetDeviceCount();
KT_API KT_ITEM_DEF KT_GetDeviceInfoByIndex(unsigned int index);
KT_API KT_ITEM_DEF KT_GetDeviceInfoByPath(const KT_WCHAR* path);
// Device list first, then the logic device list (transmitters are only there).
KT_API KT_ITEM_DEF KT_GetDeviceInfoByUinqueID(unsigned int uid);
KT_API int KT_GetDeviceLogicCount();
KT_API KT_ITEM_DEF KT_GetDeviceLogicInfoByIndex(unsigned int index);
KT_API KT_ITEM_DEF KT_GetDeviceLogicInfoByUinqueID(unsigned int uid);
KT_API int KT_RemoveTx(unsigned int uid);
KT_API int KT_SetButtonMask(unsigned int uid, unsigned int mask, int b, unsigned int c, int model);
KT_API int KT_SetDeviceState(unsigned int uid, unsigned int state);
KT_API int KT_SetTempDPI(unsigned int uid, unsigned char a, unsigned char b);
KT_API int KT_SetPCIndex(unsigned int uid, unsigned int index);
KT_API int KT_LedFlashOn(unsigned int uid, unsigned int a, unsigned int b);
KT_API int KT_GetPCIndex(unsigned int uid, unsigned char* index);
// By the six address bytes of a type-2 device.
KT_API int KT_GetPCIndex(const unsigned char* address, unsigned char* index);
KT_API int KT_SetRFTestMode(unsigned int uid, int mode, unsigned char channel);
KT_API int KT_StartPairing(unsigned int uid, unsigned char timeout, int flag);
KT_API int KT_ReadEEPROM(unsigned int uid, unsigned int address, unsigned char* data, unsigned int length);
KT_API int KT_WriteEEPROM(unsigned int uid, unsigned int address, unsigned char* data, unsigned int length);

// ---------------------------------------------------------------------------------------------------
// Family transfer routines
// ---------------------------------------------------------------------------------------------------
// Feature-report transfers: `command` and `reply` are the family's report length (9, 21, 65 or 64
// bytes, report id in byte 0, set by the routine); `delay` is the sleep in ms between sending and the
// reply poll (PAR 2403: the reply poll's time limit). Flags: 1 skip the busy poll, 2 no sleep before
// the reply poll, 4 return the first report that is not busy, 5 read the current report and return
// it, 8 send only. Results: 1 done, 0 a HID call failed or the device cannot be opened, 3 busy.
// Handle forms take a handle the library opened (or, on Windows, one opened with CreateFileW);
// index forms open the device-list record at that index; uid forms the record with that unique id.
// Mind the overloads: pass an int for an index and an unsigned int for a uid.

KT_API int kt_ait_sendCommand(KT_HANDLE handle, unsigned char* command, unsigned char* reply, int delay, int flags);
KT_API int kt_par2801_sendCommand(KT_HANDLE handle, unsigned char* command, unsigned char* reply, int delay,
                                  int flags);
KT_API int kt_par2801_sendCommand(int index, unsigned char* command, unsigned char* reply, int delay, int flags);
KT_API int kt_par2801_sendCommand(unsigned int uid, unsigned char* command, unsigned char* reply, int delay,
                                  int flags);
// Report 5 with bytes 1-4 = `code` (lowest byte first), the rest zero; flag 8, no delay.
KT_API int kt_par2801_sendCommand(int index, unsigned int code);
KT_API int kt_par2801_sendCommand(unsigned int uid, unsigned int code);
KT_API int kt_par2403_sendCommand(KT_HANDLE handle, unsigned char* command, unsigned char* reply, int timeLimit,
                                  int flags);
KT_API int kt_par2403_sendCommand(unsigned int uid, unsigned char* command, unsigned char* reply, int timeLimit,
                                  int flags);
KT_API int kt_gaming_8bit_sendCommand(KT_HANDLE handle, unsigned char* command, unsigned char* reply, int delay,
                                      int flags);
KT_API int kt_gaming_arm_sendCommand(KT_HANDLE handle, unsigned char* command, unsigned char* reply, int delay,
                                     int flags);
KT_API int kt_gaming_arm_sendCommand(unsigned int uid, unsigned char* command, unsigned char* reply, int delay,
                                     int flags);
KT_API int kt_gaming_g4_sendCommand(KT_HANDLE handle, unsigned char* command, unsigned char* reply, int delay,
                                    int flags);
// Report I/O: writes `commandLength` bytes; with `replyExpected` reads `replyLength` bytes, sending
// again (with byte 1 set to 1) up to 11 more times while no reply arrives. Always 1.
KT_API int kt_muchip_sendCommand(KT_HANDLE handle, unsigned char* command, int commandLength, unsigned char* reply,
                                 int replyLength, int replyExpected);
// 32-byte report I/O with the device-list record at `index`: write, then unless flag 8 sleep `delay`
// ms and read 32 bytes. 0 when the device cannot be opened, else 1.
KT_API int kt_fami_sendCommand(int index, unsigned char* command, unsigned char* reply, int delay, int flags);
// Temporary DPI (a, b as the application gives them) of the record with this unique id.
KT_API int kt_ait_set_temp_dpi(unsigned int uid, unsigned char a, unsigned char b);
KT_API int kt_par2801_set_temp_dpi(unsigned int uid, unsigned char a, unsigned char b);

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

// ---------------------------------------------------------------------------------------------------
// HTTP post
// ---------------------------------------------------------------------------------------------------

#include <string>

// Posts the NUL-terminated `body` unchanged to `url` and answers the response body; empty when the
// request failed or the server sent no body. Blocks until done. Each call initialises and cleans up
// libcurl globally, so calls from several threads at once are not supported.
KT_API std::string KT_HttpPost(char* url, char* body);

// ---------------------------------------------------------------------------------------------------
// Actions
// ---------------------------------------------------------------------------------------------------

// Carries out a function of type `type` with its press or release bytes (`len` of them) as a bound
// button goes down (pressed != 0) or up. 1 when the type has an action, 256 when it has none.
KT_API int KT_ExecuteAction(unsigned char type, const unsigned char* data, int len, int pressed);

// ---------------------------------------------------------------------------------------------------
// Slow-down
// ---------------------------------------------------------------------------------------------------

// The slow-down hot key: a combination of 1 Ctrl, 2 Shift, 4 Alt, 8 Windows key (low 8 bits kept,
// 0 = none) and the divisor it applies. Takes effect at the next key event.
KT_API void KT_SetSlowdoenModifier(int combination, int divisor);
// Looks the device up and changes nothing: slow-down is driven only by its binding and the hot key.
KT_API void KT_SetSlowDown(unsigned int uid, float factor);

// ---------------------------------------------------------------------------------------------------
// Bindings: the trigger table
// ---------------------------------------------------------------------------------------------------

// One binding of a model's button to a function. The device key is (model_id, pid, vid, usb_vid,
// usb_pid); a device record matches it with (modelId, subProductId, subVendorId, vendorId,
// productId). The function part has the layout of KT_FUNCTION_DEF.
struct KT_TRIGGER_DEF {
  uint32_t hid_button;    // the device's own buttons, as its vendor reports number them
  uint32_t mouse_button;  // standard buttons after the system's swap: 1 left, 2 right, 4 middle, 8, 16
  int16_t model_id;
  int16_t pid;
  int16_t vid;
  uint8_t reserved14[2];
  uint32_t usb_vid;
  uint32_t usb_pid;
  uint16_t button_index;  // handed back to the application with event 12
  uint8_t hid_num_down;   // button code of a press in vendor reports, 0 = none
  uint8_t hid_num_up;     // button code of the release, 0 = none
  uint8_t swap45;         // the model reports device buttons 8 and 16 exchanged
  uint8_t extra_flags;    // the library's own; callers leave it 0
  uint8_t type;           // KT_FUNCTION_TYPE; 0 disables the button, 255 leaves it to the application
  uint8_t reserved31[7];
  uint8_t press[256];
  uint8_t release[256];
};
static_assert(offsetof(KT_TRIGGER_DEF, mouse_button) == 4);
static_assert(offsetof(KT_TRIGGER_DEF, model_id) == 8);
static_assert(offsetof(KT_TRIGGER_DEF, pid) == 10);
static_assert(offsetof(KT_TRIGGER_DEF, vid) == 12);
static_assert(offsetof(KT_TRIGGER_DEF, usb_vid) == 16);
static_assert(offsetof(KT_TRIGGER_DEF, usb_pid) == 20);
static_assert(offsetof(KT_TRIGGER_DEF, button_index) == 24);
static_assert(offsetof(KT_TRIGGER_DEF, hid_num_down) == 26);
static_assert(offsetof(KT_TRIGGER_DEF, hid_num_up) == 27);
static_assert(offsetof(KT_TRIGGER_DEF, swap45) == 28);
static_assert(offsetof(KT_TRIGGER_DEF, extra_flags) == 29);
static_assert(offsetof(KT_TRIGGER_DEF, type) == 30);
static_assert(offsetof(KT_TRIGGER_DEF, press) == 38);
static_assert(offsetof(KT_TRIGGER_DEF, release) == 294);
static_assert(sizeof(KT_TRIGGER_DEF) == 552);

// Event 12: a button bound to type 255 went down or up. The application sets `result` non-zero
// before returning to claim the button; otherwise it reaches the system as usual.
enum : int32_t { KT_EVENT_TRIGGER_DEFAULT = 12 };
struct KT_TRIGGER_EVENT_DEF {
  uint32_t button_index;
  int32_t pressed;
  int32_t result;
};
static_assert(sizeof(KT_TRIGGER_EVENT_DEF) == 12);

// Adds the binding, or replaces the function of the one with the same buttons, codes and device key;
// then programs the matching devices. Always 1.
KT_API int KT_SetTriggerEvent(KT_TRIGGER_DEF def);
// Removes every binding with the same device buttons, codes and device key (whatever its standard
// buttons), then reprograms the matching devices.
KT_API void KT_RemoveModelTriggerEvent(KT_TRIGGER_DEF def);
// Stops the mouse hook from swallowing bound standard buttons; the bindings stay.
KT_API void KT_ClearAllTriggerEvent();

// ---------------------------------------------------------------------------------------------------
// Library lifecycle and input capture
// ---------------------------------------------------------------------------------------------------

// Event kinds raised by input capture (extra and flags are 0).
enum : int32_t {
  KT_EVENT_FOREGROUND = 10,   // data: KT_FOREGROUND_EVENT_DEF*
  KT_EVENT_MOUSE_HOOK = 11,   // data: KT_MOUSE_HOOK_EVENT_DEF*; a non-zero result swallows the event
  KT_EVENT_KEY_HOOK = 13,     // data: KT_KEY_HOOK_EVENT_DEF*
  KT_EVENT_RAW_INPUT = 14,    // data: the raw input record as received (KT_EnableRawInput)
  KT_EVENT_ACTIVE_DEVICE = 16 // data: the unique id of the device that sent a raw mouse report
};

// Event 11 sub-kinds.
enum : uint32_t {
  KT_MOUSE_LEFT_DOWN = 1,
  KT_MOUSE_LEFT_UP = 2,
  KT_MOUSE_RIGHT_DOWN = 3,
  KT_MOUSE_RIGHT_UP = 4,
  KT_MOUSE_MIDDLE_DOWN = 5,
  KT_MOUSE_MIDDLE_UP = 6,
  KT_MOUSE_BACK_DOWN = 7,
  KT_MOUSE_BACK_UP = 8,
  KT_MOUSE_FORWARD_DOWN = 9,
  KT_MOUSE_FORWARD_UP = 10,
  KT_MOUSE_WHEEL = 12,
};

// Nine 32-bit words; window handles are carried in their 32 significant bits.
struct KT_MOUSE_HOOK_EVENT_DEF {
  uint32_t subKind;
  uint32_t reserved[3];
  int32_t wheelDelta;
  int32_t horizontalDelta;
  int32_t result;        // set by the application: non-zero swallows the event
  uint32_t window;       // window under the cursor
  uint32_t rootWindow;   // its top-level ancestor
};
static_assert(sizeof(KT_MOUSE_HOOK_EVENT_DEF) == 36);
static_assert(offsetof(KT_MOUSE_HOOK_EVENT_DEF, wheelDelta) == 16);
static_assert(offsetof(KT_MOUSE_HOOK_EVENT_DEF, result) == 24);
static_assert(offsetof(KT_MOUSE_HOOK_EVENT_DEF, rootWindow) == 32);

// Modifier state bits of event 13: left Ctrl, Shift, Alt, Windows key, then the right ones.
enum : uint32_t {
  KT_MOD_LCTRL = 1,
  KT_MOD_LSHIFT = 2,
  KT_MOD_LALT = 4,
  KT_MOD_LWIN = 8,
  KT_MOD_RCTRL = 16,
  KT_MOD_RSHIFT = 32,
  KT_MOD_RALT = 64,
  KT_MOD_RWIN = 128,
};

// Seven 32-bit words.
struct KT_KEY_HOOK_EVENT_DEF {
  uint32_t modifiers;  // low 8 bits
  uint32_t vk;
  uint32_t scanCode;
  uint32_t down;
  uint32_t reserved[3];
};
static_assert(sizeof(KT_KEY_HOOK_EVENT_DEF) == 28);

struct KT_FOREGROUND_EVENT_DEF {
  KT_WCHAR className[260];  // class of the root window
  KT_WCHAR imagePath[260];  // full image path of the (hosted) process; empty when it cannot be opened
  void* window;             // the window the system named
  void* rootWindow;
};
static_assert(offsetof(KT_FOREGROUND_EVENT_DEF, imagePath) == 520);
static_assert(offsetof(KT_FOREGROUND_EVENT_DEF, window) == 1040);
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(KT_FOREGROUND_EVENT_DEF) == 1048);
#endif

// Starts the library once per process: 1 the first time, 0 on every later call (also after
// KT_FreeLib). `count` is clamped to 200. Hooks run on the calling thread, which must pump messages.
KT_API int KT_InitLib(KT_EVENT_CALLBACK callback, KT_FILTER_DEF* filters, int count);
// Stops event delivery, removes the hooks and ends the raw-input window. The bindings stay.
KT_API void KT_FreeLib();
// Bit 0 device notices, bit 1 every vendor usage page, bit 2 no button programming; 0 = no raw
// input. Read by the next KT_InitLib.
KT_API void KT_SetSimpleMode(int bits);
// Event 16 for every raw mouse report of a known device.
KT_API void KT_SetActiveNotify(int on);
// Event 14 for every raw input record.
KT_API void KT_EnableRawInput(int on);

// ---------------------------------------------------------------------------------------------------
// Firmware upgrade, pairing and device state
// ---------------------------------------------------------------------------------------------------

// The header of a firmware image, parsed from the signature block the image carries.
struct KT_FIRMWARE_DEF {
  uint8_t noSignature;  // 1: no signature found, the other fields apart from length/checksum are 0
  uint8_t reserved1;
  uint8_t zero2;
  uint8_t revision;
  uint8_t build;
  uint8_t modelId;
  uint8_t sensorIndex;
  uint8_t reserved7;
  uint8_t info8;   // image bytes s+9, s+8, s+10, s+7 (s: the signature's position)
  uint8_t info9;
  uint8_t info10;
  uint8_t info11;
  uint8_t reserved12;
  uint8_t icClass;  // 0..31; 0-3 name the DAR 2801 variant the image is for
  uint8_t reserved14[10];
  uint32_t length;    // image length
  uint16_t checksum;  // sum of all image bytes, modulo 65536
  uint8_t reserved30[2];
  KT_WCHAR modelName[32];
  KT_WCHAR sensorName[32];
  KT_WCHAR textName[32];
};
static_assert(sizeof(KT_FIRMWARE_DEF) == 224);
static_assert(offsetof(KT_FIRMWARE_DEF, revision) == 3);
static_assert(offsetof(KT_FIRMWARE_DEF, sensorIndex) == 6);
static_assert(offsetof(KT_FIRMWARE_DEF, icClass) == 13);
static_assert(offsetof(KT_FIRMWARE_DEF, length) == 24);
static_assert(offsetof(KT_FIRMWARE_DEF, checksum) == 28);
static_assert(offsetof(KT_FIRMWARE_DEF, modelName) == 32);
static_assert(offsetof(KT_FIRMWARE_DEF, sensorName) == 96);
static_assert(offsetof(KT_FIRMWARE_DEF, textName) == 160);

// Event 5: progress and outcome of a long operation (firmware upgrade).
enum : uint32_t {
  KT_PROGRESS_DONE = 0x01,
  KT_PROGRESS_FAILED = 0x02,
  KT_PROGRESS_REFUSED = 0x04,  // incompatible file, or the user declined
  KT_PROGRESS_SAME_REVISION = 0x10,
  KT_PROGRESS_STARTED = 0x20,
};
struct KT_PROGRESS_DEF {
  int32_t zero0;
  uint32_t uid;
  float percent;  // 0-100
  int32_t elapsedMs;  // filled at the end
  int32_t zero16;
  uint32_t status;
};
static_assert(sizeof(KT_PROGRESS_DEF) == 24);
static_assert(offsetof(KT_PROGRESS_DEF, percent) == 8);
static_assert(offsetof(KT_PROGRESS_DEF, status) == 20);

// Starts an upgrade of the device on its own thread and answers 1 at once (0 when the device has
// no such operation); the outcome arrives only as events 5. For the DAR 2801 family `first` is the
// silent flag (ask no question) and `second` the show-errors flag.
KT_API int KT_UpgradeFirmware(unsigned int uid, unsigned char* image, int length, int first, int second);
KT_API int KT_UpgradeFirmware(unsigned int uid, KT_WCHAR* fileName, int first, int second);
// The header of a gaming transmitter's firmware file; its length is capped at 0x5900.
KT_API KT_FIRMWARE_DEF KT_GetGamingTXFirmwareInfo(KT_WCHAR* fileName);
// Firmware container files are scrambled with a 42-byte key; containers made with another key
// need it set here before an upgrade. 1 when set, 0 when `key` is null or `length` is not 42.
KT_API int KT_SetFirmwareContainerKey(const unsigned char* key, int length);

// ---------------------------------------------------------------------------------------------------
// Gaming devices (types 3, 4 and 5): DPI stages, buttons per profile and the macro store in device
// memory. Unless said otherwise: 256 when the record is missing or not of these types, 5 for a stage,
// profile, button or index out of range, 0 when the device cannot be opened, 1 when done.
// ---------------------------------------------------------------------------------------------------

struct KT_GAMING_DPI_INFO {
  uint8_t x;
  uint8_t y;
  uint32_t flags;  // bit 0: automatic speed on for the stage (types 3 and 4)
};
static_assert(sizeof(KT_GAMING_DPI_INFO) == 8);
static_assert(offsetof(KT_GAMING_DPI_INFO, flags) == 4);

struct KT_GAMING_BUTTON_INFO {
  uint8_t type;
  uint8_t valueHigh;
  uint8_t valueLow;
  uint8_t extra;
  char name[128];     // the macro's name for a macro button (at most 62 bytes used), terminated
  uint32_t macroKey;  // (extra << 16) | (valueLow << 8) | valueHigh for a macro button
};
static_assert(sizeof(KT_GAMING_BUTTON_INFO) == 136);
static_assert(offsetof(KT_GAMING_BUTTON_INFO, name) == 4);
static_assert(offsetof(KT_GAMING_BUTTON_INFO, macroKey) == 132);

struct KT_GAMING_MACRO_DEF {
  uint8_t index;
  uint8_t present;  // 1 when the slot holds a macro
  uint8_t mode;     // 8, 9 or 10: the button type that runs it
  int32_t address;
  char name[32];    // as stored: not necessarily terminated
  int32_t eventAddress;
  int32_t totalLength;
  int32_t eventLength;
  uint8_t* data;    // a copy of the whole stored macro (free with KT_MISC_FreeBuffer), or null
  uint8_t* events;  // its events inside that copy
};
static_assert(offsetof(KT_GAMING_MACRO_DEF, address) == 4);
static_assert(offsetof(KT_GAMING_MACRO_DEF, name) == 8);
static_assert(offsetof(KT_GAMING_MACRO_DEF, eventAddress) == 40);
static_assert(offsetof(KT_GAMING_MACRO_DEF, eventLength) == 48);
#if defined(_WIN32) && !defined(_WIN64)
static_assert(offsetof(KT_GAMING_MACRO_DEF, data) == 52);
static_assert(sizeof(KT_GAMING_MACRO_DEF) == 60);
#endif

struct KT_GAMING_MACRO_LIST_DEF {
  KT_GAMING_MACRO_DEF macros[80];  // in directory order
};

// Event 9: progress of a macro save or delete; the event's flags carry the outcome.
enum : int32_t {
  KT_MACRO_DONE = 0x01,
  KT_MACRO_NO_MEMORY = 0x0A,
  KT_MACRO_BAD_REQUEST = 0x10,  // index out of range, no events, or no free slot
};
struct KT_MACRO_PROGRESS_DEF {
  int32_t zero0;
  int32_t zero4;
  KT_ITEM_DEF* device;  // a copy of the device's record
  float percent;        // 0-100
};

KT_API KT_GAMING_DPI_INFO KT_GamingGetDpiInfo(unsigned int uid, unsigned int stage);
KT_API int KT_GamingSaveDPI(unsigned int uid, unsigned int stage, unsigned char x, unsigned char y);
KT_API int KT_GamingReloadDpiSetting(unsigned int uid);
KT_API int KT_GamingEnableAngleSnapping(unsigned int uid, int on);
KT_API int KT_GamingEnableAutoSpeed(unsigned int uid, unsigned int stage, int on);
KT_API int KT_GamingSetButtonType(unsigned int uid, unsigned int profile, unsigned int button, unsigned char type,
                                  unsigned char valueHigh, unsigned char valueLow, unsigned char extra);
// Type 3: tells the device a button of its current profile without touching memory. Always 256.
KT_API int KT_GamingSetButtonTypeMemory(unsigned int uid, unsigned int button, unsigned char type,
                                        unsigned char valueHigh, unsigned char valueLow, unsigned char extra);
KT_API KT_GAMING_BUTTON_INFO KT_GamingGetButtonInfo(unsigned int uid, unsigned int profile, unsigned int button);
KT_API KT_GAMING_BUTTON_INFO KT_GamingGetButtonInfoMemory(unsigned int uid, unsigned int button);
KT_API KT_GAMING_BUTTON_INFO KT_GamingGetButtonDefaultInfo(unsigned int uid, unsigned int button);
KT_API int KT_GamingReloadButtonSetting(unsigned int uid);
// With `withData` the def's data is a new buffer the caller frees (KT_MISC_FreeBuffer).
KT_API int KT_GamingGetMacroInfo(unsigned int uid, unsigned int index, KT_GAMING_MACRO_DEF* def, int withData);
KT_API KT_GAMING_MACRO_LIST_DEF KT_GamingGetMacroList(unsigned int uid, int withData);
KT_API void KT_GamingFreeMacroList(KT_GAMING_MACRO_LIST_DEF& list);
// Index 0-79, or 255 for the first empty slot. The caller fills mode, name, eventLength and events.
// With `async` the save runs on its own thread and 1 is answered at once; progress comes as event 9.
KT_API int KT_GamingSaveMacro(unsigned int uid, unsigned int index, KT_GAMING_MACRO_DEF def, int async);
KT_API int KT_GamingDeleteMacro(unsigned int uid, unsigned int index, int async);
KT_API int KT_SetReportInterval(unsigned int uid, float milliseconds);
