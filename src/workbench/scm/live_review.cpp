// The live diff loader's operations on the window: starting and stopping a state's loader, the
// listing and read tasks with their results, and the frame step that decides what to list, which
// files to read (what the viewer looks at first, at most 4 at once, one file at most every
// 150 ms), when the review counts as ready, what to drop above 128 MiB, and when to rebuild.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "oskel/editor/document.h"
#include "workbench/app/application.h"
#include "workbench/scm/scm.h"

namespace pelko {

namespace git = oskel::git;
namespace review = oskel::review;
using DocPtr = std::shared_ptr<oskel::editor::Document>;

namespace {

// The dirty buffers' signature: each path quoted; compared only for equality.
std::string liveDirtySignature(const std::vector<std::string>& paths) {
  std::string sig;
  for (const std::string& p : paths) sig += "\"" + p + "\" ";
  return sig;
}

// Stops a stop source after a time unless it is destroyed first: the 10 s cut-off of a task.
class Deadline {
 public:
  Deadline(std::shared_ptr<std::stop_source> src, std::chrono::milliseconds after)
      : thread_([src, after](std::stop_token st) {
          std::mutex m;
          std::condition_variable_any cv;
          std::unique_lock lock(m);
          cv.wait_for(lock, st, after, [] { return false; });
          if (!st.stop_requested()) src->request_stop();
        }) {}

 private:
  std::jthread thread_;
};

bool conflicted(const git::Entry& e) {
  return e.X == 'U' || e.Y == 'U' || (e.X == 'A' && e.Y == 'A') || (e.X == 'D' && e.Y == 'D');
}

}  // namespace

review::Input readLiveInput(const std::string& root, const git::Repo& repo, const std::string& head,
                            const ScmLiveSpec& spec, const git::Commit* commit,
                            const std::optional<std::string>& buffer, int64_t* lineFeeds) {
  if (lineFeeds != nullptr) *lineFeeds = 0;
  const git::Entry& e = spec.entry;
  std::string oldPath = e.Orig.empty() ? e.Path : e.Orig;
  review::Input in;
  if (spec.group != kScmCommits && conflicted(e)) {
    in.Path = spec.path;
    in.Note = "Merge conflict; open the working file to inspect conflict markers.";
  } else if (spec.group == kScmStaged) {
    in = readSCMEntry(root, repo, oldPath, e.Path, head, "@index", false, std::nullopt, kScmPreviewLimit, e,
                      lineFeeds);
  } else if (spec.group == kScmCommits) {
    std::string parent = commit != nullptr && !commit->Parents.empty() ? commit->Parents.front() : "";
    in = readSCMEntry(root, repo, oldPath, e.Path, parent, commit != nullptr ? commit->Hash : "", false,
                      std::nullopt, kScmPreviewLimit, e, lineFeeds);
  } else {
    in = readSCMEntry(root, repo, e.Path, e.Path, e.Untracked() ? "" : "@index", "", true, buffer,
                      kScmPreviewLimit, e, lineFeeds);
  }
  in.Layer = spec.layer;
  return in;
}

std::shared_ptr<ScmState> Scm::stateRef(const std::string& root) {
  sourceControl(root);
  return states_[root];
}

std::string Scm::liveReviewLabel(const ScmState& s, const ScmLiveReview& live) {
  if (s.choice.all) return "All changes · Staged and unstaged · open editor buffers included";
  if (s.choice.commit) {
    const git::Commit& c = live.commit ? *live.commit : *s.choice.commit;
    return fmt::format("Commit {} · {}", c.Hash.substr(0, 7), c.Subject);
  }
  if (s.choice.group == kScmStaged) return "HEAD  ←  →  Index";
  return "Index / HEAD  ←  →  Working tree · open editor buffers included";
}

void Scm::requestLiveSCMState(const std::string& root, const std::shared_ptr<ScmState>& s) {
  if (s->closed) return;
  if (s->choice.key.empty() || !s->repo) {
    stopLive(*s);
    return;
  }
  if (s->live && s->live->choice == s->choice.key && s->live->repo && s->live->repo->Dir == s->repo->Dir)
    return;
  stopLive(*s);
  auto live = std::make_shared<ScmLiveReview>();
  live->choice = s->choice.key;
  live->repo = s->repo;
  live->head = s->status ? s->status->Head : std::string();
  live->commit = s->choice.commit;
  s->live = live;
  if (!s->review) {
    auto view = std::make_shared<SessionView>();
    auto data = std::make_shared<workspace::Session>();
    // The folder root, so that review notes and "Open file" resolve against the folder.
    data->ID = "scm:" + root;
    data->Dir = root;
    view->data = data;
    view->reviewOnly = true;
    view->reviewAuto = true;
    s->review = view;
  }
  // Files whose inputs did not change keep their built model from one build to the next: each
  // file loaded later rebuilds only itself, not a large file read before it. Set on every loader,
  // also on a view the panel made before (which has the cache off).
  s->review->reviewCacheEnabled = true;
  s->reviewRunning = true;
}

void Scm::stopLive(ScmState& s) {
  if (!s.live) return;
  s.live->stop();
  // Its files, their texts (a 60 MiB file's two sides) and the plain lines' model are given back
  // on a task of the loader's own, not on the UI thread: that takes milliseconds, which the next
  // choice's first frames would otherwise wait for. Nothing of a stopped loader is read again:
  // its results are dropped by their loader check before they touch a file.
  s.live->spawn([files = std::move(s.live->files), byKey = std::move(s.live->byKey),
                 plain = std::move(s.live->plainFor), inputs = std::move(s.live->inputs),
                 touched = std::move(s.live->touched)]() mutable {
    touched.clear();
    inputs.clear();
    byKey.clear();
    files.clear();
    plain.reset();
  });
  s.live->files.clear();
  s.live->byKey.clear();
  s.live->inputs.clear();
  s.live->touched.clear();
  retiredLive_.push_back(std::move(s.live));
  s.live.reset();
}

std::vector<std::string> Scm::liveDirtyFiles(const std::string& root) {
  std::vector<std::string> out;
  FolderWorkspace* ws = app_.columns().findFolder(root);
  if (ws == nullptr) return out;
  for (const DocPtr& doc : ws->docs) {
    if (!doc || doc->Untitled()) continue;
    // A document whose own view is closed counts while another tab still shows its buffer.
    if (doc->ViewClosed() && ws->cols.viewCount(*doc) == 0) continue;
    if (!documentUnsaved(*doc)) continue;
    std::string path = doc->Path();
    if (sourcecontrol::WithinScope(root, path)) out.push_back(path);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

DocPtr Scm::liveDocument(const std::string& root, const std::string& path) {
  FolderWorkspace* ws = app_.columns().findFolder(root);
  if (ws == nullptr) return nullptr;
  const std::string want = fileIdentity(path);
  for (const DocPtr& doc : ws->docs) {
    if (doc && !doc->ViewClosed() && !doc->Untitled() && fileIdentity(doc->Path()) == want) return doc;
  }
  for (const ColumnPtr& col : ws->cols.columns) {
    for (const DocPtr& doc : col->tabs) {
      if (doc && !doc->Untitled() && fileIdentity(doc->Path()) == want) return doc;
    }
  }
  return nullptr;
}

ScmLiveToken Scm::liveToken(const std::string& root, const ScmLiveReview& live, const ScmLiveFile& file,
                            DocPtr* doc) {
  ScmLiveToken t;
  t.entry = file.entryVersion;
  if (file.spec.group == kScmCommits) return t;
  t.git = live.gitEpoch;
  if (file.spec.group == kScmStaged) return t;
  DocPtr d = liveDocument(root, file.spec.entry.Path);
  if (d) {
    t.version = d->Version();
    t.doc = d;
  } else {
    t.disk = file.diskEpoch;
  }
  if (doc != nullptr) *doc = d;
  return t;
}

void Scm::listLiveSCM(const std::string& root, const std::shared_ptr<ScmState>& s) {
  ScmLiveReview& live = *s->live;
  live.listing = true;
  auto cancel = std::make_shared<std::stop_source>();
  live.listCancel = cancel;
  std::vector<std::string> dirty = liveDirtyFiles(root);
  std::string sig = liveDirtySignature(dirty);
  struct Listed {
    std::vector<ScmLiveSpec> specs;
    std::shared_ptr<const git::Commit> commit;
    std::optional<base::Error> err;
    // For a loader without files yet (its first listing): the files, made here from the specs.
    std::vector<ScmLiveFilePtr> files;
    std::map<std::string, ScmLiveFilePtr> byKey;
  };
  const bool first = live.byKey.empty() && live.files.empty();
  std::weak_ptr<ScmState> weak = s;
  const uint64_t id = live.id;
  ScmChoice choice = s->choice;
  auto status = s->status;
  uint64_t statusRead = s->statusRead;
  auto repo = live.repo;
  auto commit = live.commit;
  std::stop_token owner = s->ctx.get_token();
  live.spawn(
      [this, root, weak, id, choice, status, statusRead, repo, commit, owner, cancel, dirty, sig, first] {
        std::stop_callback onOwner(owner, [cancel] { cancel->request_stop(); });
        Deadline deadline(cancel, kLiveTimeout);
        auto out = std::make_shared<Listed>();
        if (choice.all) {
          if (status) out->specs = listLiveSpecs(root, *status, dirty);
        } else if (choice.entry) {
          out->specs.push_back(liveEntrySpec(root, *choice.entry, choice.group));
        } else if (commit) {
          git::Repo r = repo->WithContext(cancel->get_token());
          git::Commit c = *commit;
          if (c.Hash.empty() || c.Partial || (c.Parents.empty() && c.Subject.empty())) {
            if (auto info = r.CommitInfo(c.Hash)) {
              c = *info;
              out->commit = std::make_shared<const git::Commit>(c);
            } else {
              out->err = info.error();
            }
          }
          if (!out->err) {
            if (auto files = r.CommitFiles(c)) {
              for (const git::CommitFile& f : *files) {
                // Inside the folder by its scope rules, which also hold for remote locations.
                if (!sourcecontrol::WithinScope(root, f.Path)) continue;
                git::Entry e;
                e.Path = f.Path;
                e.Orig = f.Orig;
                e.X = f.Status;
                e.Y = '.';
                out->specs.push_back(liveEntrySpec(root, e, kScmCommits));
              }
            } else {
              out->err = files.error();
            }
          }
        }
        // A first listing's files are made here, off the UI thread, which then only takes them (5,000
        // files took the UI thread 1.5-2 ms before the first read could start).
        if (first) {
          out->files.reserve(out->specs.size());
          for (ScmLiveSpec& spec : out->specs) {
            auto slot = out->byKey.try_emplace(out->byKey.end(), spec.key);
            if (slot->second) continue;  // a key listed twice keeps its first entry
            auto f = std::make_shared<ScmLiveFile>();
            f->spec = std::move(spec);
            f->index = out->files.size();
            slot->second = f;
            out->files.push_back(std::move(f));
          }
        }
        app_.post([this, root, weak, id, out, status, statusRead, sig] {
          std::shared_ptr<ScmState> st = weak.lock();
          if (!st || st->closed || !st->live || st->live->id != id) return;
          ScmLiveReview& lv = *st->live;
          lv.listing = false;
          lv.listCancel.reset();
          lv.listed = true;
          if (out->commit) lv.commit = out->commit;
          if (out->err) app_.reportError("Source control preview: " + out->err->Message());
          if (status != lv.status || statusRead != lv.statusRead) ++lv.diskEpoch;
          lv.status = status;
          lv.statusRead = statusRead;
          lv.dirty = sig;
          // On the UI thread before any file is read, so kept light: the specs are the task's own
          // and are moved into their files, not copied; the keys mostly come in ascending order
          // (staged, then the rest by path), so each goes in at the map's end at once, one lookup
          // where there were three.
          if (lv.files.empty() && lv.byKey.empty() && (!out->files.empty() || out->specs.empty())) {
            for (const ScmLiveFilePtr& f : out->files) f->diskEpoch = lv.diskEpoch;
            lv.files = std::move(out->files);
            lv.byKey = std::move(out->byKey);
            // The first build makes the whole list, on the UI thread after this frame's reads
            // have started: made here on the listing task it would delay them.
            lv.inputsCurrent = false;
            lv.touched.clear();
            lv.build = true;
            return;
          }
          // Files made for a first listing hold its specs (moved into them); when another listing
          // landed meanwhile, those specs are merged below as any listing's are.
          if (!out->files.empty()) {
            out->specs.clear();
            for (ScmLiveFilePtr& f : out->files) out->specs.push_back(std::move(f->spec));
          }
          std::vector<ScmLiveFilePtr> files;
          files.reserve(out->specs.size());
          std::map<std::string, ScmLiveFilePtr> byKey;
          for (ScmLiveSpec& spec : out->specs) {
            const size_t before = byKey.size();
            auto slot = byKey.try_emplace(byKey.end(), spec.key);
            if (byKey.size() == before) continue;  // a key listed twice keeps its first entry
            ScmLiveFilePtr f;
            if (auto it = lv.byKey.find(spec.key); it != lv.byKey.end()) {
              f = it->second;
              if (!(f->spec == spec)) {
                ++f->entryVersion;
                f->spec = std::move(spec);
              }
            } else {
              f = std::make_shared<ScmLiveFile>();
              f->spec = std::move(spec);
            }
            if (!f->running) f->diskEpoch = lv.diskEpoch;
            f->index = files.size();
            slot->second = f;
            files.push_back(std::move(f));
          }
          for (const ScmLiveFilePtr& old : lv.files) {
            if (byKey.contains(old->spec.key) && byKey[old->spec.key] == old) continue;
            if (old->cancel) old->cancel->request_stop();
            old->due.reset();
            old->waiting = false;
            lv.bytes -= old->cost;
            old->cost = 0;
          }
          lv.files = std::move(files);
          lv.byKey = std::move(byKey);
          // The files' order or specs may have changed: the next build makes the whole list.
          lv.inputsCurrent = false;
          lv.touched.clear();
          lv.build = true;
        });
      });
  // A first listing of all changes reads the large files the pane reads first beside it (the
  // first in listing order, as no viewport or reveal chooses others yet), both sides: a 60 MiB
  // file's blob inflation and working read start now instead of after the listing and the frame
  // that takes it, and the files' own reads take those texts, or wait for them while they are
  // read (readSCMAhead). They are held until the pane is ready or the loader stops (aheadHold),
  // and let go of on this task.
  const bool revealing = !s->revealPath.empty() || (s->review && !s->review->reviewRevealPath.empty());
  if (first && choice.all && status && !revealing) {
    auto hold = std::make_shared<std::stop_source>();
    live.aheadHold = hold;
    live.spawn([root, status, repo, cancel, hold] {
      git::Repo r = repo->WithContext(cancel->get_token());
      std::vector<std::shared_ptr<const void>> held;
      for (const auto& [entry, group] : firstLiveEntries(root, *status, kLiveInitial)) {
        if (hold->stop_requested()) break;
        if (group != kScmChanges && group != kScmUntracked) continue;
        if (auto read = readSCMAhead(root, r, *entry, kScmPreviewLimit)) held.push_back(std::move(read));
      }
      if (held.empty()) return;
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lock(m);
      cv.wait_for(lock, hold->get_token(), kLiveTimeout, [] { return false; });
    });
  }
}

void Scm::readLiveSCM(const std::string& root, const std::shared_ptr<ScmState>& s,
                      const ScmLiveFilePtr& file) {
  ScmLiveReview& live = *s->live;
  DocPtr doc;
  ScmLiveToken token = liveToken(root, live, *file, &doc);
  if (file->running || file->waiting) return;
  if (file->loaded && file->have == token) return;
  auto t = now();
  if (file->loaded && t - file->started < kLivePacing) {
    file->waiting = true;
    file->due = file->started + kLivePacing;
    return;
  }
  file->running = true;
  file->started = t;
  ++live.running;
  auto cancel = std::make_shared<std::stop_source>();
  file->cancel = cancel;
  std::optional<navo::ui::TextSnapshot> snap;
  if (doc && file->spec.group != kScmStaged && file->spec.group != kScmCommits) snap = doc->Snapshot();
  std::weak_ptr<ScmState> weak = s;
  const uint64_t id = live.id;
  ScmLiveSpec spec = file->spec;
  std::string head = live.head;
  auto repo = live.repo;
  auto commit = live.commit;
  std::stop_token owner = s->ctx.get_token();
  live.spawn([this, root, weak, id, spec, head, repo, commit, owner, cancel, snap, token, file] {
    std::stop_callback onOwner(owner, [cancel] { cancel->request_stop(); });
    Deadline deadline(cancel, kLiveTimeout);
    std::optional<std::string> buffer;
    if (snap) buffer = snap->String();
    git::Repo r = repo->WithContext(cancel->get_token());
    // The line feeds come from the pass that checked the texts: the cost reads no byte again.
    int64_t feeds = 0;
    auto in =
        std::make_shared<review::Input>(readLiveInput(root, r, head, spec, commit.get(), buffer, &feeds));
    int64_t cost = scmLiveCost(*in, feeds);
    app_.post([this, root, weak, id, in, cost, token, file] {
      std::shared_ptr<ScmState> st = weak.lock();
      if (!st || st->closed || !st->live || st->live->id != id) return;
      ScmLiveReview& lv = *st->live;
      --lv.running;
      auto it = lv.byKey.find(file->spec.key);
      if (it == lv.byKey.end() || it->second != file) return;
      file->running = false;
      file->cancel.reset();
      // Stored only when nothing it was read against moved meanwhile; else the tick reads again.
      if (!(liveToken(root, lv, *file, nullptr) == token)) return;
      lv.bytes += cost - file->cost;
      file->cost = cost;
      file->input = std::move(*in);
      file->have = token;
      file->loaded = true;
      lv.touched.push_back(file);
      lv.build = true;
    });
  });
}

void Scm::tickLiveSCMState(const std::string& root, const std::shared_ptr<ScmState>& s,
                           const std::vector<std::string>* viewport) {
  // Stopped loaders whose tasks have ended (their files' release among them, see stopLive) are
  // dropped as the step ends, after this frame's listing and reads have started.
  struct DropRetired {
    std::vector<std::shared_ptr<ScmLiveReview>>& retired;
    ~DropRetired() {
      std::erase_if(retired, [](const std::shared_ptr<ScmLiveReview>& l) { return l->idle(); });
    }
  } dropRetired{retiredLive_};
  if (s->closed || !s->live || !s->review || !app_.sshOnline(root)) return;
  ScmLiveReview& live = *s->live;
  const SessionViewPtr& view = s->review;
  // The pacing waits that ran out.
  const auto t = now();
  for (const ScmLiveFilePtr& f : live.files) {
    if (f->waiting && f->due && t >= *f->due) {
      f->waiting = false;
      f->due.reset();
    }
  }
  // 1. HEAD moved.
  if (s->status && s->status->Head != live.head) {
    live.head = s->status->Head;
    ++live.gitEpoch;
  }
  // 2-3. List again?
  std::vector<std::string> dirty = liveDirtyFiles(root);
  std::string sig = liveDirtySignature(dirty);
  if (!live.listing) {
    bool list = false;
    if (!live.listed) {
      list = true;
    } else if (s->choice.commit) {
      list = false;
    } else if (s->status == live.status && s->statusRead == live.statusRead) {
      list = sig != live.dirty;
    } else if (s->status == live.status && sig == live.dirty) {
      // Only a new read of an unchanged status: the working-tree sides are read again.
      live.statusRead = s->statusRead;
      ++live.diskEpoch;
      for (const ScmLiveFilePtr& f : live.files) {
        if (!f->running) f->diskEpoch = live.diskEpoch;
      }
    } else {
      list = true;
    }
    if (list) listLiveSCM(root, s);
  }
  // 4. The wanted files, in order.
  std::vector<ScmLiveFilePtr> wanted;
  std::set<const ScmLiveFile*> seen;
  auto want = [&](const ScmLiveFilePtr& f) {
    if (f && seen.insert(f.get()).second) wanted.push_back(f);
  };
  std::string revealPath = s->revealPath, revealLayer = s->revealLayer;
  if (revealPath.empty()) {
    revealPath = view->reviewRevealPath;
    revealLayer = view->reviewRevealLayer;
  }
  ScmLiveFilePtr target;
  if (!revealPath.empty()) {
    int found = -1, last = -1;
    for (int i = 0; i < static_cast<int>(live.files.size()); ++i) {
      const ScmLiveSpec& sp = live.files[i]->spec;
      if (sp.path != revealPath) continue;
      last = i;
      bool match = revealLayer.empty() ? sp.group != kScmStaged : sp.layer == revealLayer;
      if (match && found < 0) found = i;
    }
    if (found < 0) found = last;
    if (found >= 0) {
      target = live.files[found];
      want(target);
      int lo = std::max(0, found - 2), hi = std::min(static_cast<int>(live.files.size()) - 1, found + 7);
      for (int i = lo; i <= hi; ++i) want(live.files[i]);
    }
  }
  for (const std::string& key : live.initial) {
    if (auto it = live.byKey.find(key); it != live.byKey.end()) want(it->second);
  }
  if (revealPath.empty() && viewport != nullptr) {
    for (const std::string& key : *viewport) {
      if (auto it = live.byKey.find(key); it != live.byKey.end()) want(it->second);
    }
  }
  if (wanted.empty()) {
    for (size_t i = 0; i < live.files.size() && i < kLiveFallback; ++i) want(live.files[i]);
  }
  // 5. The first files of a new choice decide when the pane is ready.
  if (!live.ready && live.initial.empty() && !live.listing) {
    for (size_t i = 0; i < wanted.size() && i < kLiveInitial; ++i)
      live.initial.push_back(wanted[i]->spec.key);
  }
  // 6. Read, at most 4 at once.
  const int runningBefore = live.running;
  for (const ScmLiveFilePtr& f : wanted) {
    f->used = ++live.clock;
    if (live.running >= kLiveReads) break;
    readLiveSCM(root, s, f);
  }
  live.wantedLast.clear();
  for (const ScmLiveFilePtr& f : wanted) live.wantedLast.push_back(f->spec.key);
  // 7. Ready?
  auto current = [&](const ScmLiveFilePtr& f) {
    return f->loaded && !f->running && f->have == liveToken(root, live, *f, nullptr);
  };
  if (!live.ready && live.listed && !live.listing) {
    bool ok = true;
    for (const std::string& key : live.initial) {
      if (auto it = live.byKey.find(key); it != live.byKey.end() && !current(it->second)) ok = false;
    }
    if (ok && target) ok = current(target) && !s->running && !s->stale && live.status == s->status;
    if (ok) {
      live.ready = true;
      live.initial.clear();
      if (live.aheadHold) live.aheadHold->request_stop();
    }
  }
  s->reviewRunning = !live.ready;
  // 8. Hand the reveal request to the review view.
  if (live.ready && !s->revealPath.empty()) {
    view->reviewRevealPath = s->revealPath;
    view->reviewRevealLayer = s->revealLayer;
    s->revealPath.clear();
    s->revealLayer.clear();
    live.build = true;
  }
  // 9. Keep the loaded texts under the budget: least recently used first, never a wanted file.
  while (live.bytes > kLiveBudget) {
    ScmLiveFilePtr victim;
    for (const ScmLiveFilePtr& f : live.files) {
      if (!f->loaded || f->running || seen.contains(f.get())) continue;
      if (!victim || f->used < victim->used) victim = f;
    }
    if (!victim) break;
    live.bytes -= victim->cost;
    victim->cost = 0;
    victim->loaded = false;
    victim->input = review::Input{};
    live.touched.push_back(victim);
    live.build = true;
  }
  // 10. Rebuild the review's inputs. A whole list (thousands of records after a listing) is left
  // to the next frame, once, when this one started reads: made at once, the reads' threads were
  // seen to start only once it was made (0.3-4.7 ms, middle 1.9, for a 5,000-file listing).
  const bool wholeList = !live.inputsCurrent || live.inputs.size() != live.files.size();
  if (live.build && !view->reviewLoading) {
    if (wholeList && live.running > runningBefore && !live.buildDeferred) {
      live.buildDeferred = true;
    } else {
      live.buildDeferred = false;
      live.build = false;
      buildLiveReview(*s, live);
    }
  }
  // 11. The plain pane's lines of the accepted model.
  const bool plainPending = followPlainDiff(root, s);
  s->reviewRunning = !live.ready || live.build || view->reviewLoading || plainPending;
}

void Scm::buildLiveReview(ScmState& s, ScmLiveReview& live) {
  const SessionViewPtr& view = s.review;
  if (!live.inputsCurrent || live.inputs.size() != live.files.size()) {
    // The whole list, after a listing changed the files. The old one (thousands of records) is
    // freed on a task of the loader's, not in this frame.
    review::InputList old = std::move(live.inputs);
    view->reviewInputs.clear();
    if (old.size() >= kLiveFreeOff) live.spawn([old = std::move(old)]() mutable { old.clear(); });
    std::vector<review::Input> inputs;
    inputs.reserve(live.files.size());
    for (const ScmLiveFilePtr& f : live.files) inputs.push_back(scmLiveShown(*f));
    live.inputs = std::move(inputs);
    live.inputsCurrent = true;
  } else if (!live.touched.empty()) {
    // Only the files read or dropped since the last build; the view lets go of its share first
    // so that the list changes in place (a build that still holds it makes edit copy it).
    if (view->reviewInputs.shares(live.inputs)) view->reviewInputs.clear();
    std::vector<review::Input>& inputs = live.inputs.edit();
    for (const ScmLiveFilePtr& f : live.touched) {
      if (f->index < live.files.size() && live.files[f->index] == f) inputs[f->index] = scmLiveShown(*f);
    }
  }
  live.touched.clear();
  view->reviewLabel = liveReviewLabel(s, live);
  // One build, on the review's background task; the plain pane's lines follow from its model
  // (followPlainDiff), so no file is diffed on the UI thread or twice.
  view->reviewInputs = live.inputs;
  app_.buildReview(view);
}

bool Scm::followPlainDiff(const std::string& root, const std::shared_ptr<ScmState>& s) {
  ScmLiveReview& live = *s->live;
  const std::shared_ptr<const review::Model>& model = s->review->reviewModel;
  if (!model || model == s->plainModel) return false;
  if (live.plainFor == model) return true;  // its lines are being made
  live.plainFor = model;
  std::weak_ptr<ScmState> weak = s;
  const uint64_t id = live.id;
  std::string key = s->choice.key;
  live.spawn([this, root, weak, id, model, key] {
    auto plain = std::make_shared<PlainDiff>(plainDiff(*model));
    app_.post([weak, id, model, key, plain] {
      std::shared_ptr<ScmState> st = weak.lock();
      if (!st || st->closed || !st->live || st->live->id != id || st->live->plainFor != model) return;
      st->live->plainFor.reset();
      st->plainModel = model;
      st->plainFiles = std::move(plain->files);
      st->diff.lines = std::move(plain->lines);
      st->diff.key = key;
      st->diff.running = false;
    });
  });
  return true;
}

}  // namespace pelko
