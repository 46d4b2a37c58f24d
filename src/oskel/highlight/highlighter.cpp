// The background highlighter of one document (see highlight.h): requests from the UI thread, a
// task that lexes windows of the document and publishes immutable lines, and the per-line answer
// the painting asks for every frame.
#include <algorithm>
#include <atomic>

#include "oskel/highlight/highlight.h"

namespace oskel::highlight {
namespace {

constexpr int64_t kWholeDocumentLines = 6000;  // documents up to this many lines are lexed whole
constexpr int64_t kAbove = 400, kBelow = 200;  // the window around the visible lines otherwise
constexpr int64_t kFirstPaintSpan = 1200;      // a longer first window is lexed near the view first

// Lines whose tokens are all the same (texts and open flags are not compared).
bool alike(const std::vector<detail::LinePtr>& a, const std::vector<detail::LinePtr>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i]->Tokens != b[i]->Tokens) return false;
  }
  return true;
}

}  // namespace

Highlighter::Highlighter(const Lexer* lexer, std::function<void()> notify, Options options)
    : lexer_(lexer), notify_(std::move(notify)), options_(options) {}

Highlighter::~Highlighter() {
  Close();
  if (task_.joinable()) {
    task_.request_stop();
    task_.join();
  }
}

void Highlighter::kick() {
  {
    std::lock_guard lock(kickMu_);
    kicked_ = true;  // a second send before the task wakes is the same wake-up
  }
  kickCv_.notify_one();
}

bool Highlighter::waitKick(std::chrono::milliseconds d) {
  std::unique_lock lock(kickMu_);
  bool woke = kickCv_.wait_for(lock, d, [&] { return kicked_; });
  kicked_ = false;
  return woke;
}

void Highlighter::Request(SourcePtr src, int64_t first, int64_t last) {
  if (lexer_ == nullptr || src == nullptr) return;
  const int64_t c = src->LineCount();
  Request_ req;
  req.src = src;
  if (c > kWholeDocumentLines) {
    req.first = std::max<int64_t>(first - kAbove, 0);
    req.last = std::min<int64_t>(last + kBelow, c - 1);
  } else {
    req.first = 0;
    req.last = c - 1;
  }
  req.viewFirst = first;
  req.viewLast = last;
  const uint64_t version = src->Version();
  std::jthread old;
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    if (coversLocked(version, c, first, last)) return;
    want_ = std::move(req);
    shift_ = c - total_;
    kick();
    if (!running_) {
      running_ = true;
      // The previous task has cleared `running` and is ending; it is joined outside the lock.
      old = std::move(task_);
      task_ = std::jthread([this](std::stop_token stop) { run(stop); });
    }
  }
}

std::shared_ptr<const std::vector<Token>> Highlighter::LineTokens(int64_t n, std::string_view text) const {
  std::lock_guard lock(mu_);
  if (lines_ == nullptr) return nullptr;
  const auto& lines = *lines_;
  const int64_t count = static_cast<int64_t>(lines.size());
  const int64_t k = n - first_;
  auto tokensOf = [&](int64_t i) {
    const detail::LinePtr& l = lines[static_cast<size_t>(i)];
    return std::shared_ptr<const std::vector<Token>>(l, &l->Tokens);
  };
  if (k >= 0 && k < count && lines[static_cast<size_t>(k)]->Text == text) return tokensOf(k);
  // The line moved by lines inserted or removed above it.
  if (shift_ != 0 && k - shift_ >= 0 && k - shift_ < count &&
      lines[static_cast<size_t>(k - shift_)]->Text == text) {
    return tokensOf(k - shift_);
  }
  if (k >= 0 && k < count) {
    const Line& l = *lines[static_cast<size_t>(k)];
    auto adjusted = adjust(l.Tokens, l.Text, text);
    if (!adjusted) return nullptr;
    return std::make_shared<const std::vector<Token>>(std::move(*adjusted));
  }
  return nullptr;
}

bool Highlighter::coversLocked(uint64_t version, int64_t lines, int64_t first, int64_t last) const {
  return version == version_ && lines_ != nullptr && std::max<int64_t>(first, 0) >= first_ &&
         first_ + static_cast<int64_t>(lines_->size()) - 1 >= std::min(last, lines - 1);
}

bool Highlighter::Covers(uint64_t version, int64_t lines, int64_t first, int64_t last) const {
  std::lock_guard lock(mu_);
  return closed_ || coversLocked(version, lines, first, last);
}

uint64_t Highlighter::Gen() const {
  std::lock_guard lock(mu_);
  return gen_;
}

uint64_t Highlighter::Stamp() const {
  std::lock_guard lock(mu_);
  return stamp_;
}

bool Highlighter::Running() const {
  std::lock_guard lock(mu_);
  return running_;
}

void Highlighter::Close() {
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    closed_ = true;
  }
  kick();
}

void Highlighter::publish(const Request_& req, std::vector<detail::LinePtr> lines,
                          std::optional<Request_>& deferred) {
  {
    std::lock_guard lock(mu_);
    version_ = req.src->Version();
    first_ = req.first;
    total_ = req.src->LineCount();
    lines_ = std::make_shared<const std::vector<detail::LinePtr>>(std::move(lines));
    shift_ = want_ ? want_->src->LineCount() - total_ : 0;
    ++gen_;
    static std::atomic<uint64_t> stamps{0};
    stamp_ = stamps.fetch_add(1, std::memory_order_relaxed) + 1;
    // A queued request this result already answers is dropped.
    if (want_ && want_->src->Version() == version_ && want_->first >= first_ &&
        want_->last <= first_ + static_cast<int64_t>(lines_->size()) - 1) {
      want_.reset();
    }
    if (!want_ && deferred) {
      want_ = std::move(deferred);
      deferred.reset();
    }
  }
  if (notify_) notify_();
}

void Highlighter::run(std::stop_token stop) {
  std::optional<Request_> settle, deferred;
  for (;;) {
    std::optional<Request_> cur;
    std::shared_ptr<const std::vector<detail::LinePtr>> published;
    int64_t publishedFirst = 0;
    {
      std::lock_guard lock(mu_);
      cur = std::move(want_);
      want_.reset();
      if (closed_ || stop.stop_requested() || (!cur && !settle)) {
        running_ = false;
        return;
      }
      published = lines_;
      publishedFirst = first_;
    }
    bool settlePass = false;
    if (!cur) {
      // Settle wait: a quiet spell without new requests, then one full pass.
      if (waitKick(options_.settle)) continue;
      cur = std::move(settle);
      settle.reset();
      std::lock_guard lock(mu_);
      if (cur->src->Version() != version_ || cur->first != first_) continue;
      settlePass = true;
    }
    Request_ req = *cur;
    std::vector<detail::LinePtr> lines;
    if (!settlePass && published == nullptr && req.last - req.first > kFirstPaintSpan) {
      // First paint: the lines near the view now, the whole window after.
      deferred = req;
      req.first = std::max(req.first, req.viewFirst - kAbove);
      req.last = std::min(req.last, req.viewLast + kBelow);
      auto [a, unused] = req.src->LineRange(req.first);
      auto [unused2, b] = req.src->LineRange(req.last);
      (void)unused;
      (void)unused2;
      lines = detail::lex(lexer_, req.src->Slice(a, b)).lines;
    } else if (!settlePass && published != nullptr && publishedFirst == req.first) {
      detail::RelexResult r = detail::relex(lexer_, *published, *req.src, req.first, req.last);
      if (r.unchanged) {
        settle.reset();
      } else if (!r.complete) {
        settle = req;
      }
      lines = std::move(r.lines);
    } else {
      auto [a, unused] = req.src->LineRange(req.first);
      auto [unused2, b] = req.src->LineRange(req.last);
      (void)unused;
      (void)unused2;
      lines = detail::lex(lexer_, req.src->Slice(a, b)).lines;
      settle.reset();
      if (settlePass && published != nullptr && alike(lines, *published)) continue;
    }
    publish(req, std::move(lines), deferred);
  }
}

}  // namespace oskel::highlight
