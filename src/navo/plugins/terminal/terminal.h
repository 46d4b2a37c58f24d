// One terminal emulator: a libghostty-vt terminal attached to a program on a pseudo terminal
// (started lazily at the first layout or after 500 ms) or to any byte stream. It owns the bytes in
// both directions: a read loop feeds the program's output to the library, an ordered input queue
// writes keys, pastes and the library's replies to the program. Hooks are called without any lock
// held; output hooks run on background tasks and must post to the UI thread themselves.
//
// Locks: `mu` (state) before `rmu` (render); the input queue's and the connection resizer's locks
// are leaves. Neither is held while a hook, the clipboard or Feed runs.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "navo/plugins/terminal/data.h"
#include "navo/plugins/terminal/internal/pty/pty.h"
#include "navo/plugins/terminal/internal/vt/vt.h"
#include "navo/plugins/terminal/keys.h"
#include "navo/plugins/terminal/theme.h"

namespace navo::ui {
class Context;
class Element;
}  // namespace navo::ui

namespace navo::plugins::terminal {

struct ViewState;

// Finds and loads the library once per process; every call returns the first outcome.
base::Status Load();

// A byte stream a terminal can run on instead of a process.
class Stream {
 public:
  virtual ~Stream() = default;
  // Reads some bytes; 0 is the end of the stream.
  virtual base::Result<size_t> Read(std::span<char> buffer) = 0;
  virtual base::Status Write(std::string_view data) = 0;
  // Writes what the stream takes without waiting and gives how many bytes that was; the input
  // queue writes input this way while nothing waits before it (a key then reaches the program
  // without a hop to the writer task), and queues the rest. 0 (the default): everything goes
  // through Write on the writer task.
  virtual base::Result<size_t> TryWrite(std::string_view /*data*/) { return size_t{0}; }
  virtual base::Status Close() = 0;
  // Streams that can be resized say so; the others are not told.
  virtual bool CanResize() const { return false; }
  virtual base::Status Resize(int /*cols*/, int /*rows*/) { return base::Ok(); }
};

enum class CursorStyle { CursorBlock = 0, CursorBar = 1, CursorUnderline = 2 };
enum class CopyOnSelect { CopyOnSelectOff = 0, CopyOnSelectClipboard = 1 };
enum class RightClickAction {
  RightClickMenu = 0,
  RightClickPaste = 1,
  RightClickCopy = 2,
  RightClickCopyOrPaste = 3
};
enum class ClipboardAccess { ClipboardDeny = 0, ClipboardAllow = 1, ClipboardAsk = 2 };
enum class PasteStatus {
  PasteOffered = 0,
  PasteSending = 1,
  PasteReceived = 2,
  PasteNotRead = 3,
  PasteUnsupported = 4
};

struct PasteProgress {
  PasteStatus Status = PasteStatus::PasteOffered;
  int64_t Sent = 0;
  int64_t Total = 0;
};

struct Zoom {
  int Steps = 0;
  bool Reset = false;
};

struct clipboardRequest;

// A program's request to read the clipboard, handed to OnClipboardRequest; answered once with
// Allow or Deny (later answers are ignored).
struct ClipboardRequest {
  std::vector<std::string> Mimes;
  bool List = false;
  bool Primary = false;
  std::string Text;  // the clipboard's plain text when asked
  void Allow() const;
  void Deny() const;
  std::shared_ptr<clipboardRequest> req;
};

struct Options {
  std::vector<std::string> Command;  // empty: the default shell
  std::string Dir;                   // empty: the home folder
  std::vector<std::string> Env;      // KEY=value entries over the inherited environment
  std::shared_ptr<Stream> Conn;      // set: no process, this stream
  terminal::Font Font;
  std::optional<terminal::Theme> Theme;
  std::optional<terminal::Theme> DarkTheme;
  CursorStyle Cursor = CursorStyle::CursorBlock;
  bool NoBlink = false;
  int64_t Scrollback = 0;  // 0: 10 MiB; negative: none
  bool OptionAsAlt = false;
  terminal::CopyOnSelect CopyOnSelect = CopyOnSelect::CopyOnSelectOff;
  std::vector<Keybind> Keybinds;
  bool NoDefaultKeybinds = false;
  RightClickAction RightClick = RightClickAction::RightClickMenu;
  bool NoClipboardWrite = false;
  ClipboardAccess ClipboardRead = ClipboardAccess::ClipboardDeny;
  bool Transparent = false;
  std::function<void(const std::string&)> OnTitle;
  std::function<void(int64_t)> OnExit;
  std::function<void()> OnBell;
  std::function<void(const std::string&, const std::string&)> OnNotify;
  std::function<void(PasteProgress)> OnPasteStatus;
  std::function<void(const ClipboardRequest&)> OnClipboardRequest;
  std::function<bool(const std::string&)> OpenLink;
  std::function<bool(const Data&)> OnPaste;
  std::function<bool(ui::Modifiers, ui::Key)> OnKey;
  std::function<bool(int)> OnScroll;
  std::function<bool(Zoom)> OnZoom;
};

// The environment of a new process: this program's, then TERM, COLORTERM and the extra entries,
// each replacing the first entry of its name in place or appended.
std::vector<std::string> environment(const std::vector<std::string>& extra);
// The program path and command line of a command; an empty command is the default shell.
base::Result<std::pair<std::string, std::vector<std::string>>> command(const std::vector<std::string>& cmd);
// The command line of the user's shell on POSIX: `shell` (empty: "/bin/sh"), then "-c" and
// `script` when the script is not empty. What a terminal runs for the default shell and for a
// PowerShell "-Command" line there.
std::vector<std::string> posixShellLine(std::string_view shell, const std::string& script = {});

// Clipboard access the view gives the terminal when it answers a program's read.
class ClipboardSource {
 public:
  virtual ~ClipboardSource() = default;
  virtual Data ReadClipboardData(const std::vector<std::string>& formats) = 0;
  virtual std::vector<std::string> ClipboardFormats() = 0;
};

class Terminal : public std::enable_shared_from_this<Terminal> {
 public:
  static base::Result<std::shared_ptr<Terminal>> New(Options options);
  ~Terminal();

  void Send(std::string_view bytes);
  void Feed(std::string_view bytes);
  void Paste(std::string_view text);
  void PasteData(const Data& data);
  // Types the text as one bracketed paste without Enter; false when the program has not enabled
  // bracketed paste or the terminal has ended. `written`, when given, runs on the input writer's
  // task once the whole draft has been written to the program (never when the write fails or the
  // terminal ends first).
  bool PasteDraft(std::string_view text, std::function<void()> written = nullptr);

  std::string Text();
  std::string Title();
  std::string Snapshot();
  std::string Dir();
  std::pair<int, int> Size();
  void Resize(int cols, int rows);
  // The view's layout: the grid and cell size it measured (also starts a pending process).
  void ResizeGrid(int cols, int rows, int cellW, int cellH);
  void SetFont(const terminal::Font& font);
  void SetTheme(std::optional<terminal::Theme> light, std::optional<terminal::Theme> dark);
  void SetCopyOnSelect(terminal::CopyOnSelect c);
  // The theme the view applied (for the colour-scheme query).
  void ApplyTheme(const terminal::Theme& theme);
  void zoom(Zoom z);
  terminal::Font font();

  // Whether no program runs: it ended, or it never started (true from before its reason shows).
  bool Done();
  // Waits until the end is complete: its last output shown and OnExit called.
  bool WaitDone(std::chrono::milliseconds limit);
  // Answers to the program's queries dropped because a cap of them (1 MiB) was still waiting
  // for the program to read its input.
  uint64_t DroppedAnswers();
  int64_t ExitCode() const { return code_.load(); }
  base::Status Close();

  void SetRedraw(std::function<void()> draw);
  // The view is about to take its snapshot: the next output asks for a frame again. UI thread.
  void painting();
  std::optional<Bound> binding(ui::Modifiers mods, ui::Key key);
  // The stroke bound to an action, for the context menu.
  std::optional<Keybind> shortcut(Action action);
  bool readsClipboard();

  // The paste path: data with the formats the clipboard offered (none: the data's own).
  void pasteData(const Data& data, const std::vector<std::string>* formats);

  // View side, UI thread: texts the program asked to copy and its read requests, oldest first.
  std::pair<std::vector<std::string>, std::vector<std::shared_ptr<clipboardRequest>>> takeClipboard();
  // Answers a read: allowed reads get the clipboard's data (through `source`).
  void finishRead(const std::shared_ptr<clipboardRequest>& req, bool allowed, ClipboardSource& source);

  // Answers the view's pending reads strictly in order, stopping at the first that still waits
  // for the user; finished requests are removed. `prompt` shows the built-in prompt for a request
  // that must be asked and has no OnClipboardRequest hook: true allow, false deny, none waiting.
  void answerReads(std::vector<std::shared_ptr<clipboardRequest>>& pending, ClipboardSource& source,
                   const std::function<std::optional<bool>(clipboardRequest&)>& prompt);
  // The prompt's message: the clipboard text's preview, else the requested types, else `empty`.
  static std::string readMessage(const clipboardRequest& req, std::string_view empty);

  // The view of this terminal, made on first use; re-targets redraws to the context's window when
  // it changed. UI thread.
  ViewState* viewOf(ui::Context& c);
  // The clock the synchronized-output hold (mode 2026) reads its start from; the painter ends a
  // hold older than 1 s (tests inject a clock).
  void setClock(base::Clock& clock) { clock_ = &clock; }
  base::Clock& clock() { return *clock_; }

  // Locks for the painter: the state lock, then the render lock.
  std::mutex& stateLock() { return mu_; }
  // The state lock for the UI thread (keys, pointer, the build, painting): output being parsed
  // lets it in at its next slice instead of keeping it out while chunk after chunk is parsed.
  std::unique_lock<std::mutex> uiLock();
  std::mutex& renderLock() { return rmu_; }
  vt::Terminal* vtTerminal() { return term_.get(); }
  vt::RenderState* renderState() { return rs_.get(); }

 private:
  struct gridSize {
    int cols = 80, rows = 24, cellW = 8, cellH = 16;
    bool operator==(const gridSize&) const = default;
  };
  struct Events {
    bool title = false;
    int bells = 0;
    std::vector<std::pair<std::string, std::string>> notify;
  };
  struct Queued {
    std::string p;
    std::function<void()> done;
    bool answer = false;  // the library's answer to a query
  };
  struct InputQueue {
    std::mutex mu;
    std::condition_variable_any cv;
    std::deque<Queued> items;
    bool closed = false;
    bool writing = false;          // the writer task is writing an item it took off the queue
    std::shared_ptr<Stream> sink;  // the writer's stream, for writes that skip the queue
    size_t answerBytes = 0;        // answers queued or being written
    uint64_t droppedAnswers = 0;   // answers not queued because answerBytes was at the cap
  };
  struct pasteOffer {
    Data data;
    std::vector<std::string> mimes;
  };
  struct Timer {
    std::mutex mu;
    std::condition_variable_any cv;
    bool stopped = false;
  };
  struct Launch {
    std::string path;
    std::vector<std::string> args;
    std::string dir;
    std::vector<std::string> env;
  };

  Terminal() = default;
  vt::Effects effects();
  void write(std::string_view bytes);
  void resize(gridSize s, std::unique_lock<std::mutex>& lock);
  void startPTY(Launch l, std::stop_token st);
  void run();
  void readLoop(std::stop_token st);
  void writer(std::stop_token st);
  void ended(std::stop_token st);
  void finish();
  base::Status closeSrc();
  void pushDone(std::string p, std::function<void()> done);
  void pushAnswer(std::string_view p);
  void closeQueue();
  void redraw();
  void renderHold(bool on);
  void resizeConn(int cols, int rows);
  void sendReply(std::string bytes);
  void reportPaste(PasteProgress p);
  vt::ClipboardAnswer clipboardRead(const vt::ClipboardRead& r, vt::ClipboardReply& reply);
  bool clipboardWrite(std::string_view text, bool primary);

  Options opts_;
  std::vector<Keybind> binds_;
  float fontSize_ = 0;
  std::optional<terminal::Theme> curTheme_;

  std::mutex mu_;
  std::atomic<int> uiWaiting_{0};  // UI-thread callers waiting for mu_ (uiLock)
  std::unique_ptr<vt::Terminal> term_;
  // The library terminal's keyboard modes (vt::kKeyModes*, 0 once it is gone), stored under mu_
  // by whoever changed them (the parser after each slice of output) and read by the key path
  // without mu_, so that a key never waits for the parser to finish a slice.
  std::atomic<uint32_t> keyModes_{0};
  void publishKeyModes();  // under mu_
  // Raised by the library terminal's wrapper when the viewport leaves the bottom or a selection
  // is set (vt::Terminal::TrackViewMoves); lowered under mu_ by the key path once it scrolled
  // back and cleared the selection, so a key skips that lock while the flag is down.
  std::atomic<bool> viewMoved_{false};
  gridSize size_;
  Events events_;
  bool closed_ = false;

  std::vector<std::string> clipOut_;  // the last text the program asked to copy, if any
  std::vector<std::shared_ptr<clipboardRequest>> clipReads_;
  std::vector<std::weak_ptr<clipboardRequest>> outstanding_;  // reads not yet answered
  std::shared_ptr<pasteOffer> offer_;
  bool replying_ = false;

  std::shared_ptr<Stream> src_;
  std::shared_ptr<pty::PTY> proc_;
  std::optional<Launch> launch_;
  std::shared_ptr<Timer> timer_;
  std::once_flag srcOnce_;
  base::Status srcErr_;

  std::mutex connMu_;
  std::optional<std::pair<int, int>> connSize_, connSent_;
  bool connBusy_ = false;

  std::mutex rmu_;
  std::unique_ptr<vt::RenderState> rs_;
  bool held_ = false;
  base::Clock::Instant heldSince_;
  base::Clock* clock_ = &base::RealClock();
  std::shared_ptr<ViewState> v_;  // made by viewOf, released by Close

  std::mutex drawMu_;
  std::shared_ptr<const std::function<void()>> draw_;  // shared: calling it copies no functor
  std::atomic<bool> drawAsked_{false};                 // asked for a frame not yet painted
  std::mutex doneMu_;
  std::condition_variable doneCv_;
  bool done_ = false;
  std::atomic<bool> startFailed_{false};  // set before a start failure's reason is shown
  std::once_flag doneOnce_;
  std::atomic<int64_t> code_{0};
  InputQueue in_;

  friend struct clipboardRequest;
  friend struct ClipboardRequest;
  friend struct ViewState;
};

// The terminal as a toolkit element (view.cpp): focusable, clipping, announced as "Terminal",
// painting the cell grid, taking keys, text, pointer and wheel input, with a context menu.
ui::Element View(ui::Context& c, Terminal& t);

// A read the program started, waiting for the view.
struct clipboardRequest {
  std::weak_ptr<Terminal> t;
  std::shared_ptr<vt::DeferredClipboardRead> deferred;
  std::vector<std::string> mimes;
  bool list = false;
  bool primary = false;
  bool ask = false;
  std::string text;
  int answer = 0;  // 0 none, 1 allow, 2 deny; guarded by the terminal's state lock
  bool asked = false;
  bool finished = false;  // answered (or dropped); guarded by the terminal's state lock
};

// The MIME type a format is offered as to the program, or none.
std::optional<std::string> offerMIME(std::string_view format);
// A representation of the data; "text/uri-list" falls back to the file list.
std::optional<std::string> readFormat(const Data& data, std::string_view mime);
// The prompt's preview of the clipboard text: blanks for tabs and line ends, at most 200
// characters then "…".
std::string previewText(std::string_view text);

}  // namespace navo::plugins::terminal
