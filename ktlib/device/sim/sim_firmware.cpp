// Generic firmware models and the model table of device descriptions.
#include "device/sim/sim_firmware.h"
#include "device/sim/sim_json.h"
#include "device/sim/families/family_models.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace kt::sim {

using nlohmann::json;

// ---- reply table ----

ReplyTableFirmware::ReplyTableFirmware(ReplyTableConfig config) : config_(std::move(config)) {}

// Power-on resets only the busy countdown and emits the start reports in table order; stored
// feature and input reports, the failing flag and the transfer count keep whatever earlier
// requests left.
void ReplyTableFirmware::PowerOn(SimIo& io) {
  busy_left_ = config_.busyAtStart;
  for (const auto& report : config_.emitAtStart) io.Emit(report);
}

// Rules are tried in table order, and a rule matches when its request is a prefix of the report,
// so a shorter rule listed earlier shadows a longer one: {05 51} catches {05 51 42 ...}. A rule
// longer than the report is skipped rather than compared past its end.
const ReplyRule* ReplyTableFirmware::Match(SimIo& io, ReplyRule::Via via, std::span<const uint8_t> report,
                                           std::string_view what) {
  for (const ReplyRule& rule : config_.rules) {
    if (rule.via != via || rule.request.size() > report.size()) continue;
    if (std::equal(rule.request.begin(), rule.request.end(), report.begin())) return &rule;
  }
  io.Unknown(what, report);
  return nullptr;
}

void ReplyTableFirmware::CountTransfer(SimIo& io) {
  ++transfers_;
  // Every request counts, whether matched, refused or unknown; with disappearAfter 3, the third
  // request and each one after it call Disappear.
  if (config_.disappearAfter > 0 && transfers_ >= config_.disappearAfter) io.Disappear();
}

void CopyReport(const std::vector<uint8_t>& from, uint8_t id, std::span<uint8_t> to) {
  // Zeroing first pads a short source. Byte 0 is then forced to `id` whatever the source held
  // there, so `to` must not be empty. For example, from {07 01 02} with id 7 into five bytes gives
  // {07 01 02 00 00}.
  std::fill(to.begin(), to.end(), uint8_t{0});
  std::copy_n(from.begin(), std::min(from.size(), to.size()), to.begin());
  to[0] = id;
}

void AnswerFeatureRead(int& busyLeft, const std::map<uint8_t, std::vector<uint8_t>>& current,
                       std::span<uint8_t> report) {
  const uint8_t id = report[0];
  // Each busy read uses up one count and carries only the id and the busy bit. With busyLeft 2,
  // two reads answer busy and the third returns the stored report.
  if (busyLeft > 0) {
    --busyLeft;
    std::fill(report.begin(), report.end(), uint8_t{0});
    report[0] = id;
    if (report.size() > 1) report[1] = ReplyTableFirmware::kBusyBit;
    return;
  }
  const auto it = current.find(id);
  CopyReport(it != current.end() ? it->second : std::vector<uint8_t>{}, id, report);
}

bool ReplyTableFirmware::GetFeature(SimIo&, std::span<uint8_t> report) {
  // While the last feature request failed, reads fail without using up the busy countdown, until a
  // feature request matches a rule that does not fail.
  if (failing_) return false;
  AnswerFeatureRead(busy_left_, feature_, report);
  return true;
}

bool ReplyTableFirmware::SetFeature(SimIo& io, std::span<const uint8_t> report) {
  const ReplyRule* rule = Match(io, ReplyRule::Via::kFeature, report, "set feature");
  // The request is counted before its rule is checked, so refused and unknown requests also move
  // toward disappearAfter.
  CountTransfer(io);
  if (rule == nullptr || rule->fail) {
    // The reads that would fetch the answer fail too, so the whole transfer fails.
    failing_ = true;
    return false;
  }
  failing_ = false;
  // The reply is filed under its own first byte, not the request's id, so a rule can set the
  // report that another id reads. No reply, or an empty one, leaves the stored reports unchanged.
  if (rule->reply && !rule->reply->empty()) feature_[(*rule->reply)[0]] = *rule->reply;
  // A rule's -1 takes the table default; an explicit 0 makes the next read answer at once.
  busy_left_ = rule->busyPolls >= 0 ? rule->busyPolls : config_.busyPolls;
  if (rule->disappear) io.Disappear();
  return true;
}

bool ReplyTableFirmware::Output(SimIo& io, std::span<const uint8_t> report, std::string_view what) {
  const ReplyRule* rule = Match(io, ReplyRule::Via::kOutput, report, what);
  CountTransfer(io);
  // Output requests never touch the failing flag or the busy countdown, so a refused output leaves
  // feature reads working.
  if (rule == nullptr || rule->fail) return false;
  if (rule->reply && !rule->reply->empty()) {
    input_[(*rule->reply)[0]] = *rule->reply;
    io.Emit(*rule->reply);
  }
  if (rule->disappear) io.Disappear();
  return true;
}

bool ReplyTableFirmware::SetOutputReport(SimIo& io, std::span<const uint8_t> report) {
  return Output(io, report, "set output report");
}

bool ReplyTableFirmware::Write(SimIo& io, std::span<const uint8_t> report) { return Output(io, report, "write"); }

bool ReplyTableFirmware::GetInputReport(SimIo&, std::span<uint8_t> report) {
  const uint8_t id = report[0];
  const auto it = input_.find(id);
  // Input reads never fail: an id with no reply yet answers zeros under that id.
  CopyReport(it != input_.end() ? it->second : std::vector<uint8_t>{}, id, report);
  return true;
}

// ---- description values ----

uint32_t SimJsonNumber(const json& value, std::string_view what) {
  // Only JSON unsigned integers pass here; negative integers and floats fall through to the error.
  if (value.is_number_unsigned()) {
    const auto n = value.get<uint64_t>();
    if (n <= 0xFFFFFFFFu) return static_cast<uint32_t>(n);
  } else if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    // The prefix counts only with a digit after it: "0x" alone is read as decimal text and
    // rejected.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    // At most ten digits keeps stoull within 64 bits in either base, and signs or spaces fail the
    // digit test. "0x1F" gives 31, while "4294967296" passes the test and is then refused by the
    // range check.
    const bool valid = !digits.empty() && digits.size() <= 10 &&
                       std::all_of(digits.begin(), digits.end(), [hex](unsigned char c) {
                         return hex ? std::isxdigit(c) != 0 : std::isdigit(c) != 0;
                       });
    if (valid) {
      const unsigned long long n = std::stoull(digits, nullptr, hex ? 16 : 10);
      if (n <= 0xFFFFFFFFu) return static_cast<uint32_t>(n);
    }
  }
  throw std::runtime_error(std::string(what) + ": not a number: " + value.dump());
}

std::vector<uint8_t> SimJsonBytes(const json& value, std::string_view what) {
  std::vector<uint8_t> bytes;
  if (value.is_array()) {
    for (const json& item : value) {
      // Array items may be number text such as "0xFF", but each must fit in a byte; an empty array
      // gives no bytes.
      const uint32_t n = SimJsonNumber(item, what);
      if (n > 0xFF) throw std::runtime_error(std::string(what) + ": not a byte: " + item.dump());
      bytes.push_back(static_cast<uint8_t>(n));
    }
    return bytes;
  }
  if (value.is_string()) {
    std::string digits;
    for (char c : value.get_ref<const std::string&>()) {
      // Separators are dropped anywhere, even inside a pair: "0 5" is 05, and "05,51 42" is 05 51
      // 42. A "0x" prefix is refused because x is not a hex digit.
      if (c == ' ' || c == ',' || c == '\t') continue;
      if (std::isxdigit(static_cast<unsigned char>(c)) == 0)
        throw std::runtime_error(std::string(what) + ": not hexadecimal bytes: " + value.dump());
      digits.push_back(c);
    }
    if (digits.size() % 2 != 0)
      throw std::runtime_error(std::string(what) + ": odd number of hexadecimal digits: " + value.dump());
    for (std::size_t i = 0; i < digits.size(); i += 2)
      bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
  }
  throw std::runtime_error(std::string(what) + ": expected bytes, got " + value.dump());
}

// ---- the model table ----

namespace {

int OptionalCount(const json& object, const char* key) {
  const auto it = object.find(key);
  // A missing key counts as 0, which for each count read here means none or never.
  return it == object.end() ? 0 : static_cast<int>(SimJsonNumber(*it, key));
}

std::unique_ptr<SimFirmware> MakePlainMouse(const json&) { return std::make_unique<PlainMouseFirmware>(); }

std::unique_ptr<SimFirmware> MakeReplyTable(const json& firmware) {
  ReplyTableConfig config;
  config.busyPolls = OptionalCount(firmware, "busy_polls");
  config.busyAtStart = OptionalCount(firmware, "busy_at_start");
  config.disappearAfter = OptionalCount(firmware, "disappear_after");
  if (const auto it = firmware.find("emit"); it != firmware.end())
    for (const json& report : *it) config.emitAtStart.push_back(SimJsonBytes(report, "emit"));
  const auto replies = firmware.find("replies");
  // An empty array is accepted; every request then goes to Unknown and is refused.
  if (replies == firmware.end() || !replies->is_array())
    throw std::runtime_error("reply_table: \"replies\" must be an array");
  for (const json& entry : *replies) {
    if (!entry.is_object()) throw std::runtime_error("reply_table: each reply must be an object");
    ReplyRule rule;
    const std::string via = entry.value("via", std::string("feature"));
    if (via == "output") {
      rule.via = ReplyRule::Via::kOutput;
    } else if (via != "feature") {
      throw std::runtime_error("reply_table: \"via\" must be \"feature\" or \"output\", not \"" + via + "\"");
    }
    if (!entry.contains("request")) throw std::runtime_error("reply_table: a reply without \"request\"");
    rule.request = SimJsonBytes(entry.at("request"), "request");
    // An empty request would be a prefix of every report and would match everything.
    if (rule.request.empty()) throw std::runtime_error("reply_table: an empty \"request\"");
    if (entry.contains("reply")) rule.reply = SimJsonBytes(entry.at("reply"), "reply");
    // When absent this is -1, the table default; a value given here overrides it, even 0.
    rule.busyPolls = entry.contains("busy_polls") ? static_cast<int>(SimJsonNumber(entry.at("busy_polls"), "busy_polls")) : -1;
    // value() throws a json type error for a non-boolean, and MakeSimFirmware reports it like the
    // errors thrown here.
    rule.fail = entry.value("fail", false);
    rule.disappear = entry.value("disappear", false);
    config.rules.push_back(std::move(rule));
  }
  return std::make_unique<ReplyTableFirmware>(std::move(config));
}

struct FirmwareModel {
  const char* name;
  std::unique_ptr<SimFirmware> (*make)(const json& firmware);
};

// Family models add their line here.
constexpr FirmwareModel kFirmwareModels[] = {
    {"plain_mouse", MakePlainMouse},
    {"reply_table", MakeReplyTable},
    {"feature33", MakeFeature33Firmware},
    {"ait", MakeAitFirmware},
    {"mosart", MakeMosartFirmware},
    {"gaming_arm", MakeGamingArmFirmware},
    {"gaming_g4", MakeGamingG4Firmware},
    {"dar2801", MakeDar2801Firmware},
    {"par2403", MakePar2403Firmware},
    {"bt_ff31", MakeBtFf31Firmware},
    {"muchip", MakeMuchipFirmware},
    {"serial_receiver", MakeSerialReceiverFirmware},
};

}  // namespace

std::unique_ptr<SimFirmware> MakeSimFirmware(const json& firmware, std::string* error) {
  // `error` must not be null, because every failing path writes its message there.
  if (!firmware.is_object() || !firmware.contains("model") || !firmware.at("model").is_string()) {
    *error = "\"firmware\" must be an object with a \"model\" name";
    return nullptr;
  }
  const std::string& name = firmware.at("model").get_ref<const std::string&>();
  for (const FirmwareModel& model : kFirmwareModels) {
    // The first row with this exact, case-sensitive name wins. A factory signals bad parameters by
    // throwing, and the exception text becomes the message.
    if (name != model.name) continue;
    try {
      return model.make(firmware);
    } catch (const std::exception& e) {
      *error = e.what();
      return nullptr;
    }
  }
  std::string known;
  for (const FirmwareModel& model : kFirmwareModels) known += std::string(known.empty() ? "" : ", ") + model.name;
  *error = "unknown firmware model \"" + name + "\" (known: " + known + ")";
  return nullptr;
}

}  // namespace kt::sim
