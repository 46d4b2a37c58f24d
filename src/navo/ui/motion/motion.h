// The motion vocabulary view functions use with elements: keys of keyed animations, keyframes
// and their options, and the play position shared by keyframe sequences and timelines.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>

#include "navo/ui/input/key_hash.h"
#include "navo/ui/motion/channel.h"
#include "navo/ui/motion/timeline.h"

namespace navo::ui {

// The key of a keyed animation in source notation (a string in double quotes), for messages.
template <typename K>
std::string keySource(const K& key) {
  using V = std::remove_cvref_t<K>;
  if constexpr (std::is_convertible_v<const V&, std::string_view>) {
    return fmt::format("\"{}\"", std::string_view(key));
  } else {
    return fmt::format("{}", key);
  }
}

// A key of a keyed animation: compared by type and value. String keys of any string type are
// one type, so "card" and std::string("card") name the same animation.
struct MotionKey {
  std::type_index type = typeid(void);
  uint64_t hash = 0;
  bool operator==(const MotionKey&) const = default;
};

template <typename K>
MotionKey motionKey(const K& key) {
  using V = std::remove_cvref_t<K>;
  if constexpr (std::is_convertible_v<const V&, std::string_view>) {
    return {typeid(std::string_view), KeyHash(std::string_view(key))};
  } else {
    return {typeid(V), KeyHash(key)};
  }
}

// A purely visual, animated offset of an element: translation, uniform scale (0 reads as 1),
// clockwise rotation in degrees and fade (0 shown, 1 invisible; held to 0..1).
struct Pose {
  float X = 0, Y = 0;
  float Scale = 0;
  float Rotate = 0;
  float Fade = 0;
};

// One keyframe: a value at a time from the start of a play, reached from the previous keyframe
// along Ease (null means Linear).
struct Keyframe {
  ::navo::ui::Duration At{};
  float Value = 0;
  Easing Ease = nullptr;
};

inline constexpr int RepeatForever = -1;

struct KeyframeOptions {
  uint64_t Run = 0;        // a different number restarts the sequence
  int Repeat = 0;          // extra plays after the first, or RepeatForever
  bool Alternate = false;  // odd-numbered plays run backwards
  ::navo::ui::Duration Delay{};        // before the first play
  ::navo::ui::Duration RepeatDelay{};  // pause after each play
};

// How an element animates changes of its own content when painted: text cross-fades (or, with
// Numeric, rolls only the changed characters, downwards with Down), icons cross-fade with a
// slight scale, images cross-fade. Without an Animation a critically damped 350 ms spring runs.
struct ContentTransition {
  bool Numeric = false;
  bool Down = false;
  std::optional<::navo::ui::Animation> Animation;
};

// The position within one play for an elapsed time.
struct Playhead {
  Duration position{};
  int64_t play = 0;
  bool done = false;
};
Playhead playhead(Duration elapsed, Duration dur, int64_t repeat, bool alternate, Duration gap);

// The end of the last play, (repeat + 1)·dur + repeat·gap, saturated.
Duration playsLength(Duration dur, int64_t repeat, Duration gap);

// A state an element enters from when it is first built, or leaves to when it disappears:
// offsets added to its position, an opacity (held to 0..1; 0 fades fully), a collapse of its
// size along the parent's main axis, a uniform scale (0 reads as 1) and a rotation in degrees.
struct Motion {
  float X = 0, Y = 0;
  float Opacity = 0;
  bool Collapse = false;
  float Scale = 0;
  float Rotate = 0;
  // Whether the motion fades without collapsing; only such motions survive reduced motion.
  bool fades() const { return Opacity < 1 && !Collapse; }
};

// How an element animates the changes layout makes to it between frames, and how it enters and
// leaves. Without an Animation a timed curve of Duration (200 ms when 0 or less) along Ease
// (EaseOut when null) runs. When Position, Size and Colors are all false, all three animate.
struct ElementTransition {
  ::navo::ui::Duration Duration{};
  Easing Ease = nullptr;
  std::optional<::navo::ui::Animation> Animation{};
  bool Position = false, Size = false, Colors = false;
  std::optional<Motion> Enter{};
  std::optional<Motion> Exit{};
  std::optional<MotionKey> Match{};
};

}  // namespace navo::ui
