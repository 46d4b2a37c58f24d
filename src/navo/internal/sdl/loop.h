// The SDL message loop of the Linux back end: SDL set-up (the framework, not SDL, decides when
// the last window closing quits), coalesced cross-thread signals for the main-thread queue,
// wake-ups (an eventfd waited on beside the X connection, so they do not travel through the X
// server), bounded steps, timers that fire on the UI thread, routing of window events to the
// window they belong to and at most one frame per window per loop turn.
//
// Threads: Signal and Wake may be called from any thread; everything else on the UI thread (the
// thread that called Init).
#pragma once

#include <SDL2/SDL_events.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/error.h"
#include "navo/internal/platform/platform.h"
#include "navo/internal/sdl/events.h"
#include "navo/internal/sdl/side_display.h"
#include "navo/internal/sdl/x11_wait.h"
#include "navo/internal/sdl/xdnd.h"

namespace navo::sdl {

// What the loop tells a window.
class WindowSink {
 public:
  virtual ~WindowSink() = default;
  // The scale of the window's device pixels (DIP → pixels).
  virtual double Scale() = 0;
  // A translated input, focus, size or paint event for the window's surface.
  virtual void OnSurfaceEvent(const platform::SurfaceEvent& e) = 0;
  // A window event as SDL gives it (close requests, moves, shows, the pointer entering).
  virtual void OnWindowEvent(const SDL_WindowEvent& e) = 0;
  // A drag-and-drop event of another program's drag (data or file drag over, leave, drop); true
  // when the content takes it. By default it is handed on as any event and not taken.
  virtual bool OnDropEvent(const platform::SurfaceEvent& e) {
    OnSurfaceEvent(e);
    return false;
  }
};

class Loop {
 public:
  // Longest wait of one Step.
  static constexpr std::chrono::milliseconds kMaxWait{500};

  Loop() = default;
  ~Loop();
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  // Starts SDL's video (a display is needed). Error "sdl: ..." with SDL's reason.
  base::Status Init();
  bool Initialized() const { return initialized_; }
  bool IsMainThread() const { return std::this_thread::get_id() == thread_; }

  // ---- callbacks, run on the UI thread ----
  std::function<void()> onDispatch;         // after Signal
  std::function<void()> onQuitRequested;    // SDL's quit: the window system, SIGINT, SIGTERM
  std::function<void()> onReady;            // once, from inside Run, after events queued before it
  std::function<void()> onDisplaysChanged;  // a display was added, removed or turned
  std::function<void()> onLocaleChanged;    // the system's language settings changed

  // Asks for one onDispatch soon; repeated calls before it runs give one. Any thread; nothing
  // before Init. When SDL's queue is full the mark is cleared and the push retried next turn.
  void Signal();
  // Makes a waiting Step return. Any thread.
  void Wake();
  // Waits up to kMaxWait (less when a timer or frame is due) for an event, then handles every
  // pending event, fires due timers and presents the frames asked for.
  void Step();
  // Steps until Quit; onReady runs from inside the loop on its first turn.
  base::Status Run();
  void Quit();

  // Runs fn on the UI thread at the end of a loop turn soon. Any thread.
  void Post(std::function<void()> fn);

  // Runs fn on the UI thread after delay; the id cancels it. UI thread.
  uint64_t AddTimer(std::chrono::milliseconds delay, std::function<void()> fn);
  void CancelTimer(uint64_t id);

  // Routes the events of an SDL window (by id) to sink until removed.
  void AddWindow(Uint32 id, WindowSink* sink);
  void RemoveWindow(Uint32 id);
  // The ids of the windows routed now.
  std::vector<Uint32> WindowIDs() const {
    std::vector<Uint32> ids;
    for (const auto& [id, w] : windows_) ids.push_back(id);
    return ids;
  }
  // Asks for one paint event of the window at the end of this turn.
  void RequestFrame(Uint32 id);

  // ---- drags of an in-process value between the windows ----
  // Starts the drag of request (an in-process value, no data) from window source; Done reports
  // its end once. The pointer stays captured by source while the primary button is held, so its
  // moves arrive there also outside it: each finds the window under the pointer from global
  // coordinates and tells that window's content (data drag over, leave as it moves on). The
  // release drops on the window under the pointer when its content takes the drag there (Done
  // gets the operation); a release outside every window or over content that refuses ends it
  // cancelled. Refused (cancelled at once) while another drag runs.
  void StartValueDrag(Uint32 source, platform::DragRequest request);
  // Ends the drag from source without a drop.
  void CancelValueDrag(Uint32 source);
  // The window the running drag is over, 0 for none or without a drag.
  Uint32 ValueDragOver() const { return valueDrag_ ? valueDrag_->over : 0; }

  // Test hooks: how many times the signal push failed, and dispatches run.
  int SignalFailures() const { return signalFailures_; }

  // The back end's own display connection (drops, selections); null before Init or when the
  // display refused a second connection.
  SideDisplay* Side() { return side_ && side_->IsOpen() ? side_.get() : nullptr; }

 private:
  void handle(const SDL_Event& e);
  // Waits up to timeout for the first event: on the X connection and the loop's own wake-up
  // once a window gave the connection, else through SDL.
  bool waitEvent(SDL_Event& e, int timeout);
  // Makes a wait on the wake-up descriptor return. Any thread.
  void knock();
  void fireTimers();
  // Pointer events while a button is held belong to the window the press began in: SDL gives
  // them to the window it captured the pointer for (the one with the keyboard focus, which
  // without a window manager need not be the pressed one); they are handed to the pressed window
  // with its own coordinates. Returns the event to handle.
  SDL_Event routePress(const SDL_Event& e);
  // The steps of the value drag: the pointer at global pixel (gx, gy), the release there, the
  // window left, and the end with its result.
  void valueDragMove(int gx, int gy);
  void valueDragRelease(int gx, int gy);
  void valueDragLeave();
  void valueDragFinish(transfer::Result r);
  // The shown window of the loop holding global pixel (gx, gy): the drag's source first, then
  // the window with the keyboard focus, then the first by id; 0 for none.
  Uint32 windowAt(int gx, int gy) const;
  void paintFrames();
  std::chrono::milliseconds nextWait();

  bool initialized_ = false;
  std::thread::id thread_ = std::this_thread::get_id();
  Uint32 dispatchEvent_ = 0, wakeEvent_ = 0, readyEvent_ = 0;
  std::atomic<bool> signalPending_{false};
  std::atomic<bool> signalRetry_{false};
  std::atomic<bool> wakePending_{false};
  std::atomic<int> signalFailures_{0};
  int wakeFd_ = -1;    // eventfd written by Signal and Wake
  X11Connection x11_;  // known once a window exists
  bool quit_ = false;
  bool running_ = false;

  struct Window {
    WindowSink* sink = nullptr;
    Translator translator;
    unsigned long xwindow = 0;  // registered as a drop target
  };
  std::unique_ptr<SideDisplay> side_;
  std::unique_ptr<DropTarget> drops_;
  std::mutex postMu_;  // guards posted_
  std::vector<std::function<void()>> posted_;
  std::map<Uint32, Window> windows_;
  std::set<Uint32> frames_;

  struct ValueDrag {
    Uint32 source = 0;
    platform::DragRequest request;
    platform::DataDragEvent event;  // what the windows under the pointer are told
    Uint32 over = 0;                // the window under the pointer, told of the drag
    bool taken = false;             // its content takes the drag where the pointer is
  };
  std::shared_ptr<ValueDrag> valueDrag_;
  Uint32 pressWindow_ = 0;         // the window the held buttons were pressed in, 0 while none is held
  Uint32 pressButtons_ = 0;        // SDL button masks of the held buttons
  bool leftWhilePressed_ = false;  // SDL reported the pressed window left while a button was held

  using Clock = std::chrono::steady_clock;
  uint64_t nextTimer_ = 1;
  std::multimap<Clock::time_point, uint64_t> due_;
  std::map<uint64_t, std::pair<Clock::time_point, std::function<void()>>> timers_;
};

}  // namespace navo::sdl
