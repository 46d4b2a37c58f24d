// Live Markdown and SVG previews beside a document's editor. Both follow the buffer, not the file:
// the first render starts at once, later ones 250 ms after the last edit, on a background task, so
// typing never waits for the parser; a result is shown only when it belongs to the latest request
// and to the buffer version it was made from, otherwise the newest text is rendered again.
//
// Threads: the states are the UI thread's except `generation`, an atomic counter the render task
// reads to learn whether it is still wanted. Renders run on one worker thread of the window and
// hand their outcome back through the window's post queue.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "base/clock.h"
#include "base/error.h"
#include "navo/ui/element/element.h"
#include "navo/ui/paint/svg.h"
#include "oskel/imageview/view.h"
#include "oskel/markdown/markdown.h"
#include "workbench/columns/columns.h"  // FolderWorkspace

namespace pelko {

class Application;

inline constexpr size_t kPreviewSourceLimit = 2097152;  // 2 MiB
inline constexpr auto kPreviewDelay = std::chrono::milliseconds(250);
inline constexpr std::string_view kMarkdownLimitText =
    "Markdown preview limit: 2 MiB. The source remains editable.";

// ".svg" in any case on the last path element.
bool isSVG(std::string_view path);

struct ParsedSVG {
  std::shared_ptr<navo::ui::SVG> svg;
  float w = 0, h = 0;
};
// Parses an SVG source within the preview's limits (2 MiB; a finite, positive size of at most
// 1,000,000 DIPs a side).
base::Result<ParsedSVG> parseSVG(std::string_view text);
// A float as C's "%g" prints the shortest decimal that reads back as the same 32-bit value.
std::string formatG(float v);

// The pending 250 ms timer: its deadline and the request it runs.
struct PreviewTimer {
  base::Clock::Instant due;
  std::function<void()> request;
};

struct MarkdownState {
  // The document the state belongs to: a state whose document is gone is dropped, so a new
  // document at the same address never inherits it.
  std::weak_ptr<oskel::editor::Document> owner;
  bool enabled = false;
  bool seen = false;
  bool running = false;
  uint64_t observed = 0;
  std::shared_ptr<std::atomic<uint64_t>> generation = std::make_shared<std::atomic<uint64_t>>(0);
  std::optional<PreviewTimer> timer;
  std::shared_ptr<oskel::markdown::Preview> preview;
  std::string err;
  // Moves the generation on, forgets the timer and forces a new render at the next follow.
  void cancel();
};

struct SvgState {
  std::weak_ptr<oskel::editor::Document> owner;
  bool enabled = false;
  bool seen = false;
  bool running = false;
  uint64_t version = 0;
  std::shared_ptr<std::atomic<uint64_t>> generation = std::make_shared<std::atomic<uint64_t>>(0);
  std::optional<PreviewTimer> timer;
  std::string err;
  std::shared_ptr<navo::ui::SVG> svg;  // the last valid image
  float w = 0, h = 0;
  oskel::imageview::View view;
  void cancel();
};

class FilePreviews {
 public:
  explicit FilePreviews(Application& app);
  // Stops the worker; a render under way finishes, its outcome is dropped.
  ~FilePreviews();
  FilePreviews(const FilePreviews&) = delete;
  FilePreviews& operator=(const FilePreviews&) = delete;

  // The clock of the 250 ms debounce; the real clock unless a test injects one.
  void setClock(base::Clock& clock) { clock_ = &clock; }

  // The state of a document, made disabled on first use.
  MarkdownState& markdownState(FolderWorkspace& ws, const DocumentPtr& doc);
  SvgState& svgState(FolderWorkspace& ws, const DocumentPtr& doc);
  // The state when it exists, else null.
  MarkdownState* findMarkdown(const FolderWorkspace& ws, const oskel::editor::Document* doc);
  SvgState* findSVG(const FolderWorkspace& ws, const oskel::editor::Document* doc);

  // Requests a render when the buffer version changed; runs a due timer. Every frame of a view.
  void followMarkdown(FolderWorkspace& ws, const DocumentPtr& doc, MarkdownState& st);
  void followSVG(FolderWorkspace& ws, const DocumentPtr& doc, SvgState& st);

  // The previews' columns, placed by the editor column right of the document view.
  void markdownView(navo::ui::Context& c, FolderWorkspace& ws, const DocumentPtr& doc, MarkdownState& st);
  void svgView(navo::ui::Context& c, FolderWorkspace& ws, const DocumentPtr& doc, SvgState& st);
  // Whether the document shows an enabled preview (a Markdown or SVG path with its state on).
  bool shown(const FolderWorkspace& ws, const oskel::editor::Document* doc);
  // Places the enabled preview of a document, if any ("view.togglePreview" switched it on).
  void previewColumn(navo::ui::Context& c, FolderWorkspace& ws, const DocumentPtr& doc);

  // "view.togglePreview": flips the active Markdown or SVG document's preview.
  base::Status togglePreview();
  // The enabled SVG preview of the document in front, or null.
  SvgState* activeSVG();
  // Zooms the active SVG preview one step (0: fit); false when none shows.
  bool zoom(int step);
  // Cancels and forgets the states of a document (discarded) or of a whole workspace (closed).
  void discard(const FolderWorkspace& ws, const oskel::editor::Document* doc);
  void closeWorkspace(const FolderWorkspace& ws);
  // Whether any render task is under way, and how many were started (tests).
  bool busy() const;
  uint64_t renders() const { return renders_; }

 private:
  using Key = std::pair<const FolderWorkspace*, const oskel::editor::Document*>;
  base::Clock::Instant now() { return clock_->Monotonic(); }
  // Runs the timer's request when it is due.
  void tick(std::optional<PreviewTimer>& timer);
  // Hands a task to the worker thread.
  void run(std::function<void(std::stop_token)> task);
  void worker(std::stop_token stop);
  void startMarkdown(FolderWorkspace* ws, DocumentPtr doc, MarkdownState* st, uint64_t gen, uint64_t version,
                     std::string text);
  void startSVG(FolderWorkspace* ws, DocumentPtr doc, SvgState* st, uint64_t gen, uint64_t version,
                std::string text);
  bool live(FolderWorkspace* ws, const DocumentPtr& doc) const;

  Application& app_;
  base::Clock* clock_;
  std::map<Key, std::unique_ptr<MarkdownState>> markdown_;
  std::map<Key, std::unique_ptr<SvgState>> svg_;
  uint64_t renders_ = 0;

  mutable std::mutex mu_;  // guards the queue and busy_
  std::condition_variable_any cv_;
  std::deque<std::function<void(std::stop_token)>> queue_;
  int busy_ = 0;
  // Started by the first render: most windows (background tabs among them) never render one.
  std::jthread worker_;  // last: joined first
};

}  // namespace pelko
