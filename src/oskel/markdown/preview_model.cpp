// The parts of a preview that do not depend on the Markdown parser.
#include <algorithm>

#include "oskel/markdown/markdown.h"

namespace oskel::markdown {

namespace {

// Texts up to a quarter of the largest chunk share chunks; longer ones get a chunk of their own.
// Chunks grow with the store (from 1 KiB to 64 KiB), so a small store stays small and a large one
// leaves at most a quarter of a chunk unused where the next text did not fit.
constexpr size_t kChunk = size_t{64} << 10;
constexpr size_t kFirstChunk = size_t{1} << 10;

}  // namespace

const navo::ui::ImageSource& Inline::bitmap() const {
  static const navo::ui::ImageSource none;
  return media != nullptr ? media->bitmap : none;
}

std::string_view Store::Add(std::string_view s) {
  if (s.empty()) return {};
  if (s.size() > kChunk / 4) {
    auto own = std::make_unique<char[]>(s.size());
    std::copy(s.begin(), s.end(), own.get());
    bytes_ += s.size();
    std::string_view view(own.get(), s.size());
    chunks_.push_back(std::move(own));
    return view;
  }
  if (s.size() > left_) {
    size_t size = std::max(s.size(), std::clamp(bytes_, kFirstChunk, kChunk));
    chunks_.push_back(std::make_unique<char[]>(size));
    at_ = chunks_.back().get();
    left_ = size;
    bytes_ += size;
  }
  std::copy(s.begin(), s.end(), at_);
  std::string_view view(at_, s.size());
  at_ += s.size();
  left_ -= s.size();
  return view;
}

Media* Store::NewMedia() {
  bytes_ += sizeof(Media);
  return &media_.emplace_back();
}

size_t Store::Bytes() const { return bytes_; }

std::string Preview::Text() const {
  std::string out;
  for (const Block& b : blocks) {
    for (const Inline& r : b.Runs()) out += r.text;
    for (const auto& cell : b.cells) {
      for (const Inline& r : cell) out += r.text;
    }
    out += "\n";
  }
  return out;
}

void Preview::KeepPosition(const Preview* previous) {
  if (previous == nullptr) return;
  list = previous->list;
  scroll = previous->scroll;
  measure = previous->measure;
  measured = previous->measured;
  viewportW = previous->viewportW;
}

}  // namespace oskel::markdown
