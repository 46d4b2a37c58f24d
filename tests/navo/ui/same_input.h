// A comparison of the input two engines' commits left, for tests that compare an engine taking
// unchanged or moved commits with one committing every element anew.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "navo/ui/frame/engine.h"

namespace navo::ui::testing {

// Expects the input kept's commit left to equal fresh's: the hit entries (each naming a state of
// kept's own) with their boxes, the focus order and scopes, and the element under every point of
// a grid of the given step over (0, 0) to (width, height), with its ancestors.
inline void expectSameInput(Engine& kept, Engine& fresh, const std::string& step, float width, float height,
                            float grid) {
  ASSERT_EQ(kept.hitList.hits.size(), fresh.hitList.hits.size()) << step;
  ASSERT_EQ(kept.hitList.boxes.size(), kept.hitList.hits.size()) << step;
  ASSERT_EQ(fresh.hitList.boxes.size(), fresh.hitList.hits.size()) << step;
  for (size_t i = 0; i < kept.hitList.hits.size(); i++) {
    const Hit &a = kept.hitList.hits[i], &b = fresh.hitList.hits[i];
    EXPECT_EQ(a.st->id, b.st->id) << step;
    EXPECT_EQ(a.st, kept.states.find(a.st->id)) << step;
    EXPECT_EQ(a.r, b.r) << step;
    EXPECT_EQ(a.flags, b.flags) << step;
    EXPECT_EQ(kept.hitList.boxes[i], fresh.hitList.boxes[i]) << step;
  }
  EXPECT_EQ(kept.focus.order, fresh.focus.order) << step;
  EXPECT_EQ(kept.focus.scopes, fresh.focus.scopes) << step;
  std::vector<uint64_t> ka, fa;
  for (float y = 0.5f; y < height; y += grid) {
    for (float x = 0.5f; x < width; x += grid) {
      ka.clear();
      fa.clear();
      kept.hitList.appendChain(ka, x, y);
      fresh.hitList.appendChain(fa, x, y);
      ASSERT_EQ(ka, fa) << step << " at " << x << "," << y;
    }
  }
}

}  // namespace navo::ui::testing
