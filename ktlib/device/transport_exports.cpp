// The exported family transfer routines: each resolves its handle, index or unique id to a device and
// runs the family's row of the transfer table.
#include <cstring>

#include "device/transport.h"

using namespace kt;
using namespace kt::device;

namespace {

// Clamps a negative delay to 0 before the unsigned cast, so -1 means no wait instead of a huge
// wait. 250 stays 250.
int ToMs(int value) { return value < 0 ? 0 : value; }

// Every exported routine ends here. The family picks its row of the transfer table through
// FeatureFamilyOf, and the delay goes in as milliseconds.
int ByHandle(KT_HANDLE handle, Family family, unsigned char* command, unsigned char* reply, int delay,
             int flags) {
  HandleDevice device(handle);
  // A handle that resolves to no device fails here, before the transfer table is reached.
  if (!device) return kTransferFailed;
  return FeatureTransfer(*device.get(), FeatureFamilyOf(family), command, reply,
                         static_cast<uint32_t>(ToMs(delay)), flags);
}

int ByOpened(KT_HANDLE opened, Family family, unsigned char* command, unsigned char* reply, int delay,
             int flags) {
  // The handle that OpenByIndex or OpenByUid returned is held for the length of the transfer. A
  // failed open gives kTransferFailed, and the transfer is never tried.
  ScopedDeviceHandle handle(opened);
  if (!handle) return kTransferFailed;
  return ByHandle(handle.get(), family, command, reply, delay, flags);
}

// Sends a 32-bit code to a device that is opened for querying. The device gives no reply.
int Dar2801Code(KT_HANDLE opened, unsigned int code) {
  uint8_t report[kDar2801Length] = {};
  // Bytes 1-4 carry the code with the least significant byte first, and byte 0 stays 0. For
  // example, 0x0A0B0C0D gives 0D 0C 0B 0A.
  for (int i = 0; i < 4; ++i) report[1 + i] = static_cast<uint8_t>(code >> (8 * i));
  // One buffer serves as both command and reply. kSendOnly and a zero delay mean only the send
  // happens.
  return ByOpened(opened, Family::kDar2801, report, report, 0, kSendOnly);
}

}  // namespace

int kt_ait_sendCommand(KT_HANDLE handle, unsigned char* command, unsigned char* reply, int delay, int flags) {
  return ByHandle(handle, Family::kAit, command, reply, delay, flags);
}

int kt_par2801_sendCommand(KT_HANDLE handle, unsigned char* command, unsigned char* reply, int delay, int flags) {
  return ByHandle(handle, Family::kDar2801, command, reply, delay, flags);
}

// These overloads differ only in int versus unsigned int. A plain int argument picks the index
// form, so a uid must be passed as an unsigned value.
int kt_par2801_sendCommand(int index, unsigned char* command, unsigned char* reply, int delay, int flags) {
  return ByOpened(OpenByIndex(index, HidOpenMode::kQuery), Family::kDar2801, command, reply, delay, flags);
}

int kt_par2801_sendCommand(unsigned int uid, unsigned char* command, unsigned char* reply, int delay, int flags) {
  return ByOpened(OpenByUid(uid, HidOpenMode::kQuery), Family::kDar2801, command, reply, delay, flags);
}

// The same index-versus-uid overloading applies here: an int picks the index, an unsigned int
// picks the uid.
int kt_par2801_sendCommand(int index, unsigned int code) {
  return Dar2801Code(OpenByIndex(index, HidOpenMode::kQuery), code);
}

int kt_par2801_sendCommand(unsigned int uid, unsigned int code) {
  return Dar2801Code(OpenByUid(uid, HidOpenMode::kQuery), code);
}

int kt_par2403_sendCommand(KT_HANDLE handle, unsigned char* command, unsigned char* reply, int timeLimit,
                           int flags) {
  return ByHandle(handle, Family::kPar2403, command, reply, timeLimit, flags);
}

int kt_par2403_sendCommand(unsigned int uid, unsigned char* command, unsigned char* reply, int timeLimit,
                           int flags) {
  return ByOpened(OpenByUid(uid, HidOpenMode::kQuery), Family::kPar2403, command, reply, timeLimit, flags);
}

int kt_gaming_8bit_sendCommand(KT_HANDLE handle, unsigned char* command, unsigned char* reply, int delay,
                               int flags) {
  return ByHandle(handle, Family::kGaming8Bit, command, reply, delay, flags);
}

int kt_gaming_arm_sendCommand(KT_HANDLE handle, unsigned char* command, unsigned char* reply, int delay,
                              int flags) {
  return ByHandle(handle, Family::kGamingArm, command, reply, delay, flags);
}

int kt_gaming_arm_sendCommand(unsigned int uid, unsigned char* command, unsigned char* reply, int delay,
                              int flags) {
  return ByOpened(OpenByUid(uid, HidOpenMode::kQuery), Family::kGamingArm, command, reply, delay, flags);
}

int kt_gaming_g4_sendCommand(KT_HANDLE handle, unsigned char* command, unsigned char* reply, int delay,
                             int flags) {
  return ByHandle(handle, Family::kGamingG4, command, reply, delay, flags);
}

int kt_muchip_sendCommand(KT_HANDLE handle, unsigned char* command, int commandLength, unsigned char* reply,
                          int replyLength, int replyExpected) {
  HandleDevice device(handle);
  if (!device) return 1;  // like a write that went nowhere: the caller judges the reply
  return MuchipExchange(*device.get(), command, commandLength, reply, replyLength, replyExpected);
}

// Opens the device read-write, where the other routines open it for querying. It returns 0 only
// for a null command or a device it cannot reach, and 1 once the write is issued, whatever the
// read and write report.
int kt_fami_sendCommand(int index, unsigned char* command, unsigned char* reply, int delay, int flags) {
  if (command == nullptr) return 0;
  ScopedDeviceHandle handle(OpenByIndex(index, HidOpenMode::kReadWrite));
  if (!handle) return 0;
  HandleDevice device(handle.get());
  if (!device) return 0;
  // Both buffers are assumed to hold kFamiLength bytes. The length comes from that constant, not
  // from the caller.
  ReportWrite(*device.get(), std::span<const uint8_t>(command, kFamiLength));
  // The reply is read only when kSendOnly is clear and a reply buffer was given. The read comes
  // after the clamped delay.
  if (!(flags & kSendOnly) && reply != nullptr) {
    TransportSleep(static_cast<uint32_t>(ToMs(delay)));
    ReportRead(*device.get(), std::span<uint8_t>(reply, kFamiLength));
  }
  return 1;
}
