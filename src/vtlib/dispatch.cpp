// C0 controls, ESC and CSI sequences, modes and the reports programs ask for.
#include <algorithm>
#include <cstdio>

#include "vtlib/terminal.h"

namespace vtlib {

namespace {

// Carries out control characters and escape sequences once they have been split into parameters,
// intermediate bytes and a final byte. Single control bytes, ESC sequences and CSI sequences each
// have an entry point, and all three call ForgetLast before they act. CSI is sorted first by
// private marker and intermediate, then by final byte, and ends in a change to the active screen,
// a mode change or a Reply. DEC modes pass through SetDecMode, which adds the side effects a bare
// flag lacks. The cursor, the margins top_ and bottom_ and modes_ are the shared state; rows and
// columns are zero-based inside and one-based in sequences.
std::string Num(uint32_t v) { return std::to_string(v); }

}  // namespace

// The GHOSTTY_MODE_ANSI bit selects the ANSI table and the low 15 bits are the number. An unknown
// mode reads as false, so only ModeKnown can tell it from one that is off.
bool Terminal::Mode(uint16_t mode) const {
  if (mode & GHOSTTY_MODE_ANSI) {
    auto m = KnownAnsiMode(mode & 0x7FFF);
    return m && modes_.Get(*m);
  }
  auto m = KnownDecMode(mode);
  return m && modes_.Get(*m);
}

bool Terminal::ModeKnown(uint16_t mode) const {
  if (mode & GHOSTTY_MODE_ANSI) return KnownAnsiMode(mode & 0x7FFF).has_value();
  return KnownDecMode(mode).has_value();
}

// SetDecMode leaves at most one of these set; if several are set by another path, the one
// reporting the most events wins.
uint32_t Terminal::MouseTracking() const {
  if (modes_.Get(DecMode::kMouseAny)) return GHOSTTY_MOUSE_TRACKING_ANY;
  if (modes_.Get(DecMode::kMouseButton)) return GHOSTTY_MOUSE_TRACKING_BUTTON;
  if (modes_.Get(DecMode::kMouseNormal)) return GHOSTTY_MOUSE_TRACKING_NORMAL;
  if (modes_.Get(DecMode::kMouseX10)) return GHOSTTY_MOUSE_TRACKING_X10;
  return GHOSTTY_MOUSE_TRACKING_NONE;
}

// Plain X10 reports are the fallback when no format mode is set.
uint32_t Terminal::MouseFormat() const {
  if (modes_.Get(DecMode::kMouseSgrPixels)) return GHOSTTY_MOUSE_FORMAT_SGR_PIXELS;
  if (modes_.Get(DecMode::kMouseSgr)) return GHOSTTY_MOUSE_FORMAT_SGR;
  if (modes_.Get(DecMode::kMouseUrxvt)) return GHOSTTY_MOUSE_FORMAT_URXVT;
  if (modes_.Get(DecMode::kMouseUtf8)) return GHOSTTY_MOUSE_FORMAT_UTF8;
  return GHOSTTY_MOUSE_FORMAT_X10;
}

// Unknown numbers are ignored. ANSI modes are only stored, while DEC modes go on to SetDecMode for
// their side effects.
void Terminal::SetMode(uint16_t mode, bool on) {
  if (mode & GHOSTTY_MODE_ANSI) {
    if (auto m = KnownAnsiMode(mode & 0x7FFF)) modes_.Set(*m, on);
    return;
  }
  if (auto m = KnownDecMode(mode)) SetDecMode(*m, on);
}

// Cases that break reach the last line, which stores the flag. Cases that return have either
// stored it themselves or have nothing to store.
void Terminal::SetDecMode(DecMode mode, bool on) {
  switch (mode) {
    // The three modes differ only in the last two arguments. The middle one is true on leaving for
    // kAltScreenClear but on entering for kAltScreenSaveCursor, and the last is true for
    // kAltScreenSaveCursor alone.
    case DecMode::kAltScreen:
      SwitchScreen(on, false, false);
      break;
    case DecMode::kAltScreenClear:
      SwitchScreen(on, !on, false);
      break;
    case DecMode::kAltScreenSaveCursor:
      SwitchScreen(on, on, true);
      break;
    // An action and not a state, so it returns without touching the flag.
    case DecMode::kSaveCursor:
      if (on)
        SaveCursor();
      else
        RestoreCursor();
      return;
    // All four are cleared whichever way the mode goes, and the line at the end then sets the
    // requested one if it is being turned on. Resetting any of them therefore ends tracking
    // altogether. The format modes below follow the same scheme.
    case DecMode::kMouseX10:
    case DecMode::kMouseNormal:
    case DecMode::kMouseButton:
    case DecMode::kMouseAny:
      // One tracking mode at a time.
      for (DecMode m : {DecMode::kMouseX10, DecMode::kMouseNormal, DecMode::kMouseButton, DecMode::kMouseAny})
        modes_.Set(m, false);
      break;
    case DecMode::kMouseUtf8:
    case DecMode::kMouseSgr:
    case DecMode::kMouseUrxvt:
    case DecMode::kMouseSgrPixels:
      // One report format at a time.
      for (DecMode m :
           {DecMode::kMouseUtf8, DecMode::kMouseSgr, DecMode::kMouseUrxvt, DecMode::kMouseSgrPixels})
        modes_.Set(m, false);
      break;
    // Happens on set and on reset alike, and the margins go back to the full screen.
    case DecMode::kColumns132:  // the size stays; the screen is cleared as on a real terminal
      EraseInDisplay(2, false);
      MoveTo(0, 0);
      top_ = 0;
      bottom_ = rows_ - 1;
      break;
    case DecMode::kReverseVideo:
      viewport_moved = true;
      break;
    case DecMode::kOrigin:
      // Turning origin mode on homes the cursor to the top margin, turning it off homes it to row
      // 0. The flag is already stored, hence the return.
      modes_.Set(DecMode::kOrigin, on);
      MoveTo(0, on ? top_ : 0);
      return;
    case DecMode::kSyncOutput:
      // The host hears only about real changes: a program that sets the mode twice causes one
      // call. render_hold is updated first, so the callback finds the new value.
      if (render_hold != on) {
        render_hold = on;
        if (cb.render_hold) cb.render_hold(handle, cb.userdata, on);
      }
      break;
    default:
      break;
  }
  modes_.Set(mode, on);
}

void Terminal::Execute(uint8_t c) {
  ForgetLast();
  Cursor& cur = Active().cursor;
  switch (c) {
    case 0x07:
      if (cb.bell) cb.bell(handle, cb.userdata);
      break;
    case 0x08:  // from the last column with a wrap pending, one left as well (no reverse wrap)
      cur.pending_wrap = false;
      if (cur.x > 0) cur.x--;
      break;
    case 0x09:
      Tab(1);
      break;
    // Line feed, vertical tab and form feed all do the same.
    case 0x0A:
    case 0x0B:
    case 0x0C:
      LineFeed();
      break;
    case 0x0D:
      CarriageReturn();
      break;
    // gl is an index into the cursor's charsets, which EscDispatch fills. Shift out picks slot 1
    // and shift in goes back to slot 0.
    case 0x0E:
      cur.gl = 1;
      break;
    case 0x0F:
      cur.gl = 0;
      break;
    default:
      break;
  }
}

void Terminal::EscDispatch(uint32_t inter, uint8_t final) {
  ForgetLast();
  Screen& s = Active();
  uint8_t i0 = uint8_t(inter & 0xFF);
  if (i0 == '(' || i0 == ')' || i0 == '*' || i0 == '+') {
    // Only the line-drawing and UK sets are told apart; any other final byte selects ASCII. The
    // four intermediates fill slots 0 to 3 in order.
    Charset cs = final == '0' ? kCharsetDecSpecial : final == 'A' ? kCharsetUk : kCharsetAscii;
    s.cursor.charsets[i0 == '(' ? 0 : i0 == ')' ? 1 : i0 == '*' ? 2 : 3] = cs;
    return;
  }
  if (i0 == '#' && final == '8') {  // DECALN: fill the screen with E
    top_ = 0;
    bottom_ = rows_ - 1;
    for (auto& r : s.rows) {
      // Rows also lose their styles, extra data and wrap mark, so nothing of the old text stays
      // attached to the new cells.
      for (auto& c : r->cells) c = MakeCell('E', 0, 0);
      r->ClearStyles();
      r->extra.reset();
      r->wrapped = false;
      r->dirty = true;
    }
    MoveTo(0, 0);
    return;
  }
  // Without this, a sequence with an unhandled intermediate would act on its final byte alone, and
  // one ending in c would reset the terminal.
  if (inter != 0) return;
  switch (final) {
    case '7':
      SaveCursor();
      break;
    case '8':
      RestoreCursor();
      break;
    case 'D':
      Index();
      // Index keeps the column, so a wrap still pending there is cancelled by hand.
      s.cursor.pending_wrap = false;
      break;
    case 'E':
      Index();
      CarriageReturn();
      break;
    case 'H':
      tabs_[size_t(s.cursor.x)] = true;
      break;
    case 'M':
      ReverseIndex();
      break;
    case 'c':
      FullReset();
      break;
    case '=':
      modes_.Set(DecMode::kKeypad, true);
      break;
    case '>':
      modes_.Set(DecMode::kKeypad, false);
      break;
    // These shifts last until another one changes gl; they do not cover just one character.
    case 'n':
      s.cursor.gl = 2;
      break;
    case 'o':
      s.cursor.gl = 3;
      break;
    default:
      break;
  }
}

void Terminal::CsiDispatch(const CsiParams& p, uint32_t inter, uint8_t final) {
  ForgetLast();
  if (final == 'm' && inter == 0) {  // SGR, most sequences by far, before the rest are sorted out
    Sgr(p);
    return;
  }
  CsiOther(p, inter, final);
}

// The first intermediate byte sits in the low eight bits. If it lies between '<' and '?', it is
// the private marker and is shifted out: 0x243F gives marker '?' and leaves '$' as the
// intermediate.
void Terminal::CsiOther(const CsiParams& p, uint32_t inter, uint8_t final) {
  Screen& s = Active();
  Cursor& c = s.cursor;
  char marker = 0;
  if ((inter & 0xFF) >= 0x3C && (inter & 0xFF) <= 0x3F) {
    marker = char(inter & 0xFF);
    inter >>= 8;
  }
  const char i0 = char(inter & 0xFF);
  // A missing parameter counts as 1 here, which suits both repeat counts and one-based positions.
  auto n1 = [&](int i) { return int(p.Get(i, 1)); };

  if (marker == 0 && i0 == 0) {
    switch (final) {
      case '@':
        InsertChars(n1(0));
        return;
      case 'A': {
        // The margin stops the cursor only if it starts at or below it. With top_ 5, going up 4
        // from row 7 ends at 5, while from row 3 it ends at 0. Moving down mirrors this with
        // bottom_.
        int top = c.y >= top_ ? top_ : 0;
        c.y = std::max(top, c.y - n1(0));
        c.pending_wrap = false;
        return;
      }
      case 'B':
      case 'e': {
        int bottom = c.y <= bottom_ ? bottom_ : rows_ - 1;
        c.y = std::min(bottom, c.y + n1(0));
        c.pending_wrap = false;
        return;
      }
      case 'C':
      case 'a':
        c.x = std::min(cols_ - 1, c.x + n1(0));
        c.pending_wrap = false;
        return;
      case 'D':
        c.x = std::max(0, c.x - n1(0));
        c.pending_wrap = false;
        return;
      case 'E':
      case 'F': {
        int y = final == 'E' ? std::min(c.y <= bottom_ ? bottom_ : rows_ - 1, c.y + n1(0))
                             : std::max(c.y >= top_ ? top_ : 0, c.y - n1(0));
        MoveTo(0, y);
        return;
      }
      case 'G':
      case '`':
        MoveTo(n1(0) - 1, c.y);
        return;
      case 'H':
      case 'f': {
        int y = n1(0) - 1, x = n1(1) - 1;
        // In origin mode rows count from the top margin and cannot leave the region. With margins
        // 4 and 9, row 3 becomes 2 and then 6, while row 20 is held at 9.
        if (modes_.Get(DecMode::kOrigin)) y = std::clamp(y + top_, top_, bottom_);
        MoveTo(x, y);
        return;
      }
      case 'I':
        Tab(n1(0));
        return;
      case 'J':
        EraseInDisplay(int(p.Raw(0)), false);
        return;
      case 'K':
        EraseInLine(int(p.Raw(0)), false);
        return;
      case 'L':
        InsertLines(n1(0));
        return;
      case 'M':
        DeleteLines(n1(0));
        return;
      case 'P':
        DeleteChars(n1(0));
        return;
      case 'S':
        ScrollUp(n1(0));
        return;
      case 'T':
        // With several parameters this final byte means an old mouse highlighting request in
        // xterm, so it must not scroll.
        if (p.count <= 1) ScrollDown(n1(0));
        return;
      case 'X':
        EraseChars(n1(0));
        return;
      case 'Z':
        BackTab(n1(0));
        return;
      case 'b': {  // REP: repeat the last character, at most a screenful
        if (!has_printed_) return;
        // The bound keeps a huge count from tying up the terminal: 80 by 24 allows 1920 repeats. A
        // zero-width character is not repeated at all.
        int n = std::min(n1(0), cols_ * rows_);
        uint32_t cp = last_printed_;
        int w = unicode::Width(cp);
        if (w == 0) return;
        for (int i = 0; i < n; ++i) PrintOne(cp, w);
        return;
      }
      case 'c':
        if (p.Raw(0) == 0) DeviceAttributes('1');
        return;
      case 'd': {
        int y = n1(0) - 1;
        if (modes_.Get(DecMode::kOrigin)) y = std::clamp(y + top_, top_, bottom_);
        MoveTo(c.x, y);
        return;
      }
      case 'g':
        // 0 removes the stop in the cursor's column and 3 removes them all; other values do
        // nothing.
        if (p.Raw(0) == 0)
          tabs_[size_t(c.x)] = false;
        else if (p.Raw(0) == 3)
          std::fill(tabs_.begin(), tabs_.end(), false);
        return;
      case 'h':
      case 'l':
        for (int i = 0; i < p.count; ++i)
          if (auto m = KnownAnsiMode(p.values[i])) modes_.Set(*m, final == 'h');
        return;
      case 'm':
        Sgr(p);
        return;
      case 'n':
        if (p.Raw(0) == 5)
          Reply("\x1b[0n");
        else if (p.Raw(0) == 6) {
          // The reverse of the positioning above: in origin mode the row is given relative to the
          // top margin, so row 6 with top_ 4 is reported as 3.
          int y = modes_.Get(DecMode::kOrigin) ? c.y - top_ : c.y;
          Reply("\x1b[" + Num(uint32_t(y + 1)) + ";" + Num(uint32_t(c.x + 1)) + "R");
        }
        return;
      case 'r': {
        int top = n1(0) - 1;
        int bottom = p.Get(1, 0) ? int(p.Get(1, 0)) - 1 : rows_ - 1;
        bottom = std::min(bottom, rows_ - 1);
        // A region needs at least two rows; otherwise margins and cursor stay as they are. A
        // bottom of 0 or none means the last row, and one past the screen is cut to it. 5;10 gives
        // margins 4 and 9.
        if (top < bottom) {
          top_ = top;
          bottom_ = bottom;
          MoveTo(0, modes_.Get(DecMode::kOrigin) ? top_ : 0);
        }
        return;
      }
      case 's':
        SaveCursor();
        return;
      case 't':
        WindowOps(p);
        return;
      case 'u':
        RestoreCursor();
        return;
      default:
        return;
    }
  }
  if (marker == '?' && i0 == 0) {
    switch (final) {
      case 'h':
      case 'l':
        // One sequence may list several modes, which are applied in order, so a later one acts on
        // the state the earlier ones left.
        for (int i = 0; i < p.count; ++i)
          if (auto m = KnownDecMode(p.values[i])) SetDecMode(*m, final == 'h');
        return;
      case 'J':
        EraseInDisplay(int(p.Raw(0)), true);
        return;
      case 'K':
        EraseInLine(int(p.Raw(0)), true);
        return;
      case 'n':
        if (p.Raw(0) == 6) {
          int y = modes_.Get(DecMode::kOrigin) ? c.y - top_ : c.y;
          Reply("\x1b[?" + Num(uint32_t(y + 1)) + ";" + Num(uint32_t(c.x + 1)) + "R");
        } else if (p.Raw(0) == 996 && cb.color_scheme) {
          uint32_t dark = 0;
          if (cb.color_scheme(handle, cb.userdata, &dark)) Reply(dark ? "\x1b[?997;1n" : "\x1b[?997;2n");
        }
        return;
      case 'u':
        Reply("\x1b[?" + Num(KittyFlags()) + "u");
        return;
      default:
        break;
    }
  }
  if ((marker == '>' || marker == '<' || marker == '=') && final == 'u' && i0 == 0) {
    KittyKeyboard(p, marker);
    return;
  }
  if (marker == '>' && final == 'c' && i0 == 0) {
    DeviceAttributes('2');
    return;
  }
  if (marker == '=' && final == 'c' && i0 == 0) {
    DeviceAttributes('3');
    return;
  }
  if (i0 == '$' && final == 'p') {  // DECRQM
    uint16_t m = uint16_t(p.Raw(0));
    // Other private markers get no reply.
    if (marker == '?' || marker == 0) ReportMode(m, marker == '?');
    return;
  }
  if (marker == 0 && i0 == ' ' && final == 'q') {  // DECSCUSR
    uint32_t v = p.Raw(0);
    // 0 returns to the configured style and drops the program's own blink choice. From 1 to 6 each
    // pair is one shape and odd numbers blink: 5 is a blinking bar, 4 a steady underline. Higher
    // values are ignored.
    if (v == 0) {
      cursor_style_ = default_cursor_style_;
      cursor_blink_set_ = false;
    } else if (v <= 6) {
      cursor_style_ = v <= 2   ? GHOSTTY_RENDER_STATE_CURSOR_VISUAL_STYLE_BLOCK
                      : v <= 4 ? GHOSTTY_RENDER_STATE_CURSOR_VISUAL_STYLE_UNDERLINE
                               : GHOSTTY_RENDER_STATE_CURSOR_VISUAL_STYLE_BAR;
      cursor_blink_set_ = true;
      cursor_blink_ = v % 2 == 1;
    }
    return;
  }
  if (marker == 0 && i0 == '!' && final == 'p') {
    SoftReset();
    return;
  }
  if (marker == 0 && i0 == '"' && final == 'q') {  // DECSCA
    // Any value but 1 ends protection for text written from here on.
    c.protect = p.Raw(0) == 1;
    return;
  }
}

// A reply goes out even for an unrecognised number: for DEC mode 9999 the numbers would be 9999;0.
void Terminal::ReportMode(uint16_t number, bool dec) {
  // DECRPM: 1 set, 2 reset, 0 not recognised.
  int state = 0;
  if (dec) {
    if (auto m = KnownDecMode(number)) state = modes_.Get(*m) ? 1 : 2;
  } else if (auto m = KnownAnsiMode(number)) {
    state = modes_.Get(*m) ? 1 : 2;
  }
  Reply(std::string("\x1b[") + (dec ? "?" : "") + Num(number) + ";" + Num(uint32_t(state)) + "$y");
}

void Terminal::DeviceAttributes(char which) {
  // The defaults are filled in first so that the host's callback may change only some of them. If
  // it returns false they are built again from zero, since it may have written part of the struct
  // before giving up. By default the primary answer is 62;22 and the secondary 1;10;0.
  GhosttyDeviceAttributes da{};
  da.primary.conformance_level = 62;
  da.primary.features[0] = 22;
  da.primary.num_features = 1;
  da.secondary.device_type = 1;
  da.secondary.firmware_version = 10;
  if (cb.device_attributes && !cb.device_attributes(handle, cb.userdata, &da)) {
    da = GhosttyDeviceAttributes{};
    da.primary.conformance_level = 62;
    da.primary.features[0] = 22;
    da.primary.num_features = 1;
    da.secondary.device_type = 1;
    da.secondary.firmware_version = 10;
  }
  std::string out;
  if (which == '1') {
    out = "\x1b[?" + Num(da.primary.conformance_level);
    // The count may come from the callback, so it is held to 64 before the array is read.
    size_t n = std::min<size_t>(da.primary.num_features, 64);
    for (size_t i = 0; i < n; ++i) out += ";" + Num(da.primary.features[i]);
    out += "c";
  } else if (which == '2') {
    out = "\x1b[>" + Num(da.secondary.device_type) + ";" + Num(da.secondary.firmware_version) + ";" +
          Num(da.secondary.rom_cartridge) + "c";
  } else {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", da.tertiary.unit_id);
    out = std::string("\x1bP!|") + buf + "\x1b\\";
  }
  Reply(out);
}

void Terminal::WindowOps(const CsiParams& p) {
  uint32_t op = p.Raw(0);
  // Starts from the terminal's own numbers, which the host's callback may overwrite. Without a
  // callback, or if it returns false, the pixel requests get no reply, while 18 is answered from
  // the grid itself.
  GhosttySizeReportSize size{uint16_t(rows_), uint16_t(cols_), cell_w_, cell_h_};
  auto ask = [&]() { return cb.size && cb.size(handle, cb.userdata, &size); };
  switch (op) {
    case 14:
      // Height comes before width: 24 rows of 16 pixels and 80 columns of 8 give 4;384;640.
      if (ask())
        Reply("\x1b[4;" + Num(uint32_t(size.rows) * size.cell_height) + ";" +
              Num(uint32_t(size.columns) * size.cell_width) + "t");
      break;
    case 16:
      if (ask()) Reply("\x1b[6;" + Num(size.cell_height) + ";" + Num(size.cell_width) + "t");
      break;
    case 18:
      Reply("\x1b[8;" + Num(uint32_t(rows_)) + ";" + Num(uint32_t(cols_)) + "t");
      break;
    case 22:
      // Once 16 titles are stacked, further pushes are dropped and the older ones stay.
      if (title_stack_.size() < 16) title_stack_.push_back(title_);
      break;
    case 23:
      if (!title_stack_.empty()) {
        // The title is used before the pop, which destroys the string that back() refers to.
        SetTitle(title_stack_.back());
        title_stack_.pop_back();
      }
      break;
    default:
      break;
  }
}

// Each screen has its own stack of 16 entries, so flags set on the alternate screen do not leak
// into the primary. idx, from 0 to 15, marks the entry in force.
void Terminal::KittyKeyboard(const CsiParams& p, char marker) {
  int scr = alt_active_ ? 1 : 0;
  uint32_t* stack = kitty_flags_[scr];
  int& idx = kitty_index_[scr];
  switch (marker) {
    case '>': {  // push
      uint32_t flags = p.Raw(0) & 31;
      // On a full stack the entries shift down by one, which loses the oldest, and the new flags
      // go on top with idx still 15.
      if (idx < 15)
        idx++;
      else
        std::copy(stack + 1, stack + 16, stack);
      stack[idx] = flags;
      break;
    }
    case '<': {  // pop n
      int n = int(p.Get(0, 1));
      // From idx 2, popping 2 returns to entry 0 and its flags, but popping 3 goes past the base
      // and clears everything to 0.
      if (n > idx) {
        std::fill(stack, stack + 16, 0u);
        idx = 0;
      } else {
        idx -= n;
      }
      break;
    }
    case '=': {  // set with mode 1 set, 2 or, 3 and-not
      // Changes the current entry in place without pushing. A mode other than 1, 2 or 3 is
      // ignored.
      uint32_t flags = p.Raw(0) & 31;
      uint32_t mode = p.Get(1, 1);
      if (mode == 1)
        stack[idx] = flags;
      else if (mode == 2)
        stack[idx] |= flags;
      else if (mode == 3)
        stack[idx] &= ~flags;
      break;
    }
    default:
      break;
  }
}

}  // namespace vtlib
