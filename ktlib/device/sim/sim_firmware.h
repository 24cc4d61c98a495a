// The generic firmware models of simulated devices. Family models build on ReplyTableFirmware and
// add their line to the model table in sim_firmware.cpp.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/sim/sim_backend.h"

namespace kt::sim {

// Fills `to` with `from` (zero-padded, cut to length) under report id `id`.
void CopyReport(const std::vector<uint8_t>& from, uint8_t id, std::span<uint8_t> to);
// A feature read of a device that answers busy for `busyLeft` more reads (counting it down), then
// with its current report of that id (zeros when it has none).
void AnswerFeatureRead(int& busyLeft, const std::map<uint8_t, std::vector<uint8_t>>& current,
                       std::span<uint8_t> report);

// A mouse collection without vendor reports: every feature or output request is a mistake of the
// caller, so each one is recorded as not understood. Several of these usually share one container.
class PlainMouseFirmware final : public SimFirmware {};

// Answers requests from a table. A feature request is matched against each rule's leading bytes in
// order; the first match sets the device's current report for the reply's id, which feature reads
// return once the device is no longer busy. Output reports (HidD_SetOutputReport or a write) match
// the output rules; their replies are queued for reads and become the current input report.
struct ReplyRule {
  enum class Via { kFeature, kOutput };
  Via via = Via::kFeature;
  std::vector<uint8_t> request;               // leading bytes, report id first
  std::optional<std::vector<uint8_t>> reply;  // none: a command without an answer
  int busyPolls = -1;                         // reads that report busy after it; -1: the table's
  bool fail = false;                          // refuse it; the reads after it fail too
  bool disappear = false;                     // the device leaves the bus right after receiving it
};

struct ReplyTableConfig {
  std::vector<ReplyRule> rules;
  int busyPolls = 0;       // default for rules
  int busyAtStart = 0;     // reads that report busy before the first request
  int disappearAfter = 0;  // leave the bus after this many requests sent to it (0: never)
  std::vector<std::vector<uint8_t>> emitAtStart;  // input reports waiting for the first reads
};

class ReplyTableFirmware : public SimFirmware {
 public:
  explicit ReplyTableFirmware(ReplyTableConfig config);

  bool GetFeature(SimIo& io, std::span<uint8_t> report) override;
  bool SetFeature(SimIo& io, std::span<const uint8_t> report) override;
  bool SetOutputReport(SimIo& io, std::span<const uint8_t> report) override;
  bool GetInputReport(SimIo& io, std::span<uint8_t> report) override;
  bool Write(SimIo& io, std::span<const uint8_t> report) override;
  void PowerOn(SimIo& io) override;

  // The busy bit: bit 7 of byte 1 of a feature report.
  static constexpr uint8_t kBusyBit = 0x80;

 protected:
  // The rule for a request, or null after recording it as not understood.
  const ReplyRule* Match(SimIo& io, ReplyRule::Via via, std::span<const uint8_t> report, std::string_view what);
  void CountTransfer(SimIo& io);

 private:
  bool Output(SimIo& io, std::span<const uint8_t> report, std::string_view what);

  ReplyTableConfig config_;
  std::map<uint8_t, std::vector<uint8_t>> feature_;  // current feature report per id
  std::map<uint8_t, std::vector<uint8_t>> input_;    // current input report per id
  int busy_left_ = 0;
  bool failing_ = false;
  int transfers_ = 0;
};

}  // namespace kt::sim
