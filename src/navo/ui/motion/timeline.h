// Timelines: several values of one element choreographed along one playhead. The view asks for
// the keyed timeline every frame, places tweens on it and gets each tween's value back at once.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "navo/ui/motion/channel.h"

namespace navo::ui {

struct TimelineOptions {
  uint64_t Run = 0;        // a different number restarts the timeline
  int Repeat = 0;          // extra plays after the first, or RepeatForever
  bool Alternate = false;  // odd-numbered plays run backwards
  ::navo::ui::Duration Delay{};
  ::navo::ui::Duration RepeatDelay{};
  bool Paused = false;   // the playhead holds still
  bool Reverse = false;  // the playhead runs back toward the start
  std::optional<::navo::ui::Duration> Seek{};  // placed at this time (plus Delay) every frame
  std::optional<float> Progress{};             // placed at this fraction (plus Delay) every frame
};

// A from-to interpolation; a zero Duration is a step at the tween's start.
struct Tween {
  float From = 0, To = 0;
  ::navo::ui::Duration Duration{};
  Easing Ease = nullptr;  // null means EaseOut
};

enum PlaceKind : uint8_t {
  placeAfterPrevious = 0,
  placeWithPrevious = 1,
  placeAbsolute = 2,
  placeAtLabel = 3,
};

// Where a tween or label goes on the timeline.
struct Placement {
  PlaceKind kind = placeAfterPrevious;
  ::navo::ui::Duration at{};
  std::string label;
};

// After the previous tween's end, plus offset (the default).
inline Placement AfterPrevious(::navo::ui::Duration offset = {}) { return {placeAfterPrevious, offset, {}}; }
// At the previous tween's start, plus offset.
inline Placement WithPrevious(::navo::ui::Duration offset = {}) { return {placeWithPrevious, offset, {}}; }
// At an absolute time.
inline Placement AtTime(::navo::ui::Duration t) { return {placeAbsolute, t, {}}; }
// At the newest label of that name placed in this pass, plus offset.
inline Placement AtLabel(std::string name, ::navo::ui::Duration offset = {}) {
  return {placeAtLabel, offset, std::move(name)};
}

struct TimelineSeg {
  ::navo::ui::Duration start{}, dur{};
  float from = 0, to = 0;
  Easing ease = nullptr;
};

struct TimelineLabel {
  std::string name;
  ::navo::ui::Duration at{};
};

struct Engine;
struct Node;

// The retained playing state of one keyed timeline.
struct TimelineState {
  const Node* node = nullptr;  // the element that last asked for it
  uint64_t frame = 0;
  int pass = 0;
  bool asked = false;
  ::navo::ui::Time at{};
  bool started = false, built = false, moving = false, reverse = false, holding = false;
  uint64_t run = 0;
  ::navo::ui::Duration raw{}, duration{}, build{}, t{};
  bool done = false, over = false, atStart = false;
  uint64_t rested = 0;
  std::vector<TimelineSeg> segs;
  std::vector<TimelineLabel> labels;
  ::navo::ui::Duration prevStart{}, prevEnd{};
};

// The keyed timeline of an element for this pass. A none timeline (an element without state)
// answers neutral values.
class Timeline {
 public:
  Timeline() = default;
  Timeline(Engine* rt, TimelineState* st) : rt_(rt), st_(st) {}

  // Places a tween (after the previous one unless placed otherwise) and returns its value now.
  template <typename... P>
  float Tween(const ::navo::ui::Tween& tw, const P&... placement) {
    return tween(tw, {placement...});
  }
  // Places a named time.
  template <typename... P>
  void Label(const std::string& name, const P&... placement) {
    label(name, {placement...});
  }
  // The length: the longer of what this pass placed and the previous frame built.
  ::navo::ui::Duration Duration() const;
  // The playhead position.
  ::navo::ui::Duration Time() const;
  // The position as a fraction 0..1.
  float Progress() const;
  // Finished, and nothing placed in this pass extends it.
  bool Settled() const;
  // Finished in this frame.
  bool Arrived() const;
  bool None() const { return st_ == nullptr; }

  // Internal: the first request of a pass or frame with these options.
  void begin(const TimelineOptions& o, Node* n);

 private:
  float tween(const ::navo::ui::Tween& tw, std::initializer_list<Placement> placement);
  void label(const std::string& name, std::initializer_list<Placement> placement);
  ::navo::ui::Duration place(std::initializer_list<Placement> placement) const;
  float show(const TimelineSeg& s) const;
  void tick(const TimelineOptions& o);
  void cue(const TimelineOptions& o);

  Engine* rt_ = nullptr;
  TimelineState* st_ = nullptr;
};

}  // namespace navo::ui
