// The number scanner, transform lists and path data.
#include <cmath>
#include <cstdlib>
#include <string>
#include <numbers>

#include "navo/internal/svg/internal.h"

namespace navo::svg {

// ---- scanner ------------------------------------------------------------------------------------

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

void Scanner::SkipSpace() {
  while (pos < s.size() && IsSpace(s[pos])) pos++;
}

void Scanner::SkipSep() {
  SkipSpace();
  if (pos < s.size() && s[pos] == ',') pos++;
  SkipSpace();
}

bool Scanner::Number(double* v) {
  size_t i = pos, n = s.size();
  if (i < n && (s[i] == '+' || s[i] == '-')) i++;
  size_t digits = 0;
  while (i < n && s[i] >= '0' && s[i] <= '9') i++, digits++;
  if (i < n && s[i] == '.') {
    size_t j = i + 1, frac = 0;
    while (j < n && s[j] >= '0' && s[j] <= '9') j++, frac++;
    if (frac > 0 || digits > 0) {
      digits += frac;
      i = j;
    }
  }
  if (digits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < n && (s[j] == '+' || s[j] == '-')) j++;
    size_t ed = 0;
    while (j < n && s[j] >= '0' && s[j] <= '9') j++, ed++;
    if (ed > 0) i = j;
  }
  std::string text(s.substr(pos, i - pos));
  errno = 0;
  char* end = nullptr;
  double d = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return false;
  if (!std::isfinite(d)) return false;
  if (errno == ERANGE && std::fabs(d) > 1) return false;  // overflow; underflow to 0 is fine
  *v = d;
  pos = i;
  return true;
}

std::vector<double> Numbers(std::string_view text) {
  std::vector<double> out;
  Scanner sc{text, 0};
  for (;;) {
    sc.SkipSep();
    double v;
    if (!sc.Number(&v)) break;
    out.push_back(v);
  }
  return out;
}

// ---- transforms ---------------------------------------------------------------------------------

namespace {
bool IsNameByte(char c) {
  auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || u >= 0x80;
}
Matrix Rotate(double deg) {
  double a = deg * std::numbers::pi / 180;
  return {std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0};
}
}  // namespace

Matrix ParseTransform(std::string_view text) {
  Matrix result;
  Scanner sc{text, 0};
  for (;;) {
    sc.SkipSep();
    if (sc.AtEnd()) return result;
    size_t b = sc.pos;
    while (sc.pos < text.size() && IsNameByte(text[sc.pos])) sc.pos++;
    std::string_view name = text.substr(b, sc.pos - b);
    sc.SkipSpace();
    if (sc.AtEnd() || text[sc.pos] != '(') return kIdentity;
    sc.pos++;
    double args[6];
    int n = 0;
    bool closed = false;
    for (;;) {
      sc.SkipSep();
      if (sc.AtEnd()) break;
      if (text[sc.pos] == ')') {
        sc.pos++;
        closed = true;
        break;
      }
      double v;
      if (n == 6 || !sc.Number(&v)) return kIdentity;
      args[n++] = v;
    }
    if (!closed) return kIdentity;
    Matrix t;
    if (name == "matrix" && n == 6) {
      t = {args[0], args[1], args[2], args[3], args[4], args[5]};
    } else if (name == "translate" && (n == 1 || n == 2)) {
      t = Translate(args[0], n == 2 ? args[1] : 0);
    } else if (name == "scale" && (n == 1 || n == 2)) {
      t = {args[0], 0, 0, n == 2 ? args[1] : args[0], 0, 0};
    } else if (name == "rotate" && n == 1) {
      t = Rotate(args[0]);
    } else if (name == "rotate" && n == 3) {
      t = Mul(Mul(Translate(args[1], args[2]), Rotate(args[0])), Translate(-args[1], -args[2]));
    } else if (name == "skewX" && n == 1) {
      t = {1, 0, std::tan(args[0] * std::numbers::pi / 180), 1, 0, 0};
    } else if (name == "skewY" && n == 1) {
      t = {1, std::tan(args[0] * std::numbers::pi / 180), 0, 1, 0, 0};
    } else {
      return kIdentity;
    }
    result = Mul(result, t);
  }
}

// ---- path data ----------------------------------------------------------------------------------

Path ParsePath(std::string_view text) {
  Path p;
  Scanner sc{text, 0};
  char last = 0, prevUpper = 0;
  Point ctrl{0, 0};
  auto isCmd = [](char c) {
    switch (c) {
      case 'M': case 'm': case 'L': case 'l': case 'H': case 'h': case 'V': case 'v':
      case 'C': case 'c': case 'S': case 's': case 'Q': case 'q': case 'T': case 't':
      case 'A': case 'a': case 'Z': case 'z':
        return true;
      default:
        return false;
    }
  };
  for (;;) {
    sc.SkipSpace();
    if (sc.AtEnd()) break;
    char c = text[sc.pos];
    char cmd;
    if (isCmd(c)) {
      cmd = c;
      sc.pos++;
    } else if (last != 0 && last != 'Z' && last != 'z') {
      cmd = last;
    } else {
      break;
    }
    if (p.ops.empty() && cmd != 'M' && cmd != 'm') break;
    bool rel = cmd >= 'a' && cmd <= 'z';
    char up = rel ? char(cmd - 32) : cmd;
    Point base = rel ? p.cur : Point{0, 0};
    double a[7];
    auto read = [&](int n) {
      for (int i = 0; i < n; i++) {
        sc.SkipSep();
        if (!sc.Number(&a[i])) return false;
      }
      return true;
    };
    auto flag = [&](double* v) {
      sc.SkipSep();
      if (sc.AtEnd() || (text[sc.pos] != '0' && text[sc.pos] != '1')) return false;
      *v = text[sc.pos] == '1';
      sc.pos++;
      return true;
    };
    bool ok = true;
    switch (up) {
      case 'M':
        if (!(ok = read(2))) break;
        p.MoveTo(base.x + a[0], base.y + a[1]);
        cmd = rel ? 'l' : 'L';
        break;
      case 'L':
        if (!(ok = read(2))) break;
        p.LineTo(base.x + a[0], base.y + a[1]);
        break;
      case 'H':
        if (!(ok = read(1))) break;
        p.LineTo(base.x + a[0], p.cur.y);
        break;
      case 'V':
        if (!(ok = read(1))) break;
        p.LineTo(p.cur.x, base.y + a[0]);
        break;
      case 'C':
        if (!(ok = read(6))) break;
        p.CubicTo(base.x + a[0], base.y + a[1], base.x + a[2], base.y + a[3], base.x + a[4],
                  base.y + a[5]);
        ctrl = {base.x + a[2], base.y + a[3]};
        break;
      case 'S': {
        if (!(ok = read(4))) break;
        Point c1 = p.cur;
        if (prevUpper == 'C' || prevUpper == 'S') c1 = {2 * p.cur.x - ctrl.x, 2 * p.cur.y - ctrl.y};
        p.CubicTo(c1.x, c1.y, base.x + a[0], base.y + a[1], base.x + a[2], base.y + a[3]);
        ctrl = {base.x + a[0], base.y + a[1]};
        break;
      }
      case 'Q':
        if (!(ok = read(4))) break;
        p.QuadTo(base.x + a[0], base.y + a[1], base.x + a[2], base.y + a[3]);
        ctrl = {base.x + a[0], base.y + a[1]};
        break;
      case 'T': {
        if (!(ok = read(2))) break;
        Point c1 = p.cur;
        if (prevUpper == 'Q' || prevUpper == 'T') c1 = {2 * p.cur.x - ctrl.x, 2 * p.cur.y - ctrl.y};
        p.QuadTo(c1.x, c1.y, base.x + a[0], base.y + a[1]);
        ctrl = c1;
        break;
      }
      case 'A': {
        if (!(ok = read(3))) break;
        double large, sweep;
        if (!(ok = flag(&large) && flag(&sweep))) break;
        double xy[2];
        for (int i = 0; i < 2 && ok; i++) {
          sc.SkipSep();
          ok = sc.Number(&xy[i]);
        }
        if (!ok) break;
        p.ArcTo(large != 0, sweep != 0, a[0], a[1], a[2], base.x + xy[0], base.y + xy[1]);
        break;
      }
      case 'Z':
        p.Close();
        break;
    }
    if (!ok) break;
    last = cmd;
    prevUpper = up;
  }
  return p;
}

}  // namespace navo::svg
