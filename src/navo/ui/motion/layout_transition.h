// The records behind Transition: per element id, the box layout gave it, the box shown, the
// seven channels that glide from one to the other, the exit ghost that keeps a removed element
// on screen while it leaves, and the colour mix of a changed background or border. Internal to
// the toolkit and its tests.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "navo/ui/motion/motion.h"
#include "navo/ui/paint/color.h"
#include "navo/ui/paint/transform.h"

namespace navo::ui {

struct Engine;
struct Node;
struct State;

// Property bits of the channels: position, size, fade, turn (scale and rotation).
enum : uint8_t { tbPosition = 1, tbSize = 2, tbFade = 4, tbTurn = 8, tbAll = 15 };

// An animated box in channel order: position relative to the parent's box, size, alpha, scale
// and rotation in degrees. A box as laid out is (x, y, w, h, 1, 1, 0).
struct TBox {
  float x = 0, y = 0, w = 0, h = 0, alpha = 1, scale = 1, rot = 0;

  float get(int i) const;
  void set(int i, float v);
  bool operator==(const TBox&) const = default;
  // The scale and rotation as a transform; false when the box is neither scaled nor turned.
  std::pair<Transform, bool> turn() const;
};

// The property bit of channel i.
uint8_t channelBit(int i);

// The transition record of one element id.
struct TransitionRec {
  ElementTransition t;  // settings of the latest declaration
  uint64_t built = 0;   // frame of the latest declaration
  uint64_t laid = 0;    // frame of the latest layout step
  Node* elem = nullptr;  // the element built in frame `built`; none once it has left
  uint64_t parent = 0;   // id of that element's parent
  TBox target, next, shown;
  std::array<Channel, 7> ch;
  uint8_t moving = 0;    // property bits of running channels
  bool fresh = false;    // not laid out in the previous frame
  uint8_t collapse = 0;  // collapse axis of a running enter or exit: 0 none, 1 width, 2 height
  // colours: background and border
  std::array<Color, 2> colorTarget{}, colorFrom{}, colorShown{};
  Channel colorK;
  bool colorMoving = false, colorSet = false;
  uint64_t colorFrame = 0;
  // exit
  Node* ghost = nullptr;  // the ghost while an exit runs; its storage is `ghostStore`
  std::shared_ptr<struct GhostStore> ghostStore;
  TBox gone;            // the box last shown before the element left
  float opacity = 1;    // the element's own opacity when it left
  Transform turn;       // the element's transform as last applied
  // shared-element match (motion/match.cpp): x, y, w, h in window coordinates
  std::array<Channel, 4> match;
  bool matching = false;

  // 1 position, 2 size, 4 colours; 7 when none is selected.
  uint8_t properties() const;
  Animation animation() const;
  Duration duration() const;
  // Retargets the channels of the property bits toward box.
  void head(uint8_t bits, Time now, const TBox& box);
  // Carries running motions of properties layout changes do not animate along with next.
  void follow(uint8_t props, const TBox& next);
  // Advances the running channels; the box to show.
  TBox sample(Time now, const TBox& next);
  // Writes a shown box into the element.
  void apply(Node* n, const TBox& box) const;
  // Rests every channel at box and stops every motion.
  void rest(const TBox& box, Time now);
};

// The nodes and retained states of one ghost subtree, owned by its record.
struct GhostStore {
  std::vector<std::unique_ptr<Node>> nodes;
  std::vector<std::unique_ptr<State>> states;
  GhostStore();
  ~GhostStore();
};

// One Transition call of a build pass.
struct TransitionUse {
  Node* e = nullptr;
  ElementTransition t;
  TransitionRec* r = nullptr;
};

// The engine's transition records and the scratch of the layout step.
struct Transitions {
  std::unordered_map<uint64_t, std::unique_ptr<TransitionRec>> trans;
  float laidW = -1, laidH = -1;  // window size of the last layout step
  // Declarations of the pass (frame, pass) that made them.
  std::vector<TransitionUse> uses, sortedUses;
  std::vector<int> depthStarts;
  uint64_t usesFrame = 0;
  int usesPass = -1;
  // Ghost subtrees of ended exits, freed at the next layout step: the previous frame's tree,
  // which exits starting in this frame copy from, may still link them.
  std::vector<std::shared_ptr<GhostStore>> retired;

  // The declarations sorted by element depth, shallow first, stable.
  std::vector<TransitionUse>& byDepth(std::vector<TransitionUse>& list);
};

// The box an exit heads for: the box the element left with, moved by the exit motion.
TBox exitBox(const TransitionRec& r, bool reduce);

// A detached, inert deep copy of an element and its subtree (ghost children skipped), its
// storage in store.
Node* ghostOf(const Node* n, GhostStore& store);

}  // namespace navo::ui
