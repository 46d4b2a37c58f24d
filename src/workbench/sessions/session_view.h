// A session view: what one logical window keeps on the UI thread for one isolated agent session,
// for one standalone shell terminal of a folder (`standalone`), or for one review-only diff of the
// source-control review and the editor's stage preview (`reviewOnly`). The session topic adds,
// selects and draws them; the remote topic's shells and the source-control review reuse the record.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "changes/monitor.h"
#include "navo/ui/element/types.h"
#include "navo/ui/widgets/list.h"
#include "oskel/review/review.h"
#include "workbench/app/language.h"
#include "workbench/sessions/diff_lines.h"
#include "workbench/sessions/diff_text.h"
#include "workspace/store.h"

namespace navo::plugins::terminal {
class Terminal;
}

namespace pelko {

struct DiffWordCache;    // the word-diff cache of the review rows (review topic)
struct ReviewCellCache;  // the review list's drawn cells (review topic)

// The geometry of the last review layout, kept so a change keeps the scroll anchor.
struct ReviewGeometry {
  float width = 0, size = 0, height = 0;
  std::string font;
  std::string features;
  int weight = 0;
  bool split = false;
  bool wrap = false;
};

struct SessionView;
using SessionViewPtr = std::shared_ptr<SessionView>;

// Fields in the order the session topic lists them. The list states must stay at one address,
// so a view lives behind a shared pointer and is never copied or moved.
struct SessionView {
  SessionView() = default;
  SessionView(const SessionView&) = delete;
  SessionView& operator=(const SessionView&) = delete;

  LocalizedViewText messageTranslation;  // cache of the translated `message`
  bool standalone = false;               // a shell terminal of a folder, not an agent session
  std::string shellDirectory;            // where a shell starts; empty for sessions
  std::weak_ptr<SessionView> owner;      // a shell's session (whose worktree it is in), or none
  // The session; for a shell a record made on the spot ("shell-%d", "Shell %d", Dir and Project).
  std::shared_ptr<workspace::Session> data;
  // The terminal; stays after its process exits so its output can be read.
  std::shared_ptr<navo::plugins::terminal::Terminal> term;
  navo::ui::Handle terminalHandle;  // stable handle bound to the terminal element
  bool running = false;             // a launch is under way or its process runs
  int64_t attention = 0;            // unhandled bells, notifications and exits
  std::string message;              // "Stopped", "Running", "Start failed", "Handled" or the last attention
  // The whole diff text; "Loading session changes…" until delivered. Kept deflated while the
  // review list is shown instead of the plain diff list.
  DiffText diff;
  navo::ui::ListState list;  // the plain diff line list
  DiffLines lines;           // `diff` indexed at line feeds when drawn, keys made on demand
  int64_t generation = 0;    // launch generation; older hooks and results are ignored
  // A failed start's exit (a negative code) that came before the start's result gave the view its
  // terminal: judged once the terminal, which shows why, is there.
  std::optional<int64_t> exitBeforeTerminal;
  std::string agentID;                              // the agent profile the session uses
  std::unique_ptr<changes::Monitor> monitor;        // the running change monitor, or none
  int64_t watchGeneration = 0;                      // deliveries of older monitors are ignored
  uint64_t watchRevision = 0;                       // revision of the last accepted delivery
  std::string diffError;                            // last monitor error ("Auto refresh: ")
  std::chrono::system_clock::time_point updated{};  // when the last changed delivery arrived
  bool hasBackup = false;                           // "Undo last operation" is possible

  // ---- review view ----
  std::string reviewKey;                  // digest of the last accepted delivery's layers
  oskel::review::InputList reviewInputs;  // files of the layer shown (shares that layer's list)
  std::string reviewMode;                 // "Session", "" (session), "Unstaged" or "Staged"
  std::map<std::string, oskel::review::InputList> reviewLayers;
  std::shared_ptr<const oskel::review::Model> reviewModel;  // the built model, or none
  std::shared_ptr<oskel::review::Cache> reviewCache;        // handed from one build to the next
  bool reviewCacheEnabled = false;
  navo::ui::ListState reviewList;
  navo::ui::ScrollState reviewHorizontal;
  float reviewTextWidth = 0;
  // Where the review row built last lies in the rows: the list builds the rows in view in order.
  oskel::review::Rows::Cursor reviewRowCursor;
  // The row key digests of the files whose rows the list asked for last (its scroll anchor
  // follows a row by its key across rebuilds), made for one file at a time: which model and
  // layout they belong to, the file's first row, and one digest a row.
  struct ReviewKeyRun {
    std::weak_ptr<const oskel::review::Model> model;
    bool split = false;
    int64_t first = 0;
    std::vector<uint64_t> digests;
  };
  std::array<ReviewKeyRun, 4> reviewKeyRuns;
  size_t reviewKeyNext = 0;  // the run replaced next
  bool reviewSplit = false;
  bool reviewFull = false;  // "Show all lines"
  bool reviewAuto = false;
  bool reviewRenderedSplit = false;
  bool reviewLayoutKnown = false;
  std::optional<bool> reviewWrap;  // per-view wrap, valid while reviewWrapGen is current
  int64_t reviewWrapGen = 0;
  ReviewGeometry reviewGeometry;
  bool reviewGeometryKnown = false;
  std::map<std::string, bool> reviewOpen;  // expanded or collapsed state by key
  bool reviewLoading = false;
  bool reviewOnly = false;  // a review-only diff, not a session
  std::string reviewLabel;  // replaces the review toolbar's caption when set
  std::string reviewRevealID;
  std::string reviewRevealPath;
  std::string reviewRevealLayer;
  int64_t reviewAnchorRow = 0;
  bool reviewSelecting = false;
  std::string reviewSelectedKey;
  bool reviewSelectedSplit = false;
  int64_t reviewSelectedN = 0;
  std::shared_ptr<const oskel::review::Model> reviewNotesBase;
  int64_t reviewNotesGen = 0;
  bool reviewNotesFollowing = false;
  std::shared_ptr<DiffWordCache> wordCache;
  std::shared_ptr<ReviewCellCache> reviewCells;
  int64_t reviewBuild = 0;
  int64_t reviewCursor = 0;
};

// Deflates the view's plain diff text while the plain diff list is not drawn, dropping that list's
// index of it (the list indexes the text again when it is drawn).
inline void packPlainDiff(SessionView& view) {
  if (view.diff.packed() || view.diff.size() < DiffText::kPackBytes) return;
  view.lines.clear();
  view.diff.pack();
}

}  // namespace pelko
