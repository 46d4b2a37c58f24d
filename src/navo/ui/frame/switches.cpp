#include "navo/ui/frame/switches.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string_view>

#include <fmt/format.h>

#include "base/log.h"
#include "base/strings.h"
#include "navo/ui/element/fatal.h"

namespace navo::ui {

ForcedDirection ParseDirectionSwitch(const char* value) {
  if (value == nullptr) return ForcedDirection::None;
  std::string_view v(value);
  if (v == "ltr") return ForcedDirection::LeftToRight;
  if (v == "rtl") return ForcedDirection::RightToLeft;
  return ForcedDirection::None;
}

namespace {

std::string trimLower(std::string_view v) {
  while (!v.empty() && base::IsSpace(v.front())) v.remove_prefix(1);
  while (!v.empty() && base::IsSpace(v.back())) v.remove_suffix(1);
  std::string s(v);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A decimal number of 0 or more: digits with at most one '.', at least one digit.
bool parseMillis(const std::string& s, double& out) {
  if (s.empty()) return false;
  int dots = 0, digits = 0;
  for (char c : s) {
    if (c == '.') {
      if (++dots > 1) return false;
    } else if (c >= '0' && c <= '9') {
      digits++;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  out = std::strtod(s.c_str(), nullptr);
  return std::isfinite(out) && out >= 0;
}

}  // namespace

FrameStatsSetting ParseFrameStatsSwitch(const char* value, std::string* warning) {
  using namespace std::chrono;
  if (warning) warning->clear();
  std::string s = trimLower(value ? value : "");
  if (s.empty() || s == "0" || s == "no" || s == "off" || s == "false") return {};
  if (s == "1" || s == "on" || s == "yes" || s == "true") return {true, milliseconds(8)};
  if (s == "all") return {true, nanoseconds(0)};
  double ms = 0;
  if (parseMillis(s, ms)) return {true, nanoseconds(static_cast<int64_t>(ms * 1e6))};
  if (warning) {
    *warning = fmt::format("navo: NAVO_FRAME_STATS={} is not a number of milliseconds: logging frames over 8 ms",
                           base::Quote(value));
  }
  return {true, milliseconds(8)};
}

bool GPUAllowedBySwitch(const char* value) { return value == nullptr || std::strcmp(value, "0") != 0; }

namespace {

uint64_t nonZeroRandom() {
  std::random_device rd;
  for (;;) {
    uint64_t v = (static_cast<uint64_t>(rd()) << 32) ^ rd();
    if (v != 0) return v;
  }
}

StartupValues makeStartup() {
  StartupValues v;
  v.direction = ParseDirectionSwitch(std::getenv("NAVO_DIRECTION"));
  std::string warning;
  v.frameStats = ParseFrameStatsSwitch(std::getenv("NAVO_FRAME_STATS"), &warning);
  if (!warning.empty()) base::LogLine(warning);
  v.keySeed = nonZeroRandom();
  v.pathSeed = nonZeroRandom();
  v.iconSeed = nonZeroRandom();
  return v;
}

// Runs the start-up step before main when the library is linked in.
[[maybe_unused]] const StartupValues& startupAtLoad = Startup();

}  // namespace

const StartupValues& Startup() {
  static const StartupValues values = makeStartup();
  return values;
}

bool GPUAllowed() { return GPUAllowedBySwitch(std::getenv("NAVO_GPU")); }

}  // namespace navo::ui
