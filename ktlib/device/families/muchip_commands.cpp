/*
 * Talks to Muchip and Nordic receivers with report-1 commands sized to the interface's output
 * length and reads replies at its input length. Muchip and Mosart receivers pair with a single
 * fixed report each. RefreshInfo checks the identify reply, parses the version reply and stores
 * build and version in the listed record under the device-list lock.
 */
#include "device/families/muchip_commands.h"

#include <algorithm>
#include <mutex>

#include "core/library_state.h"
#include "device/registry.h"
#include "device/transport.h"

namespace kt::device::muchip {

namespace {

std::vector<uint8_t> Command(std::size_t outputLength, uint8_t code) {
  // Padded to at least two bytes so the report id and the code always fit; the rest is zero.
  std::vector<uint8_t> r(std::max<std::size_t>(outputLength, 2), 0);
  r[0] = 0x01;
  r[1] = code;
  return r;
}

// Writes `command` and reads a reply of the interface's input length.
bool Ask(HidDevice& device, std::vector<uint8_t> command, std::vector<uint8_t>& reply) {
  // Clearing first means a failed exchange leaves zeros rather than an earlier reply; the exchange
  // result is not checked, so only the parsers judge the reply.
  std::fill(reply.begin(), reply.end(), uint8_t{0});
  MuchipExchange(device, command.data(), static_cast<int>(command.size()), reply.data(),
                 static_cast<int>(reply.size()), 1);
  return reply.size() >= 2;
}

}  // namespace

std::vector<uint8_t> Identify(std::size_t outputLength) { return Command(outputLength, 0x00); }
std::vector<uint8_t> Version(std::size_t outputLength) { return Command(outputLength, 0x03); }
std::vector<uint8_t> Revision(std::size_t outputLength) { return Command(outputLength, 0x01); }
std::array<uint8_t, 8> Pairing() { return {0x01, 0x07, 0xFA, 0xFA, 0x00, 0x00, 0x00, 0x00}; }

bool IsIdentifyReply(std::span<const uint8_t> reply) {
  return reply.size() >= 2 && (reply[1] == 0x01 || reply[1] == 0x31);
}

bool IsMuchipVersion(std::span<const uint8_t> reply) {
  return reply.size() >= 8 && reply[5] == 0x22 && reply[6] == 0x33 && reply[7] == 0x44;
}

std::optional<VersionReply> ParseMuchipVersion(std::span<const uint8_t> reply) {
  if (!IsMuchipVersion(reply)) return std::nullopt;
  // Version is byte 3 x 256 + byte 4: 0x01 0x02 gives 258.
  return VersionReply{reply[2], uint32_t{reply[3]} * 256u + uint32_t{reply[4]}};
}

int RefreshInfo(unsigned int uid) {
  ScopedDeviceHandle handle(OpenByUid(uid, HidOpenMode::kReadWrite));
  HandleDevice device(handle.get());
  if (!device) return 0;
  HidCaps caps{};
  // At least eight input bytes are needed because the version check reads bytes 5-7.
  if (!device->GetCaps(caps) || caps.inputReportLength < 8) return 0;
  std::vector<uint8_t> reply(caps.inputReportLength);
  if (!Ask(*device.get(), Identify(caps.outputReportLength), reply) || !IsIdentifyReply(reply)) return 0;
  // The identify reply buffer is reused for the version reply.
  if (!Ask(*device.get(), Version(caps.outputReportLength), reply)) return 0;
  const std::optional<VersionReply> version = ParseMuchipVersion(reply);
  if (!version) return 0;
  std::lock_guard<std::mutex> list(lib::DeviceListLock());
  KT_ITEM_DEF* r = FindListedDeviceByUid(uid);
  if (!r) return 0;
  r->firmwareBuild = version->build;
  r->firmwareVersion = version->version;
  return 1;
}

// Timeout and flag are ignored; the result only says whether the output report was sent.
int StartPairing(KT_HANDLE handle, uint8_t, int) {
  HandleDevice device(handle);
  if (!device) return 0;
  const std::array<uint8_t, 8> report = Pairing();
  return device->SetOutputReport(report) ? 1 : 0;
}

}  // namespace kt::device::muchip

namespace kt::device::mosart {

std::array<uint8_t, 9> Pairing() { return {0x00, 0x00, 0x04, 0x3C, 0x00, 0x00, 0x00, 0x00, 0x00}; }

int StartPairing(KT_HANDLE handle, uint8_t, int) {
  HandleDevice device(handle);
  if (!device) return 0;
  // A receiver that cannot hand over this string is not in a state to pair.
  uint8_t text[128] = {};
  // Pairing goes on only if indexed string 148 can be read into this buffer; then a 10 ms pause
  // before the feature report.
  if (!device->GetString(HidString::kIndexed, std::span<uint8_t>(text), kPairingStringIndex)) return 0;
  TransportSleep(10);
  const std::array<uint8_t, 9> report = Pairing();
  return device->SetFeature(report) ? 1 : 0;
}

}  // namespace kt::device::mosart
