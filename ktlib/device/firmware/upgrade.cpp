// Firmware upgrade frame and the DAR 2801 upgrade protocol.
#include "device/firmware/upgrade.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/library_state.h"
#include "device/firmware/firmware_image.h"
#include "device/registry.h"
#include "device/transport.h"
#include "platform/key_state.h"
#include "platform/message_box.h"
#include "platform/question_box.h"
#include "misc/background_thread.h"

namespace kt::firmware {

namespace {

// --- Threads ------------------------------------------------------------------------------------

struct Threads {
  // Only StartDetached and WaitForUpgradeThreads take this lock, and both touch `running` only
  // while holding it.
  std::mutex lock;
  std::condition_variable idle;
  // The number of upgrade threads started and not yet finished. `idle` is notified each time it
  // drops to zero.
  int running = 0;
};
// A function-local static: it is built on first use and lives to the end of the program, so the
// completion lambda in StartDetached can keep a plain reference to it after the starter returns.
Threads& UpgradeThreads() {
  static Threads t;
  return t;
}

// Runs `fn` on a background thread and counts it for WaitForUpgradeThreads. The count rises before
// the thread exists, so a wait that begins right after this returns already sees the thread.
// Answers 1 when the thread started. When StartBackgroundThread throws, `done` takes back the
// count and the answer is 0.
template <typename Fn>
int StartDetached(Fn fn) {
  Threads& t = UpgradeThreads();
  {
    std::lock_guard<std::mutex> g(t.lock);
    ++t.running;
  }
  auto done = [&t] {
    std::lock_guard<std::mutex> g(t.lock);
    if (--t.running == 0) t.idle.notify_all();
  };
  try {
    StartBackgroundThread([fn, done]() mutable {
      fn();
      done();
    });
  } catch (...) {
    done();
    return 0;
  }
  return 1;
}

// --- Progress -------------------------------------------------------------------------------------

struct Upgrade {
  unsigned int uid = 0;
  KT_ITEM_DEF device{};
  KT_PROGRESS_DEF progress{};
  // Set when the Upgrade is constructed, so the elapsed time in Finish also covers the device
  // lookup, the file checks and any confirmation question, not just the transfer.
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

  // The handler receives a pointer to a copy, so nothing it writes there reaches `progress`.
  void Raise() {
    KT_PROGRESS_DEF copy = progress;
    lib::RaiseEvent(KT_EVENT_LONG_OPERATION_PROGRESS, &copy);
  }
  // Sets or clears the busy bit on the device record and the logic record of the uid.
  void Busy(bool on) {
    // The list lock is a plain mutex, so Busy must not be called while it is held. Begin releases
    // it before calling Busy(true).
    std::lock_guard<std::mutex> g(lib::DeviceListLock());
    for (KT_ITEM_DEF* r : {device::FindListedDeviceByUid(uid), device::FindListedLogicByUid(uid)}) {
      if (!r) continue;
      if (on)
        r->flags |= KT_FLAG_LONG_OPERATION;
      else
        r->flags &= ~KT_FLAG_LONG_OPERATION;
    }
  }
  // Status bits are ORed in, so STARTED or SAME_REVISION set earlier still appear in the final
  // event. elapsedMs is filled only for DONE. Busy(false) runs on every outcome, and `result` is
  // passed through so callers can write `return u.Finish(...)`.
  int Finish(uint32_t status, int result) {
    progress.status |= status;
    if (status & KT_PROGRESS_DONE) {
      progress.elapsedMs = static_cast<int32_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
    }
    Raise();
    Busy(false);
    return result;
  }
};

// Looks the device up and marks it busy; false when the uid names no device.
bool Begin(Upgrade& u, unsigned int uid) {
  u.uid = uid;
  u.progress.uid = uid;
  {
    std::lock_guard<std::mutex> g(lib::DeviceListLock());
    // Device records are searched before logic records. The record is copied, so the rest of the
    // upgrade works without the list lock.
    KT_ITEM_DEF* d = device::FindListedDeviceByUid(uid);
    if (!d) d = device::FindListedLogicByUid(uid);
    // An unknown uid returns before any event or busy mark, and the callers then answer 0.
    if (!d) return false;
    u.device = *d;
  }
  u.Busy(true);
  return true;
}

// --- Messages -----------------------------------------------------------------------------------

std::string Utf8Of(const KT_WCHAR* field, std::size_t capacity) {
  // The scan stops at `capacity`, so a field filled to the end with no terminating zero is still
  // read only within its bounds.
  std::size_t n = 0;
  while (n < capacity && field[n] != 0) ++n;
  return Utf16ToUtf8(WStringView(field, n));
}

template <typename... Args>
WString Format(const char* pattern, Args... args) {
  // snprintf cuts text longer than 511 bytes; the result is always terminated.
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, pattern, args...);
  return Utf8ToUtf16(buffer);
}

// --- DAR 2801 commands -----------------------------------------------------------------------------

using Report = std::array<uint8_t, 21>;

// The bytes are placed from index 1 on, and index 0 stays zero. With a null `reply`, the answer
// lands in `scratch` and is dropped.
int Send(KT_HANDLE h, std::initializer_list<uint8_t> bytes1on, Report* reply, int delay, int flags) {
  Report cmd{};
  std::copy(bytes1on.begin(), bytes1on.end(), cmd.begin() + 1);
  Report scratch{};
  return kt_par2801_sendCommand(h, cmd.data(), reply ? reply->data() : scratch.data(), delay, flags);
}

// The protocol on an accepted image. Answers through Finish.
int Transfer(Upgrade& u, const std::vector<uint8_t>& image, uint16_t checksum) {
  device::ScopedDeviceHandle h(device::OpenDeviceHandle(u.device.path, HidOpenMode::kQuery));
  if (!h) return u.Finish(KT_PROGRESS_FAILED, 0);
  // No I/O lock across the transfer: a second upgrade of the same device interleaves with it, and
  // the DAR 2801 transfer lock already serialises each exchange.

  Report reply{};
  // The opening sequence and its waits: 150 ms after the first exchange, then 2600 ms for DAR 2801
  // B devices and 600 ms for the others before the first piece is sent.
  Send(h.get(), {0x0E, 0x04, 0x0A, 0x01, 0xC8}, &reply, 8, 0);
  device::TransportSleep(150);
  Send(h.get(), {0x00, 0x00, 0x12, 0x12}, nullptr, 0, device::kSendOnly);
  u.progress.status |= KT_PROGRESS_STARTED;
  u.progress.percent = 0;
  u.Raise();
  Send(h.get(), {0x0A, 0x00, 0x00, 0x00}, nullptr, 0, device::kSendOnly);
  device::TransportSleep(u.device.type == KT_TYPE_DAR2801_B ? 2600 : 600);

  // Pieces go over a handle opened for writing.
  device::ScopedDeviceHandle writer(device::OpenDeviceHandle(u.device.path, HidOpenMode::kReadWrite));
  // When the read-write open fails, the pieces go over the query handle instead.
  const KT_HANDLE piece_handle = writer ? writer.get() : h.get();
  const std::size_t length = image.size();
  // The denominator counts pieces of the image plus one, but the counted pieces include the zero
  // padding of the last block. A 4000-byte image gives 251 against 3 blocks × 112 = 336 counted
  // pieces, so the percentage reaches 100 before the last block, and std::min holds it there.
  const double total_pieces = static_cast<double>(length / kPieceLength + 1);
  long pieces = 0;  // this upgrade's own count, so a second upgrade starts again at 0 %
  // Each attempt sends the whole 1792-byte block as 112 pieces of 16 bytes, whatever the real
  // block length. Piece offsets count from the block start, and zero bytes fill the pieces past
  // the image.
  for (std::size_t block = 0; block < length; block += kBlockLength) {
    const std::size_t block_length = std::min(kBlockLength, length - block);
    bool committed = false;
    for (int attempt = 0; attempt < kBlockAttempts && !committed; ++attempt) {
      for (std::size_t j = 0; j < kBlockLength; j += kPieceLength) {
        Report piece{};
        piece[1] = 0x0B;
        piece[2] = static_cast<uint8_t>(j & 0xFF);
        piece[3] = static_cast<uint8_t>(j >> 8);
        for (std::size_t i = 0; i < kPieceLength; ++i) {
          const std::size_t at = block + j + i;
          piece[4 + i] = at < length ? image[at] : 0;  // the load buffer is zero past the image
        }
        Report scratch{};
        kt_par2801_sendCommand(piece_handle, piece.data(), scratch.data(), 0,
                               device::kSkipBusyPoll | device::kNoReplyDelay | device::kSendOnly);
        device::TransportSleep(1);
        // Only the first attempt counts pieces, so resending a block does not move the progress
        // forward.
        if (attempt == 0) {
          ++pieces;
          const double percent = std::min(100.0, static_cast<double>(pieces) * 100.0 / total_pieces);
          // An event is raised every tenth piece, and once the percentage passes 99.6, which
          // limits the number of events.
          if (pieces % 10 == 0 || percent > 99.6) {
            u.progress.percent = static_cast<float>(percent);
            u.Raise();
          }
        }
      }
      Report current{};
      // A status poll after the pieces. If no answer comes, the upgrade ends as failed.
      if (Send(h.get(), {}, &current, 0, device::kReturnFirstIdle) != 1) return u.Finish(KT_PROGRESS_FAILED, 0);
      // Bytes 2 and 5 of the status must hold these values for the block to count as complete.
      // Otherwise the next attempt sends the whole block again.
      if (current[2] != 0x0B || current[5] != 0x70) continue;  // incomplete: send the block again
      // The commit carries the block start and its real length, low byte first. For the last block
      // of a 4000-byte image that is start 3584 (00 0E) and length 416 (A0 01). The device
      // confirms with 0x0C in byte 2, and up to kCommitRounds tries are made.
      for (int round = 0; round < kCommitRounds; ++round) {
        Report answer{};
        const int r = Send(h.get(),
                           {0x0C, static_cast<uint8_t>(block & 0xFF), static_cast<uint8_t>(block >> 8),
                            static_cast<uint8_t>(block_length & 0xFF), static_cast<uint8_t>(block_length >> 8)},
                           &answer, 40, 0);
        if (r == 0) return u.Finish(KT_PROGRESS_FAILED, 0);
        if (answer[2] == 0x0C) {
          committed = true;
          break;
        }
      }
      if (!committed) return u.Finish(KT_PROGRESS_FAILED, 0);
    }
    // Reached when all kBlockAttempts status polls found the block incomplete.
    if (!committed) return u.Finish(KT_PROGRESS_FAILED, 0);
  }
  device::TransportSleep(100);
  // The closing command carries the low two bytes of the image length and the file checksum, low
  // byte first. After it, 500 ms pass before done is reported.
  Send(h.get(),
       {0x0D, static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>((length >> 8) & 0xFF),
        static_cast<uint8_t>(checksum & 0xFF), static_cast<uint8_t>(checksum >> 8)},
       nullptr, 0, device::kSendOnly);
  device::TransportSleep(500);
  return u.Finish(KT_PROGRESS_DONE, 1);
}

// Checks the image against the device, asks for confirmation unless silent, then transfers. It
// answers 5 for an unfit file, 2 when the question is declined, or the transfer's own result.
int Dar2801Upgrade(Upgrade& u, std::vector<uint8_t> image, int silent, int showErrors) {
  const KT_FIRMWARE_DEF file = ParseFirmwareHeader(image);
  const KT_ITEM_DEF& d = u.device;
  // Only the revision is compared here, not the build, and the flag does not stop the upgrade.
  if (file.revision == d.revision) u.progress.status |= KT_PROGRESS_SAME_REVISION;

  const bool model_differs = file.modelId != d.modelId;
  const bool sensor_differs = file.sensorIndex != d.sensorIndex;
  // IC classes outside 0-3 give -1, which turns the IC check off.
  const int required = RequiredTypeForIcClass(file.icClass);
  const bool ic_mismatch = required >= 0 && required != d.type;
  // Shift overrides only the model and sensor check, read at this moment.
  const bool fits_device = !(model_differs || sensor_differs) || CurrentKeyState().ShiftHeld();
  // An empty or unreadable file parses with noSignature set, so it ends here with 5.
  if (!fits_device || ic_mismatch || file.noSignature) {
    if (showErrors) {
      WString text;
      // The message is chosen in a fixed order: IC, then model, then sensor, then the general file
      // error.
      if (ic_mismatch) {
        text = Utf8ToUtf16("IC不符");
      } else if (model_differs) {
        text = Format("裝置: %s\n檔案適用機種: %s\n\n機種不符!!", Utf8Of(d.name, 32).c_str(),
                      Utf8Of(file.modelName, 32).c_str());
      } else if (sensor_differs) {
        text = Format("裝置Sensor: %s\n檔案適用Sensor: %s\n\nSensor不符!!", Utf8Of(d.sensorName, 32).c_str(),
                      Utf8Of(file.sensorName, 32).c_str());
      } else {
        text = Utf8ToUtf16("檔案錯誤!");
      }
      ShowMessage(text);
    }
    return u.Finish(KT_PROGRESS_REFUSED, 5);
  }

  // Versions compare as revision × 256 + build. Device revision 3 build 7 gives 775 and file
  // revision 3 build 9 gives 777, which leads to the upgrade question. Equal values ask with a
  // same-version note, and a lower file value asks about a downgrade.
  const int device_version = d.revision * 256 + static_cast<int>(d.buildNumber);
  const int file_version = file.revision * 256 + file.build;
  const int rev = d.revision, build = static_cast<int>(d.buildNumber), sum = d.checksum;
  const int frev = file.revision, fbuild = file.build, fsum = file.checksum;
  WString question;
  if (device_version < file_version) {
    question = Format("原本版本:%d build %d , checksum:%04X\n檔案版本:%d build %d, checksum:%04X\n\n確認更新嗎?", rev,
                      build, sum, frev, fbuild, fsum);
  } else if (device_version == file_version) {
    question = Format("原本版本:%d build %d , checksum:%04X\n檔案版本:%d build %d, checksum:%04X\n\n版本相同, 確認更新嗎?",
                      rev, build, sum, frev, fbuild, fsum);
  } else {
    question = Format(
        "原本版本:%d build %d, checksum:%04X\n檔案版本:%d build %d , checksum:%04X\n\n裝置版本較新, 確認更新成舊版嗎?", rev,
        build, sum, frev, fbuild, fsum);
  }
  // With `silent`, no question is asked and all three cases go straight to the transfer.
  if (!silent && !AskYesNo(question)) return u.Finish(KT_PROGRESS_REFUSED, 2);
  return Transfer(u, image, file.checksum);
}

// Answers 0 when the uid has no record, -1 when the record's current transmitter slot (1-5) is
// connected, and otherwise 5, after the message if errors are shown.
int TxNotConnected(unsigned int uid, int showErrors) {
  KT_ITEM_DEF r{};
  if (!device::CopyRecordByUid(uid, r)) return 0;
  const bool connected = r.txIndex >= 1 && r.txIndex <= 5 && r.txTable[r.txIndex].connected != 0;
  if (connected) return -1;
  if (showErrors) ShowMessage(Utf8ToUtf16("未偵測到連線"));
  return 5;
}

// Connected transmitters: their transfer protocol is not one this library knows, so the upgrade is
// refused (event 5 with 0x04) rather than sending guessed commands to the device.
int TxUpgrade(unsigned int uid, int showErrors) {
  const int refused = TxNotConnected(uid, showErrors);
  Upgrade u;
  if (!Begin(u, uid)) return 0;
  // Each value TxNotConnected can return (0, -1 or 5) leads to 5 here, so any uid that Begin finds
  // ends refused with 5. An unknown uid answers 0 with no event.
  return u.Finish(KT_PROGRESS_REFUSED, refused > 0 ? refused : 5);
}

}  // namespace

int RequiredTypeForIcClass(uint8_t icClass) {
  switch (icClass) {
    case 0:
      return KT_TYPE_DAR2801;
    case 1:
      return KT_TYPE_DAR2801_B;
    case 2:
      return KT_TYPE_DAR2801_EEPROM;
    case 3:
      return KT_TYPE_DAR2801_EEPROM_B;
    default:
      return -1;
  }
}

// The device is marked busy before the file is read, so the loading time falls inside the busy
// period and the elapsed time.
int Dar2801UpgradeFromFile(unsigned int uid, const KT_WCHAR* fileName, int first, int second) {
  Upgrade u;
  if (!Begin(u, uid)) return 0;
  return Dar2801Upgrade(u, LoadFirmwareFile(fileName), first, second);
}

int Dar2801UpgradeFromMemory(unsigned int uid, const uint8_t* image, int length, int first, int second) {
  Upgrade u;
  if (!Begin(u, uid)) return 0;
  std::vector<uint8_t> bytes;
  // A null, empty or oversize image leaves `bytes` empty. The header parse then reports no
  // signature, and the upgrade is refused with 5.
  if (image && length > 0 && static_cast<std::size_t>(length) <= kMaxImageLength)
    bytes.assign(image, image + length);
  return Dar2801Upgrade(u, std::move(bytes), first, second);
}

// The image arguments and the silent flag go unused; only the show-errors flag reaches TxUpgrade.
int Par2403TxUpgradeFromFile(unsigned int uid, const KT_WCHAR*, int, int second) { return TxUpgrade(uid, second); }
int Par2403TxUpgradeFromMemory(unsigned int uid, const uint8_t*, int, int, int second) {
  return TxUpgrade(uid, second);
}

void WaitForUpgradeThreads() {
  Threads& t = UpgradeThreads();
  std::unique_lock<std::mutex> g(t.lock);
  // The predicate form returns at once when nothing is running and waits again after a spurious
  // wakeup.
  t.idle.wait(g, [&] { return t.running == 0; });
}

}  // namespace kt::firmware

using namespace kt;

int KT_UpgradeFirmware(unsigned int uid, unsigned char* image, int length, int first, int second) {
  KT_ITEM_DEF r{};
  // The operation is taken from a copied record. This answers 0 when the uid is unknown or its
  // family has no memory upgrade, and otherwise the thread-start result. The upgrade's own answer
  // reaches the application only as events.
  if (!device::CopyRecordByUid(uid, r) || !r.ops.opUpgradeFirmwareMemory) return 0;
  // The caller's bytes are copied before returning, so the caller may free them at once. The
  // shared_ptr keeps the copy alive inside the thread.
  auto copy = std::make_shared<std::vector<uint8_t>>();
  if (image && length > 0) copy->assign(image, image + length);
  const KT_OP_UPGRADE_FIRMWARE_MEMORY op = r.ops.opUpgradeFirmwareMemory;
  return firmware::StartDetached([=] {
    op(uid, copy->data(), static_cast<int>(copy->size()), first, second);
  });
}

int KT_UpgradeFirmware(unsigned int uid, KT_WCHAR* fileName, int first, int second) {
  KT_ITEM_DEF r{};
  if (!device::CopyRecordByUid(uid, r) || !r.ops.opUpgradeFirmwareFile) return 0;
  WString name;
  if (fileName) {
    std::size_t n = 0;
    while (n < 2047 && fileName[n] != 0) ++n;
    name.assign(fileName, n);
  }
  const KT_OP_UPGRADE_FIRMWARE_FILE op = r.ops.opUpgradeFirmwareFile;
  return firmware::StartDetached([=] { op(uid, name.c_str(), first, second); });
}

KT_FIRMWARE_DEF KT_GetGamingTXFirmwareInfo(KT_WCHAR* fileName) {
  KT_FIRMWARE_DEF h = firmware::ParseFirmwareHeader(firmware::LoadFirmwareFile(fileName));
  // Only the reported length is capped. The checksum was already summed over the whole image by
  // ParseFirmwareHeader.
  h.length = std::min<uint32_t>(h.length, 0x5900);
  return h;
}
