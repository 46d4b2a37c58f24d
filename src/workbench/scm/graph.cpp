// The lane layout of the history and the strokes of one row.
#include "workbench/scm/graph.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/hash.h"

namespace pelko {

int GraphRow::width() const {
  return std::max({static_cast<int>(above.size()), static_cast<int>(below.size()), lane + 1});
}

std::vector<GraphRow> layoutGraph(const std::vector<oskel::git::Commit>& commits) {
  const int n = static_cast<int>(commits.size());
  // Every hash gets one number: a listed commit its index (the first, should one repeat), a
  // parent outside the list the next number from n on. The empty hash is -1, a free track, as
  // the tracks compare them. The numbers live in one flat open-addressed table (a node-based map
  // spent a third of the layout allocating and hashing).
  struct Slot {
    const std::string* hash = nullptr;
    int id = -1;
  };
  size_t cap = 16;
  while (cap < 2 * commits.size() + commits.size() / 4) cap *= 2;
  std::vector<Slot> slots(cap);
  auto slotOf = [&](const std::string& hash) -> Slot& {
    uint64_t h = 0;
    size_t i = 0;
    for (; i + 8 <= hash.size(); i += 8) {
      uint64_t w;
      std::memcpy(&w, hash.data() + i, 8);
      h = base::HashMix(h, w);
    }
    for (; i < hash.size(); ++i) h = base::HashMix(h, static_cast<unsigned char>(hash[i]));
    size_t at = static_cast<size_t>((h * 0x9e3779b97f4a7c15ull) >> 32) & (cap - 1);
    while (slots[at].hash != nullptr && *slots[at].hash != hash) at = (at + 1) & (cap - 1);
    return slots[at];
  };
  size_t used = 0;
  int nextId = n;
  // The table stays at most half full: more parents outside the list than it has room for grow it.
  auto grow = [&]() {
    std::vector<Slot> old = std::move(slots);
    cap *= 2;
    slots.assign(cap, Slot{});
    for (const Slot& o : old) {
      if (o.hash != nullptr) slotOf(*o.hash) = o;
    }
  };
  auto idOf = [&](const std::string& hash) {
    if (hash.empty()) return -1;
    if (2 * (used + 1) > cap) grow();
    Slot& s = slotOf(hash);
    if (s.hash == nullptr) {
      s = {&hash, nextId++};
      ++used;
    }
    return s.id;
  };
  for (int i = 0; i < n; ++i) {
    const std::string& hash = commits[static_cast<size_t>(i)].Hash;
    if (hash.empty()) continue;
    Slot& s = slotOf(hash);
    if (s.hash == nullptr) {
      s = {&hash, i};
      ++used;
    }
  }

  std::vector<GraphRow> rows(commits.size());
  std::vector<GraphLane> tracks;  // the tracks between this row and the next
  int nextColor = 0;
  // The first free track, or a new one at the end.
  auto freeTrack = [&]() -> size_t {
    for (size_t i = 0; i < tracks.size(); ++i) {
      if (tracks[i].commit < 0) return i;
    }
    tracks.emplace_back();
    return tracks.size() - 1;
  };
  for (int ci = 0; ci < n; ++ci) {
    const oskel::git::Commit& c = commits[static_cast<size_t>(ci)];
    GraphRow& row = rows[static_cast<size_t>(ci)];
    const int self = idOf(c.Hash);
    for (GraphLane& t : tracks) t.from = false;  // marked anew for the tracks leaving this dot
    row.above = tracks;
    row.merge = c.Parents.size() > 1;
    int lane = -1;
    for (size_t i = 0; i < tracks.size(); ++i) {
      if (tracks[i].commit != self) continue;
      if (lane < 0) {
        lane = static_cast<int>(i);
      } else {
        tracks[i].commit = -1;  // a second track waiting for the same commit ends here
      }
    }
    if (lane < 0) {  // a branch tip: no track waits for it
      size_t t = freeTrack();
      tracks[t].color = nextColor++;
      lane = static_cast<int>(t);
    }
    row.lane = lane;
    row.color = tracks[static_cast<size_t>(lane)].color;
    if (c.Parents.empty()) {
      tracks[static_cast<size_t>(lane)].commit = -1;
    } else {
      tracks[static_cast<size_t>(lane)].commit = idOf(c.Parents[0]);
      tracks[static_cast<size_t>(lane)].from = true;
    }
    for (size_t p = 1; p < c.Parents.size(); ++p) {
      const int parent = idOf(c.Parents[p]);
      size_t t = tracks.size();
      for (size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].commit == parent) {
          t = i;
          break;
        }
      }
      if (t == tracks.size()) {
        t = freeTrack();
        tracks[t].commit = parent;
        tracks[t].color = nextColor++;
      }
      tracks[t].from = true;
    }
    while (!tracks.empty() && tracks.back().commit < 0) tracks.pop_back();
    row.below = tracks;
  }
  return rows;
}

int graphWidth(const std::vector<GraphRow>& rows) {
  int w = 1;
  for (const GraphRow& r : rows) w = std::max(w, r.width());
  return w;
}

float graphTrackX(float x, int track) { return x + 6.0f + 10.0f * static_cast<float>(std::min(track, 5)); }

std::vector<GraphStroke> graphRowStrokes(const GraphRow& row, bool head, float x, float y, float h) {
  std::vector<GraphStroke> out;
  graphRowStrokes(out, row, head, x, y, h);
  return out;
}

void graphRowStrokes(std::vector<GraphStroke>& out, const GraphRow& row, bool head, float x, float y,
                     float h) {
  out.clear();
  float top = y, bottom = y + h, middle = y + h / 2;
  float laneX = graphTrackX(x, row.lane);
  int self = -1;  // the commit as the tracks above name it
  if (row.lane < static_cast<int>(row.above.size())) self = row.above[row.lane].commit;
  auto line = [&](float x0, float y0, float x1, float y1, int color) {
    out.push_back({x0 == x1 ? GraphStroke::kLine : GraphStroke::kCurve, x0, y0, x1, y1, 1.5f, 0, color % 6});
  };
  for (size_t k = 0; k < row.above.size(); ++k) {
    const GraphLane& t = row.above[k];
    if (t.commit < 0) continue;
    float tx = graphTrackX(x, static_cast<int>(k));
    if (self >= 0 && t.commit == self) {
      line(tx, top, laneX, middle, t.color);
    } else {
      line(tx, top, tx, middle, t.color);
    }
  }
  for (size_t k = 0; k < row.below.size(); ++k) {
    const GraphLane& t = row.below[k];
    if (t.commit < 0) continue;
    float tx = graphTrackX(x, static_cast<int>(k));
    bool passes = static_cast<int>(k) != row.lane && k < row.above.size() && row.above[k].commit == t.commit;
    bool from = t.from;
    if (passes || !from) line(tx, middle, tx, bottom, t.color);
    if (from) line(laneX, middle, tx, bottom, t.color);
  }
  int color = row.color % 6;
  if (head) {
    out.push_back({GraphStroke::kDot, laneX, middle, laneX, middle, 0, 10.0f, -1});
    out.push_back({GraphStroke::kRing, laneX, middle, laneX, middle, 2.0f, 10.0f, color});
  } else if (row.merge) {
    out.push_back({GraphStroke::kDot, laneX, middle, laneX, middle, 0, 7.0f, -1});
    out.push_back({GraphStroke::kRing, laneX, middle, laneX, middle, 1.5f, 7.0f, color});
  } else {
    out.push_back({GraphStroke::kDot, laneX, middle, laneX, middle, 0, 8.0f, color});
  }
}

}  // namespace pelko
