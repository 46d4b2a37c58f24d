// Search in files: scheduling with a 150 ms wait by the window's clock, the overlay of unsaved
// buffers, the background search, taking only the current generation's result, the rows and the
// selection kept over refreshes, and opening a match only while the file still has the searched
// bytes.
#include "workbench/files/search.h"

#include <algorithm>

#include "base/crypto.h"
#include "base/path.h"
#include "base/strings.h"
#include "base/unicode.h"
#include "fmt/format.h"
#include "oskel/editor/document.h"
#include "oskel/remote/location.h"
#include "workbench/app/application.h"

namespace pelko {

using oskel::editor::Document;

// ---- texts ----

std::string printOptions(const oskel::search::Options& o) {
  // This text serves as the key for telling whether options changed, so an option left out here
  // could change without starting a search. Quoting keeps a query that contains " Include:" from
  // reading like the next field.
  return fmt::format("{{Query:{} Include:{} Exclude:{} MatchCase:{} WholeWord:{} Regex:{} Preview:{}}}",
                     base::Quote(o.Query), base::Quote(o.Include), base::Quote(o.Exclude), o.MatchCase,
                     o.WholeWord, o.Regex, o.Preview);
}

// Two files with 2 and 1 matches give (0,-1), (0,0), (0,1), (1,-1), (1,0). The indexes point into
// result.Files, so rows must be rebuilt or cleared whenever the result is replaced.
std::vector<SearchRow> searchRows(const oskel::search::Result& result) {
  std::vector<SearchRow> rows;
  // The clamp keeps a negative Count from turning into a huge size in the cast.
  rows.reserve(result.Files.size() + static_cast<size_t>(std::max<int64_t>(result.Count, 0)));
  for (size_t i = 0; i < result.Files.size(); ++i) {
    rows.push_back({static_cast<int64_t>(i), -1});
    for (size_t j = 0; j < result.Files[i].Matches.size(); ++j) {
      rows.push_back({static_cast<int64_t>(i), static_cast<int64_t>(j)});
    }
  }
  return rows;
}

namespace {

// Tabs as spaces, line feeds as "⏎".
std::string shownPiece(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Going byte by byte is enough, as tab and line feed never occur inside a multi-byte UTF-8
  // character.
  for (char ch : s) {
    if (ch == '\t') {
      out += ' ';
    } else if (ch == '\n') {
      out += "⏎";
    } else {
      out += ch;
    }
  }
  return out;
}

// Byte offsets of the code points of s.
std::vector<size_t> runeStarts(std::string_view s) {
  std::vector<size_t> out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are passed over: "éa" has the starts 0
    // and 2.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) out.push_back(i);
  }
  return out;
}

// The code-point offset of a byte offset of text.
int64_t runeOffsetOf(std::string_view text, int64_t byte) {
  int64_t n = 0;
  // Offsets outside the text are clamped to its ends. For "éa", byte 2 gives 1 and byte 99 gives
  // 2.
  const auto end = static_cast<size_t>(std::clamp<int64_t>(byte, 0, static_cast<int64_t>(text.size())));
  for (size_t i = 0; i < end; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace

MatchSpans searchMatchSpans(const SearchState& st, const oskel::search::Match& m) {
  MatchSpans out;
  std::string_view pre = base::TrimLeft(m.Pre(), " \t");
  std::vector<size_t> starts = runeStarts(pre);
  // With 30 characters before the hit, the piece begins at starts[2] and shows the last 28, those
  // nearest to the hit.
  if (starts.size() > 28) {
    out.pre = "…" + shownPiece(pre.substr(starts[starts.size() - 28]));
  } else {
    out.pre = shownPiece(pre);
  }
  out.hit = shownPiece(m.Hit());
  // The pattern comes from followSearch, which leaves it null when the query does not compile; "…"
  // then stands in for the preview. An empty template gives no preview.
  if (st.replacing && !st.with.empty()) {
    out.preview =
        st.previewRE
            ? shownPiece(oskel::search::PreviewReplacement(st.previewRE, st.with, st.options.Regex, m))
            : std::string("…");
  }
  out.post = shownPiece(m.Post());
  return out;
}

// Fills "%d results in %d files" with 12 and 3 to "12 results in 3 files". Placeholders left over
// stay as they are, and surplus arguments are dropped.
std::string fillPattern(std::string pattern, const std::vector<std::string>& args) {
  size_t from = 0;
  for (const std::string& a : args) {
    size_t at = pattern.find('%', from);
    // A percent sign not followed by d or s is ordinary text and is skipped, also at the very end
    // of the pattern.
    while (at != std::string::npos &&
           (at + 1 >= pattern.size() || (pattern[at + 1] != 'd' && pattern[at + 1] != 's'))) {
      at = pattern.find('%', at + 1);
    }
    if (at == std::string::npos) break;
    pattern.replace(at, 2, a);
    // Going on after the inserted text keeps a "%s" inside an argument from being filled by the
    // next one.
    from = at + a.size();
  }
  return pattern;
}

std::string searchStatusLine(const SearchState& st, const Translate& tr) {
  if (!st.err.empty()) return st.err;
  std::string status;
  if (st.running) {
    status = tr("Searching…");
  } else {
    status = fillPattern(tr("%d results in %d files"),
                         {std::to_string(st.result.Count), std::to_string(st.result.Files.size())});
  }
  // Also tested while searching: a refresh with unchanged options keeps the former result, and its
  // limit note with it.
  if (st.result.Limited) status += tr(" · limit reached");
  return status;
}

std::string searchSkippedLine(int64_t skipped, const Translate& tr) {
  if (skipped <= 0) return {};
  return fillPattern(tr("%d inaccessible or unsafe files skipped"), {std::to_string(skipped)});
}

std::string searchReplaceTitle(const SearchReplacePrompt& prompt, const Translate& tr) {
  return fillPattern(tr("Replace %s in %s?"),
                     {replacementPlural(prompt.count, "occurrence"),
                      replacementPlural(static_cast<int64_t>(prompt.files.size()), "file")});
}

// ---- the object ----

FileSearch::FileSearch(Application& app) : app_(app) {}

FileSearch::~FileSearch() {
  // Stop is requested for all searches before any is joined, so they wind down side by side
  // instead of one after another.
  for (auto& [ws, st] : searches_) {
    if (st->cancel.stop_possible()) st->cancel.request_stop();
  }
  std::vector<Task> tasks;
  {
    std::lock_guard lock(tasksMu_);
    // The list is emptied under the lock but joined after it is released, so the mutex isn't held
    // during the wait.
    tasks.swap(tasks_);
  }
  // Joined here, while the window's post queue they post into still exists.
  tasks.clear();
}

std::chrono::steady_clock::time_point FileSearch::now() {
  return clock_ != nullptr ? clock_->Monotonic() : std::chrono::steady_clock::now();
}

void FileSearch::spawn(std::function<void(std::stop_token)> fn) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  // Declared before the lock and so destroyed after it: the joins of finished tasks happen with
  // tasksMu_ already free.
  std::vector<Task> finished;
  std::lock_guard lock(tasksMu_);
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (it->done->load()) {
      finished.push_back(std::move(*it));
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
  tasks_.push_back(Task{std::jthread([fn = std::move(fn), done](std::stop_token stop) {
                          fn(stop);
                          // Set as the last step of the task, so joining a thread marked done
                          // takes hardly any time.
                          done->store(true);
                        }),
                        done});
  // finished are joined as they go out of scope (they have ended already).
}

// Joins without asking for a stop, so searches run to their end. What they posted still has to be
// run by the window before takeSearch sees it.
void FileSearch::waitTasks() {
  std::vector<Task> tasks;
  {
    std::lock_guard lock(tasksMu_);
    tasks.swap(tasks_);
  }
  for (Task& t : tasks) {
    if (t.thread.joinable()) t.thread.join();
  }
}

void FileSearch::tick() {
  const auto t = now();
  for (auto& [wsp, st] : searches_) {
    if (!st->due || t < *st->due) continue;
    // The wait is cleared before the search starts, so it fires once.
    st->due.reset();
    auto* ws = const_cast<FolderWorkspace*>(wsp);
    if (!ws->closed && st->dueGeneration == st->generation) startSearch(*ws, st->generation);
  }
}

void FileSearch::frame(navo::ui::Context& c) {
  tick();
  std::optional<std::chrono::steady_clock::time_point> next;
  for (const auto& [ws, st] : searches_) {
    if (st->due && (!next || *st->due < *next)) next = st->due;
  }
  // Time goes on between tick and this line, so a wait may have come due meanwhile; the maximum
  // turns a negative delay into zero.
  if (next) c.After(std::max(*next - now(), std::chrono::steady_clock::duration::zero()));
}

// ---- search in files ----

SearchState& FileSearch::search(FolderWorkspace& ws) {
  auto& slot = searches_[&ws];
  if (!slot) slot = std::make_unique<SearchState>();
  return *slot;
}

base::Status FileSearch::openSearch() {
  app_.prefs().closeSettings();
  app_.keys().closeKeybindings();
  FolderWorkspace* ws = app_.columns().fileSpace();
  if (ws == nullptr || ws->closed || ws->loose) return base::Ok();
  panelShown_ = true;
  app_.files().showFileSidebar(*ws);
  SearchState& st = search(*ws);
  st.focusQuery = true;
  st.input.Focus();
  // Scheduled even when the query is the same, so reopening the panel refreshes its results.
  scheduleSearch(*ws);
  return base::Ok();
}

// Every request replaces the one before: the pending wait is dropped, the running search is told
// to stop and a new wait begins. Changes at 0 and 100 ms thus lead to one search, due at 250 ms.
void FileSearch::scheduleSearch(FolderWorkspace& ws) {
  if (ws.closed || ws.loose) return;
  SearchState& st = search(ws);
  st.due.reset();
  if (st.cancel.stop_possible()) st.cancel.request_stop();
  // Cancelling alone is not enough, since a search may already have posted its result. The new
  // generation makes takeSearch drop that result and makes an open replace prompt out of date.
  ++st.generation;
  std::string printed = printOptions(st.options);
  const bool changed = printed != st.key;
  st.key = std::move(printed);
  // An empty query ends here with the panel cleared and no wait set. The generation has already
  // moved on, so a late result cannot fill the panel again.
  if (st.options.Query.empty()) {
    st.result = {};
    st.rows.clear();
    st.err.clear();
    st.running = false;
    return;
  }
  st.running = true;
  st.err.clear();
  // Results for other options are cleared at once. With the same options they stay visible until
  // the new ones arrive, and the selected row is remembered by its content, because its index may
  // shift.
  if (changed) {
    st.result = {};
    st.rows.clear();
    st.selected = 0;
    st.selection.reset();
  } else if (st.selected >= 0 && st.selected < static_cast<int64_t>(st.rows.size())) {
    const SearchRow& row = st.rows[static_cast<size_t>(st.selected)];
    const oskel::search::File& f = st.result.Files[static_cast<size_t>(row.file)];
    SearchSelection sel{.path = f.Path};
    if (row.match >= 0) {
      const oskel::search::Match& m = f.Matches[static_cast<size_t>(row.match)];
      sel.text = m.Text();
      sel.start = m.Start;
      sel.end = m.End;
      sel.match = true;
    }
    st.selection = std::move(sel);
  }
  st.due = now() + kSearchDelay;
  st.dueGeneration = st.generation;
}

void FileSearch::startSearch(FolderWorkspace& ws, uint64_t generation) {
  SearchState& st = search(ws);
  oskel::search::Options opts = st.options;
  // The search itself follows the panel's mode, whatever Preview held when the options were
  // copied.
  opts.Preview = st.replacing;
  // The overlay: the whole text of every unsaved buffer of the folder, by "/"-separated path.
  std::map<std::string, std::string> overlay;
  const bool remote = oskel::remote::Is(ws.root);
  for (const DocumentPtr& doc : ws.docs) {
    // Saved buffers need no overlay, and untitled ones have no path inside the folder.
    if (!doc || doc->Untitled() || !doc->Dirty()) continue;
    std::string rel;
    if (remote) {
      // The closing slash keeps a sibling out: with root ".../src" a document in ".../src2" does
      // not match the prefix.
      std::string prefix = ws.root.ends_with('/') ? ws.root : ws.root + "/";
      if (!doc->Path().starts_with(prefix)) continue;
      rel = doc->Path().substr(prefix.size());
    } else {
      auto r = base::filepath::Rel(ws.root, doc->Path());
      if (!r) continue;
      rel = *r;
    }
    rel = base::ReplaceAll(rel, "\\", "/");
    // Drops documents outside the folder: for root /a/b, the file /a/x.txt has the relative path
    // "../x.txt".
    if (rel.empty() || rel == "." || rel == ".." || rel.starts_with("../") || rel.starts_with("/")) continue;
    overlay[rel] = doc->Text();
  }
  std::stop_source src;
  // The copy shares its stop state with src, so scheduleSearch and the destructor can stop the
  // search through the panel's state.
  st.cancel = src;
  ++started_;
  FolderWorkspace* wsp = &ws;
  // The task works on copies of root, overlay and options. The folder pointer is only carried
  // along and is used again in the posted call.
  spawn([this, wsp, generation, root = ws.root, overlay = std::move(overlay), opts,
         src](std::stop_token stop) mutable {
    // The window's end also cancels the search.
    std::stop_callback ending(stop, [&src] { src.request_stop(); });
    auto [result, err] = oskel::search::Run(src.get_token(), root, overlay, opts);
    app_.post([this, wsp, generation, result = std::move(result), err = std::move(err)]() mutable {
      takeSearch(*wsp, generation, std::move(result), std::move(err));
    });
  });
}

void FileSearch::takeSearch(FolderWorkspace& ws, uint64_t generation, oskel::search::Result result,
                            std::optional<base::Error> err) {
  SearchState& st = search(ws);
  // A result from a generation that has been replaced is dropped whole, without touching running,
  // which by now belongs to the newer request.
  if (ws.closed || generation != st.generation) return;
  st.running = false;
  // On an error the former result and rows stay in place, while the status line shows the error
  // and askSearchReplace refuses to use them.
  if (err) {
    st.err = err->Message();
    return;
  }
  st.result = std::move(result);
  st.rows = searchRows(st.result);
  st.selected = 0;
  // Folders with results are remembered for the folder tree's watcher (at most 256). least form:
  // the files topic's tree watches them; until then the set records what it would be asked.
  for (const oskel::search::File& f : st.result.Files) {
    // Checked before each insert, so the set stops at 256 folders; several files in one folder
    // take up one entry.
    if (st.watched.size() >= kMaxWatchedFolders) break;
    st.watched.insert(base::filepath::Dir(f.Path));
  }
  if (st.selection) {
    const SearchSelection& want = *st.selection;
    for (size_t i = 0; i < st.rows.size(); ++i) {
      const SearchRow& row = st.rows[i];
      const oskel::search::File& f = st.result.Files[static_cast<size_t>(row.file)];
      if (f.Path != want.path || (row.match >= 0) != want.match) continue;
      if (want.match) {
        const oskel::search::Match& m = f.Matches[static_cast<size_t>(row.match)];
        // A match must have the same offsets and text. If an insertion above moved it from 10–15
        // to 13–18, it isn't found and the first row stays selected.
        if (m.Start != want.start || m.End != want.end || m.Text() != want.text) continue;
      }
      st.selected = static_cast<int>(i);
      break;
    }
    st.selection.reset();
  }
}

// Opens the file of a match row and selects the match; file rows and indexes out of range do
// nothing.
void FileSearch::openSearchRow(FolderWorkspace& ws, int64_t index, bool preview) {
  SearchState& st = search(ws);
  if (index < 0 || index >= static_cast<int64_t>(st.rows.size())) return;
  const SearchRow row = st.rows[static_cast<size_t>(index)];
  if (row.match < 0) return;
  // Copies, so that file and match stay valid if the panel's result is replaced during the steps
  // below.
  const oskel::search::File file = st.result.Files[static_cast<size_t>(row.file)];
  const oskel::search::Match m = file.Matches[static_cast<size_t>(row.match)];
  st.selected = static_cast<int>(index);
  // Remembered so that a search finishing after this can select the same match again.
  st.selection = SearchSelection{
      .path = file.Path, .text = std::string(m.Text()), .start = m.Start, .end = m.End, .match = true};
  // least form of the explorer's open path: the document is open when this returns, so the
  // selection step runs at once.
  auto doc = app_.columns().openFilePreview(ws, file.Path, preview);
  if (!doc) {
    app_.reportError("Open: " + doc.error().Message());
    return;
  }
  // The match is selected only while the buffer still holds the searched text.
  std::string text = (*doc)->Text();
  base::Sha256 h;
  h.Update(text);
  // The digest covers the whole text, so a change anywhere in the file counts. The bounds come
  // before substr in the chain because substr throws when its start lies beyond the end.
  const bool same = h.Digest() == file.Fingerprint.Digest() && m.Start >= 0 && m.End >= m.Start &&
                    m.End <= static_cast<int64_t>(text.size()) &&
                    std::string_view(text).substr(static_cast<size_t>(m.Start),
                                                  static_cast<size_t>(m.End - m.Start)) == m.Text();
  if (!same) {
    app_.setStatus("Search result changed; refreshing results.");
    scheduleSearch(ws);
    return;
  }
  (*doc)->Select(runeOffsetOf(text, m.Start), runeOffsetOf(text, m.End));
  (*doc)->Focus();
}

void FileSearch::followSearch(FolderWorkspace& ws) {
  SearchState& st = search(ws);
  st.options.Preview = st.replacing;
  std::string printed = printOptions(st.options);
  // The pattern is compiled again when the printed options change, not on each call.
  if (printed != st.previewKey) {
    st.previewKey = printed;
    auto re = oskel::find::CompileQuery(st.options.Query, st.options.MatchCase, st.options.WholeWord,
                                        st.options.Regex);
    st.previewRE = re ? *re : nullptr;
  }
  // Path and version of each open document go into one text, so an edit as well as opening or
  // closing a document makes it differ.
  std::string versions;
  for (const DocumentPtr& doc : ws.docs) {
    if (!doc) continue;
    versions += fmt::format("{}:{};", base::Quote(doc->Path()), doc->Version());
  }
  // scheduleSearch stores the new key and the versions are stored here, so the next call finds
  // both equal and does not keep restarting the wait.
  if (printed != st.key || versions != st.versions) {
    st.versions = std::move(versions);
    scheduleSearch(ws);
  }
}

}  // namespace pelko
