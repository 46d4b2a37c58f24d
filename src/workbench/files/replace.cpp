// Replace in files: the guards, the confirmation prompt made from the current results, and carrying
// it out: open buffers change as one undo step each (planned first, all checked before any
// changes), unopened files are rewritten on the window's job with the folder locked, each only if
// it still has the searched bytes.
//
// The rewrite ends through the window's job, whose end goes through the main-thread queue: it
// runs whether or not the window is in a frame, so the busy state of the group and the folder's
// lock are always released.
#include <algorithm>

#include "base/path.h"
#include "fmt/format.h"
#include "oskel/editor/document.h"
#include "oskel/remote/location.h"
#include "workbench/app/application.h"
#include "workbench/files/search.h"

namespace pelko {

using oskel::editor::Document;

// Both sides of the lookup go through this key, the open buffers and the result files, so a change
// here must hold for both. Cleaning makes "/a/./b.txt" and "/a/b.txt" the same key.
std::string replacementPathKey(const std::string& path) {
  if (oskel::remote::Is(path)) {
    auto loc = oskel::remote::Split(path);
    return oskel::remote::Path(loc.host, loc.path);
  }
  // POSIX: paths compare exactly after cleaning ("A.txt" and "a.txt" are two files).
  return base::filepath::Clean(path);
}

std::string replacementPlural(int64_t n, std::string_view noun) {
  if (n == 1) return fmt::format("1 {}", noun);
  return fmt::format("{} {}s", n, noun);
}

std::string replacementShown(std::string_view with) {
  if (with.empty()) return "(delete matches)";
  if (with.size() <= 200) return std::string(with);
  // The first 200 characters (code points), then "…".
  size_t i = 0;
  int count = 0;
  // Each round steps over one lead byte and its continuation bytes (10xxxxxx), so the cut never
  // falls inside a character.
  while (i < with.size() && count < 200) {
    ++i;
    while (i < with.size() && (static_cast<unsigned char>(with[i]) & 0xC0) == 0x80) ++i;
    ++count;
  }
  // More than 200 bytes need not be more than 200 characters: 150 two-byte letters are 300 bytes,
  // the loop runs out of text at 150, and the template is shown whole.
  if (i >= with.size()) return std::string(with);
  return std::string(with.substr(0, i)) + "…";
}

std::map<std::string, DocumentPtr> FileSearch::searchOpenDocuments(const FolderWorkspace& ws) {
  std::map<std::string, DocumentPtr> out;
  for (const DocumentPtr& doc : ws.docs) {
    if (doc && !doc->Untitled()) out[replacementPathKey(doc->Path())] = doc;
  }
  return out;
}

base::Status FileSearch::openReplaceInFiles() {
  TRY(openSearch());
  FolderWorkspace* ws = app_.columns().fileSpace();
  if (ws == nullptr || ws->closed || ws->loose) return base::Ok();
  SearchState& st = search(*ws);
  st.replacing = true;
  // openSearch has already stored a key printed from the options before this change. If Preview
  // flips here, the options no longer match st.key, and askSearchReplace refuses until a search
  // has been scheduled with the new ones.
  st.options.Preview = true;
  if (ws->active) {
    auto [a, b] = shownSelection(*ws->active);
    if (a != b) {
      std::string text = ws->active->Snapshot().Slice(a, b);
      if (selectionMakesQuery(text)) {
        st.options.Query = std::move(text);
        scheduleSearch(*ws);
      }
    }
  }
  st.input.Focus();
  return base::Ok();
}

// Gives the reason a replacement has to wait, or nullopt when it may go ahead. It is asked before
// the prompt is made and again on confirmation, because the answer can change while the prompt
// stands open.
std::optional<base::Error> FileSearch::searchReplaceAllowed(FolderWorkspace* ws) {
  if (ws == nullptr || ws->closed || ws != app_.columns().fileSpace() || app_.busy() ||
      !app_.fileBusyRoot().empty() || !app_.hunkBusyRoot().empty() || !app_.sshOnline(ws->root)) {
    return base::Error("wait for file operations and reconnect before replacing");
  }
  if (app_.runningTerminalIn(ws->root))
    return base::Error("stop overlapping workspace terminals before replacing");
  if (ws->layout && ws->layout->restoring) return base::Error("wait for files to finish opening");
  for (const DocumentPtr& doc : ws->docs) {
    if (doc && (doc->state().Saving || doc->ReadOnly())) {
      return base::Error("wait for saves and file operations to finish");
    }
  }
  for (FolderWorkspace* other : app_.columns().folders()) {
    if (other == ws || other->closed || other->docs.empty() || other->loose) continue;
    // Tested in both directions because either root may hold the other: /a and /a/b clash
    // whichever of the two is being replaced in.
    if (base::filepath::Within(ws->root, other->root) || base::filepath::Within(other->root, ws->root)) {
      return base::Error("close overlapping file workspaces before replacing; their buffers stay protected");
    }
  }
  return std::nullopt;
}

void FileSearch::askSearchReplace(FolderWorkspace& ws, const std::vector<oskel::search::File>& files,
                                  int64_t only) {
  if (auto err = searchReplaceAllowed(&ws)) {
    app_.reportError("Replace: " + err->Message());
    return;
  }
  SearchState& st = search(ws);
  if (st.running || !st.err.empty() || st.options.Query.empty() || files.empty()) return;
  // The results answer the options printed in st.key. Once the options have been edited, the
  // matches shown were found by other rules, so no prompt is made from them.
  if (printOptions(st.options) != st.key) return;
  // A non-negative index is valid for a single file and one of its matches: with 3 matches 0 to 2
  // pass, while 3 fails here and is turned away below, as is any negative value but -1.
  const bool oneMatch =
      only >= 0 && files.size() == 1 && only < static_cast<int64_t>(files.front().Matches.size());
  if (only != -1 && !oneMatch) return;
  // A limited result may lack matches, so a replacement over several files would be partial
  // without saying so. A request for one file still goes through.
  if (st.result.Limited && files.size() > 1) {
    app_.reportError("Replace: search reached its result limit; narrow the query first");
    return;
  }
  // The prompt copies files, options and template, so later edits in the panel don't alter what
  // was confirmed. The pointer itself also identifies the prompt when performSearchReplace
  // compares it.
  auto prompt = std::make_shared<SearchReplacePrompt>();
  prompt->files = files;
  prompt->options = st.options;
  prompt->with = st.with;
  prompt->only = only;
  prompt->generation = st.generation;
  auto open = searchOpenDocuments(ws);
  for (const oskel::search::File& f : files) {
    // Files with 3 and 2 matches give a count of 5 when whole files are replaced; with a single
    // match chosen the one file adds 1.
    prompt->count += only == -1 ? static_cast<int64_t>(f.Matches.size()) : 1;
    if (!open.contains(replacementPathKey(f.Path))) ++prompt->closed;
  }
  if (prompt->count > 0) st.replacePrompt = std::move(prompt);
}

// Once the pointer is dropped, a late performSearchReplace with the same prompt ends at its
// identity check.
void FileSearch::cancelSearchReplace(FolderWorkspace& ws) {
  app_.keys().cancelCommandMacro();
  search(ws).replacePrompt.reset();
}

void FileSearch::performSearchReplace(FolderWorkspace& ws,
                                      const std::shared_ptr<SearchReplacePrompt>& asked) {
  // A copy: the caller may hand in the panel's own pointer, which is dropped below.
  const std::shared_ptr<SearchReplacePrompt> prompt = asked;
  SearchState& st = search(ws);
  if (ws.closed || !prompt || st.replacePrompt != prompt) return;
  // This refusal keeps the prompt, so the user can confirm again when the obstacle is gone.
  if (auto err = searchReplaceAllowed(&ws)) {
    app_.reportError("Replace: " + err->Message());
    return;
  }
  // scheduleSearch raises the generation, so an edit or a changed option picked up since the
  // prompt was made shows here and the old matches are not used.
  if (st.generation != prompt->generation || st.running) {
    st.replacePrompt.reset();
    app_.reportError("Replace: search changed; refresh and confirm again");
    return;
  }
  // Plan every open buffer before changing any.
  auto open = searchOpenDocuments(ws);
  std::vector<OpenReplacement> plan;
  std::vector<oskel::search::File> closed;
  int64_t total = 0;
  for (const oskel::search::File& f : prompt->files) {
    auto it = open.find(replacementPathKey(f.Path));
    if (it == open.end()) {
      closed.push_back(f);
      continue;
    }
    const DocumentPtr& doc = it->second;
    std::string text = doc->Text();
    // The edits are computed against the buffer's present text. A failure in one file returns
    // while no buffer has been touched yet.
    auto edits = oskel::search::ReplacementEdits(text, prompt->with, prompt->only, f, prompt->options);
    if (!edits) {
      st.replacePrompt.reset();
      app_.reportError("Replace: " + f.Rel + ": " + edits.error().Message());
      return;
    }
    // The budget counts the whole text of each buffer plus its replacement texts: a 40 MiB buffer
    // with 30 MiB of new text makes 70 MiB and is refused.
    total += static_cast<int64_t>(text.size());
    for (const auto& e : edits->first) total += static_cast<int64_t>(e.Text.size());
    if (total > kMaxReplacePlanBytes) {
      app_.reportError("Replace: open-buffer plan exceeds 64 MiB; narrow the query");
      return;
    }
    // The version is taken with the text the edits were made for and is handed to ApplyEdits along
    // with them.
    plan.push_back({doc, std::move(edits->first), doc->Version(), edits->second});
  }
  st.replacePrompt.reset();
  int64_t occurrences = 0, changed = 0;
  for (const OpenReplacement& r : plan) {
    if (auto applied = r.doc->ApplyEdits(r.edits, r.version); !applied) {
      app_.reportError("Replace: " + applied.error().Message());
      return;
    }
    occurrences += r.n;
    ++changed;
  }
  // With no unopened files there is nothing to write to disk, so the outcome is reported at once,
  // without job or lock.
  if (closed.empty()) {
    finishReplace(ws, occurrences, changed, {});
    return;
  }
  // Unopened files: the group is busy (the job) and the folder locked until the job's end runs.
  lockFolder(ws, true);
  FolderWorkspace* wsp = &ws;
  app_.job("Replacing workspace matches…",
           [this, wsp, root = ws.root, with = prompt->with, only = prompt->only, options = prompt->options,
            files = std::move(closed), before = beforeRewrite_, occurrences,
            changed](std::stop_token) -> base::Result<std::function<void()>> {
             if (before) before();
             std::vector<oskel::search::FileReplace> jobs;
             jobs.reserve(files.size());
             // The jobs point into files, which the closure owns and leaves unchanged, so the
             // pointers hold for the whole ReplaceFiles call.
             for (const auto& f : files) jobs.push_back({&f, only});
             auto outcomes = oskel::search::ReplaceFiles(root, with, jobs, options);
             // The totals go on from the open buffers: 2 occurrences there and 3 on disk are
             // reported as 5.
             int64_t occ = occurrences, done = changed;
             std::vector<std::string> failures;
             for (size_t i = 0; i < outcomes.size() && i < files.size(); ++i) {
               if (outcomes[i]) {
                 occ += *outcomes[i];
                 ++done;
               } else {
                 // One file's failure is noted and the others still count.
                 failures.push_back(files[i].Rel + ": " + outcomes[i].error().Message());
               }
             }
             // The rewrite never fails as a whole: its outcome always reaches the UI thread.
             return [this, wsp, occ, done, failures = std::move(failures)] {
               lockFolder(*wsp, false);
               finishReplace(*wsp, occ, done, failures);
             };
           });
}

void FileSearch::lockFolder(FolderWorkspace& ws, bool on) {
  if (on) {
    lockedRoot_ = ws.root;
    app_.setBusyRootsForSearch(ws.root, app_.hunkBusyRoot());
    for (const DocumentPtr& doc : ws.docs) {
      // Only documents that this call makes read-only are recorded, so unlocking does not make one
      // writable that was read-only before.
      if (doc && !doc->ReadOnly()) {
        doc->SetReadOnly(true);
        lockedDocs_.push_back(doc);
      }
    }
    return;
  }
  // Unlocking follows the recorded list and not ws.docs, so a document that has left the folder in
  // the meantime is released too.
  for (const DocumentPtr& doc : lockedDocs_) doc->SetReadOnly(false);
  lockedDocs_.clear();
  lockedRoot_.clear();
  app_.setBusyRootsForSearch("", app_.hunkBusyRoot());
}

// Reports both outcomes in one line, such as "Replaced 3 occurrences in 1 file · 2 files failed: "
// and the first failure's text.
void FileSearch::finishReplace(FolderWorkspace& ws, int64_t occurrences, int64_t files,
                               const std::vector<std::string>& failures) {
  std::string summary = fmt::format("Replaced {} in {}", replacementPlural(occurrences, "occurrence"),
                                    replacementPlural(files, "file"));
  if (!failures.empty()) {
    summary +=
        fmt::format(" · {} failed: {}", replacementPlural(static_cast<int64_t>(failures.size()), "file"),
                    failures.front());
    app_.reportError(summary);
  } else {
    app_.setStatus(summary);
  }
  SearchState& st = search(ws);
  st.replaceResult = std::move(summary);
  // The old matches and fingerprints describe the bytes before the change, so the results are
  // searched anew.
  scheduleSearch(ws);
}

}  // namespace pelko
