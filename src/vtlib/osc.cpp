// OSC and DCS sequences: titles, colours, working directory (7), hyperlinks (8), clipboard
// (52 and 5522), notifications and progress (9, 777), pointer shapes (22), XTGETTCAP, DECRQSS.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

#include "base/base64.h"
#include "vtlib/host.h"
#include "vtlib/terminal.h"
#include "vtlib/text.h"

namespace vtlib {

// ------------------------------------------------------------------ Base64

std::string Base64Encode(const std::string& in) { return base::Base64Encode(in); }

bool Base64Decode(const std::string& in, std::string* out) {
  auto r = base::Base64Decode(in);
  if (!r) return false;
  *out = std::move(*r);
  return true;
}

namespace {

std::string Terminator(bool bel) { return bel ? "\x07" : "\x1b\\"; }

std::string Hex2(uint8_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02x%02x", v, v);
  return b;
}

constexpr size_t kMaxCapabilityName = 32;  // bytes of a decoded XTGETTCAP name

// Upper-case hexadecimal digits of each byte.
std::string HexOf(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr size_t kMaxMimeLength = 256;

// The selection targets of an OSC 52 request that answers may echo (xterm's "cpqs0" to "7"),
// the others left out; none means the clipboard.
std::string SelectionTargets(std::string_view selector) {
  std::string out;
  for (char c : selector)
    if (std::string_view("cpqs01234567").find(c) != std::string_view::npos) out += c;
  return out;
}

// A clipboard request id answers may echo: 1 to 64 ASCII letters, digits, '-', '_' or '.'.
bool IsRequestId(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// Splits "a=b:c=d" metadata into a lookup.
std::string MetaValue(const std::string& meta, const std::string& key) {
  size_t pos = 0;
  while (pos <= meta.size()) {
    size_t end = meta.find(':', pos);
    if (end == std::string::npos) end = meta.size();
    std::string item = meta.substr(pos, end - pos);
    if (item.size() > key.size() && item.compare(0, key.size(), key) == 0 && item[key.size()] == '=')
      return item.substr(key.size() + 1);
    pos = end + 1;
  }
  return "";
}

void WriteReplyFn(const GhosttyClipboardWrite* req, const GhosttyClipboardWriteReply* reply) {
  if (!req || !reply || !req->ctx) return;
  auto* t = static_cast<Terminal*>(req->ctx);
  t->pending_write.answered = true;
  t->pending_write.result = reply->size >= 12 ? reply->result : 1;
}

void ReadReplyFn(const GhosttyClipboardRead* req, const GhosttyClipboardReadReply* reply) {
  if (!req || !reply || !req->ctx) return;
  auto* t = static_cast<Terminal*>(req->ctx);
  auto& pr = t->pending_read;
  pr.answered = true;
  pr.result = reply->size >= 12 ? reply->result : 1;
  pr.contents.clear();
  pr.available.clear();
  if (reply->size < sizeof(GhosttyClipboardReadReply)) return;
  auto str = [](const GhosttyString& s) {
    return s.ptr && s.len ? std::string(reinterpret_cast<const char*>(s.ptr), s.len) : std::string();
  };
  for (size_t i = 0; reply->contents && i < reply->contents_len && i < 64; ++i)
    pr.contents.emplace_back(str(reply->contents[i].mime), str(reply->contents[i].data));
  for (size_t i = 0; reply->available && i < reply->available_len && i < 256; ++i)
    pr.available.push_back(str(reply->available[i]));
}

GhosttyString Str(const std::string& s) {
  return GhosttyString{reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

uint32_t ShapeOf(const std::string& name) {
  static const std::pair<const char*, uint32_t> kShapes[] = {
      {"default", GHOSTTY_MOUSE_SHAPE_DEFAULT},
      {"text", GHOSTTY_MOUSE_SHAPE_TEXT},
      {"pointer", GHOSTTY_MOUSE_SHAPE_POINTER},
      {"crosshair", GHOSTTY_MOUSE_SHAPE_CROSSHAIR},
      {"wait", GHOSTTY_MOUSE_SHAPE_WAIT},
      {"progress", GHOSTTY_MOUSE_SHAPE_PROGRESS},
      {"help", GHOSTTY_MOUSE_SHAPE_HELP},
      {"move", GHOSTTY_MOUSE_SHAPE_MOVE},
      {"not-allowed", GHOSTTY_MOUSE_SHAPE_NOT_ALLOWED},
      {"grab", GHOSTTY_MOUSE_SHAPE_GRAB},
      {"ew-resize", GHOSTTY_MOUSE_SHAPE_EW_RESIZE},
      {"ns-resize", GHOSTTY_MOUSE_SHAPE_NS_RESIZE},
      {"xterm", GHOSTTY_MOUSE_SHAPE_TEXT},
      {"left_ptr", GHOSTTY_MOUSE_SHAPE_DEFAULT},
      {"hand2", GHOSTTY_MOUSE_SHAPE_POINTER},
  };
  for (auto& [n, v] : kShapes)
    if (name == n) return v;
  return GHOSTTY_MOUSE_SHAPE_DEFAULT;
}

}  // namespace

// ------------------------------------------------------------------ OSC

void Terminal::SetTitle(const std::string& t) {
  std::string v = CleanText(t, kMaxTitle);
  if (v == title_) return;
  title_ = v;
  if (cb.title_changed) cb.title_changed(handle, cb.userdata);
}

bool Terminal::ParseColor(const std::string& spec, GhosttyColorRgb* out) {
  auto comp = [](const std::string& h, uint8_t* v) {
    if (h.empty() || h.size() > 4) return false;
    uint32_t x = 0;
    for (char c : h) {
      int d = HexValue(c);
      if (d < 0) return false;
      x = x * 16 + uint32_t(d);
    }
    uint32_t max = (1u << (4 * h.size())) - 1;
    *v = uint8_t((x * 255 + max / 2) / max);
    return true;
  };
  if (spec.rfind("rgb:", 0) == 0) {
    std::string rest = spec.substr(4);
    size_t a = rest.find('/'), b = rest.find('/', a == std::string::npos ? a : a + 1);
    if (a == std::string::npos || b == std::string::npos) return false;
    return comp(rest.substr(0, a), &out->r) && comp(rest.substr(a + 1, b - a - 1), &out->g) &&
           comp(rest.substr(b + 1), &out->b);
  }
  if (!spec.empty() && spec[0] == '#' && (spec.size() == 7 || spec.size() == 4)) {
    size_t n = (spec.size() - 1) / 3;
    return comp(spec.substr(1, n), &out->r) && comp(spec.substr(1 + n, n), &out->g) &&
           comp(spec.substr(1 + 2 * n, n), &out->b);
  }
  return false;
}

void Terminal::ReportColor(int which, int index, bool bel) {
  GhosttyColorRgb c = which == 4    ? palette_.colors[index]
                      : which == 10 ? fg_
                      : which == 11 ? bg_
                                    : (has_cursor_color_ ? cursor_color_ : fg_);
  std::string head =
      which == 4 ? "\x1b]4;" + std::to_string(index) + ";" : "\x1b]" + std::to_string(which) + ";";
  Reply(head + "rgb:" + Hex2(c.r) + "/" + Hex2(c.g) + "/" + Hex2(c.b) + Terminator(bel));
}

void Terminal::OscDispatch(const std::string& data, bool bel) {
  size_t semi = data.find(';');
  // The code: one to five decimal digits before the first ';', read in place.
  const size_t digits = semi == std::string::npos ? data.size() : semi;
  if (digits == 0 || digits > 5) return;
  int code = 0;
  for (size_t i = 0; i < digits; ++i) {
    if (data[i] < '0' || data[i] > '9') return;
    code = code * 10 + (data[i] - '0');
  }
  if (code == 8) {  // hyperlinks come in pairs around every link: no copy of the payload
    if (semi != std::string::npos) Osc8(std::string_view(data).substr(semi + 1));
    return;
  }
  std::string rest = semi == std::string::npos ? "" : data.substr(semi + 1);
  switch (code) {
    case 0:
    case 2:
      SetTitle(rest);
      break;
    case 4: {
      size_t pos = 0;
      while (pos < rest.size()) {
        size_t a = rest.find(';', pos);
        if (a == std::string::npos) break;
        size_t b = rest.find(';', a + 1);
        std::string idx = rest.substr(pos, a - pos);
        std::string spec = rest.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
        pos = b == std::string::npos ? rest.size() : b + 1;
        if (idx.empty() || idx.size() > 3 || idx.find_first_not_of("0123456789") != std::string::npos)
          continue;
        int i = std::stoi(idx);
        if (i > 255) continue;
        if (spec == "?")
          ReportColor(4, i, bel);
        else if (ParseColor(spec, &palette_.colors[i]))
          viewport_moved = true;
      }
      break;
    }
    case 7:
      Osc7(rest);
      break;
    case 9: {
      if (rest.rfind("4;", 0) == 0) {
        int st = 0, pr = -1;
        std::sscanf(rest.c_str() + 2, "%d;%d", &st, &pr);
        GhosttyTerminalProgressReport rep{sizeof(GhosttyTerminalProgressReport), std::clamp(st, 0, 4),
                                          int8_t(std::clamp(pr, -1, 100))};
        if (cb.progress) cb.progress(handle, cb.userdata, &rep);
      } else if (cb.notification) {
        std::string body = CleanText(rest, kMaxTitle);
        GhosttyTerminalDesktopNotification n{sizeof n, GhosttyString{nullptr, 0}, Str(body)};
        cb.notification(handle, cb.userdata, &n);
      }
      break;
    }
    case 777: {
      if (rest.rfind("notify;", 0) == 0 && cb.notification) {
        std::string r = rest.substr(7);
        size_t s2 = r.find(';');
        std::string title = CleanText(std::string_view(r).substr(0, s2), kMaxTitle);
        std::string body =
            s2 == std::string::npos ? "" : CleanText(std::string_view(r).substr(s2 + 1), kMaxTitle);
        GhosttyTerminalDesktopNotification n{sizeof n, Str(title), Str(body)};
        cb.notification(handle, cb.userdata, &n);
      }
      break;
    }
    case 10:
    case 11:
    case 12: {
      // The first value goes to this colour, further ones to the next (10;fg;bg).
      int which = code;
      size_t pos = 0;
      while (which <= 12) {
        size_t e = rest.find(';', pos);
        std::string spec = rest.substr(pos, e == std::string::npos ? std::string::npos : e - pos);
        if (spec == "?")
          ReportColor(which, 0, bel);
        else {
          GhosttyColorRgb c;
          if (ParseColor(spec, &c)) {
            if (which == 10)
              fg_ = c;
            else if (which == 11)
              bg_ = c;
            else {
              cursor_color_ = c;
              has_cursor_color_ = true;
            }
            viewport_moved = true;
          }
        }
        if (e == std::string::npos) break;
        pos = e + 1;
        which++;
      }
      break;
    }
    case 104:
      if (rest.empty())
        palette_ = default_palette_;
      else {
        size_t pos = 0;
        while (pos <= rest.size()) {
          size_t e = rest.find(';', pos);
          std::string idx = rest.substr(pos, e == std::string::npos ? std::string::npos : e - pos);
          if (!idx.empty() && idx.size() <= 3 && idx.find_first_not_of("0123456789") == std::string::npos) {
            int i = std::stoi(idx);
            if (i <= 255) palette_.colors[i] = default_palette_.colors[i];
          }
          if (e == std::string::npos) break;
          pos = e + 1;
        }
      }
      viewport_moved = true;
      break;
    case 110:
      fg_ = default_fg_;
      viewport_moved = true;
      break;
    case 111:
      bg_ = default_bg_;
      viewport_moved = true;
      break;
    case 112:
      cursor_color_ = default_cursor_color_;
      has_cursor_color_ = default_has_cursor_color_;
      break;
    case 22:
      mouse_shape_ = ShapeOf(rest);
      break;
    case 52:
      Osc52(rest, bel);
      break;
    case 5522:
      Osc5522(rest, bel);
      break;
    default:
      break;
  }
}

void Terminal::Osc7(const std::string& uri) {
  // file://host/path; the host must be empty, localhost or this machine.
  if (uri.rfind("file://", 0) != 0) return;
  std::string rest = uri.substr(7);
  size_t slash = rest.find('/');
  if (slash == std::string::npos) return;
  std::string host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost" && host != HostName()) return;
  std::string path;
  std::string raw = rest.substr(slash);
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%' && i + 2 < raw.size() && HexValue(raw[i + 1]) >= 0 && HexValue(raw[i + 2]) >= 0) {
      path += char(HexValue(raw[i + 1]) * 16 + HexValue(raw[i + 2]));
      i += 2;
    } else {
      path += raw[i];
    }
  }
  size_t q = path.find_first_of("?#");
  if (q != std::string::npos) path.resize(q);
  path = NativePath(path);
  // A directory that holds controls (a NUL, a line feed, an ESC from a percent escape) or bytes
  // that are not UTF-8 is refused whole: cleaned, it would name another directory.
  if (path.size() > kMaxTitle || path == pwd_ || !IsCleanPath(path)) return;
  pwd_ = path;
  if (cb.pwd_changed) cb.pwd_changed(handle, cb.userdata);
}

void Terminal::Osc8(std::string_view rest) {
  size_t semi = rest.find(';');
  if (semi == std::string_view::npos) return;
  // A view into the payload: a string is made only for a URI not seen before.
  std::string_view uri = rest.substr(semi + 1);
  Cursor& c = Active().cursor;
  if (uri.empty() || uri.size() > kMaxHyperlinkLength || !IsCleanPath(uri)) {
    c.link.reset();
    return;
  }
  for (size_t i = links_.size(); i-- > 0;) {
    if (*links_[i] == uri) {
      c.link = links_[i];
      return;
    }
  }
  if (links_.size() >= kMaxHyperlinks) {
    // Forget URIs no cell or cursor holds any more.
    std::erase_if(links_, [](const auto& l) { return l.use_count() == 1; });
    if (links_.size() >= kMaxHyperlinks) {
      c.link.reset();
      dropped_links_++;
      return;
    }
  }
  links_.push_back(std::make_shared<const std::string>(std::string(uri)));
  c.link = links_.back();
}

void Terminal::Osc52(const std::string& rest, bool bel) {
  size_t semi = rest.find(';');
  if (semi == std::string::npos) return;
  std::string selector = SelectionTargets(rest.substr(0, semi));
  std::string payload = rest.substr(semi + 1);
  if (semi > 16) return;
  bool primary = !selector.empty() && selector.find('c') == std::string::npos &&
                 (selector.find('p') != std::string::npos || selector.find('s') != std::string::npos);
  uint32_t location = primary ? GHOSTTY_CLIPBOARD_LOCATION_PRIMARY : GHOSTTY_CLIPBOARD_LOCATION_CLIPBOARD;
  if (payload == "?") {
    ClipboardReadRequest(location, {"text/plain"}, false, "", false, selector.empty() ? "c" : selector, bel);
    return;
  }
  std::string text;
  if (!Base64Decode(payload, &text)) return;
  if (!cb.clipboard_write) return;
  std::string mime = "text/plain;charset=utf-8";
  GhosttyClipboardContent content{Str(mime), Str(text)};
  GhosttyClipboardWrite req{};
  req.size = sizeof req;
  req.location = location;
  req.contents = &content;
  req.contents_len = 1;
  req.ctx = this;
  req.reply = WriteReplyFn;
  pending_write = PendingWrite{};
  cb.clipboard_write(handle, cb.userdata, &req);
}

void Terminal::ClipboardReadRequest(uint32_t location, std::vector<std::string> mimes, bool list,
                                    const std::string& id, bool kitty, const std::string& selector, bool bel,
                                    bool granted) {
  const std::string term = Terminator(bel);
  const bool primary = location != GHOSTTY_CLIPBOARD_LOCATION_CLIPBOARD;
  std::string status_head = "\x1b]5522;type=read:status=";
  std::string tail = std::string(primary ? ":loc=primary" : "") + (id.empty() ? "" : ":id=" + id);
  auto refuse = [&]() {
    if (kitty)
      Reply(status_head + "EPERM" + tail + term);
    else
      Reply("\x1b]52;" + selector + ";" + term);
  };
  if (!cb.clipboard_read) {
    refuse();
    return;
  }
  std::vector<GhosttyString> ms;
  for (auto& m : mimes) ms.push_back(Str(m));
  GhosttyClipboardRead req{};
  req.size = sizeof req;
  req.location = location;
  req.mimes = ms.data();
  req.mimes_len = ms.size();
  req.list = list;
  req.granted = granted;
  req.can_remember = false;
  req.ctx = this;
  req.reply = ReadReplyFn;
  pending_read = PendingRead{};
  cb.clipboard_read(handle, cb.userdata, &req);
  PendingRead pr = std::move(pending_read);
  pending_read = PendingRead{};
  if (!pr.answered || pr.result != GHOSTTY_CLIPBOARD_READ_RESULT_OK) {
    // Unanswered or refused: the program learns at once, in its own framing.
    refuse();
    return;
  }
  if (!kitty) {
    std::string text;
    for (auto& [m, d] : pr.contents)
      if (m.rfind("text/plain", 0) == 0) {
        text = d;
        break;
      }
    Reply("\x1b]52;" + selector + ";" + Base64Encode(text) + term);
    return;
  }
  std::string out = status_head + "OK" + tail + term;
  if (list) {
    std::string types;
    for (auto& a : pr.available) {
      std::string next = types.empty() ? a : types + " " + a;
      if (next.size() + 1 > 4096) break;
      types = next;
    }
    out += status_head + "DATA" + tail + ":mime=" + Base64Encode(".") + ";" +
           (types.empty() ? "" : Base64Encode(types + "\n")) + term;
  }
  for (auto& m : mimes) {
    for (auto& [cm, data] : pr.contents) {
      if (cm != m || data.empty()) continue;
      for (size_t off = 0; off < data.size(); off += 4096)
        out += status_head + "DATA" + tail + ":mime=" + Base64Encode(m) + ";" +
               Base64Encode(data.substr(off, 4096)) + term;
      break;
    }
  }
  out += status_head + "DONE" + tail + term;
  Reply(out);
}

void Terminal::Osc5522(const std::string& rest, bool bel) {
  size_t semi = rest.find(';');
  std::string meta = rest.substr(0, semi);
  std::string payload = semi == std::string::npos ? "" : rest.substr(semi + 1);
  if (meta.size() > 1024) return;
  std::string type = MetaValue(meta, "type");
  std::string id = MetaValue(meta, "id");
  if (!IsRequestId(id)) id.clear();  // answers echo it
  bool primary = MetaValue(meta, "loc") == "primary";
  uint32_t location = primary ? GHOSTTY_CLIPBOARD_LOCATION_PRIMARY : GHOSTTY_CLIPBOARD_LOCATION_CLIPBOARD;
  const std::string term = Terminator(bel);
  std::string tail = std::string(primary ? ":loc=primary" : "") + (id.empty() ? "" : ":id=" + id);
  if (type == "read") {
    std::string list;
    if (!Base64Decode(payload, &list)) list.clear();
    std::vector<std::string> mimes;
    bool want_list = false;
    size_t pos = 0;
    while (pos < list.size() && mimes.size() < 32) {
      size_t e = list.find(' ', pos);
      std::string m = list.substr(pos, e == std::string::npos ? std::string::npos : e - pos);
      if (m == ".")
        want_list = true;
      else if (!m.empty() && m.size() <= kMaxMimeLength)
        mimes.push_back(m);
      if (e == std::string::npos) break;
      pos = e + 1;
    }
    std::string pw = MetaValue(meta, "pw");
    bool granted = !pw.empty() && pw == paste_password && primary == paste_password_primary;
    if (granted) paste_password.clear();  // single use
    ClipboardReadRequest(location, mimes, want_list, id, true, "", bel, granted);
    return;
  }
  if (type == "write") {
    kitty_write = KittyWrite{};
    kitty_write.active = true;
    kitty_write.primary = primary;
    kitty_write.id = id;
    return;
  }
  if (type == "wdata" && kitty_write.active) {
    std::string mime_b64 = MetaValue(meta, "mime");
    if (mime_b64.empty() && payload.empty()) {
      // End of the write: hand the collected parts over.
      KittyWrite w = std::move(kitty_write);
      kitty_write = KittyWrite{};
      std::string wtail = std::string(w.primary ? ":loc=primary" : "") + (w.id.empty() ? "" : ":id=" + w.id);
      bool ok = false;
      if (cb.clipboard_write) {
        std::vector<GhosttyClipboardContent> cs;
        for (auto& [m, d] : w.parts) cs.push_back(GhosttyClipboardContent{Str(m), Str(d)});
        GhosttyClipboardWrite req{};
        req.size = sizeof req;
        req.location = w.primary ? GHOSTTY_CLIPBOARD_LOCATION_PRIMARY : GHOSTTY_CLIPBOARD_LOCATION_CLIPBOARD;
        req.contents = cs.data();
        req.contents_len = cs.size();
        req.ctx = this;
        req.reply = WriteReplyFn;
        pending_write = PendingWrite{};
        cb.clipboard_write(handle, cb.userdata, &req);
        ok = pending_write.answered && pending_write.result == GHOSTTY_CLIPBOARD_WRITE_RESULT_OK;
      }
      Reply("\x1b]5522;type=write:status=" + std::string(ok ? "DONE" : "EPERM") + wtail + term);
      return;
    }
    std::string mime, data;
    if (!Base64Decode(mime_b64, &mime) || !Base64Decode(payload, &data)) return;
    kitty_write.bytes += data.size();
    if (kitty_write.bytes > (16u << 20) || kitty_write.parts.size() > 64) {
      kitty_write = KittyWrite{};
      Reply("\x1b]5522;type=write:status=EFBIG" + tail + term);
      return;
    }
    if (!kitty_write.parts.empty() && kitty_write.parts.back().first == mime)
      kitty_write.parts.back().second += data;
    else
      kitty_write.parts.emplace_back(mime, data);
    return;
  }
}

// ------------------------------------------------------------------ paste events

GhosttyResult Terminal::Paste(const GhosttyPaste& paste, bool* delivered) {
  *delivered = false;
  if (!modes_.Get(DecMode::kPasteEvents)) return GHOSTTY_SUCCESS;
  std::string list;
  for (size_t i = 0; paste.mimes && i < paste.mimes_len && i < 64; ++i) {
    const GhosttyString& m = paste.mimes[i];
    if (!m.ptr || !m.len) continue;
    if (!list.empty()) list += ' ';
    list.append(reinterpret_cast<const char*>(m.ptr), std::min<size_t>(m.len, 256));
  }
  bool primary = paste.location != GHOSTTY_CLIPBOARD_LOCATION_CLIPBOARD;
  // The offer is an unsolicited type listing with a single-use password; a read that carries
  // the password is marked granted.
  std::random_device rd;
  std::string pw;
  for (int i = 0; i < 4; ++i) {
    uint32_t v = rd();
    pw.append(reinterpret_cast<const char*>(&v), 4);
  }
  paste_password = Base64Encode(pw);
  paste_password_primary = primary;
  std::string loc = primary ? ":loc=primary" : "";
  const std::string head = "\x1b]5522;type=read:status=";
  Reply(head + "OK" + loc + ":pw=" + paste_password + "\x1b\\" + head + "DATA" + loc +
        ":mime=" + Base64Encode(".") + ";" + Base64Encode(list) + "\x1b\\" + head + "DONE" + loc + "\x1b\\");
  *delivered = true;
  return GHOSTTY_SUCCESS;
}

// ------------------------------------------------------------------ DCS

void Terminal::DcsDispatch(const CsiParams& p, uint32_t inter, uint8_t final, const std::string& data) {
  (void)p;
  char i0 = char(inter & 0xFF);
  if (i0 == '+' && final == 'q') {  // XTGETTCAP
    // Each name is hex-encoded; it is decoded before anything is answered, and an answer only
    // ever echoes a name that was valid hex, so no byte the program chose reaches its input.
    size_t pos = 0;
    int answered = 0;
    while (pos <= data.size() && answered < 16) {
      size_t e = data.find(';', pos);
      std::string_view hex =
          std::string_view(data).substr(pos, e == std::string::npos ? std::string::npos : e - pos);
      std::string name;
      bool valid = !hex.empty() && hex.size() % 2 == 0 && hex.size() <= 2 * kMaxCapabilityName;
      for (size_t i = 0; valid && i < hex.size(); i += 2) {
        int a = HexValue(hex[i]), b = HexValue(hex[i + 1]);
        valid = a >= 0 && b >= 0;
        name += char(a * 16 + b);
      }
      if (valid) {
        if (name == "TN" || name == "name")
          Reply("\x1bP1+r" + std::string(hex) + "=" + HexOf(terminfo_name_) + "\x1b\\");
        else
          Reply("\x1bP0+r" + std::string(hex) + "\x1b\\");
        answered++;
      }
      if (e == std::string::npos) break;
      pos = e + 1;
    }
    return;
  }
  if (i0 == '$' && final == 'q') {  // DECRQSS
    if (data == "r")
      Reply("\x1bP1$r" + std::to_string(top_ + 1) + ";" + std::to_string(bottom_ + 1) + "r\x1b\\");
    else if (data == "m")
      Reply("\x1bP1$r0m\x1b\\");
    else if (data == " q") {
      uint32_t n = cursor_style_ == GHOSTTY_RENDER_STATE_CURSOR_VISUAL_STYLE_UNDERLINE ? 3
                   : cursor_style_ == GHOSTTY_RENDER_STATE_CURSOR_VISUAL_STYLE_BAR     ? 5
                                                                                       : 1;
      if (!CursorBlink()) n++;
      Reply("\x1bP1$r" + std::to_string(n) + " q\x1b\\");
    } else {
      Reply("\x1bP0$r\x1b\\");
    }
  }
}

}  // namespace vtlib
