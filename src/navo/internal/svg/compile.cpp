// The compiler: element tree plus computed styles to the render tree. It resolves use, symbol,
// switch, paint servers, clip paths and masks, and bounds the expansion of hostile documents:
// a budget of compiled elements and of path points, every element's geometry parsed once and
// shared, and a nesting cap on use, viewport, clip and mask references.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "navo/internal/svg/internal.h"

namespace navo::svg {

namespace {

bool IsShapeName(std::string_view n) {
  return n == "line" || n == "path" || n == "rect" || n == "circle" || n == "ellipse" ||
         n == "polygon" || n == "polyline";
}

struct CachedPath {
  double vw = 0, vh = 0;
  std::shared_ptr<const Path> path;
};

// Restores a value on scope exit.
template <typename T>
struct Saved {
  T& ref;
  T old;
  explicit Saved(T& r) : ref(r), old(r) {}
  ~Saved() { ref = old; }
};

struct Counter {
  int& n;
  explicit Counter(int& c) : n(c) { n++; }
  ~Counter() { n--; }
};

class Compiler {
 public:
  explicit Compiler(const Elem& root) : root_(root) {
    std::vector<const Elem*> stack{&root};
    while (!stack.empty()) {
      const Elem* e = stack.back();
      stack.pop_back();
      std::string_view id = e->Attr("id");
      if (!id.empty()) ids_.try_emplace(id, e);
      for (auto it = e->kids.rbegin(); it != e->kids.rend(); ++it) stack.push_back(it->get());
    }
  }

  DocData Doc();

 private:
  std::unique_ptr<Node> ElemNode(const Elem& e, const Style& parent);
  void Group(Node* n, const Elem& e, const Style& st);
  void Finish(Node* n, const Style& st);
  std::unique_ptr<Node> Viewport(const Elem& e, const Style& st, double x, double y, double w,
                                 double h);
  bool Use(Node* n, const Elem& e, const Style& st);
  std::shared_ptr<const Path> ShapePath(const Elem& e);
  Path BuildPath(const Elem& e);
  std::pair<double, double> Radii(const Elem& e);
  Paint ResolvePaint(const PaintSpec& ps, const Style& st);
  std::shared_ptr<const Gradient> GradientOf(const Elem& e);
  std::vector<Stop> Stops(const Elem& e);
  std::shared_ptr<const ClipDef> ClipRef(const std::string& id);
  std::unique_ptr<Node> ClipKid(const Elem& e, const Style& parent, int depth);
  std::shared_ptr<const MaskDef> MaskRef(const std::string& id);
  double Length(const Elem& e, std::string_view attr, double ref, double def);
  Style StyleOf(const Elem& e, const Style& parent) { return ComputeStyle(e, parent, vw_, vh_); }
  const Style& DomStyle(const Elem& e);
  double Diag() const { return std::sqrt((vw_ * vw_ + vh_ * vh_) / 2); }
  const Elem* ByID(std::string_view id) const {
    auto it = ids_.find(id);
    return it == ids_.end() ? nullptr : it->second;
  }
  static std::string HrefID(const Elem& e) {
    std::string_view h = Trim(e.Attr("href"));
    if (h.empty() || h[0] != '#') return {};
    return std::string(h.substr(1));
  }

  const Elem& root_;
  std::unordered_map<std::string_view, const Elem*> ids_;
  std::unordered_map<const Elem*, Style> styles_;
  std::unordered_map<const Elem*, std::shared_ptr<const Gradient>> grads_;
  std::unordered_map<const Elem*, std::shared_ptr<const ClipDef>> clips_;
  std::unordered_map<const Elem*, std::shared_ptr<const MaskDef>> masks_;
  std::unordered_map<const Elem*, CachedPath> paths_;
  std::vector<const Elem*> using_;
  int budget_ = kCompileBudget;
  int64_t points_ = kPointBudget;
  double vw_ = 0, vh_ = 0;
  Style base_;
  bool current_ = false;
  int treeDepth_ = 0, useDepth_ = 0, viewportDepth_ = 0, clipDepth_ = 0, maskDepth_ = 0;
};

double Compiler::Length(const Elem& e, std::string_view attr, double ref, double def) {
  if (!e.Has(attr)) return def;
  auto [v, ok] = ParseLength(e.Attr(attr), ref);
  return ok ? v : def;
}

const Style& Compiler::DomStyle(const Elem& e) {
  if (auto it = styles_.find(&e); it != styles_.end()) return it->second;
  std::vector<const Elem*> chain;
  const Elem* p = &e;
  while (p != nullptr && !styles_.count(p)) {
    chain.push_back(p);
    p = p->parent;
  }
  const Style* parent = p ? &styles_[p] : &base_;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    Style s = StyleOf(**it, *parent);
    parent = &(styles_[*it] = std::move(s));
  }
  return *parent;
}

DocData Compiler::Doc() {
  DocData d;
  auto [vb, vbOK] = ParseViewBox(root_.Attr("viewBox"));
  auto abs = [&](std::string_view a, double* out) {
    std::string_view t = Trim(root_.Attr(a));
    if (t.empty() || t.back() == '%') return false;
    auto [v, ok] = ParseLength(t, 0);
    if (ok) *out = v;
    return ok;
  };
  double w = 0, h = 0;
  bool hw = abs("width", &w), hh = abs("height", &h);
  if (!(hw && hh)) {
    if (!vbOK) {
      if (!hw) w = 300;
      if (!hh) h = 150;
    } else if (hw) {
      h = w * vb.h / vb.w;
    } else if (hh) {
      w = h * vb.w / vb.h;
    } else {
      w = vb.w;
      h = vb.h;
    }
  }
  vw_ = vbOK ? vb.w : w;
  vh_ = vbOK ? vb.h : h;
  d.view = vbOK ? vb : Box{0, 0, w, h};
  d.par = ParseAspect(root_.Attr("preserveAspectRatio"));
  d.w = std::isfinite(w) ? std::max(w, 0.0) : 0;
  d.h = std::isfinite(h) ? std::max(h, 0.0) : 0;
  Style rs = StyleOf(root_, base_);
  if (rs.display) {
    auto n = std::make_unique<Node>();
    Group(n.get(), root_, rs);
    Finish(n.get(), rs);
    d.root = std::move(n);
  }
  d.current = current_;
  return d;
}

std::unique_ptr<Node> Compiler::ElemNode(const Elem& e, const Style& parent) {
  const std::string& name = e.name;
  bool shape = IsShapeName(name);
  if (!(name == "g" || name == "a" || name == "svg" || name == "use" || name == "switch" || shape))
    return nullptr;
  if (budget_ <= 0 || treeDepth_ >= kMaxTreeDepth) return nullptr;
  budget_--;
  Counter depth(treeDepth_);
  Style st = StyleOf(e, parent);
  if (!st.display) return nullptr;
  auto n = std::make_unique<Node>();
  if (name == "g" || name == "a") {
    Group(n.get(), e, st);
  } else if (name == "svg") {
    double x = Length(e, "x", vw_, 0), y = Length(e, "y", vh_, 0);
    double w = Length(e, "width", vw_, vw_), h = Length(e, "height", vh_, vh_);
    if (!(w > 0) || !(h > 0)) return nullptr;
    if (auto v = Viewport(e, st, x, y, w, h)) n->kids.push_back(std::move(v));
  } else if (name == "use") {
    if (!Use(n.get(), e, st)) return nullptr;
  } else if (name == "switch") {
    for (const auto& k : e.kids) {
      if (!k->Attr("requiredExtensions").empty()) continue;
      if (k->name == "title" || k->name == "desc" || k->name == "metadata") continue;
      if (auto kn = ElemNode(*k, st)) n->kids.push_back(std::move(kn));
      break;
    }
  } else {
    if (!st.visible) return nullptr;
    auto path = ShapePath(e);
    if (!path || path->ops.empty()) return nullptr;
    // Every shown copy of a path counts against the document's point budget.
    points_ -= int64_t(path->pts.size()) + 1;
    if (points_ < 0) return nullptr;
    auto s = std::make_unique<Shape>();
    s->path = std::move(path);
    s->fill = ResolvePaint(st.fill, st);
    s->stroke = ResolvePaint(st.stroke, st);
    s->fillOpacity = st.fillOpacity;
    s->strokeOpacity = st.strokeOpacity;
    s->evenOdd = st.fillEvenOdd;
    s->width = st.strokeWidth;
    s->miter = st.miterLimit;
    s->cap = st.cap;
    s->join = st.join;
    s->dashes = st.dashes;
    s->dashOffset = st.dashOffset;
    s->strokeFirst = st.strokeFirst;
    n->shape = std::move(s);
  }
  if (!n->shape && n->kids.empty()) return nullptr;
  if (e.Has("transform")) n->m = Mul(ParseTransform(e.Attr("transform")), n->m);
  Finish(n.get(), st);
  return n;
}

void Compiler::Group(Node* n, const Elem& e, const Style& st) {
  for (const auto& k : e.kids)
    if (auto kn = ElemNode(*k, st)) n->kids.push_back(std::move(kn));
}

void Compiler::Finish(Node* n, const Style& st) {
  n->opacity = st.opacity;
  n->clip = ClipRef(st.clipPath);
  n->mask = MaskRef(st.mask);
  if (n->shape) {
    auto [ok, bx] = Bounds(*n->shape->path);
    n->hasBox = ok;
    n->bbox = bx;
    n->single = n->shape->fill.kind == 0 || n->shape->stroke.kind == 0;
    n->hasInk = ok;
    n->ink = bx;
    const Shape& s = *n->shape;
    if (ok && s.stroke.kind != 0 && s.width > 0) {
      // Miter tips reach at most miter / 2 widths out, square caps sqrt(2) / 2.
      double reach = s.width / 2 * std::max({s.join == 0 ? s.miter : 1.0, s.cap == 2 ? 1.5 : 1.0});
      n->ink = {bx.x - reach, bx.y - reach, bx.w + 2 * reach, bx.h + 2 * reach};
    }
  } else {
    n->hasBox = false;
    for (const auto& k : n->kids) {
      if (!k->hasBox) continue;
      Box b = TransformBox(k->bbox, k->m);
      n->bbox = n->hasBox ? Union(n->bbox, b) : b;
      n->hasBox = true;
    }
    for (const auto& k : n->kids) {
      if (!k->hasInk) continue;
      Box b = TransformBox(k->ink, k->m);
      n->ink = n->hasInk ? Union(n->ink, b) : b;
      n->hasInk = true;
    }
    n->single = n->kids.empty() || (n->kids.size() == 1 && n->kids[0]->flat);
  }
  n->flat = n->clip || n->mask || n->single;
}

std::unique_ptr<Node> Compiler::Viewport(const Elem& e, const Style& st, double x, double y,
                                         double w, double h) {
  if (viewportDepth_ >= kMaxRefNesting) return nullptr;
  Counter depth(viewportDepth_);
  Saved<double> sw(vw_), sh(vh_);
  auto inner = std::make_unique<Node>();
  if (auto [vb, ok] = ParseViewBox(e.Attr("viewBox")); ok) {
    inner->m = ViewBoxTransform(ParseAspect(e.Attr("preserveAspectRatio")), vb, w, h);
    vw_ = vb.w;
    vh_ = vb.h;
  } else {
    vw_ = w;
    vh_ = h;
  }
  Group(inner.get(), e, st);
  if (inner->kids.empty()) return nullptr;
  Finish(inner.get(), base_);
  auto outer = std::make_unique<Node>();
  outer->m = Translate(x, y);
  outer->kids.push_back(std::move(inner));
  Finish(outer.get(), base_);
  // Content that cannot reach the viewport's edge needs no clip (and so no layer).
  Box in = TransformBox(outer->kids[0]->ink, outer->kids[0]->m);
  if (outer->kids[0]->hasInk && std::isfinite(in.w) && std::isfinite(in.h) && in.x >= 0 &&
      in.y >= 0 && in.x + in.w <= w && in.y + in.h <= h)
    return outer;
  auto clip = std::make_shared<ClipDef>();
  auto kid = std::make_unique<Node>();
  auto s = std::make_unique<Shape>();
  auto p = std::make_shared<Path>();
  p->Rect(0, 0, w, h, 0, 0);
  s->path = std::move(p);
  kid->shape = std::move(s);
  clip->kids.push_back(std::move(kid));
  outer->clip = std::move(clip);
  outer->flat = true;
  return outer;
}

bool Compiler::Use(Node* n, const Elem& e, const Style& st) {
  const Elem* t = ByID(HrefID(e));
  if (t == nullptr) return false;
  if (std::find(using_.begin(), using_.end(), t) != using_.end()) return false;
  for (const Elem* a = &e; a != nullptr; a = a->parent)
    if (a == t) return false;
  // Distinct chains of uses are not repeats; their nesting is capped instead.
  if (useDepth_ >= kMaxRefNesting) return false;
  Counter depth(useDepth_);
  using_.push_back(t);
  struct Pop {
    std::vector<const Elem*>& v;
    ~Pop() { v.pop_back(); }
  } pop{using_};
  double x = Length(e, "x", vw_, 0), y = Length(e, "y", vh_, 0);
  if (t->name == "symbol") {
    Style ss = StyleOf(*t, st);
    if (!ss.display) return false;
    double w = Length(e, "width", vw_, vw_), h = Length(e, "height", vh_, vh_);
    if (!(w > 0) || !(h > 0)) return false;
    auto v = Viewport(*t, ss, x, y, w, h);
    if (!v) return false;
    n->kids.push_back(std::move(v));
    return true;
  }
  auto kn = ElemNode(*t, st);
  if (!kn) return false;
  n->m = Translate(x, y);
  n->kids.push_back(std::move(kn));
  return true;
}

std::pair<double, double> Compiler::Radii(const Elem& e) {
  auto one = [&](std::string_view a, double ref, double* out) {
    if (!e.Has(a)) return false;
    auto [v, ok] = ParseLength(e.Attr(a), ref);
    if (!ok || v < 0) return false;
    *out = v;
    return true;
  };
  double rx = 0, ry = 0;
  bool hx = one("rx", vw_, &rx), hy = one("ry", vh_, &ry);
  if (hx && hy) return {rx, ry};
  if (hx) return {rx, rx};
  if (hy) return {ry, ry};
  return {0, 0};
}

std::shared_ptr<const Path> Compiler::ShapePath(const Elem& e) {
  // Geometry is parsed once per element (per viewport size, which percentages depend on) and
  // shared by every node that shows it.
  auto it = paths_.find(&e);
  if (it != paths_.end() && (e.name == "path" || (it->second.vw == vw_ && it->second.vh == vh_)))
    return it->second.path;
  auto p = std::make_shared<const Path>(BuildPath(e));
  paths_[&e] = CachedPath{vw_, vh_, p};
  return p;
}

Path Compiler::BuildPath(const Elem& e) {
  Path p;
  const std::string& n = e.name;
  if (n == "line") {
    p.MoveTo(Length(e, "x1", vw_, 0), Length(e, "y1", vh_, 0));
    p.LineTo(Length(e, "x2", vw_, 0), Length(e, "y2", vh_, 0));
  } else if (n == "path") {
    p = ParsePath(e.Attr("d"));
  } else if (n == "rect") {
    double x = Length(e, "x", vw_, 0), y = Length(e, "y", vh_, 0);
    double w = Length(e, "width", vw_, 0), h = Length(e, "height", vh_, 0);
    if (!(w > 0) || !(h > 0)) return p;
    auto [rx, ry] = Radii(e);
    p.Rect(x, y, w, h, std::min(rx, w / 2), std::min(ry, h / 2));
  } else if (n == "circle") {
    double r = Length(e, "r", Diag(), 0);
    if (!(r > 0)) return p;
    p.Ellipse(Length(e, "cx", vw_, 0), Length(e, "cy", vh_, 0), r, r);
  } else if (n == "ellipse") {
    auto [rx, ry] = Radii(e);
    if (!(rx > 0) || !(ry > 0)) return p;
    p.Ellipse(Length(e, "cx", vw_, 0), Length(e, "cy", vh_, 0), rx, ry);
  } else if (n == "polyline" || n == "polygon") {
    auto v = Numbers(e.Attr("points"));
    if (v.size() < 2) return p;
    p.MoveTo(v[0], v[1]);
    for (size_t i = 2; i + 1 < v.size(); i += 2) p.LineTo(v[i], v[i + 1]);
    if (n == "polygon") p.Close();
  }
  return p;
}

Paint Compiler::ResolvePaint(const PaintSpec& ps, const Style& st) {
  Paint p;
  auto simple = [&](uint8_t kind, const RGBA& c) {
    Paint q;
    if (kind == 1) {
      q.kind = 1;
      q.color = c;
    } else if (kind == 2) {
      if (st.colorSet) {
        q.kind = 1;
        q.color = st.color;
      } else {
        q.kind = 2;
        current_ = true;
      }
    }
    return q;
  };
  if (ps.kind != 3) return simple(ps.kind, ps.color);
  const Elem* t = ByID(ps.id);
  if (t && (t->name == "linearGradient" || t->name == "radialGradient")) {
    auto g = GradientOf(*t);
    if (g && !g->stops.empty()) {
      p.kind = 3;
      p.grad = std::move(g);
    }
    return p;
  }
  return simple(ps.fallback, ps.color);
}

std::shared_ptr<const Gradient> Compiler::GradientOf(const Elem& e) {
  if (auto it = grads_.find(&e); it != grads_.end()) return it->second;
  std::vector<const Elem*> chain{&e};
  while (chain.size() < 32) {
    const Elem* n = ByID(HrefID(*chain.back()));
    if (!n || (n->name != "linearGradient" && n->name != "radialGradient")) break;
    if (std::find(chain.begin(), chain.end(), n) != chain.end()) break;
    chain.push_back(n);
  }
  auto g = std::make_shared<Gradient>();
  g->radial = e.name == "radialGradient";
  auto first = [&](std::string_view attr) -> const Elem* {
    for (const Elem* c : chain)
      if (c->Has(attr)) return c;
    return nullptr;
  };
  if (const Elem* c = first("gradientUnits")) g->bbox = Trim(c->Attr("gradientUnits")) != "userSpaceOnUse";
  if (const Elem* c = first("gradientTransform")) g->m = ParseTransform(c->Attr("gradientTransform"));
  if (const Elem* c = first("spreadMethod")) {
    std::string_view v = Trim(c->Attr("spreadMethod"));
    g->spread = v == "reflect" ? 1 : (v == "repeat" ? 2 : 0);
  }
  auto same = [&](std::string_view attr) -> const Elem* {
    for (const Elem* c : chain)
      if (c->name == e.name && c->Has(attr)) return c;
    return nullptr;
  };
  auto coord = [&](std::string_view attr, std::string_view def, double userRef) {
    double ref = g->bbox ? 1 : userRef;
    if (const Elem* c = same(attr)) {
      auto [v, ok] = ParseLength(c->Attr(attr), ref);
      if (ok) return v;
    }
    return ParseLength(def, ref).first;
  };
  if (!g->radial) {
    g->x1 = coord("x1", "0%", vw_);
    g->y1 = coord("y1", "0%", vh_);
    g->x2 = coord("x2", "100%", vw_);
    g->y2 = coord("y2", "0%", vh_);
  } else {
    g->cx = coord("cx", "50%", vw_);
    g->cy = coord("cy", "50%", vh_);
    g->r = coord("r", "50%", Diag());
    g->fx = same("fx") ? coord("fx", "50%", vw_) : g->cx;
    g->fy = same("fy") ? coord("fy", "50%", vh_) : g->cy;
    g->fr = coord("fr", "0%", Diag());
    double d = std::hypot(g->fx - g->cx, g->fy - g->cy);
    if (d > 0.999 * g->r && d > 0) {
      g->fx = g->cx + (g->fx - g->cx) * 0.999 * g->r / d;
      g->fy = g->cy + (g->fy - g->cy) * 0.999 * g->r / d;
    }
  }
  for (const Elem* c : chain) {
    auto stops = Stops(*c);
    if (!stops.empty()) {
      g->stops = std::move(stops);
      break;
    }
  }
  grads_[&e] = g;
  return g;
}

std::vector<Stop> Compiler::Stops(const Elem& e) {
  std::vector<Stop> out;
  double maxOff = 0;
  for (const auto& k : e.kids) {
    if (k->name != "stop") continue;
    const Style& st = DomStyle(*k);
    Stop s;
    s.offset = std::max(ParseOpacity(Trim(k->Attr("offset")), 0), maxOff);
    maxOff = s.offset;
    if (st.stopColor.kind == 2) {
      if (st.colorSet) {
        s.color = st.color;
      } else {
        s.current = true;
        current_ = true;
      }
    } else {
      s.color = st.stopColor.color;
    }
    s.opacity = st.stopOpacity;
    out.push_back(s);
  }
  return out;
}

std::shared_ptr<const ClipDef> Compiler::ClipRef(const std::string& id) {
  if (id.empty()) return nullptr;
  const Elem* e = ByID(id);
  if (!e || e->name != "clipPath") return nullptr;
  if (auto it = clips_.find(e); it != clips_.end()) return it->second;
  // A chain of clip paths is capped; the refused link is not cached, so a shallower reference to
  // the same element still compiles it.
  if (clipDepth_ >= kMaxRefNesting) return nullptr;
  Counter depth(clipDepth_);
  clips_[e] = nullptr;
  auto c = std::make_shared<ClipDef>();
  c->m = e->Has("transform") ? ParseTransform(e->Attr("transform")) : kIdentity;
  c->bbox = Trim(e->Attr("clipPathUnits")) == "objectBoundingBox";
  Style st = DomStyle(*e);
  for (const auto& k : e->kids)
    if (auto kn = ClipKid(*k, st, 0)) c->kids.push_back(std::move(kn));
  c->clip = ClipRef(st.clipPath);
  clips_[e] = c;
  return c;
}

std::unique_ptr<Node> Compiler::ClipKid(const Elem& e, const Style& parent, int depth) {
  if (budget_ <= 0 || depth >= 2) return nullptr;
  budget_--;
  Style st = StyleOf(e, parent);
  if (!st.display || !st.visible) return nullptr;
  auto n = std::make_unique<Node>();
  n->m = ParseTransform(e.Attr("transform"));
  if (IsShapeName(e.name)) {
    auto path = ShapePath(e);
    if (!path || path->ops.empty()) return nullptr;
    points_ -= int64_t(path->pts.size()) + 1;
    if (points_ < 0) return nullptr;
    auto s = std::make_unique<Shape>();
    s->path = std::move(path);
    s->evenOdd = st.clipEvenOdd;
    n->shape = std::move(s);
    return n;
  }
  if (e.name == "use") {
    const Elem* t = ByID(HrefID(e));
    if (!t || !IsShapeName(t->name)) return nullptr;
    auto kn = ClipKid(*t, st, depth + 1);
    if (!kn) return nullptr;
    n->m = Mul(n->m, Translate(Length(e, "x", vw_, 0), Length(e, "y", vh_, 0)));
    n->kids.push_back(std::move(kn));
    return n;
  }
  return nullptr;
}

std::shared_ptr<const MaskDef> Compiler::MaskRef(const std::string& id) {
  if (id.empty()) return nullptr;
  const Elem* e = ByID(id);
  if (!e || e->name != "mask") return nullptr;
  if (auto it = masks_.find(e); it != masks_.end()) return it->second;
  if (maskDepth_ >= kMaxRefNesting) return nullptr;
  Counter depth(maskDepth_);
  masks_[e] = nullptr;
  auto m = std::make_shared<MaskDef>();
  m->units = Trim(e->Attr("maskUnits")) != "userSpaceOnUse";
  m->content = Trim(e->Attr("maskContentUnits")) == "objectBoundingBox";
  double rx = m->units ? 1 : vw_, ry = m->units ? 1 : vh_;
  m->region = {Length(*e, "x", rx, -0.1 * rx), Length(*e, "y", ry, -0.1 * ry),
               Length(*e, "width", rx, 1.2 * rx), Length(*e, "height", ry, 1.2 * ry)};
  Style st = DomStyle(*e);
  m->alpha = st.maskAlpha;
  for (const auto& k : e->kids)
    if (auto kn = ElemNode(*k, st)) m->kids.push_back(std::move(kn));
  masks_[e] = m;
  return m;
}

}  // namespace

DocData Compile(const Elem& root) { return Compiler(root).Doc(); }

}  // namespace navo::svg
