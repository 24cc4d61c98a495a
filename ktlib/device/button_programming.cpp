/*
 * Builds each family's button-mask reports as fixed-size byte arrays and sends them through
 * FeatureTransfer, or as direct report writes, on a query-mode handle opened by unique id. The
 * codec functions only lay out bytes; Bytes copies the leading values and leaves the rest of the
 * report zero. Each operation opens the device for its own duration through Opened and sends its
 * commands in a fixed order, without checking the transfer results. The PAR 2403 paths place their
 * command between a begin frame and an end frame; the transmitter path relays its data inside that
 * frame and then polls for an echo.
 */
#include "device/button_programming.h"

#include <algorithm>

#include "device/registry.h"
#include "device/transport.h"

namespace kt::device::programming {

namespace {

// Low and High take bits 0-7 and 8-15, so mask bits above 15 never reach a report; Flag turns any
// nonzero value into 1.
uint8_t Low(unsigned int v) { return static_cast<uint8_t>(v & 0xFF); }
uint8_t High(unsigned int v) { return static_cast<uint8_t>((v >> 8) & 0xFF); }
uint8_t Flag(int b) { return b != 0 ? 1 : 0; }

// N must be at least the number of leading values, because the copy does not check bounds.
template <std::size_t N>
std::array<uint8_t, N> Bytes(std::initializer_list<uint8_t> leading) {
  std::array<uint8_t, N> r{};
  std::copy(leading.begin(), leading.end(), r.begin());
  return r;
}

const FeatureFamily& Ait() { return FeatureFamilyOf(Family::kAit); }
const FeatureFamily& Dar() { return FeatureFamilyOf(Family::kDar2801); }
const FeatureFamily& Par() { return FeatureFamilyOf(Family::kPar2403); }
const FeatureFamily& Arm() { return FeatureFamilyOf(Family::kGamingArm); }

// One query-only handle on the record's path for the length of an operation.
struct Opened {
  // handle is declared before device, so it is built first, and device wraps a handle that is
  // already open; the bool test reads device.
  explicit Opened(unsigned int uid) : handle(OpenByUid(uid, HidOpenMode::kQuery)), device(handle.get()) {}
  explicit operator bool() const { return static_cast<bool>(device); }
  ScopedDeviceHandle handle;
  HandleDevice device;
};

template <std::size_t N>
int Send(HidDevice& device, const FeatureFamily& family, std::array<uint8_t, N> command, uint32_t delayMs,
         int flags) {
  // The reply buffer matches the command's size and is thrown away; only FeatureTransfer's answer
  // comes back.
  std::array<uint8_t, N> reply{};
  return FeatureTransfer(device, family, command.data(), reply.data(), delayMs, flags);
}

}  // namespace

// --- Codec ----------------------------------------------------------------------------------------

AitReport AitUnlock() { return Bytes<9>({0, 0x00, 0x12, 0x12, 0x12, 0x12, 0x12, 0x12}); }
AitReport AitMask(unsigned int mask, int b, unsigned int c) {
  return Bytes<9>({0, 0x02, Low(mask), Low(c), Flag(b)});
}
Dar2801Report Dar2801Mask(unsigned int mask, int b) {
  return Bytes<21>({5, 0x00, 0x00, 0x11, 0x11, Low(mask), Flag(b), High(mask)});
}
Ff31Report Ff31Mask(unsigned int mask) { return Bytes<35>({0x07, 0x01, 0x0C, 0x12, 0x03, 0x05, Low(mask)}); }
Feature33Report Feature33Mask(unsigned int mask) {
  // The check byte flips bit 0 of the low mask byte: mask 0x05 gives 0x04.
  return Bytes<33>({0x00, 0x0C, 0x12, 0x03, 0x05, 0x01, Low(mask), 0x00, static_cast<uint8_t>(Low(mask) ^ 0x01)});
}
Par2403Report Par2403Mask(unsigned int mask, int b, int model) {
  const bool addressed = model != -1;
  // Example: mask 0x0103, b 1, model 2 gives 0, 0x02, 1, 2, 0x03, 0x01, 1; with model -1 both
  // addressing bytes are 0.
  return Bytes<65>({0, 0x02, static_cast<uint8_t>(addressed ? 1 : 0),
                    static_cast<uint8_t>(addressed ? static_cast<unsigned int>(model) & 0xFF : 0), Low(mask), High(mask),
                    Flag(b)});
}
Par2403Report Par2403Begin() { return Bytes<65>({0, 0x00, 0x0C, 0x12, 0x03, 0x05, 0x12, 0x12}); }
Par2403Report Par2403End() { return Bytes<65>({0, 0x00, 0x0C, 0x12, 0x03, 0x05, 0x12}); }
Par2403Report Par2403Information(uint8_t index) { return Bytes<65>({0, 0x05, index}); }
std::array<uint8_t, 4> TransmitterMaskData(unsigned int mask, int b, unsigned int c) {
  // The flag goes in bit 0 and a nonzero c sets bit 1: b 1 with c 5 gives 3.
  return {0x05, Low(mask), High(mask), static_cast<uint8_t>(Flag(b) | (c != 0 ? 2 : 0))};
}
Par2403Report Par2403Relay(uint8_t txIndex, std::span<const uint8_t> data) {
  // Data past kMaxRelayData is cut. Byte 3 holds the payload length plus 2 (4 bytes give 6), and
  // the data starts at byte 5, after the 0x90 byte.
  const std::size_t n = std::min(data.size(), kMaxRelayData);
  Par2403Report r = Bytes<65>({0, 0x04, txIndex, static_cast<uint8_t>(n + 2), 0x90});
  std::copy_n(data.begin(), n, r.begin() + 5);
  return r;
}
std::vector<GamingReport> GamingArmMasks(unsigned int mask) {
  std::vector<GamingReport> out;
  // Example: mask 0x0005 gives two reports, k 0 with bytes 0x01, 0x00 and k 2 with 0x04, 0x00;
  // mask 0 gives none.
  for (unsigned int k = 0; k < 16; ++k)
    if ((mask >> k) & 1u) out.push_back(Bytes<64>({1, 0x0B, static_cast<uint8_t>(k), 0x02, Low(1u << k), High(1u << k)}));
  return out;
}
std::vector<GamingReport> GamingArmOldMasks(unsigned int mask) {
  std::vector<GamingReport> out;
  for (unsigned int k = 0; k < 16; ++k)
    if ((mask >> k) & 1u)
      out.push_back(Bytes<64>({1, 0x01, 0x06, 0x01, static_cast<uint8_t>(k), 0x02, Low(1u << k), High(1u << k)}));
  return out;
}

// --- Relay ----------------------------------------------------------------------------------------

int RelayToTransmitter(HidDevice& receiver, uint8_t txIndex, std::span<const uint8_t> data) {
  // Oversized data is refused here rather than cut by Par2403Relay.
  if (data.size() > kMaxRelayData) return 0;
  // The result of the relay send is not checked; only the echo below decides the answer.
  Send(receiver, Par(), Par2403Relay(txIndex, data), kRelayLimitMs, 0);
  // Only the first three bytes, or fewer when the data is shorter, must appear from reply byte 2
  // onward.
  const std::size_t echoed = std::min<std::size_t>(data.size(), 3);
  const uint64_t start = TransportNow();
  // The loop always asks at least once, and the 20 ms window is checked only between queries, so a
  // slow query can run past it.
  do {
    Par2403Report query = Par2403Information(txIndex);
    Par2403Report reply{};
    if (FeatureTransfer(receiver, Par(), query.data(), reply.data(), kInformationLimitMs, 0) == kTransferDone &&
        std::equal(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(echoed), reply.begin() + 2))
      return 1;
    TransportSleep(1);
  } while (TransportNow() - start < kRelayConfirmMs);
  return 0;
}

// --- Operations -----------------------------------------------------------------------------------

int AitSetButtonMask(unsigned int uid, unsigned int mask, int b, unsigned int c, int) {
  Opened d(uid);
  if (!d) return 256;
  // The unlock report goes before the mask, and each send uses the 8 ms delay.
  Send(*d.device.get(), Ait(), AitUnlock(), kAitDelayMs, 0);
  Send(*d.device.get(), Ait(), AitMask(mask, b, c), kAitDelayMs, 0);
  return 1;
}

int Dar2801SetButtonMask(unsigned int uid, unsigned int mask, int b, unsigned int, int) {
  Opened d(uid);
  if (!d) return 256;
  Send(*d.device.get(), Dar(), Dar2801Mask(mask, b), kDar2801MaskDelayMs, kSendOnly);
  return 1;
}

int Ff31SetButtonMask(unsigned int uid, unsigned int mask, int, unsigned int, int) {
  Opened d(uid);
  if (!d) return 256;
  const Ff31Report r = Ff31Mask(mask);
  // Written as an output report, which bypasses FeatureTransfer and its delay.
  d.device->SetOutputReport(r);
  return 1;
}

int Feature33SetButtonMask(unsigned int uid, unsigned int mask, int, unsigned int, int) {
  Opened d(uid);
  if (!d) return 256;
  const Feature33Report r = Feature33Mask(mask);
  d.device->SetFeature(r);
  return 1;
}

int Par2403SetButtonMask(unsigned int uid, unsigned int mask, int b, unsigned int, int model) {
  Opened d(uid);
  if (!d) return 256;
  HidDevice& dev = *d.device.get();
  Send(dev, Par(), Par2403Begin(), kPar2403FrameLimitMs, 0);
  // The mask itself is sent with no delay and send-only, between the two frame commands.
  Send(dev, Par(), Par2403Mask(mask, b, model), 0, kSendOnly);
  Send(dev, Par(), Par2403End(), kPar2403FrameLimitMs, 0);
  return 1;
}

int Par2403TxSetButtonMask(unsigned int uid, unsigned int mask, int b, unsigned int c, int) {
  KT_ITEM_DEF record{};
  // The record supplies txIndex; it is looked up before the device is opened, so a missing record
  // answers 256 without touching the device.
  if (!CopyRecordByUid(uid, record)) return 256;
  Opened d(uid);
  if (!d) return 256;
  HidDevice& dev = *d.device.get();
  Send(dev, Par(), Par2403Begin(), kPar2403FrameLimitMs, 0);
  const std::array<uint8_t, 4> data = TransmitterMaskData(mask, b, c);
  // The relay's answer is not used: 1 comes back even when the transmitter never echoed.
  RelayToTransmitter(dev, record.txIndex, data);
  Send(dev, Par(), Par2403End(), kPar2403FrameLimitMs, 0);
  return 1;
}

namespace {
int SendGaming(unsigned int uid, const std::vector<GamingReport>& commands, uint32_t delayMs) {
  // Mask 0 builds no commands, so nothing is opened.
  if (commands.empty()) return 0;
  Opened d(uid);
  if (!d) return 0;
  for (const GamingReport& c : commands) Send(*d.device.get(), Arm(), c, delayMs, kSendOnly);
  // Always 0, whether or not the device opened, so callers cannot tell a sent mask from a missing
  // device.
  return 0;
}
}  // namespace

int GamingArmSetButtonMask(unsigned int uid, unsigned int mask, int, unsigned int, int) {
  return SendGaming(uid, GamingArmMasks(mask), 0);
}
int GamingArmOldSetButtonMask(unsigned int uid, unsigned int mask, int, unsigned int, int) {
  // The old protocol waits 10 ms after each command; the newer one waits none.
  return SendGaming(uid, GamingArmOldMasks(mask), kGamingArmOldDelayMs);
}

}  // namespace kt::device::programming
