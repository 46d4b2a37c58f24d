// Inline blame of the caret line: one request per folder, a 350 ms rest before the query, a query
// of one line against the buffer's text, and the switch that turns it on or off in every window.
#include <algorithm>

#include "base/path.h"
#include "oskel/editor/document.h"
#include "workbench/app/application.h"
#include "workbench/scm/scm.h"

namespace pelko {

namespace git = oskel::git;

namespace {

constexpr auto kRest = std::chrono::milliseconds(350);
constexpr auto kQueryLimit = std::chrono::seconds(10);

}  // namespace

BlameState* Scm::blameState(const std::string& root) {
  auto it = blame_.find(root);
  return it == blame_.end() ? nullptr : it->second.get();
}

void Scm::invalidateBlame(const std::string& root) {
  BlameState* b = blameState(root);
  if (b == nullptr) return;
  ++b->generation;
  b->done = false;
  b->text.clear();
  b->since.reset();
  b->timer.request_stop();
  b->wakeAt.reset();
  b->cancel.request_stop();  // the running query ends; its late answer fails the generation check
  b->cancel = std::stop_source();
}

void Scm::wakeBlameAfter(const std::string& root, BlameState& b, std::chrono::nanoseconds after) {
  // One wake-up at a time: one still to come is kept, and the frame it draws sets the next one if
  // the caret has not rested by then. Typing thus starts a timer thread at most once a rest, not
  // at every keystroke, and the thread joined here has posted its wake-up already (or was stopped
  // by an invalidation): the UI thread does not wait for a sleeping one to wake and end.
  if (b.wakeAt) return;
  base::Clock& clock = clock_ != nullptr ? *clock_ : base::RealClock();
  if (b.timer.joinable()) b.timer.join();
  // An absolute time, so that the clock moving before the thread sleeps does not delay it.
  const base::Clock::Instant due = clock.Monotonic() + after;
  b.wakeAt = due;
  const uint64_t wake = ++b.wakes;
  b.timer = std::jthread([this, root, wake, due, &clock](std::stop_token own) {
    for (auto at = clock.Monotonic(); at < due; at = clock.Monotonic()) {
      if (!clock.SleepFor(due - at, own)) return;
    }
    // Drawing the window again is the point; the state learns that no wake-up is pending.
    app_.post([this, root, wake] {
      BlameState* st = blameState(root);
      if (st != nullptr && st->wakes == wake) st->wakeAt.reset();
    });
  });
}

const std::string& Scm::blameLine(const std::string& root, oskel::editor::Document& doc, int64_t line,
                                  uint64_t version, bool wanted) {
  // Returned by reference: this runs every frame, and the caller copies it into a kept string.
  static const std::string kNone;
  if (!wanted || root.empty()) return kNone;
  ScmState* s = find(root);
  if (s != nullptr && s->closed) return kNone;
  if (doc.ViewClosed() || doc.Untitled() || doc.PathRef().empty()) return kNone;
  if (!app_.prefs().current().Blame || !app_.sshOnline(root)) return kNone;
  auto& slot = blame_[root];
  if (!slot) slot = std::make_unique<BlameState>();
  BlameState& b = *slot;
  std::shared_ptr<oskel::editor::Document> known = b.doc.lock();
  const std::string& path = doc.PathRef();  // a reference: this runs every frame
  bool same = known && known->SameBuffer(&doc) && b.path == path && b.line == line && b.version == version;
  base::Clock& clock = clock_ != nullptr ? *clock_ : base::RealClock();
  if (same && b.since) {
    if (b.done) return b.text;
    const auto rested = now() - *b.since;
    if (!b.running && rested < kRest) wakeBlameAfter(root, b, kRest - rested);
    if (!b.running && rested >= kRest) {
      b.running = true;
      b.cancel = std::stop_source();
      std::stop_token cancel = b.cancel.get_token();
      std::stop_token panel = sourceControl(root).ctx.get_token();
      // The text is copied out of the buffer by the query's thread: a large document's copy (and
      // its CR LF form) would stall the frame.
      navo::ui::TextSnapshot snap = doc.Snapshot();
      const bool crlf = doc.UsesCRLF();
      const uint64_t generation = b.generation;
      const int lineNo = static_cast<int>(line);
      if (b.query.joinable()) b.query.join();  // the previous query has posted already
      b.query = std::jthread([this, root, path, lineNo, version, generation, snap = std::move(snap), crlf,
                              cancel, panel, &clock](std::stop_token own) {
        std::string text = snap.String();
        if (crlf) {
          std::string withCR;
          withCR.reserve(text.size() + text.size() / 32);
          for (char ch : text) {
            if (ch == '\n') withCR.push_back('\r');
            withCR.push_back(ch);
          }
          text = std::move(withCR);
        }
        TimedContext tc(own, clock, kQueryLimit);
        std::stop_callback byPanel(panel, [&tc] { tc.cancel(); });
        std::stop_callback byCancel(cancel, [&tc] { tc.cancel(); });
        // The repository of the document's own folder: a nested repository or a submodule
        // answers for its files. The reading rule's listing runs beside the opening, so the
        // blame waits for one git child before it, not two.
        base::Result<git::Blame> result = base::Fail("not started");
        auto repo = git::Repo::OpenForReading(tc.token(), base::filepath::Dir(path));
        if (!repo) {
          result = base::Fail(repo.error());
        } else {
          result = repo->BlameLine(path, lineNo, text);
        }
        if (own.stop_requested()) return;
        app_.post([this, root, path, version, generation, result = std::move(result)] {
          BlameState* b = blameState(root);
          if (b == nullptr) return;
          b->running = false;
          ScmState* st = find(root);
          if (b->generation != generation || (st != nullptr && st->closed)) return;
          std::shared_ptr<oskel::editor::Document> d = b->doc.lock();
          if (!d || d->ViewClosed() || d->Path() != path || d->Version() != version) return;
          if (!app_.prefs().current().Blame) return;
          b->done = true;
          b->text = result ? blameText(*result, clock_ != nullptr ? clock_->Now() : base::RealClock().Now())
                           : std::string();
        });
      });
    }
    return kNone;
  }
  // A new request: forget the old one and wait for the caret to rest (a wake-up still to come from
  // the previous request is kept; see wakeBlameAfter).
  ++b.generation;
  b.done = false;
  b.text.clear();
  b.cancel.request_stop();  // the running query ends; its late answer fails the generation check
  b.cancel = std::stop_source();
  b.doc = doc.Primary();
  b.path = path;
  b.line = static_cast<int>(line);
  b.version = version;
  b.since = now();
  wakeBlameAfter(root, b, kRest);
  return kNone;
}

oskel::editor::Document::BlameProvider Scm::blameProvider(const std::string& root) {
  return
      [this, root](oskel::editor::Document& doc, int64_t line, uint64_t version,
                   bool wanted) -> const std::string& { return blameLine(root, doc, line, version, wanted); };
}

void Scm::bindBlame(const std::string& root, const std::shared_ptr<oskel::editor::Document>& doc) {
  if (!doc || root.empty()) return;
  std::vector<std::weak_ptr<oskel::editor::Document>>& bound = blameBound_[root];
  for (const auto& known : bound) {
    if (!known.owner_before(doc) && !doc.owner_before(known)) return;  // installed already
  }
  std::erase_if(bound, [](const auto& known) { return known.expired(); });
  bound.push_back(doc);
  doc->SetBlameProvider(blameProvider(root));
}

base::Status Scm::toggleBlame() {
  Prefs& prefs = app_.prefs();
  prefs.ensureSettings();
  if (prefs.settings() == nullptr) return base::Ok();
  oskel::settings::Prefs copy = prefs.current();
  copy.Blame = !copy.Blame;
  if (auto st = prefs.settings()->PersistPrefs(copy); !st) {
    app_.reportError("Settings: " + st.error().Message());
    return base::Ok();
  }
  prefs.applyPreferences();
  app_.eachWindow([&](Application& w) {
    if (w.windowUnavailable()) return;
    for (auto& [root, b] : w.scm().blame_) w.scm().invalidateBlame(root);
    if (&w != &app_) w.post([] {});  // draws the other window again
  });
  return base::Ok();
}

}  // namespace pelko
