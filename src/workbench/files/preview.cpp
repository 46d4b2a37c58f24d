/*
 * Turns a document's buffer into a Markdown or SVG preview. In each frame a view calls its follow
 * method, which notes a new buffer version, raises the state's generation and either requests a
 * render at once or arms a timer that a later follow fires. The start method queues the parse for
 * the worker, whose outcome is posted back and finds its state again by workspace and document
 * address before touching it. The state maps have no lock and belong to the UI thread; mu_ covers
 * the task queue and its count.
 */
#include "workbench/files/preview.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "base/path.h"
#include "base/strings.h"
#include "navo/ui/widgets/widgets.h"
#include "oskel/editor/document.h"
#include "workbench/app/application.h"

namespace pelko {

namespace ui = navo::ui;
namespace md = oskel::markdown;

// ---- pure helpers ----

bool isSVG(std::string_view path) {
  // Asked for every shown document every frame: the name's last dot is found from the end.
  for (size_t i = path.size(); i-- > 0;) {
    const char ch = path[i];
    // A slash met before any dot means the last element has no extension, so "a.svg/readme" is
    // refused.
    if (ch == '/' || ch == '\\') return false;
    if (ch == '.') return base::EqualFoldASCII(path.substr(i), ".svg");
  }
  return false;
}

// The length is tested before the parser sees the text; exactly 2 MiB still passes. This runs on
// the worker, so it works from its argument alone.
base::Result<ParsedSVG> parseSVG(std::string_view text) {
  if (text.size() > kPreviewSourceLimit)
    return base::Fail("SVG preview limit: 2 MiB; source remains editable");
  auto svg = ui::ParseSVG(text);
  if (!svg) return base::Fail(svg.error());
  float w = (*svg)->w, h = (*svg)->h;
  // NaN compares false with both bounds, so it needs the finiteness test to be refused.
  if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0 || w > 1000000 || h > 1000000) {
    return base::Fail("SVG requires a finite positive size of at most 1,000,000 DIPs");
  }
  return ParsedSVG{std::move(*svg), w, h};
}

// Takes the scientific form apart into digits and a decimal exponent, then lays them out again.
// 1500 gives "15" and 3, so two zeros are appended; 12.5 gives "125" and 1, so the point follows
// the second digit; 0.05 gives "5" and -2, so one zero goes between "0." and the digit.
std::string formatG(float v) {
  // NaN and infinity have no exponent to split off, and std::stoi below would throw on their
  // letters.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Inf" : "+Inf";
  // The shortest digits that read back as the same float, in scientific form: "d.ddde±x".
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  bool neg = sci.starts_with('-');
  if (neg) sci.erase(0, 1);
  size_t e = sci.find('e');
  std::string mant = sci.substr(0, e);
  int exp = std::stoi(sci.substr(e + 1));
  std::string digits;
  for (char ch : mant) {
    if (ch != '.') digits.push_back(ch);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = neg ? "-" : "";
  // The switch depends on the exponent alone, not on the digit count: 999999 stays plain, 1234567
  // becomes "1.234567e+06", 0.0001 stays plain and 0.00001 becomes "1e-05".
  if (exp < -4 || exp >= 6) {
    // Exponent form with at least two exponent digits, as C prints it.
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += fmt::format("e{}{:02d}", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    return out;
  }
  if (exp < 0) {
    out += "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  } else if (static_cast<size_t>(exp) + 1 >= digits.size()) {
    out += digits + std::string(static_cast<size_t>(exp) + 1 - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<size_t>(exp) + 1) + "." + digits.substr(static_cast<size_t>(exp) + 1);
  }
  return out;
}

// Raising the generation makes a queued or running render stale. The running flag is left alone
// because that render's outcome clears it, and the preview is kept, so switching back on shows the
// old one until the new render arrives.
void MarkdownState::cancel() {
  generation->fetch_add(1);
  timer.reset();
  seen = false;
}

void SvgState::cancel() {
  generation->fetch_add(1);
  timer.reset();
  seen = false;
}

// ---- the worker ----

FilePreviews::FilePreviews(Application& app) : app_(app), clock_(&base::RealClock()) {}

// The join comes after this body, when worker_ is destroyed ahead of the queue and mutex it uses.
// Tasks still queued are dropped unrun. If no render was ever requested, worker_ holds no thread
// and the stop request does nothing.
FilePreviews::~FilePreviews() {
  worker_.request_stop();
  cv_.notify_all();
}

void FilePreviews::run(std::function<void(std::stop_token)> task) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(task));
    // Counts queued tasks as well as the one running; worker() takes it back once the task has
    // returned.
    busy_++;
    // The new thread blocks on mu_ until this block ends, and then finds its task already queued.
    if (!worker_.joinable()) worker_ = std::jthread([this](std::stop_token stop) { worker(stop); });
  }
  cv_.notify_all();
}

void FilePreviews::worker(std::stop_token stop) {
  while (true) {
    std::function<void(std::stop_token)> task;
    {
      std::unique_lock lock(mu_);
      // Wakes for a task or for the stop request, even with an empty queue. Stop is tested first,
      // so a waiting task is not started during shutdown.
      cv_.wait(lock, stop, [&] { return !queue_.empty(); });
      if (stop.stop_requested()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs with mu_ released, so run() and busy() don't wait for a parse on the UI thread.
    task(stop);
    std::lock_guard lock(mu_);
    busy_--;
  }
}

bool FilePreviews::busy() const {
  std::lock_guard lock(mu_);
  return busy_ > 0;
}

// ---- states ----

namespace {

// Whether a state still belongs to the document at that address.
template <typename State>
bool owned(const State& st, const oskel::editor::Document* doc) {
  auto owner = st.owner.lock();
  return owner && owner.get() == doc;
}

// Finds or creates the slot's state. The map holds states by pointer, so a state's address stays
// the same while others come and go; pending requests compare that address to recognize their
// state.
template <typename State, typename Map, typename Key>
State& stateIn(Map& map, const Key& key, const DocumentPtr& doc) {
  auto& slot = map[key];
  if (slot && !owned(*slot, doc.get())) {
    slot->cancel();
    slot.reset();
  }
  if (!slot) {
    slot = std::make_unique<State>();
    slot->owner = doc;
  }
  return *slot;
}

template <typename State, typename Map, typename Key>
State* findIn(Map& map, const Key& key) {
  auto it = map.find(key);
  if (it == map.end()) return nullptr;
  // A lookup can erase: a state whose document is gone is cancelled and removed here, which ends
  // any pointer to it.
  if (!owned(*it->second, key.second)) {
    it->second->cancel();
    map.erase(it);
    return nullptr;
  }
  return it->second.get();
}

}  // namespace

MarkdownState& FilePreviews::markdownState(FolderWorkspace& ws, const DocumentPtr& doc) {
  return stateIn<MarkdownState>(markdown_, Key{&ws, doc.get()}, doc);
}

SvgState& FilePreviews::svgState(FolderWorkspace& ws, const DocumentPtr& doc) {
  return stateIn<SvgState>(svg_, Key{&ws, doc.get()}, doc);
}

MarkdownState* FilePreviews::findMarkdown(const FolderWorkspace& ws, const oskel::editor::Document* doc) {
  return findIn<MarkdownState>(markdown_, Key{&ws, doc});
}

SvgState* FilePreviews::findSVG(const FolderWorkspace& ws, const oskel::editor::Document* doc) {
  return findIn<SvgState>(svg_, Key{&ws, doc});
}

// Cancelling before erasing matters although the state is freed at once: a running Markdown render
// shares the generation counter and learns from it that its text is no longer wanted.
void FilePreviews::discard(const FolderWorkspace& ws, const oskel::editor::Document* doc) {
  if (auto it = markdown_.find({&ws, doc}); it != markdown_.end()) {
    it->second->cancel();
    markdown_.erase(it);
  }
  if (auto it = svg_.find({&ws, doc}); it != svg_.end()) {
    it->second->cancel();
    svg_.erase(it);
  }
}

// Requests and outcomes look for their state before they dereference the workspace, so the states
// must be removed here before the workspace is freed.
void FilePreviews::closeWorkspace(const FolderWorkspace& ws) {
  std::erase_if(markdown_, [&](auto& e) {
    if (e.first.first != &ws) return false;
    e.second->cancel();
    return true;
  });
  std::erase_if(svg_, [&](auto& e) {
    if (e.first.first != &ws) return false;
    e.second->cancel();
    return true;
  });
}

// Dereferences ws, so callers first make sure that their state is still in the map.
bool FilePreviews::live(FolderWorkspace* ws, const DocumentPtr& doc) const {
  return !ws->closed && ws->containsDocument(doc.get());
}

void FilePreviews::tick(std::optional<PreviewTimer>& timer) {
  if (!timer || now() < timer->due) return;
  // The request resets this same timer while it runs. Moving it out first keeps the function from
  // being destroyed during its own call.
  auto request = std::move(timer->request);
  timer.reset();
  request();
}

// ---- following ----

void FilePreviews::followMarkdown(FolderWorkspace& ws, const DocumentPtr& doc, MarkdownState& st) {
  if (!st.enabled || ws.closed) return;
  // Comes before the version test, so a due request may go out with text that was just edited. The
  // generation raised below then marks its outcome stale.
  tick(st.timer);
  uint64_t version = doc->Version();
  if (st.seen && version == st.observed) return;
  st.seen = true;
  st.observed = version;
  // fetch_add returns the old value: a counter at 4 becomes 5, and this request is number 5.
  uint64_t gen = st.generation->fetch_add(1) + 1;
  st.timer.reset();
  std::string text = doc->Text();
  // Text over the limit removes the preview instead of leaving an outdated one. A render still
  // running is already stale through the generation raised above.
  if (text.size() > kPreviewSourceLimit) {
    st.preview = nullptr;
    st.err = std::string(kMarkdownLimitText);
    return;
  }
  st.err.clear();
  FolderWorkspace* wsp = &ws;
  MarkdownState* stp = &st;
  auto request = [this, wsp, doc, stp, gen, version, text = std::move(text)]() mutable {
    // The state may have been discarded meanwhile: only a state still in the map is touched.
    auto it = markdown_.find({wsp, doc.get()});
    if (it == markdown_.end() || it->second.get() != stp) return;
    if (stp->generation->load() != gen || !stp->enabled || !live(wsp, doc)) return;
    stp->timer.reset();
    if (stp->running) return;  // its outcome is found stale and the newest text is asked again
    stp->running = true;
    startMarkdown(wsp, doc, stp, gen, version, std::move(text));
  };
  // Each new version replaces the timer, so versions seen at 0, 100 and 200 ms lead to one
  // request, due at 450 ms.
  if (st.preview || st.running) {
    st.timer = PreviewTimer{now() + kPreviewDelay, std::move(request)};
  } else {
    request();
  }
}

void FilePreviews::startMarkdown(FolderWorkspace* ws, DocumentPtr doc, MarkdownState* st, uint64_t gen,
                                 uint64_t version, std::string text) {
  renders_++;
  // What the task needs is copied here on the UI thread. On the worker, ws and st are just carried
  // along, not dereferenced, and the shared pointer keeps the previous preview alive during the
  // parse.
  std::shared_ptr<const md::Preview> previous = st->preview;
  std::string path = doc->Path();
  std::string root = doc->DiskRoot();
  auto generation = st->generation;
  run([this, ws, doc, st, gen, version, text = std::move(text), previous, path, root,
       generation](std::stop_token stop) mutable {
    auto current = [&] { return !stop.stop_requested() && generation->load() == gen; };
    std::shared_ptr<md::Preview> pv = md::Parse(text, path, root, previous.get(), current);
    if (stop.stop_requested()) return;
    app_.post([this, ws, doc, st, gen, version, pv] {
      // The state may be gone by now, so it is looked up before st or ws is dereferenced.
      // Comparing addresses also rejects a newer state of the same document.
      auto it = markdown_.find({ws, doc.get()});
      if (it == markdown_.end() || it->second.get() != st) return;
      // Cleared ahead of the tests below: a state switched off during the render would otherwise
      // turn down each request after it is switched on again.
      st->running = false;
      if (!st->enabled || !live(ws, doc)) return;
      // Clearing seen gets the follow past its version test even when the newest version was
      // already noted. With a preview on screen the delay starts over; without one the next render
      // starts now. pv is not touched on this path, whatever an interrupted parse returned.
      if (st->generation->load() != gen || doc->Version() != version) {
        st->seen = false;
        followMarkdown(*ws, doc, *st);
        return;
      }
      pv->KeepPosition(st->preview.get());
      st->preview = pv;
    });
  });
}

// Works like followMarkdown, except that the size limit is left to parseSVG on the worker. An
// oversized source therefore ends as an error beside the last valid image.
void FilePreviews::followSVG(FolderWorkspace& ws, const DocumentPtr& doc, SvgState& st) {
  if (!st.enabled || ws.closed) return;
  tick(st.timer);
  uint64_t version = doc->Version();
  if (st.seen && version == st.version) return;
  st.seen = true;
  st.version = version;
  uint64_t gen = st.generation->fetch_add(1) + 1;
  st.timer.reset();
  std::string text = doc->Text();
  FolderWorkspace* wsp = &ws;
  SvgState* stp = &st;
  auto request = [this, wsp, doc, stp, gen, version, text = std::move(text)]() mutable {
    auto it = svg_.find({wsp, doc.get()});
    if (it == svg_.end() || it->second.get() != stp) return;
    if (stp->generation->load() != gen || !stp->enabled || !live(wsp, doc)) return;
    stp->timer.reset();
    if (stp->running) return;
    stp->running = true;
    startSVG(wsp, doc, stp, gen, version, std::move(text));
  };
  // Until a first valid image exists, a new version is requested without delay unless a render is
  // running, so repairing a broken source shows promptly.
  if (st.svg || st.running) {
    st.timer = PreviewTimer{now() + kPreviewDelay, std::move(request)};
  } else {
    request();
  }
}

void FilePreviews::startSVG(FolderWorkspace* ws, DocumentPtr doc, SvgState* st, uint64_t gen,
                            uint64_t version, std::string text) {
  renders_++;
  run([this, ws, doc, st, gen, version, text = std::move(text)](std::stop_token stop) {
    // The parse has no cancel test: an outdated one runs to its end and is dropped on the UI
    // thread.
    auto parsed = parseSVG(text);
    if (stop.stop_requested()) return;
    app_.post([this, ws, doc, st, gen, version, parsed = std::move(parsed)] {
      auto it = svg_.find({ws, doc.get()});
      if (it == svg_.end() || it->second.get() != st) return;
      st->running = false;
      if (!st->enabled || !live(ws, doc)) return;
      if (st->generation->load() != gen || doc->Version() != version) {
        st->seen = false;
        followSVG(*ws, doc, *st);
        return;
      }
      if (!parsed) {
        st->err = parsed.error().Message();  // the last valid image stays on screen
        return;
      }
      st->err.clear();
      st->svg = parsed->svg;
      st->w = parsed->w;
      st->h = parsed->h;
      // A new size resets the viewer to fit; the same size keeps the reader's zoom and pan.
      st->view.SetSource(ui::ImageSource(parsed->svg), parsed->w, parsed->h);
    });
  });
}

// ---- commands ----

base::Status FilePreviews::togglePreview() {
  FolderWorkspace* ws = app_.columns().fileSpace();
  if (ws == nullptr || !ws->active) return base::Fail("open a Markdown or SVG document first");
  const DocumentPtr& doc = ws->active;
  std::string path = doc->Path();
  if (isSVG(path)) {
    SvgState& st = svgState(*ws, doc);
    st.enabled = !st.enabled;
    // Needed in both directions: switching off makes a pending render stale, and switching on
    // makes the next follow render even an unchanged buffer.
    st.cancel();
  } else if (md::IsMarkdown(path)) {
    MarkdownState& st = markdownState(*ws, doc);
    st.enabled = !st.enabled;
    st.cancel();
  } else {
    return base::Fail("open a Markdown or SVG document first");
  }
  app_.columns().scheduleFileLayout(*ws);
  return {};
}

SvgState* FilePreviews::activeSVG() {
  if (app_.prefs().settingsOpen()) return nullptr;
  FolderWorkspace* ws = app_.columns().fileSpace();
  // An active document can be set together with an active image; the image then takes precedence
  // and there is no SVG preview to zoom.
  if (ws == nullptr || !ws->active || ws->activeImage) return nullptr;
  if (!isSVG(ws->active->Path())) return nullptr;
  SvgState* st = findSVG(*ws, ws->active.get());
  return st != nullptr && st->enabled ? st : nullptr;
}

bool FilePreviews::zoom(int step) {
  SvgState* st = activeSVG();
  if (st == nullptr) return false;
  st->view.Zoom(step);
  return true;
}

// ---- views ----

bool FilePreviews::shown(const FolderWorkspace& ws, const oskel::editor::Document* doc) {
  // Asked three times per shown document every frame: the path is read, not copied.
  const std::string& path = doc->PathRef();
  if (isSVG(path)) {
    // Uses the find methods, so asking about a document that was never toggled creates no state.
    SvgState* st = findSVG(ws, doc);
    return st != nullptr && st->enabled;
  }
  if (!md::IsMarkdown(path)) return false;
  MarkdownState* st = findMarkdown(ws, doc);
  return st != nullptr && st->enabled;
}

void FilePreviews::previewColumn(ui::Context& c, FolderWorkspace& ws, const DocumentPtr& doc) {
  std::string path = doc->Path();
  if (isSVG(path)) {
    if (SvgState* st = findSVG(ws, doc.get()); st != nullptr && st->enabled) svgView(c, ws, doc, *st);
  } else if (md::IsMarkdown(path)) {
    if (MarkdownState* st = findMarkdown(ws, doc.get()); st != nullptr && st->enabled) {
      markdownView(c, ws, doc, *st);
    }
  }
}

void FilePreviews::markdownView(ui::Context& c, FolderWorkspace& ws, const DocumentPtr& doc,
                                MarkdownState& st) {
  followMarkdown(ws, doc, st);
  // The timer is looked at only by a follow, so the time left is handed to the frame context. An
  // overdue deadline gives zero, not a negative wait.
  if (st.timer) c.After(std::max(base::Clock::Duration(0), st.timer->due - now()));
  const oskel::theme::Palette& pal = app_.chrome().palette();
  c.Key(doc->Path() + ":preview");
  ui::Column(c).Grow(1).MinWidth(0).MinHeight(0).Background(pal.Chrome).Children([&] {
    std::string header = "MARKDOWN PREVIEW · buffer";
    if (st.running || st.timer) header += " · updating…";
    ui::Text(c, header).FontSize(10).TextColor(pal.Muted).Padding(6);
    if (!st.err.empty()) {
      ui::Text(c, st.err).TextColor(pal.Modified);
    } else if (st.preview) {
      std::string root = doc->DiskRoot();
      FolderWorkspace* wsp = &ws;
      st.preview->ViewStyled(
          c,
          [this, wsp](std::string path) {
            if (auto r = app_.columns().openFile(*wsp, path); !r)
              app_.reportError("Error: " + r.error().Message());
          },
          pal, app_.prefs().current());
    } else {
      ui::Text(c, app_.tr("Loading Markdown…")).TextColor(pal.Muted);
    }
  });
}

void FilePreviews::svgView(ui::Context& c, FolderWorkspace& ws, const DocumentPtr& doc, SvgState& st) {
  followSVG(ws, doc, st);
  if (st.timer) c.After(std::max(base::Clock::Duration(0), st.timer->due - now()));
  const oskel::theme::Palette& pal = app_.chrome().palette();
  c.Key(doc->Path() + ":svg-preview");
  ui::Column(c)
      .Grow(1)
      .Basis(0)
      .MinWidth(0)
      .MinHeight(0)
      .Clip()
      .BorderWidth(0, 0, 0, 1)
      .BorderColor(pal.Border)
      .PaddingStart(8)
      .Children([&] {
        ui::Row(c).Wrap().Gap(6).AlignItems(ui::AlignCenter).Children([&] {
          std::string header = app_.tr("SVG PREVIEW · %g × %g");
          // Fills the two "%g" marks of the translated text in order, width first: 24 by 16.5
          // reads "24 × 16.5". Before the first valid image both are 0. A translation lacking a
          // mark simply omits that number.
          for (float v : {st.w, st.h}) {
            if (size_t at = header.find("%g"); at != std::string::npos) header.replace(at, 2, formatG(v));
          }
          ui::Text(c, header).FontSize(10).TextColor(pal.Muted).SingleLine().Grow(1);
          if (ui::Button(c, app_.tr("Zoom out SVG")).Clicked()) st.view.Zoom(-1);
          ui::Text(c, st.view.Percent()).FontSize(10).TextColor(pal.Muted);
          if (ui::Button(c, app_.tr("Zoom in SVG")).Clicked()) st.view.Zoom(1);
          if (ui::Button(c, app_.tr("Fit SVG")).Clicked()) st.view.Zoom(0);
        });
        // Unlike in the Markdown view, the error does not replace the image: both show while the
        // source is broken.
        if (!st.err.empty()) ui::Text(c, st.err).TextColor(pal.Modified);
        if (st.svg) {
          ui::Column(c).Grow(1).MinHeight(0).Children(
              [&] { st.view.Render(c, pal, "SVG preview " + base::posixpath::Base(doc->Path())); });
        } else {
          ui::Text(c, app_.tr("Waiting for a valid SVG…")).TextColor(pal.Muted);
        }
      });
}

}  // namespace pelko
