// The lane layout of the history and the strokes of one row.
#include "workbench/scm/graph.h"

#include <algorithm>

namespace pelko {

int GraphRow::width() const {
  return std::max({static_cast<int>(above.size()), static_cast<int>(below.size()), lane + 1});
}

std::vector<GraphRow> layoutGraph(const std::vector<oskel::git::Commit>& commits) {
  std::vector<GraphRow> rows;
  rows.reserve(commits.size());
  std::vector<GraphLane> tracks;
  int nextColor = 0;
  // The first free track, or a new one at the end.
  auto freeTrack = [&]() -> size_t {
    for (size_t i = 0; i < tracks.size(); ++i) {
      if (tracks[i].hash.empty()) return i;
    }
    tracks.emplace_back();
    return tracks.size() - 1;
  };
  std::vector<size_t> fromIdx;
  for (const oskel::git::Commit& c : commits) {
    GraphRow row;
    row.above = tracks;
    row.merge = c.Parents.size() > 1;
    int lane = -1;
    for (size_t i = 0; i < tracks.size(); ++i) {
      if (tracks[i].hash != c.Hash) continue;
      if (lane < 0) {
        lane = static_cast<int>(i);
      } else {
        tracks[i].hash.clear();  // a second track waiting for the same commit ends here
      }
    }
    if (lane < 0) {  // a branch tip: no track waits for it
      size_t t = freeTrack();
      tracks[t].color = nextColor++;
      lane = static_cast<int>(t);
    }
    row.lane = lane;
    row.color = tracks[lane].color;
    fromIdx.clear();
    if (c.Parents.empty()) {
      tracks[lane].hash.clear();
    } else {
      tracks[lane].hash = c.Parents[0];
      fromIdx.push_back(static_cast<size_t>(lane));
    }
    for (size_t p = 1; p < c.Parents.size(); ++p) {
      const std::string& parent = c.Parents[p];
      size_t t = tracks.size();
      for (size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].hash == parent) {
          t = i;
          break;
        }
      }
      if (t == tracks.size()) {
        t = freeTrack();
        tracks[t].hash = parent;
        tracks[t].color = nextColor++;
      }
      fromIdx.push_back(t);
    }
    while (!tracks.empty() && tracks.back().hash.empty()) tracks.pop_back();
    row.below = tracks;
    row.from.assign(tracks.size(), false);
    for (size_t i : fromIdx) {
      if (i < row.from.size()) row.from[i] = true;
    }
    rows.push_back(std::move(row));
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
  const std::string* hash = nullptr;  // the commit's hash as the tracks above name it
  if (row.lane < static_cast<int>(row.above.size()) && !row.above[row.lane].hash.empty()) {
    hash = &row.above[row.lane].hash;
  }
  auto line = [&](float x0, float y0, float x1, float y1, int color) {
    out.push_back({x0 == x1 ? GraphStroke::kLine : GraphStroke::kCurve, x0, y0, x1, y1, 1.5f, 0, color % 6});
  };
  for (size_t k = 0; k < row.above.size(); ++k) {
    const GraphLane& t = row.above[k];
    if (t.hash.empty()) continue;
    float tx = graphTrackX(x, static_cast<int>(k));
    if (hash != nullptr && t.hash == *hash) {
      line(tx, top, laneX, middle, t.color);
    } else {
      line(tx, top, tx, middle, t.color);
    }
  }
  for (size_t k = 0; k < row.below.size(); ++k) {
    const GraphLane& t = row.below[k];
    if (t.hash.empty()) continue;
    float tx = graphTrackX(x, static_cast<int>(k));
    bool passes = static_cast<int>(k) != row.lane && k < row.above.size() && row.above[k].hash == t.hash;
    bool from = k < row.from.size() && row.from[k];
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
