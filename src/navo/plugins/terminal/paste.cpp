// Pastes into the program (plain, bracketed, or offered as paste events), paste progress, and the
// program's own clipboard requests: writes collected for the view, reads refused, answered or
// put to the user by policy.
#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "base/strings.h"
#include "navo/plugins/terminal/internal/tasks/tasks.h"
#include "navo/plugins/terminal/terminal.h"

namespace navo::plugins::terminal {

namespace {

// Size in bytes of one queued piece of a clipboard reply. sendReply reports after each piece, so
// this also sets how finely progress moves.
constexpr size_t kReplyChunk = 65536;
constexpr size_t kMaxWaitingReads = 16;  // reads waiting for the view or the user
// Start and end markers with nothing between them. pasteData sends this when there is no text but
// other formats exist, so a program in bracketed mode still notices the paste.
constexpr std::string_view kEmptyBracketed = "\x1b[200~\x1b[201~";

void AppendOnce(std::vector<std::string>& list, const std::string& s) {
  if (std::find(list.begin(), list.end(), s) == list.end()) list.push_back(s);
}

}  // namespace

// Maps a clipboard format to the MIME type shown to programs, or nullopt to hide it. The file list
// is tested first, so no later filter can drop it. A name without a slash, such as "STRING", is
// hidden, and so is "text/plain; charset=utf-8" because of its space.
std::optional<std::string> offerMIME(std::string_view format) {
  if (format == kFileListFormat) return std::string("text/uri-list");
  if (format.find('/') == std::string_view::npos || format.find_first_of(" \t") != std::string_view::npos) {
    return std::nullopt;
  }
  if (format.starts_with("application/x-navo-")) return std::nullopt;
  return std::string(format);
}

std::optional<std::string> readFormat(const Data& data, std::string_view mime) {
  auto r = data.Read(mime);
  // Undoes the renaming in offerMIME: a file list offered as text/uri-list may be stored only
  // under kFileListFormat.
  if (!r && mime == "text/uri-list") r = data.Read(kFileListFormat);
  if (!r) return std::nullopt;
  return *r;
}

// Makes a one-line preview of at most 200 code points. Text of exactly 200 stays whole; 201 become
// 200 plus an ellipsis. A CR LF pair turns into two spaces.
std::string previewText(std::string_view text) {
  std::u32string runes;
  for (size_t i = 0; i < text.size();) {
    auto d = base::DecodeRune(text, i);
    char32_t c = d.rune;
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    runes.push_back(c);
    i += d.size;
  }
  bool cut = runes.size() > 200;
  if (cut) runes.resize(200);
  std::string out;
  for (char32_t c : runes) base::AppendRune(out, c);
  if (cut) out += "…";
  return out;
}

void Terminal::Paste(std::string_view text) {
  if (text.empty()) return;
  pasteData(TextData(text), nullptr);
}

void Terminal::PasteData(const Data& data) { pasteData(data, nullptr); }

bool Terminal::readsClipboard() {
  std::lock_guard lock(mu_);
  return term_ && term_->GetMode(vt::kModePasteEvents);
}

void Terminal::reportPaste(PasteProgress p) {
  if (opts_.OnPasteStatus) opts_.OnPasteStatus(p);
}

// The formats argument only replaces the list used to detect non-text content; null means the
// data's own formats. The offered MIME types come from the data either way.
void Terminal::pasteData(const Data& data, const std::vector<std::string>* formats) {
  auto offer = std::make_shared<pasteOffer>();
  offer->data = data;
  for (const std::string& f : offer->data.Formats()) {
    if (auto m = offerMIME(f)) AppendOnce(offer->mimes, *m);
  }
  std::vector<std::string> list = formats != nullptr ? *formats : offer->data.Formats();
  std::string bytes;
  std::optional<PasteStatus> status;
  {
    std::lock_guard lock(mu_);
    if (!term_) return;
    // Without MIME types, or when PasteEvent returns false, the paste falls back to plain or
    // bracketed text.
    if (!offer->mimes.empty() && term_->PasteEvent(offer->mimes)) {
      offer_ = offer;
      status = PasteStatus::PasteOffered;
    } else {
      std::string text = offer->data.Read("text/plain").value_or("");
      bool bracketed = term_->GetMode(vt::kModeBracketedPaste);
      // An empty text/plain does not count as other content. With only image/png, bracketed mode
      // gets the empty markers and plain mode reports PasteUnsupported; with only an empty
      // text/plain nothing is sent or reported.
      bool other =
          std::any_of(list.begin(), list.end(), [](const std::string& f) { return f != "text/plain"; });
      if (!text.empty()) {
        bytes = vt::EncodePaste(text, bracketed);
      } else if (other) {
        if (bracketed) {
          bytes = std::string(kEmptyBracketed);
        } else {
          status = PasteStatus::PasteUnsupported;
        }
      }
    }
    term_->ScrollToBottom();
  }
  if (!bytes.empty()) pushDone(std::move(bytes), nullptr);
  redraw();
  if (!status) return;
  // Weak, so that neither the queued callback nor the timer keeps a closed terminal alive.
  std::weak_ptr<Terminal> weak = weak_from_this();
  PasteStatus st = *status;
  pushDone({}, [weak, st, offer] {
    auto self = weak.lock();
    if (!self) return;
    self->reportPaste({st, 0, 0});
    if (st != PasteStatus::PasteOffered) return;
    // An offer the program has not read within 5 s, and that no newer paste replaced.
    tasks::Go([weak, offer](std::stop_token st) {
      {
        // Nothing notifies this condition variable and its predicate is constantly false, so the
        // wait is a sleep that the stop token can cut short.
        std::mutex mu;
        std::condition_variable_any cv;
        std::unique_lock lock(mu);
        if (cv.wait_for(lock, st, std::chrono::seconds(5), [] { return false; }) || st.stop_requested())
          return;
      }
      auto self = weak.lock();
      if (!self) return;
      bool pending;
      {
        std::lock_guard lock(self->mu_);
        // Compares identity, not content: clipboardRead empties offer_ when it serves the offer,
        // and a newer paste replaces it. The captured pointer keeps the old address from being
        // reused meanwhile.
        pending = self->offer_ == offer;
      }
      if (pending) self->reportPaste({PasteStatus::PasteNotRead, 0, 0});
    });
  });
}

// Sends text only as a bracketed paste. On false nothing was queued and written is not called. The
// mode check and the queueing share one lock, so the state cannot change between them for others
// who take mu_.
bool Terminal::PasteDraft(std::string_view text, std::function<void()> written) {
  std::string bytes;
  {
    std::lock_guard lock(mu_);
    if (Done() || closed_ || !term_ || !term_->GetMode(vt::kModeBracketedPaste)) return false;
    bytes = vt::EncodePaste(text, true);
    if (bytes.empty()) return false;
    term_->ScrollToBottom();
    pushDone(std::move(bytes), std::move(written));
  }
  redraw();
  return true;
}

bool Terminal::clipboardWrite(std::string_view text, bool primary) {
  if (primary || opts_.NoClipboardWrite) return false;
  // Only the last text matters once the view writes the clipboard: earlier ones are dropped
  // rather than kept (a program can write many large texts before the view builds again).
  clipOut_.assign(1, std::string(text));
  redraw();
  return true;
}

vt::ClipboardAnswer Terminal::clipboardRead(const vt::ClipboardRead& r, vt::ClipboardReply& reply) {
  if (r.Granted && offer_) {
    // An offer serves one granted read. Taking it out also tells the timer in pasteData that it
    // was read; a later granted read goes through the policy below.
    std::shared_ptr<pasteOffer> offer = std::move(offer_);
    offer_.reset();
    for (const std::string& m : r.Mimes) {
      auto bytes = readFormat(offer->data, m);
      if (bytes && !bytes->empty()) reply.Contents[m] = *bytes;
    }
    if (r.List) reply.Available = offer->mimes;
    replying_ = !reply.Contents.empty();
    return vt::ClipboardAnswer::ClipboardAnswerNow;
  }
  if (r.CanRemember) return vt::ClipboardAnswer::ClipboardSilent;
  if (opts_.ClipboardRead == ClipboardAccess::ClipboardDeny) return vt::ClipboardAnswer::ClipboardAnswerNow;
  // Reads wait for the view (and under ClipboardAsk for the user), in order: a second read while
  // the prompt for the first is open waits behind it and is asked once the first is answered. A
  // program that keeps asking gets its reads refused at once past a few waiting ones, instead of a
  // queue without bound.
  std::erase_if(outstanding_, [](const std::weak_ptr<clipboardRequest>& w) {
    auto r = w.lock();
    return !r || r->finished;
  });
  // Counts outstanding_ rather than clipReads_, because takeClipboard empties the latter while its
  // requests may still await an answer. With 15 unfinished a new read is accepted; with 16 it is
  // refused.
  if (outstanding_.size() >= kMaxWaitingReads) return vt::ClipboardAnswer::ClipboardAnswerNow;
  auto req = std::make_shared<clipboardRequest>();
  req->t = weak_from_this();
  req->deferred = std::make_shared<vt::DeferredClipboardRead>();
  req->mimes = r.Mimes;
  req->list = r.List;
  req->primary = r.Primary;
  // A read that only lists types skips the prompt even under ClipboardAsk.
  req->ask = opts_.ClipboardRead == ClipboardAccess::ClipboardAsk && !(r.List && r.Mimes.empty());
  clipReads_.push_back(req);
  outstanding_.push_back(req);
  redraw();
  // The same object is kept in the request, and finishRead hands it to AnswerClipboard to tell
  // which read is being answered.
  reply.Deferred = req->deferred;
  return vt::ClipboardAnswer::ClipboardDefer;
}

// Queues the reply in pieces with a progress callback on each. For 150000 bytes the pieces are
// 65536, 65536 and 18928, reported as 0, 65536, 131072 and finally 150000 with PasteReceived.
void Terminal::sendReply(std::string bytes) {
  int64_t total = static_cast<int64_t>(bytes.size());
  std::weak_ptr<Terminal> weak = weak_from_this();
  auto report = [weak](PasteProgress p) {
    if (auto self = weak.lock()) self->reportPaste(p);
  };
  pushDone({}, [report, total] { report({PasteStatus::PasteSending, 0, total}); });
  for (size_t at = 0; at < bytes.size(); at += kReplyChunk) {
    std::string chunk = bytes.substr(at, kReplyChunk);
    int64_t sent = static_cast<int64_t>(at + chunk.size());
    pushDone(std::move(chunk), [report, sent, total] {
      report({sent == total ? PasteStatus::PasteReceived : PasteStatus::PasteSending, sent, total});
    });
  }
}

std::pair<std::vector<std::string>, std::vector<std::shared_ptr<clipboardRequest>>>
Terminal::takeClipboard() {
  std::lock_guard lock(mu_);
  // Exchanging leaves both lists empty, so each write and read is handed out once.
  return {std::exchange(clipOut_, {}), std::exchange(clipReads_, {})};
}

void Terminal::finishRead(const std::shared_ptr<clipboardRequest>& req, bool allowed,
                          ClipboardSource& source) {
  std::map<std::string, std::string> contents;
  std::vector<std::string> available;
  {
    std::lock_guard lock(mu_);
    if (!term_) return;
  }
  // A refusal skips the clipboard entirely but is still answered below, with empty contents. The
  // source is read without holding mu_, which is why term_ is checked again afterwards.
  if (allowed) {
    std::vector<std::string> formats = {"text/plain"};
    for (const std::string& m : req->mimes) AppendOnce(formats, m);
    Data clip = source.ReadClipboardData(formats);
    for (const std::string& m : req->mimes) {
      auto b = readFormat(clip, m);
      if (b && !b->empty()) contents[m] = *b;
    }
    if (auto text = clip.Read("text/plain"); text && !text->empty() && !contents.contains("text/plain")) {
      contents["text/plain"] = *text;
    }
    for (const std::string& f : source.ClipboardFormats()) {
      if (auto m = offerMIME(f)) AppendOnce(available, *m);
    }
  }
  std::lock_guard lock(mu_);
  // Set before the check, so the request stops counting towards kMaxWaitingReads even if the
  // terminal has closed meanwhile.
  req->finished = true;
  if (!term_ || closed_) return;
  term_->AnswerClipboard(req->deferred, allowed, contents, available);
}

// Settles reads strictly from the front and stops at the first undecided one, which stays in
// pending for the next call. A request's answer is 0 while open, 1 for allowed and 2 for denied.
void Terminal::answerReads(std::vector<std::shared_ptr<clipboardRequest>>& pending, ClipboardSource& source,
                           const std::function<std::optional<bool>(clipboardRequest&)>& prompt) {
  while (!pending.empty()) {
    std::shared_ptr<clipboardRequest> req = pending.front();
    int answer;
    {
      std::lock_guard lock(mu_);
      answer = req->answer;
    }
    std::optional<bool> allowed;
    if (answer != 0) {
      allowed = answer == 1;
    } else if (!req->ask) {
      allowed = true;
    } else {
      // Ensures that repeated calls read the preview text and invoke OnClipboardRequest once per
      // request. The prompt function, by contrast, runs on each call until it returns a decision.
      bool first = !req->asked;
      if (first) {
        req->text = source.ReadClipboardData({"text/plain"}).Read("text/plain").value_or("");
        req->asked = true;
      }
      if (opts_.OnClipboardRequest) {
        if (first) {
          opts_.OnClipboardRequest(ClipboardRequest{req->mimes, req->list, req->primary, req->text, req});
          // The callback may have called Allow or Deny itself, so the answer is read again to
          // finish in this pass. Those methods take mu_, so the lock must not be held during the
          // callback.
          std::lock_guard lock(mu_);
          if (req->answer != 0) allowed = req->answer == 1;
        }
      } else if (prompt) {
        allowed = prompt(*req);
      }
    }
    if (!allowed) return;
    finishRead(req, *allowed, source);
    pending.erase(pending.begin());
  }
}

// Prefers a preview of the text, then the requested types, then the caller's fallback wording.
std::string Terminal::readMessage(const clipboardRequest& req, std::string_view empty) {
  if (!req.text.empty()) return previewText(req.text);
  if (!req.mimes.empty()) return base::Join(req.mimes, " ");
  return std::string(empty);
}

void ClipboardRequest::Allow() const {
  if (!req) return;
  auto t = req->t.lock();
  if (!t) return;
  {
    std::lock_guard lock(t->mu_);
    // The first answer wins; a later Allow or Deny changes nothing. This only records the
    // decision, and answerReads carries it out.
    if (req->answer == 0) req->answer = 1;
  }
  t->redraw();
}

void ClipboardRequest::Deny() const {
  if (!req) return;
  auto t = req->t.lock();
  if (!t) return;
  {
    std::lock_guard lock(t->mu_);
    if (req->answer == 0) req->answer = 2;
  }
  t->redraw();
}

}  // namespace navo::plugins::terminal
