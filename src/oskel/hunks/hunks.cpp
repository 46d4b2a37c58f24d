/*
 * Both directions share one path: the texts are split into lines and diffed afresh, overlap on the
 * new side picks the candidates, and only a sole candidate equal to the request is applied.
 */
#include "oskel/hunks/hunks.h"

#include "base/strings.h"

namespace oskel::hunks {

using linediff::Hunk;

std::vector<Hunk> Overlapping(const std::vector<Hunk>& hunks, const Hunk& target) {
  std::vector<Hunk> out;
  for (const Hunk& q : hunks) {
    bool overlap;
    if (q.BLen > 0 && target.BLen > 0) {
      overlap = q.B < target.B + target.BLen && target.B < q.B + q.BLen;
    } else {
      // When either hunk has an empty new side it is only a position there, so touching an end
      // counts: a target with B=3, BLen=2 accepts an empty q at 3, 4 or 5.
      overlap = target.B <= q.B && q.B <= target.B + target.BLen;
    }
    if (overlap) out.push_back(q);
  }
  return out;
}

Hunk Inverted(const Hunk& h) { return Hunk{h.B, h.BLen, h.A, h.ALen}; }

base::Result<std::string> Apply(std::string_view old_text, std::string_view new_text,
                                const Hunk& hunk, bool reverse) {
  std::vector<std::string> old_lines = base::Split(old_text, "\n");
  std::vector<std::string> new_lines = base::Split(new_text, "\n");
  std::vector<Hunk> kept = Overlapping(linediff::Hunks(old_lines, new_lines), hunk);
  if (kept.size() != 1 || kept[0] != hunk) return base::Fail(std::string(kHunkChanged));
  if (!reverse) return base::Join(linediff::Apply(old_lines, new_lines, {hunk}), "\n");
  // Taking back is a forward apply with the texts and the hunk's sides swapped.
  return base::Join(linediff::Apply(new_lines, old_lines, {Inverted(hunk)}), "\n");
}

}  // namespace oskel::hunks
