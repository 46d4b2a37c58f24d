// The library's callbacks: one set for the whole process, a terminal told apart by its id. Also
// the clipboard bridge: program writes and reads, reads answered at once or parked for a later
// answer in the framing the program used.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "base/base64.h"
#include "navo/plugins/terminal/internal/vt/callbacks.h"
#include "navo/plugins/terminal/internal/vt/functions.h"
#include "navo/plugins/terminal/internal/vt/loader.h"

namespace navo::plugins::terminal::vt {

namespace {

std::mutex g_mapMu;  // a leaf: held only to insert, delete or look up
std::unordered_map<uint64_t, Terminal*> g_map;
uint64_t g_next = 0;

std::string Str(GhosttyString s) {
  if (s.ptr == nullptr || s.len == 0) return {};
  return std::string(reinterpret_cast<const char*>(s.ptr), s.len);
}

GhosttyString CStr(std::string_view s) {
  if (s.empty()) return {nullptr, 0};
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

constexpr std::string_view kKittyRead = "\x1b]5522;type=read:status=";
constexpr std::string_view kKittyRefused = "\x1b]5522;type=read:status=EPERM";

}  // namespace

uint64_t Callbacks::Register(Terminal* t) {
  std::lock_guard lock(g_mapMu);
  uint64_t id = ++g_next;
  g_map[id] = t;
  return id;
}

void Callbacks::Forget(uint64_t id) {
  std::lock_guard lock(g_mapMu);
  g_map.erase(id);
}

Terminal* Callbacks::Of(void* ud) {
  std::lock_guard lock(g_mapMu);
  auto it = g_map.find(reinterpret_cast<uintptr_t>(ud));
  return it == g_map.end() ? nullptr : it->second;
}

namespace detail {

void InstallCallbacks(void* h, uint64_t id) {
  auto t = static_cast<GhosttyTerminal>(h);
  auto set = [&](uint32_t opt, auto fn) {
    GHOSTTY(ghostty_terminal_set)(t, opt, reinterpret_cast<const void*>(fn));
  };
  GHOSTTY(ghostty_terminal_set)(t, GHOSTTY_TERMINAL_OPT_USERDATA, reinterpret_cast<const void*>(static_cast<uintptr_t>(id)));
  set(GHOSTTY_TERMINAL_OPT_WRITE_PTY, &Callbacks::WritePty);
  set(GHOSTTY_TERMINAL_OPT_BELL, &Callbacks::Bell);
  set(GHOSTTY_TERMINAL_OPT_TITLE_CHANGED, &Callbacks::Title);
  set(GHOSTTY_TERMINAL_OPT_SIZE, &Callbacks::Size);
  set(GHOSTTY_TERMINAL_OPT_COLOR_SCHEME, &Callbacks::Scheme);
  set(GHOSTTY_TERMINAL_OPT_DEVICE_ATTRIBUTES, &Callbacks::Attributes);
  set(GHOSTTY_TERMINAL_OPT_PWD_CHANGED, &Callbacks::Pwd);
  set(GHOSTTY_TERMINAL_OPT_CLIPBOARD_WRITE, &Callbacks::ClipWrite);
  set(GHOSTTY_TERMINAL_OPT_NOTIFICATION, &Callbacks::Notification);
  set(GHOSTTY_TERMINAL_OPT_PROGRESS, &Callbacks::Progress);
  set(GHOSTTY_TERMINAL_OPT_CLIPBOARD_READ, &Callbacks::ClipRead);
  set(GHOSTTY_TERMINAL_OPT_RENDER_HOLD, &Callbacks::Hold);
}

}  // namespace detail

uintptr_t Callbacks::WritePty(GhosttyTerminal, void* ud, const uint8_t* data, size_t len) {
  Terminal* t = Of(ud);
  if (t == nullptr || len == 0 || !t->effects_.WritePTY) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data), len);
  if (auto d = std::move(t->deferred_)) {
    t->deferred_.reset();
    if (d->setRefusal(bytes)) return 0;
  }
  if (t->silent_ && bytes.starts_with(kKittyRefused)) {
    t->silent_ = false;
    return 0;
  }
  if (t->reply_ != nullptr) {
    t->reply_->append(bytes);
    return 0;
  }
  t->effects_.WritePTY(bytes);
  return 0;
}

uintptr_t Callbacks::Bell(GhosttyTerminal, void* ud) {
  Terminal* t = Of(ud);
  if (t != nullptr && t->effects_.Bell) t->effects_.Bell();
  return 0;
}

uintptr_t Callbacks::Title(GhosttyTerminal, void* ud) {
  Terminal* t = Of(ud);
  if (t != nullptr && t->effects_.TitleChanged) t->effects_.TitleChanged();
  return 0;
}

uintptr_t Callbacks::Pwd(GhosttyTerminal, void* ud) {
  Terminal* t = Of(ud);
  if (t != nullptr && t->effects_.PwdChanged) t->effects_.PwdChanged();
  return 0;
}

uintptr_t Callbacks::Hold(GhosttyTerminal, void* ud, bool hold) {
  Terminal* t = Of(ud);
  if (t != nullptr && t->effects_.RenderHold) t->effects_.RenderHold(hold);
  return 0;
}

uintptr_t Callbacks::Size(GhosttyTerminal, void* ud, GhosttySizeReportSize* out) {
  Terminal* t = Of(ud);
  if (t == nullptr || !t->effects_.Size || out == nullptr) return 0;
  Effects::SizeReport s = t->effects_.Size();
  out->rows = static_cast<uint16_t>(std::clamp(s.Rows, 1, 65535));
  out->columns = static_cast<uint16_t>(std::clamp(s.Cols, 1, 65535));
  out->cell_width = static_cast<uint32_t>(std::max(s.CellW, 1));
  out->cell_height = static_cast<uint32_t>(std::max(s.CellH, 1));
  return 1;
}

uintptr_t Callbacks::Scheme(GhosttyTerminal, void* ud, uint32_t* dark) {
  Terminal* t = Of(ud);
  if (t == nullptr || !t->effects_.Dark || dark == nullptr) return 0;
  *dark = t->effects_.Dark() ? 1 : 0;
  return 1;
}

uintptr_t Callbacks::Attributes(GhosttyTerminal, void*, GhosttyDeviceAttributes* out) {
  if (out == nullptr) return 1;
  std::memset(out, 0, sizeof *out);
  out->primary.conformance_level = 62;
  out->primary.features[0] = 22;
  out->primary.num_features = 1;
  out->secondary.device_type = 1;
  out->secondary.firmware_version = 10;
  out->secondary.rom_cartridge = 0;
  return 1;
}

uintptr_t Callbacks::Notification(GhosttyTerminal, void* ud, const GhosttyTerminalDesktopNotification* n) {
  Terminal* t = Of(ud);
  if (t == nullptr || !t->effects_.Notify || n == nullptr) return 0;
  t->effects_.Notify(Str(n->title), Str(n->body));
  return 0;
}

uintptr_t Callbacks::Progress(GhosttyTerminal, void* ud, const GhosttyTerminalProgressReport* p) {
  Terminal* t = Of(ud);
  if (t == nullptr || !t->effects_.Progress || p == nullptr) return 0;
  t->effects_.Progress(p->state, p->progress);
  return 0;
}

size_t Callbacks::PasteRead(void*, GhosttyString, size_t, uint8_t*, size_t) { return 0; }

uintptr_t Callbacks::ClipWrite(GhosttyTerminal, void* ud, const GhosttyClipboardWrite* req) {
  if (req == nullptr) return 0;
  GhosttyClipboardWriteReply reply{};
  reply.size = sizeof reply;
  reply.result = GHOSTTY_CLIPBOARD_WRITE_RESULT_DENIED;
  Terminal* t = Of(ud);
  if (t != nullptr && t->effects_.Clipboard) {
    const GhosttyClipboardContent* chosen = nullptr;
    for (size_t i = 0; i < req->contents_len; ++i) {
      if (Str(req->contents[i].mime).starts_with("text/plain")) chosen = &req->contents[i];
    }
    for (size_t i = 0; chosen == nullptr && i < req->contents_len; ++i) {
      if (Str(req->contents[i].mime).starts_with("text/")) chosen = &req->contents[i];
    }
    if (req->contents_len == 0 || chosen != nullptr) {
      std::string text = chosen != nullptr ? Str(chosen->data) : std::string();
      if (t->effects_.Clipboard(text, req->location != 0)) reply.result = GHOSTTY_CLIPBOARD_WRITE_RESULT_OK;
    } else {
      reply.result = GHOSTTY_CLIPBOARD_WRITE_RESULT_UNSUPPORTED;
    }
  }
  if (req->reply != nullptr) req->reply(req, &reply);
  return 0;
}

uintptr_t Callbacks::ClipRead(GhosttyTerminal, void* ud, const GhosttyClipboardRead* req) {
  Terminal* t = Of(ud);
  if (t == nullptr || req == nullptr || !t->effects_.ClipboardRead) return 0;
  ClipboardRead r;
  for (size_t i = 0; i < req->mimes_len; ++i) r.Mimes.push_back(Str(req->mimes[i]));
  r.List = req->list;
  r.Primary = req->location != 0;
  r.Granted = req->granted;
  r.CanRemember = req->can_remember;
  ClipboardReply rep;
  ClipboardAnswer a = t->effects_.ClipboardRead(r, rep);
  if (a == ClipboardAnswer::ClipboardAnswerNow) {
    GhosttyClipboardReadReply reply{};
    reply.size = sizeof reply;
    reply.result = GHOSTTY_CLIPBOARD_READ_RESULT_DENIED;
    std::vector<GhosttyClipboardContent> contents;
    for (const std::string& m : r.Mimes) {
      auto it = rep.Contents.find(m);
      if (it == rep.Contents.end() || it->second.empty()) continue;
      contents.push_back({CStr(it->first), CStr(it->second)});
    }
    std::vector<GhosttyString> available;
    for (const std::string& m : rep.Available) available.push_back(CStr(m));
    if (!contents.empty() || (r.List && !available.empty())) {
      reply.result = GHOSTTY_CLIPBOARD_READ_RESULT_OK;
      if (!contents.empty()) {
        reply.contents = contents.data();
        reply.contents_len = contents.size();
      }
      if (!available.empty()) {
        reply.available = available.data();
        reply.available_len = available.size();
      }
    }
    std::string collected;
    t->reply_ = &collected;
    if (req->reply != nullptr) req->reply(req, &reply);
    t->reply_ = nullptr;
    if (!collected.empty() && t->effects_.WritePTY) t->effects_.WritePTY(collected);
  } else if (a == ClipboardAnswer::ClipboardDefer && rep.Deferred) {
    rep.Deferred->mimes = r.Mimes;
    rep.Deferred->list = r.List;
    rep.Deferred->primary = r.Primary;
    t->deferred_ = rep.Deferred;
  } else {
    t->silent_ = true;
  }
  return 0;
}

bool DeferredClipboardRead::setRefusal(std::string_view b) {
  if (b.starts_with("\x1b]52;")) {
    size_t first = b.find(';');
    size_t second = first == std::string_view::npos ? first : b.find(';', first + 1);
    if (second == std::string_view::npos) return false;
    kitty = false;
    prefix = std::string(b.substr(0, second + 1));
    terminator = std::string(b.substr(second + 1));
    refusal = std::string(b);
    return true;
  }
  if (b.starts_with(kKittyRead)) {
    kitty = true;
    refusal = std::string(b);
    if (b.ends_with("\x1b\\")) {
      terminator = "\x1b\\";
    } else if (!b.empty() && b.back() == '\a') {
      terminator = "\a";
    } else {
      terminator = "\x1b\\";
    }
    id.clear();
    if (size_t at = b.find(":id="); at != std::string_view::npos) {
      std::string_view rest = b.substr(at + 4);
      size_t end = rest.find_first_of(":\x1b\a");
      id = std::string(rest.substr(0, end));
    }
    if (b.find(":loc=primary") != std::string_view::npos) primary = true;
    return true;
  }
  return false;
}

std::string DeferredClipboardRead::kittyAnswer(const std::map<std::string, std::string>& contents,
                                               const std::vector<std::string>& available) const {
  std::string idPart = id.empty() ? "" : ":id=" + id;
  std::string out;
  auto record = [&](std::string_view status, std::string_view rest) {
    out += kKittyRead;
    out += status;
    out += rest;
    out += terminator;
  };
  record("OK", (primary ? ":loc=primary" : "") + idPart);
  if (list) {
    std::string types;
    for (const std::string& m : available) {
      size_t grown = types.size() + (types.empty() ? 0 : 1) + m.size() + 1;  // with the newline
      if (grown > 4096) break;
      if (!types.empty()) types += ' ';
      types += m;
    }
    std::string payload = ":mime=" + base::Base64Encode(".");
    if (!available.empty() && !types.empty()) payload += ";" + base::Base64Encode(types + "\n");
    record("DATA", idPart + payload);
  }
  for (const std::string& m : mimes) {
    auto it = contents.find(m);
    if (it == contents.end() || it->second.empty()) continue;
    std::string_view data = it->second;
    for (size_t at = 0; at < data.size(); at += 4096) {
      record("DATA", idPart + ":mime=" + base::Base64Encode(m) + ";" +
                         base::Base64Encode(data.substr(at, 4096)));
    }
  }
  record("DONE", idPart);
  return out;
}

void Terminal::AnswerClipboard(const std::shared_ptr<DeferredClipboardRead>& read, bool granted,
                               const std::map<std::string, std::string>& contents,
                               const std::vector<std::string>& available) {
  if (!read || !effects_.WritePTY) return;
  if (!granted) {
    effects_.WritePTY(read->refusal);
    return;
  }
  if (read->kitty) {
    effects_.WritePTY(read->kittyAnswer(contents, available));
    return;
  }
  std::string out = read->prefix;
  if (auto it = contents.find("text/plain"); it != contents.end()) out += base::Base64Encode(it->second);
  out += read->terminator;
  effects_.WritePTY(out);
}

bool Terminal::PasteEvent(const std::vector<std::string>& mimes) {
  if (!GetMode(kModePasteEvents) || !effects_.ClipboardRead) return false;
  std::vector<GhosttyString> list;
  for (const std::string& m : mimes) list.push_back(CStr(m));
  GhosttyPaste p{};
  p.size = sizeof p;
  p.location = 0;
  p.source = 0;
  p.mimes = list.empty() ? nullptr : list.data();
  p.mimes_len = list.size();
  if (!list.empty()) {
    p.reader.read = &Callbacks::PasteRead;
    p.reader.userdata = nullptr;
  }
  p.allow_unsafe = false;
  bool delivered = false;
  if (GHOSTTY(ghostty_terminal_paste)(static_cast<GhosttyTerminal>(h_), &p, &delivered) != 0) return false;
  return delivered;
}

}  // namespace navo::plugins::terminal::vt
