// Subtrees kept whole: an element whose view declares what its children depend on (Element::
// KeepWhole) keeps last frame's children, their layout and their commit while those inputs are
// unchanged and nothing inside asks for a build, without calling the builder; the rule that tells
// whether kept elements may stand in for a build, shared with list rows kept whole
// (widgets/list.cpp); and the check after the layout that the box the parent gave a kept subtree
// is the one it was kept at (frame/frame_loop.cpp).
#pragma once

#include <cstdint>
#include <vector>

namespace navo::ui {

struct Engine;
struct Node;
struct State;
struct Theme;
struct KeepWatch;

// ---- the rule shared with list rows kept whole ----

// Folds what elements may have read of the theme: a theme changed in place builds them again.
uint64_t themeInputs(uint64_t h, const Theme& t);
// Whether kept elements (their states, the first being the kept root's) may stand in for a build
// of them in this frame: no input that only a build takes waits at one of them (a click, a press,
// a menu asked for or picked), neither the focus now nor the focus their paint was kept under lies
// among them, and none that follows the pointer lies on the hover chain.
bool keptElementsQuiet(const Engine& rt, const State* root, uint64_t focusedAt,
                       const std::vector<State*>& states);
// Marks the kept elements' states seen in this pass: they stay alive unbuilt.
void markKeptSeen(Engine& rt, const std::vector<State*>& states);
// Collects into states the states of the elements below root (not root's own); false when one of
// them, or root, is focused or follows the pointer on the hover chain, so that its look may show
// what no input holds.
bool collectBuiltStates(const Engine& rt, const Node* root, std::vector<State*>& states);

// ---- subtrees kept whole (Element::KeepWhole) ----

// keepWhole (declared in element/element.h) tells whether n keeps its children of the last frame
// under inputs: then they are linked under it by the commit and the builder is not called;
// otherwise it fills the watch for keepWholeBuilt, which notes the build of n's children and
// whether its elements may be kept from the next frame on.
// After the commit of a kept subtree (its record rp) linked its kept elements: where it did not
// move, the digests their last commit took of their paint hold in this frame too.
struct RowPaint;
void keptDigests(Engine& rt, RowPaint& rp, bool moved);
// The first of the children that stand-in n of a subtree kept whole holds from the last frame,
// linked among themselves, while the pass that kept it runs (its commit links them under it);
// null for any other element. For walks of the tree being built (a test's probe).
const Node* keptChildren(const Node* n);
// The number of handles bound on this thread so far (element/handle.cpp): a subtree whose build
// binds one is built in every frame.
uint64_t handleBinds();

// The subtrees kept whole in the running frame, for the check after the layout.
struct KeptWholes {
  std::vector<Node*> kept;   // the stand-ins of this pass, kept at the boxes their records hold
  std::vector<Node*> roots;  // every subtree of this pass built or kept under inputs
  size_t entries = 0;        // the hit entries their kept elements may take (one each, or a fragment each)
  bool refused = false;      // every subtree is built in the passes being run
  uint64_t builds = 0;       // subtrees built under inputs (for tests)
  uint64_t keeps = 0;        // subtrees kept (for tests)
  // Forgets the stand-ins of the last pass.
  void clear() {
    kept.clear();
    roots.clear();
    entries = 0;
  }
  // Whether what the parent of a kept subtree offers may have changed beside its inputs: the sizes
  // of the parent and of its children (the stand-in's among them) are not those of the last
  // frame's layout, or the stand-in was laid out at another box than it was kept at. Its record is
  // dropped.
  bool misfit();
  // Notes those sizes of every subtree's parent after the frame's layout, for the next misfit.
  void noteFits();
  // The fold of the theme (themeInputs), taken once in a pass.
  uint64_t themeKey(const Theme* theme, uint64_t frame, int pass);

 private:
  struct Fit {
    uint64_t id = 0, sizes = 0;
  };
  std::vector<Fit> fits;  // the sizes around each subtree of the last frame's layout, in order
  uint64_t lastFit(uint64_t id, size_t at) const;
  const Theme* themeAt = nullptr;
  uint64_t themeFrame = 0, themeFold = 0;
  int themePass = -1;
};

}  // namespace navo::ui
