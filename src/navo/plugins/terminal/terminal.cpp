// The terminal object: creation, the lazy process start, the read loop and input queue, resizes,
// the end of the stream and Close. Sections, in order: creation; output (the read-ahead ring and
// the parse in slices); input queue; process start; size; queries and settings; close.
#include "navo/plugins/terminal/terminal.h"
#include "navo/plugins/terminal/view.h"

#include <array>
#include <optional>
#include <thread>

#include "base/file.h"
#include "base/process.h"
#include "navo/plugins/terminal/internal/tasks/tasks.h"
#include "navo/plugins/terminal/links.h"

namespace navo::plugins::terminal {

namespace {

constexpr int64_t kDefaultScrollback = 10485760;
constexpr size_t kMaxQueuedAnswers = 1u << 20;

// A pseudo terminal as the terminal's stream.
class PtyStream : public Stream {
 public:
  explicit PtyStream(std::shared_ptr<pty::PTY> p) : p_(std::move(p)) {}
  base::Result<size_t> Read(std::span<char> b) override { return p_->Read(b); }
  base::Status Write(std::string_view d) override { return p_->Write(d); }
  base::Result<size_t> TryWrite(std::string_view d) override { return p_->TryWrite(d); }
  base::Status Close() override { return p_->Close(); }

 private:
  std::shared_ptr<pty::PTY> p_;
};

void SetEntry(std::vector<std::string>& env, std::string_view entry) {
  size_t eq = entry.find('=');
  std::string_view key = eq == std::string_view::npos ? entry : entry.substr(0, eq + 1);
  for (std::string& e : env) {
    if (eq != std::string_view::npos && std::string_view(e).starts_with(key)) {
      e = std::string(entry);
      return;
    }
  }
  env.emplace_back(entry);
}

}  // namespace

std::vector<std::string> environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env = base::Environ();
  SetEntry(env, "TERM=xterm-256color");
  SetEntry(env, "COLORTERM=truecolor");
  for (const std::string& e : extra) SetEntry(env, e);
  return env;
}

std::vector<std::string> posixShellLine(std::string_view shell, const std::string& script) {
  return pty::PosixShellLine(shell, script);
}

base::Result<std::pair<std::string, std::vector<std::string>>> command(const std::vector<std::string>& cmd) {
#ifdef _WIN32
  if (cmd.empty()) {
    std::vector<std::string> names = {"pwsh.exe", "powershell.exe"};
    if (auto spec = base::GetEnv("COMSPEC"); spec && !spec->empty()) names.push_back(*spec);
    names.push_back("cmd.exe");
    for (const std::string& n : names) {
      if (auto p = base::LookPath(n)) return std::pair{*p, std::vector<std::string>{n}};
    }
    return base::Fail("terminal: no shell found");
  }
  std::vector<std::string> c = cmd;
#else
  // The default shell and PowerShell lines are the user's shell here.
  std::vector<std::string> c = pty::ShellCommand(cmd);
#endif
  std::string path = TRY(base::LookPath(c[0]));
  return std::pair{path, c};
}

base::Result<std::shared_ptr<Terminal>> Terminal::New(Options o) {
  TRY(Load());
  std::shared_ptr<Terminal> t(new Terminal());
  t->opts_ = std::move(o);
  t->binds_ = mergeKeybinds(t->opts_.Keybinds, t->opts_.NoDefaultKeybinds);
  t->term_ = TRY(vt::Terminal::New(80, 24, t->effects()));
  vt::Terminal& vt = *t->term_;
  vt.SetTerminfoName("xterm-256color");
  vt.SetModeDefault(vt::kModeGraphemeCluster, true);
  int64_t sb = t->opts_.Scrollback;
  vt.SetScrollback(sb == 0 ? kDefaultScrollback : sb < 0 ? 0 : sb);
  vt::CursorStyle style = t->opts_.Cursor == CursorStyle::CursorBar         ? vt::kCursorBar
                          : t->opts_.Cursor == CursorStyle::CursorUnderline ? vt::kCursorUnderline
                                                                            : vt::kCursorBlock;
  vt.SetDefaultCursor(style, !t->opts_.NoBlink);
  vt.TrackViewMoves(&t->viewMoved_);
  t->publishKeyModes();
  auto rs = vt::RenderState::New();
  if (!rs) {
    t->term_->Free();
    return base::Fail(rs.error());
  }
  t->rs_ = std::move(*rs);

  if (t->opts_.Conn) {
    t->src_ = t->opts_.Conn;
    t->run();
    return t;
  }
  auto cmd = command(t->opts_.Command);
  if (!cmd) {
    t->rs_.reset();
    t->term_->Free();
    return base::Fail(cmd.error());
  }
  Launch l;
  l.path = cmd->first;
  l.args = cmd->second;
  l.dir = t->opts_.Dir;
  if (l.dir.empty()) {
    if (auto home = base::HomeDir()) l.dir = *home;
  }
  l.env = environment(t->opts_.Env);
  vt.SetResizePullBack(false);
  std::lock_guard lock(t->mu_);
  t->launch_ = std::move(l);
  auto timer = std::make_shared<Timer>();
  t->timer_ = timer;
  std::weak_ptr<Terminal> weak = t;
  tasks::Go([timer, weak](std::stop_token st) {
    {
      std::unique_lock tl(timer->mu);
      if (timer->cv.wait_for(tl, st, std::chrono::milliseconds(500), [&] { return timer->stopped; })) return;
      if (st.stop_requested()) return;
    }
    auto self = weak.lock();
    if (!self) return;
    std::optional<Launch> l;
    {
      std::lock_guard lock(self->mu_);
      l = std::move(self->launch_);
      self->launch_.reset();
    }
    if (l) self->startPTY(std::move(*l), st);
  });
  return t;
}

Terminal::~Terminal() {
  if (timer_) {
    std::lock_guard tl(timer_->mu);
    timer_->stopped = true;
    timer_->cv.notify_all();
  }
}

vt::Effects Terminal::effects() {
  // The library calls these while the output is processed, that is with mu_ held: they only
  // record events or queue bytes.
  vt::Effects e;
  e.WritePTY = [this](std::string_view b) {
    if (replying_) {
      replying_ = false;
      sendReply(std::string(b));
      return;
    }
    pushAnswer(b);
  };
  e.Bell = [this] { ++events_.bells; };
  e.TitleChanged = [this] { events_.title = true; };
  e.Notify = [this](std::string_view title, std::string_view body) {
    events_.notify.emplace_back(std::string(title), std::string(body));
  };
  e.RenderHold = [this](bool on) { renderHold(on); };
  e.Clipboard = [this](std::string_view text, bool primary) { return clipboardWrite(text, primary); };
  e.ClipboardRead = [this](const vt::ClipboardRead& r, vt::ClipboardReply& rep) {
    return clipboardRead(r, rep);
  };
  e.Size = [this] { return vt::Effects::SizeReport{size_.cols, size_.rows, size_.cellW, size_.cellH}; };
  e.Dark = [this] { return !curTheme_ || curTheme_->dark(); };
  return e;
}

// ---- output ----

std::unique_lock<std::mutex> Terminal::uiLock() {
  uiWaiting_.fetch_add(1);
  std::unique_lock lock(mu_);
  uiWaiting_.fetch_sub(1);
  return lock;
}

void Terminal::write(std::string_view bytes) {
  // Output is parsed in slices, each under its own hold of the state lock. Between slices a
  // UI-thread caller waiting for the lock gets it first: the mutex is not fair, and the parser
  // would otherwise take it again at once, chunk after chunk, while a program floods the
  // terminal (a key then waited tens of milliseconds). A slice of 1 KiB is about 20 us of
  // parsing (4 KiB held the lock 80 us at the median and 260 us at p99 under load, all of it in
  // a key's latency); more, shorter holds cost no throughput that the end-to-end runs show.
  constexpr size_t kSlice = 1024;
  Events ev;
  std::string title;
  for (size_t at = 0; at < bytes.size();) {
    while (uiWaiting_.load() > 0) std::this_thread::yield();
    size_t n = std::min(kSlice, bytes.size() - at);
    std::lock_guard lock(mu_);
    if (!term_) return;
    term_->Write(bytes.substr(at, n));
    publishKeyModes();
    ev.title = ev.title || events_.title;
    ev.bells += events_.bells;
    for (auto& note : events_.notify) ev.notify.push_back(std::move(note));
    events_ = {};
    if (ev.title) title = term_->Title();
    at += n;
  }
  if (ev.title && opts_.OnTitle) opts_.OnTitle(title);
  for (int i = 0; i < ev.bells && opts_.OnBell; ++i) opts_.OnBell();
  if (opts_.OnNotify) {
    for (const auto& [t, b] : ev.notify) opts_.OnNotify(t, b);
  }
  redraw();
}

void Terminal::publishKeyModes() {
  uint32_t m = term_ ? term_->KeyModes() : 0;
  // Most slices change no mode: the store (and its cache line) only when the word changes.
  if (keyModes_.load(std::memory_order_relaxed) != m) keyModes_.store(m, std::memory_order_release);
}

void Terminal::Feed(std::string_view bytes) {
  if (!bytes.empty()) write(bytes);
}

void Terminal::run() {
  auto self = shared_from_this();
  tasks::Go([self](std::stop_token st) { self->readLoop(st); });
  tasks::Go([self](std::stop_token st) { self->writer(st); });
}

namespace {

// The read-ahead between the thread that drains the stream and the one that parses: a fixed ring
// of blocks made once. The reader reads straight into the next free block and publishes it; the
// parser parses the oldest published block in place and gives it back. No chunk is copied or
// allocated, and neither side wakes the other while it keeps up (a wait is announced first).
class ReadAhead {
 public:
  static constexpr size_t kBlocks = 8, kBlock = 65536;

  ReadAhead() : store_(kBlocks * kBlock) {}

  // The next free block to read into; empty once closed or on a stop request.
  std::span<char> free(std::stop_token st) {
    std::unique_lock lock(mu_);
    if (!room_.wait(lock, st, [&] { return closed_ || count_ < kBlocks; }) || closed_) return {};
    return {store_.data() + ((head_ + count_) % kBlocks) * kBlock, kBlock};
  }
  // Publishes n bytes read into the block free() gave.
  void publish(size_t n) {
    std::lock_guard lock(mu_);
    len_[(head_ + count_) % kBlocks] = n;
    ++count_;
    data_.notify_one();
  }
  // The oldest published block; empty once closed and drained, or on a stop request.
  std::string_view oldest(std::stop_token st) {
    std::unique_lock lock(mu_);
    if (!data_.wait(lock, st, [&] { return closed_ || count_ > 0; }) || count_ == 0) return {};
    return {store_.data() + head_ * kBlock, len_[head_]};
  }
  // Gives the block oldest() gave back to the reader.
  void release() {
    std::lock_guard lock(mu_);
    head_ = (head_ + 1) % kBlocks;
    --count_;
    room_.notify_one();
  }
  void close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    room_.notify_all();
    data_.notify_all();
  }

 private:
  std::vector<char> store_;
  std::array<size_t, kBlocks> len_{};
  std::mutex mu_;
  std::condition_variable_any room_, data_;
  size_t head_ = 0, count_ = 0;
  bool closed_ = false;
};

}  // namespace

void Terminal::readLoop(std::stop_token st) {
  std::shared_ptr<Stream> src;
  {
    std::lock_guard lock(mu_);
    src = src_;
  }
  {
    // Asked to stop (the process is exiting): closing the stream ends the read.
    std::stop_callback close(st, [this] { closeSrc(); });
    // Read-ahead: this thread only drains the stream and a second one feeds what was read into
    // the emulator, so a fast program is not held up while a chunk is parsed (a pty holds a few
    // kilobytes, and the program waits whenever it is full). At most 8 blocks wait; the parser
    // feeds every block read before the end of the stream is handled (the pty keeps the output
    // it still held when it was hung up, so nothing read late is lost).
    ReadAhead ahead;
    std::jthread parser([this, &ahead, st] {
      // Nothing more is fed (and no hook runs) once the process is exiting.
      while (!st.stop_requested()) {
        std::string_view c = ahead.oldest(st);
        if (c.empty()) break;
        write(c);
        ahead.release();
      }
    });
    while (src && !st.stop_requested()) {
      std::span<char> buf = ahead.free(st);
      if (buf.empty()) break;
      auto n = src->Read(buf);
      if (!n || *n == 0) break;
      ahead.publish(*n);
    }
    ahead.close();
  }
  if (st.stop_requested()) return;  // no hooks while the process exits
  ended(st);
}

base::Status Terminal::closeSrc() {
  std::shared_ptr<Stream> src;
  {
    std::lock_guard lock(mu_);
    src = src_;
  }
  std::call_once(srcOnce_, [&] {
    if (src) srcErr_ = src->Close();
  });
  return srcErr_;
}

void Terminal::ended(std::stop_token st) {
  closeSrc();
  std::shared_ptr<pty::PTY> proc;
  {
    std::lock_guard lock(mu_);
    proc = proc_;
  }
  if (proc) {
    auto exit = proc->Wait(st);
    if (!exit) return;
    code_ = exit->Code;
  }
  {
    std::lock_guard lock(mu_);
    if (term_ && !closed_) {
      std::string line;
      if (!proc) {
        line = "[Disconnected]";
      } else if (code_ == 0) {
        line = "[Process exited]";
      } else {
        line = fmt::format("[Process exited with code {}]", code_.load());
      }
      std::string out;
      if (term_->Cursor().first != 0) out += "\r\n";
      out += "\x1b[0;2m" + line + "\x1b[0m";
      term_->Write(out);
      events_ = {};
    }
  }
  finish();
}

void Terminal::finish() {
  bool first = false;
  std::call_once(doneOnce_, [&] { first = true; });
  if (!first) return;
  {
    std::lock_guard lock(doneMu_);
    done_ = true;
  }
  doneCv_.notify_all();
  closeQueue();
  if (opts_.OnExit) opts_.OnExit(code_.load());
  redraw();
}

bool Terminal::Done() {
  if (startFailed_.load()) return true;
  std::lock_guard lock(doneMu_);
  return done_;
}

bool Terminal::WaitDone(std::chrono::milliseconds limit) {
  std::unique_lock lock(doneMu_);
  return doneCv_.wait_for(lock, limit, [&] { return done_; });
}

// ---- input queue ----

void Terminal::Send(std::string_view bytes) {
  if (!bytes.empty()) pushDone(std::string(bytes), nullptr);
}

void Terminal::pushDone(std::string p, std::function<void()> done) {
  {
    std::lock_guard lock(in_.mu);
    if (in_.closed) return;
    // Nothing queued or being written: the bytes go straight to the stream, as far as it takes
    // them without waiting, and only the rest is queued. Under the queue's lock, so the writer
    // cannot take a later item meanwhile and the order holds. A write that fails leaves the bytes
    // to the writer, whose Write reports the failure and closes the queue.
    if (!done && !p.empty() && in_.items.empty() && !in_.writing && in_.sink) {
      auto n = in_.sink->TryWrite(p);
      if (n && *n >= p.size()) return;
      if (n) p.erase(0, *n);
    }
    in_.items.push_back({std::move(p), std::move(done)});
  }
  in_.cv.notify_one();
}

void Terminal::pushAnswer(std::string_view p) {
  {
    std::lock_guard lock(in_.mu);
    if (in_.closed) return;
    // A program that asks and never reads its input (or a file of queries shown with cat) would
    // otherwise grow the queue without bound, and have it all typed once it reads again.
    if (in_.answerBytes >= kMaxQueuedAnswers) {
      in_.droppedAnswers++;
      return;
    }
    in_.answerBytes += p.size();
    in_.items.push_back({std::string(p), nullptr, true});
  }
  in_.cv.notify_one();
}

uint64_t Terminal::DroppedAnswers() {
  std::lock_guard lock(in_.mu);
  return in_.droppedAnswers;
}

void Terminal::closeQueue() {
  {
    std::lock_guard lock(in_.mu);
    in_.closed = true;
    in_.items.clear();
    in_.answerBytes = 0;
    in_.sink.reset();
  }
  in_.cv.notify_all();
}

void Terminal::writer(std::stop_token st) {
  std::shared_ptr<Stream> src;
  {
    std::lock_guard lock(mu_);
    src = src_;
  }
  {
    std::lock_guard lock(in_.mu);
    if (!in_.closed) in_.sink = src;
  }
  // Asked to stop (the process is exiting): closing the stream ends a blocked write.
  std::stop_callback close(st, [this] { closeSrc(); });
  while (true) {
    Queued q;
    {
      std::unique_lock lock(in_.mu);
      in_.writing = false;
      in_.cv.wait(lock, st, [&] { return in_.closed || !in_.items.empty(); });
      if (in_.closed || st.stop_requested()) return;
      q = std::move(in_.items.front());
      in_.items.pop_front();
      in_.writing = true;
    }
    if (!q.p.empty() && !src->Write(q.p)) {
      closeQueue();
      return;
    }
    if (q.answer) {
      std::lock_guard lock(in_.mu);
      in_.answerBytes -= std::min(in_.answerBytes, q.p.size());
    }
    if (q.done) q.done();
  }
}

// ---- process start ----

void Terminal::startPTY(Launch l, std::stop_token st) {
  pty::Options o;
  {
    std::lock_guard lock(mu_);
    o.Cols = size_.cols;
    o.Rows = size_.rows;
    o.Width = size_.cellW * size_.cols;
    o.Height = size_.rows * size_.cellH;
  }
  gridSize startSize{o.Cols, o.Rows, 0, 0};
  o.Path = l.path;
  o.Args = l.args;
  o.Dir = l.dir;
  o.Env = l.env;
  auto started = pty::Start(std::move(o));
  if (!started) {
    // Done before the reason shows: whoever reads the reason in the text sees a finished
    // terminal, so a start failure is never taken for a running program's first output.
    // finish() then wakes the waiters and calls OnExit, which reads the reason.
    code_ = -1;
    startFailed_.store(true);
    Feed("\x1b[31m" + started.error().Message() + "\x1b[0m");
    finish();
    return;
  }
  std::shared_ptr<pty::PTY> proc(std::move(*started));
  bool closed;
  {
    std::lock_guard lock(mu_);
    closed = closed_;
    if (!closed) {
      proc_ = proc;
      src_ = std::make_shared<PtyStream>(proc);
      if (size_.cols != startSize.cols || size_.rows != startSize.rows) {
        (void)proc->Resize(size_.cols, size_.rows, size_.cellW * size_.cols, size_.rows * size_.cellH);
      }
    }
  }
  if (!closed) {
    auto self = shared_from_this();
    tasks::Go([self, proc](std::stop_token st) {
      auto exit = proc->Wait(st);
      if (!exit) return;
      self->code_ = exit->Code;
      if (!self->WaitDone(std::chrono::milliseconds(100))) proc->Close();
    });
    run();
    return;
  }
  // Closed while starting: close the console, drain it, give the process 2 s.
  proc->Close();
  tasks::Go([proc](std::stop_token) {
    char buf[4096];
    while (true) {
      auto n = proc->Read(buf);
      if (!n || *n == 0) break;
    }
  });
  if (!proc->WaitExited(std::chrono::seconds(2))) proc->Kill();
  auto exit = proc->Wait(st);
  if (!exit) return;
  code_ = exit->Code;
  finish();
}

// ---- size ----

std::pair<int, int> Terminal::Size() {
  std::lock_guard lock(mu_);
  return {size_.cols, size_.rows};
}

void Terminal::Resize(int cols, int rows) {
  std::unique_lock lock(mu_);
  gridSize s = size_;
  s.cols = std::max(cols, 1);
  s.rows = std::max(rows, 1);
  resize(s, lock);
}

void Terminal::ResizeGrid(int cols, int rows, int cellW, int cellH) {
  std::unique_lock lock(mu_);
  resize({std::max(cols, 1), std::max(rows, 1), std::max(cellW, 1), std::max(cellH, 1)}, lock);
}

void Terminal::resize(gridSize s, std::unique_lock<std::mutex>& lock) {
  if (!term_) return;
  std::optional<Launch> start;
  if (launch_) {
    start = std::move(launch_);
    launch_.reset();
    if (timer_) {
      std::lock_guard tl(timer_->mu);
      timer_->stopped = true;
      timer_->cv.notify_all();
    }
  }
  if (!(s == size_)) {
    size_ = s;
    (void)term_->Resize(s.cols, s.rows, s.cellW, s.cellH);
    if (proc_) {
      (void)proc_->Resize(s.cols, s.rows, s.cellW * s.cols, s.rows * s.cellH);
    } else if (src_ && src_->CanResize()) {
      resizeConn(s.cols, s.rows);
    }
  }
  if (start) {
    auto self = shared_from_this();
    tasks::Go(
        [self, l = std::move(*start)](std::stop_token st) mutable { self->startPTY(std::move(l), st); });
  }
  (void)lock;
}

void Terminal::resizeConn(int cols, int rows) {
  {
    std::lock_guard lock(connMu_);
    connSize_ = std::pair{cols, rows};
    if (connBusy_) return;
    connBusy_ = true;
  }
  auto self = shared_from_this();
  tasks::Go([self](std::stop_token) {
    while (true) {
      std::pair<int, int> want;
      std::shared_ptr<Stream> src;
      {
        std::lock_guard lock(self->connMu_);
        if (self->connSize_ == self->connSent_) {
          self->connBusy_ = false;
          return;
        }
        want = *self->connSize_;
        self->connSent_ = want;
      }
      {
        std::lock_guard lock(self->mu_);
        src = self->src_;
      }
      if (src) (void)src->Resize(want.first, want.second);
    }
  });
}

// ---- queries and settings ----

std::string Terminal::Text() {
  std::lock_guard lock(mu_);
  return term_ ? term_->Text() : "";
}

std::string Terminal::Title() {
  std::lock_guard lock(mu_);
  return term_ ? term_->Title() : "";
}

std::string Terminal::Snapshot() {
  std::lock_guard lock(mu_);
  return term_ ? term_->VT() : "";
}

std::string Terminal::Dir() {
  std::string pwd;
  {
    std::lock_guard lock(mu_);
    if (term_) pwd = term_->Pwd();
  }
  return pwd.empty() ? "" : fileURLPath(pwd);
}

void Terminal::SetFont(const terminal::Font& font) {
  {
    std::lock_guard lock(mu_);
    opts_.Font = font;
    fontSize_ = 0;
  }
  redraw();
}

terminal::Font Terminal::font() {
  std::lock_guard lock(mu_);
  terminal::Font f = opts_.Font;
  if (fontSize_ > 0) f.Size = fontSize_;
  return f;
}

void Terminal::zoom(Zoom z) {
  {
    std::lock_guard lock(mu_);
    if (z.Reset) {
      fontSize_ = 0;
    } else if (z.Steps != 0) {
      terminal::Font f = opts_.Font;
      if (fontSize_ > 0) f.Size = fontSize_;
      fontSize_ = std::max(f.key(1).size + static_cast<float>(z.Steps), 1.0f);
    }
  }
  redraw();
}

void Terminal::SetTheme(std::optional<terminal::Theme> light, std::optional<terminal::Theme> dark) {
  {
    std::lock_guard lock(mu_);
    opts_.Theme = std::move(light);
    opts_.DarkTheme = std::move(dark);
  }
  redraw();
}

void Terminal::ApplyTheme(const terminal::Theme& theme) {
  std::lock_guard lock(mu_);
  if (curTheme_ && *curTheme_ == theme) return;
  curTheme_ = theme;
  if (term_) theme.apply(*term_);
}

void Terminal::SetCopyOnSelect(terminal::CopyOnSelect c) {
  std::lock_guard lock(mu_);
  opts_.CopyOnSelect = c;
}

// The bindings are fixed when the terminal is made: a key looks them up without the state lock,
// which output being parsed would otherwise keep from it slice after slice (the parser makes way
// only for uiLock's callers), for milliseconds under a flood.
std::optional<Bound> Terminal::binding(ui::Modifiers mods, ui::Key key) {
  return terminal::binding(binds_, mods, key);
}

std::optional<Keybind> Terminal::shortcut(Action action) { return terminal::shortcut(binds_, action); }

void Terminal::SetRedraw(std::function<void()> draw) {
  std::lock_guard lock(drawMu_);
  draw_ = std::make_shared<const std::function<void()>>(std::move(draw));
  drawAsked_.store(false);  // the new window has not been asked yet
}

void Terminal::redraw() {
  // One ask per painted frame: while a frame is asked for and the view has not painted yet,
  // later output changes nothing the frame will not show (the painter clears the mark before it
  // takes its snapshot). A program flooding the terminal otherwise asked once per chunk parsed.
  if (drawAsked_.exchange(true)) return;
  std::shared_ptr<const std::function<void()>> d;
  {
    std::lock_guard lock(drawMu_);
    d = draw_;
  }
  if (d && *d) (*d)();
}

void Terminal::painting() { drawAsked_.store(false); }

void Terminal::renderHold(bool on) {
  std::lock_guard lock(rmu_);
  if (on && rs_ && term_) {
    (void)rs_->Update(*term_);
    heldSince_ = clock_->Monotonic();
  }
  held_ = on;
}

// ---- close ----

base::Status Terminal::Close() {
  std::shared_ptr<pty::PTY> proc;
  bool hasSrc;
  std::optional<Launch> launch;
  {
    std::lock_guard lock(mu_);
    if (closed_) return base::Ok();
    closed_ = true;
    clipReads_.clear();
    outstanding_.clear();
    offer_.reset();
    proc = proc_;
    hasSrc = src_ != nullptr;
    launch = std::move(launch_);
    launch_.reset();
    if (timer_) {
      std::lock_guard tl(timer_->mu);
      timer_->stopped = true;
      timer_->cv.notify_all();
    }
  }
  base::Status err;
  if (hasSrc) {
    err = closeSrc();
  } else if (launch) {
    code_ = -1;
    finish();
  }
  if (proc) {
    tasks::Go([proc](std::stop_token) {
      if (!proc->WaitExited(std::chrono::seconds(2))) proc->Kill();
    });
  }
  closeQueue();
  {
    std::lock_guard lock(mu_);
    std::lock_guard rlock(rmu_);
    if (v_) v_->release();
    if (term_) term_->Free();
    term_.reset();
    publishKeyModes();
    rs_.reset();
  }
  redraw();
  return err;
}

}  // namespace navo::plugins::terminal
