// A CPU-side texture shared by many small images, packed in shelves, with a change log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace navo::scene {

// An integer rectangle: minimum corner inclusive, maximum corner exclusive.
struct IRect {
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const IRect&) const = default;
};

struct IPoint {
  int64_t x = 0, y = 0;
  bool operator==(const IPoint&) const = default;
};

// The atlas has a persistent area growing down from the top edge and a transient area (emptied
// every frame) growing up from the bottom edge. Every entry keeps a one-pixel zero gutter on its
// right and below it so that bilinear sampling at its edge never picks up a neighbour. It has no
// lock: its owner is the only writer and renderers read it between frames.
class Atlas {
 public:
  struct ChangeSet {
    std::vector<IRect> rects;
    bool all = false;
  };

  Atlas(int64_t w, int64_t h, int64_t bpp);

  int64_t BPP = 1;
  int64_t W = 0, H = 0;
  std::vector<uint8_t> Pix;

  // A place for a w x h image; ok false when there is no room.
  bool Alloc(int64_t w, int64_t h, int64_t* x, int64_t* y);
  bool AllocTransient(int64_t w, int64_t h, int64_t* x, int64_t* y);
  void ResetTransient();
  void Put(int64_t x, int64_t y, int64_t w, int64_t h, const uint8_t* src, int64_t stride);
  // What a reader that last saw (gen, version) must upload.
  ChangeSet Changes(uint64_t gen, uint64_t version) const;
  bool Grow();
  // Moves the listed live entries into a fresh packing; points[i] is rects[i]'s new corner.
  bool Repack(const std::vector<IRect>& rects, std::vector<IPoint>* points);
  void Reset();
  uint64_t Generation() const { return gen_; }
  uint64_t Version() const { return version_; }
  // The rows of the persistent area: an entry wholly above this edge stays where it is until the
  // generation changes (the transient area below it is emptied every frame).
  int64_t PersistentRows() const { return bottom_; }

  static constexpr int64_t kMaxSize = 4096;
  static constexpr size_t kLogLimit = 512;
  static constexpr size_t kLogKeep = 256;
  static constexpr size_t kMaxRects = 32;

 private:
  struct Shelf {
    int64_t y = 0, h = 0, x = 0;
  };
  struct Change {
    uint64_t version = 0;
    IRect r;
  };
  bool AllocIn(std::vector<Shelf>& shelves, bool transient, int64_t w, int64_t h, int64_t* x, int64_t* y);
  void ChangedAll();

  uint64_t gen_ = 1;
  uint64_t version_ = 0;
  std::vector<Change> log_;
  std::vector<Shelf> shelves_;
  std::vector<Shelf> transient_;
  int64_t bottom_ = 0;
  int64_t top_ = 0;
};

}  // namespace navo::scene
