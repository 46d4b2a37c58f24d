// Process-wide values of the toolkit, set once at start-up: the environment switches
// "NAVO_DIRECTION", "NAVO_FRAME_STATS" and "NAVO_GPU", and the random seeds of keyed ids and caches.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

namespace navo::ui {

// The overlay layer's fixed element id.
inline constexpr uint64_t kOverlayID = 0x56D6D2F80FBDE250ull;
// The layout's size for an unlimited dimension.
inline constexpr float kUnbounded = std::numeric_limits<float>::infinity();

// A direction forced on every window by "NAVO_DIRECTION".
enum class ForcedDirection : uint8_t { None, LeftToRight, RightToLeft };

// The frame-statistics setting of "NAVO_FRAME_STATS".
struct FrameStatsSetting {
  bool enabled = false;
  std::chrono::nanoseconds threshold{0};
  bool operator==(const FrameStatsSetting&) const = default;
};

// Parsers of the switches; a null value means the variable is not set.
ForcedDirection ParseDirectionSwitch(const char* value);
// warning receives the log line for a value that is not a number of milliseconds (else empty).
FrameStatsSetting ParseFrameStatsSwitch(const char* value, std::string* warning);
// Whether a window host may try the GPU renderer: false only for exactly "0".
bool GPUAllowedBySwitch(const char* value);

// The values read at start-up (the switches are read once; "NAVO_GPU" is read on every call of
// GPUAllowed, when a window host tries to make a GPU renderer).
struct StartupValues {
  ForcedDirection direction = ForcedDirection::None;
  FrameStatsSetting frameStats;
  uint64_t keySeed = 0;   // keyed element ids
  uint64_t pathSeed = 0;  // the painter's path cache
  uint64_t iconSeed = 0;  // icon cache and parsed vector images
};
const StartupValues& Startup();
bool GPUAllowed();

}  // namespace navo::ui
