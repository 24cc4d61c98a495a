/*
 * Simulates the Muchip and Nordic receivers. Write checks a report-1 command written through the
 * interrupt pipe, builds a zeroed reply of the same length, and queues that reply as the next
 * input report. A configurable number of the first recognised commands are taken with no reply.
 * MakeMuchipFirmware fills the parameters from JSON. MakeSerialReceiverFirmware gives type 250 a
 * PlainMouseFirmware.
 */
#include "device/sim/families/muchip_firmware.h"
#include "device/sim/families/family_models.h"

#include <algorithm>
#include <stdexcept>

#include "device/sim/sim_firmware.h"

#include <nlohmann/json.hpp>

namespace kt::sim {

bool MuchipFirmware::Write(SimIo& io, std::span<const uint8_t> r) {
  // A command is taken only if it is at least 8 bytes long, byte 0 is 0x01 and every byte from
  // index 2 on is zero. The switch below then checks the command code in byte 1.
  if (r.size() < 8 || r[0] != 0x01 || !std::all_of(r.begin() + 2, r.end(), [](uint8_t b) { return b == 0; }))
    return io.Unknown("write", r);
  std::vector<uint8_t> reply(r.size(), 0);
  reply[0] = 0x01;
  switch (r[1]) {
    case 0x00:
      reply[1] = params_.identify;
      break;
    case 0x03:
      reply[2] = params_.build;
      reply[3] = params_.version[0];
      reply[4] = params_.version[1];
      if (params_.muchip) {
        reply[5] = 0x22;
        reply[6] = 0x33;
        // A Muchip always answers 22 33 44 in bytes 5 to 7, so only its first two version bytes
        // matter.
        reply[7] = 0x44;
      } else {
        reply[5] = params_.version[2];
      }
      break;
    case 0x01:
      reply[4] = params_.revision;
      break;
    default:
      return io.Unknown("write", r);
  }
  // silent_left_ starts at -1, so the first recognised command loads silentReads. With
  // silent_reads 2, the first two recognised commands succeed without a reply and the third gets
  // one. Unrecognised commands never count.
  if (silent_left_ < 0) silent_left_ = params_.silentReads;
  if (silent_left_ > 0) {
    --silent_left_;
    return true;  // taken, but no answer
  }
  io.Emit(std::move(reply));
  return true;
}

std::unique_ptr<SimFirmware> MakeMuchipFirmware(const nlohmann::json& f) {
  MuchipParams p;
  const std::string kind = param::Text(f, "kind", "muchip");
  if (kind != "muchip" && kind != "nordic") throw std::runtime_error("muchip: \"kind\" must be \"muchip\" or \"nordic\"");
  p.muchip = kind == "muchip";
  p.identify = param::Byte(f, "identify", p.identify);
  p.build = param::Byte(f, "build", p.build);
  p.version = param::Bytes(f, "version", 3, p.version);
  p.revision = param::Byte(f, "revision", p.revision);
  p.silentReads = param::Byte(f, "silent_reads", 0);
  return std::make_unique<MuchipFirmware>(p);
}

// Type 250 answers nothing: the serial number string (from the description) identifies it, and every
// report sent to it is a mistake of the caller.
std::unique_ptr<SimFirmware> MakeSerialReceiverFirmware(const nlohmann::json&) {
  return std::make_unique<PlainMouseFirmware>();
}

}  // namespace kt::sim
