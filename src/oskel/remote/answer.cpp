// Bounded reading of host answers.
#include "oskel/remote/answer.h"

namespace oskel::remote {

bool Pieces::Feed(std::string_view bytes, const std::function<bool(std::string_view)>& each) {
  while (!broken_ && !bytes.empty()) {
    size_t nul = bytes.find('\0');
    std::string_view head = bytes.substr(0, nul);
    if (partial_.size() + head.size() > kMaxPiece) {
      broken_ = true;
      break;
    }
    if (nul == std::string_view::npos) {
      partial_.append(head);
      break;
    }
    bytes.remove_prefix(nul + 1);
    if (++count_ > most_) {
      broken_ = true;
      break;
    }
    bool ok;
    if (partial_.empty()) {
      ok = each(head);
    } else {
      partial_.append(head);
      ok = each(partial_);
      partial_.clear();
    }
    if (!ok) broken_ = true;
  }
  if (broken_) partial_.clear();
  return !broken_;
}

void Tail::Add(std::string_view bytes) {
  if (bytes.size() >= kErrTail) {
    buf_.assign(bytes.substr(bytes.size() - kErrTail));
    return;
  }
  buf_.append(bytes);
  // Trimmed only once it holds twice the tail, so that each byte is moved at most once.
  if (buf_.size() > 2 * kErrTail) buf_.erase(0, buf_.size() - kErrTail);
}

std::string Tail::Text() const {
  if (buf_.size() <= kErrTail) return buf_;
  return buf_.substr(buf_.size() - kErrTail);
}

}  // namespace oskel::remote
