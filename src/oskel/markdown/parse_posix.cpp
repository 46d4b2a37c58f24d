// Markdown text to the preview's model. The syntax tree comes from cmark-gfm; both walks over it
// (blocks, then each block's inlines) run on cmark's iterator with explicit stacks, so a document
// nested 100,000 levels deep costs heap, not stack.
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "base/path.h"
#include "base/strings.h"
#include "navo/ui/paint/svg.h"
#include "oskel/highlight/highlight.h"
#include "oskel/markdown/markdown.h"
#include "oskel/vfs/vfs.h"

namespace oskel::markdown {

namespace {

// ---- the tree ----

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MARKDOWN_HEAP_TREE 1  // every node a heap allocation of its own, for the sanitizers to see
#endif

// The memory of one parse: cmark's nodes, buffers and parser state carved from large zeroed
// blocks and given back all at once. A document of a million bytes makes some hundred thousand
// small allocations that the heap would otherwise track one by one, free one by one when the tree
// is dropped, and consolidate afterwards; here a node costs a pointer bump and the tree is freed
// without being walked. cmark's allocator hooks take no context, so the hooks fill the arena that
// the calling thread made current; a tree's nodes are read and iterated (which allocates too) only
// while it is current.
class Arena {
 public:
  Arena() = default;
  ~Arena() {
    for (char* b : blocks_) std::free(b);
    for (char* b : own_) std::free(b);
  }
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // n zeroed bytes (every byte of a block is handed out once, and blocks come zeroed).
  void* alloc(size_t n) {
    size_t need = kHeader + round(n);
    if (need > kBlock / 4) {
      // A large allocation (a long line or a long block's text) gets a block of its own, resized
      // and freed in place, so that growing it leaves no copies behind.
      auto* b = static_cast<char*>(std::calloc(1, need + kHeader));
      if (b == nullptr) std::abort();
      own_.push_back(b);
      setSize(b + kPad, n | kOwn);
      return b + kPad;
    }
    if (need > left_) {
      auto* b = static_cast<char*>(std::calloc(1, kBlock));
      if (b == nullptr) std::abort();
      blocks_.push_back(b);
      at_ = b + kHeader;
      left_ = kBlock - kHeader;
    }
    char* p = at_ + kHeader;
    at_ += need;
    left_ -= need;
    last_ = p;
    setSize(p, n);
    return p;
  }
  // p's bytes in an allocation of n bytes; the last allocation grows in place while its block
  // has room.
  void* grow(void* p, size_t n) {
    if (n > SIZE_MAX / 2) std::abort();
    if (p == nullptr) return alloc(n);
    size_t old = size(p);
    if ((old & kOwn) != 0) {
      old &= ~kOwn;
      if (n <= old) return p;
      char* base = static_cast<char*>(p) - kPad;
      auto* b = static_cast<char*>(std::realloc(base, kPad + n));
      if (b == nullptr) std::abort();
      *std::find(own_.begin(), own_.end(), base) = b;
      setSize(b + kPad, n | kOwn);
      return b + kPad;
    }
    if (n <= old) return p;
    if (p == last_ && round(n) - round(old) <= left_) {
      at_ += round(n) - round(old);
      left_ -= round(n) - round(old);
      setSize(p, n);
      return p;
    }
    void* q = alloc(n);
    std::memcpy(q, p, old);
    return q;
  }
  // Gives a large allocation back; the small ones go with the arena.
  void release(void* p) {
    if (p == nullptr || (size(p) & kOwn) == 0) return;
    char* base = static_cast<char*>(p) - kPad;
    auto it = std::find(own_.begin(), own_.end(), base);
    std::free(base);
    *it = own_.back();
    own_.pop_back();
  }

  // The hooks for cmark.
  static cmark_mem* Hooks() {
    static cmark_mem mem{
        .calloc = [](size_t count, size_t size) -> void* {
          if (size != 0 && count > SIZE_MAX / 2 / size) std::abort();  // a size must leave kOwn clear
          return current->alloc(count * size);
        },
        .realloc = [](void* p, size_t n) -> void* { return current->grow(p, n); },
        .free = [](void* p) { current->release(p); },
    };
    return &mem;
  }

  // Makes this arena the one the calling thread's cmark allocations use until the guard ends.
  struct Current {
    Arena* previous;
    explicit Current(Arena& a) : previous(std::exchange(current, &a)) {}
    ~Current() { current = previous; }
    Current(const Current&) = delete;
    Current& operator=(const Current&) = delete;
  };

 private:
  // Each allocation's size sits in the 8 bytes before it, sizes round to 16 bytes and blocks
  // start 16-aligned (malloc's alignment): the cursor stays 8 past a multiple of 16, so every
  // allocation is as aligned as malloc's. A large allocation starts 16 bytes into its block.
  static constexpr size_t kHeader = 8;
  static constexpr size_t kPad = 16;
  static constexpr size_t kOwn = size_t{1} << 63;  // marks a size: the allocation has its own block
  static constexpr size_t kBlock = size_t{256} << 10;
  static size_t round(size_t n) { return (n + 15) & ~size_t{15}; }
  static size_t size(const void* p) {
    size_t n;
    std::memcpy(&n, static_cast<const char*>(p) - kHeader, sizeof n);
    return n;
  }
  static void setSize(void* p, size_t n) { std::memcpy(static_cast<char*>(p) - kHeader, &n, sizeof n); }

  static thread_local Arena* current;

  std::vector<char*> blocks_;  // shared blocks, freed with the arena
  std::vector<char*> own_;     // the large allocations' blocks
  char* at_ = nullptr;
  size_t left_ = 0;
  void* last_ = nullptr;  // the last allocation made in the current block
};

thread_local Arena* Arena::current = nullptr;

// One parsed document, freed with its parser.
struct Tree {
  Arena arena;
  Arena::Current use{arena};
  cmark_parser* parser = nullptr;
  cmark_node* doc = nullptr;
  explicit Tree(std::string_view text) {
    static std::once_flag registered;
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
#if defined(MARKDOWN_HEAP_TREE)
    parser = cmark_parser_new(CMARK_OPT_DEFAULT);
#else
    parser = cmark_parser_new_with_mem(CMARK_OPT_DEFAULT, Arena::Hooks());
#endif
    for (const char* name : {"table", "strikethrough", "tasklist", "autolink"}) {
      if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name)) {
        cmark_parser_attach_syntax_extension(parser, ext);
      }
    }
    cmark_parser_feed(parser, text.data(), text.size());
    doc = cmark_parser_finish(parser);
  }
  ~Tree() {
#if defined(MARKDOWN_HEAP_TREE)
    if (doc != nullptr) cmark_node_free(doc);
    if (parser != nullptr) cmark_parser_free(parser);
#endif
    // Otherwise the arena holds everything the parser and the tree allocated.
  }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
};

std::string_view typeName(cmark_node* n) {
  const char* s = cmark_node_get_type_string(n);
  return s == nullptr ? std::string_view() : std::string_view(s);
}

std::string literal(cmark_node* n) {
  const char* s = cmark_node_get_literal(n);
  return s == nullptr ? std::string() : std::string(s);
}

bool blank(std::string_view s) { return base::TrimSpace(s).empty(); }

// Runs gathered with their texts in one buffer, then stored at once: a paragraph's runs cost one
// copy of its text into the preview's store, not an allocation per run.
class RunBuilder {
 public:
  void clear() {
    buf_.clear();
    runs_.clear();
    at_.clear();
  }
  bool empty() const { return runs_.empty(); }
  // A new run in the given style holding text.
  void add(const Inline& style, std::string_view text) {
    runs_.push_back(style);
    at_.emplace_back(buf_.size(), text.size());
    buf_ += text;
  }
  // More text for the last run.
  void extend(std::string_view text) {
    buf_ += text;
    at_.back().second += text.size();
  }
  Inline& last() { return runs_.back(); }
  // The runs, their texts now in the store; the builder is left empty.
  std::vector<Inline> finish(Store& store) {
    std::string_view all = store.Add(buf_);
    std::vector<Inline> out(runs_.begin(), runs_.end());
    for (size_t i = 0; i < out.size(); i++) out[i].text = all.substr(at_[i].first, at_[i].second);
    clear();
    return out;
  }

 private:
  std::string buf_;
  std::vector<Inline> runs_;
  std::vector<std::pair<size_t, size_t>> at_;
};

bool anyText(const std::vector<Inline>& runs) {
  for (const Inline& r : runs) {
    if (!blank(r.text)) return true;
  }
  return false;
}

// The blocks a document gives, but for those that pictures split off: the leaf blocks and table
// rows, found by a walk over the containers that never enters a block's inlines.
size_t countBlocks(cmark_node* doc) {
  size_t count = 0;
  cmark_node* n = cmark_node_first_child(doc);
  while (n != nullptr) {
    cmark_node* down = nullptr;
    switch (cmark_node_get_type(n)) {
      case CMARK_NODE_PARAGRAPH:
      case CMARK_NODE_HEADING:
      case CMARK_NODE_CODE_BLOCK:
      case CMARK_NODE_HTML_BLOCK:
      case CMARK_NODE_THEMATIC_BREAK:
        count++;
        break;
      case CMARK_NODE_BLOCK_QUOTE:
      case CMARK_NODE_LIST:
      case CMARK_NODE_ITEM:
        down = cmark_node_first_child(n);
        break;
      default:
        if (typeName(n) == "table") {
          for (cmark_node* row = cmark_node_first_child(n); row != nullptr; row = cmark_node_next(row))
            count++;
        } else if (typeName(n) != "table_row") {
          down = cmark_node_first_child(n);
        }
        break;
    }
    if (down != nullptr) {
      n = down;
      continue;
    }
    // The next sibling, or the next sibling of the nearest ancestor that has one.
    while (n != nullptr && n != doc && cmark_node_next(n) == nullptr) n = cmark_node_parent(n);
    n = (n == nullptr || n == doc) ? nullptr : cmark_node_next(n);
  }
  return count;
}

// ---- the walk ----

// What a block inherits from its containers.
struct Ctx {
  int indent = 0;
  int quote = 0;
  std::string marker;
  bool tight = false;
  float offset = 0;
  float markerWidth = 0;
  int task = 0;  // 1 unchecked, 2 checked: the item's first paragraph shows a check box
};

// The style that encloses an inline: what its runs inherit.
struct Style {
  const Media* link = nullptr;  // the enclosing link's destination
  bool bold = false, italic = false, strike = false, code = false;
};

struct Frame {
  cmark_node* node = nullptr;
  Ctx ctx;
  bool firstDone = false;
  // Lists:
  bool list = false;
  bool bullet = false;
  bool listTight = false;
  int number = 0;
  float width = 0;
};

class Parser {
 public:
  Parser(Preview& pv, const StillCurrent& current) : pv_(pv), current_(current) {}

  void walk(cmark_node* doc);
  void prune();

 private:
  bool stillCurrent() const { return !current_ || current_(); }
  Ctx childCtx(Frame& parent);
  void emitText(cmark_node* n, BlockKind kind, const Ctx& c);
  void emitTable(cmark_node* n, const Ctx& c);
  std::vector<Inline> inlines(cmark_node* n, bool bold);
  void image(cmark_node* n, const Style& style);
  LoadedImage loadImage(const std::string& destination);
  std::shared_ptr<const CodeRuns> codeRuns(std::string language, std::string text);

  RunBuilder built_;  // the runs of the text block being walked

  Preview& pv_;
  const StillCurrent& current_;
  std::set<ImageKey> usedImages_;
  // The cache entries this parse used, by their key's address (map nodes do not move).
  std::set<const std::pair<std::string, std::string>*> usedCode_;
  int64_t budget_ = 0;
};

Ctx Parser::childCtx(Frame& f) {
  if (f.list) {
    Ctx c;
    c.indent = f.ctx.indent + 1;
    c.quote = f.ctx.quote;
    c.tight = f.listTight;
    c.offset = f.ctx.offset;
    c.markerWidth = f.width;
    c.marker = f.bullet ? "•" : std::to_string(f.number++) + ".";
    return c;
  }
  Ctx c = f.ctx;
  if (!f.firstDone) {
    // The marker goes to the first child only; the following children are indented past it.
    f.firstDone = true;
    if (!f.ctx.marker.empty()) {
      f.ctx.offset += 0.5f + f.ctx.markerWidth;
      f.ctx.markerWidth = 0;
      f.ctx.marker.clear();
    }
    f.ctx.task = 0;
  }
  return c;
}

void Parser::walk(cmark_node* doc) {
  std::vector<Frame> stack;
  cmark_iter* it = cmark_iter_new(doc);
  cmark_event_type ev;
  while ((ev = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
    cmark_node* n = cmark_iter_get_node(it);
    if (ev == CMARK_EVENT_EXIT) {
      if (!stack.empty() && stack.back().node == n) stack.pop_back();
      continue;
    }
    if (n == doc) {
      stack.push_back(Frame{.node = n});
      continue;
    }
    if (stack.empty()) continue;
    Ctx c = childCtx(stack.back());
    std::string_view type = typeName(n);
    auto skip = [&] { cmark_iter_reset(it, n, CMARK_EVENT_EXIT); };
    switch (cmark_node_get_type(n)) {
      case CMARK_NODE_THEMATIC_BREAK: {
        Block b{.kind = BlockKind::Rule};
        b.offset = c.offset, b.markerWidth = c.markerWidth, b.tight = c.tight, b.indent = c.indent;
        b.quote = c.quote, b.marker = c.marker;
        pv_.blocks.push_back(std::move(b));
        continue;
      }
      case CMARK_NODE_HTML_BLOCK: {
        std::string text = HTMLText(literal(n));
        if (blank(text)) continue;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        Block b{.kind = BlockKind::HTML};
        b.offset = c.offset, b.markerWidth = c.markerWidth, b.tight = c.tight, b.indent = c.indent;
        b.quote = c.quote, b.marker = c.marker;
        b.runs.push_back(Inline{.text = pv_.store.Add(text), .raw = true});
        pv_.blocks.push_back(std::move(b));
        continue;
      }
      case CMARK_NODE_CODE_BLOCK: {
        int len = 0, off = 0;
        char ch = 0;
        bool fenced = cmark_node_get_fenced(n, &len, &off, &ch) != 0;
        std::string language;
        if (fenced) {
          const char* info = cmark_node_get_fence_info(n);
          auto words = base::Fields(info == nullptr ? "" : info);
          if (!words.empty()) language = words[0];
        }
        Block b{.kind = BlockKind::Code};
        b.offset = c.offset, b.markerWidth = c.markerWidth, b.tight = c.tight, b.indent = c.indent;
        b.quote = c.quote, b.marker = c.marker, b.language = language;
        b.sharedRuns = codeRuns(std::move(language), literal(n));
        pv_.blocks.push_back(std::move(b));
        continue;
      }
      case CMARK_NODE_BLOCK_QUOTE:
        c.quote++;
        stack.push_back(Frame{.node = n, .ctx = std::move(c)});
        continue;
      case CMARK_NODE_LIST: {
        Frame f{.node = n};
        if (!c.marker.empty()) c.offset += 0.5f + c.markerWidth;
        f.bullet = cmark_node_get_list_type(n) == CMARK_BULLET_LIST;
        f.listTight = cmark_node_get_list_tight(n) != 0;
        f.number = cmark_node_get_list_start(n);
        if (f.bullet) {
          f.width = 1.5f;
        } else {
          int64_t count = 0;
          for (cmark_node* k = cmark_node_first_child(n); k != nullptr; k = cmark_node_next(k)) count++;
          int64_t last = int64_t{f.number} + count - 1;
          int digits = static_cast<int>(std::to_string(last < 0 ? -last : last).size());
          f.width = std::max((static_cast<float>(digits) + 1) * 0.65f, 1.5f);
        }
        c.marker.clear();
        c.task = 0;
        f.ctx = std::move(c);
        f.list = true;
        stack.push_back(std::move(f));
        continue;
      }
      case CMARK_NODE_ITEM:
        if (type == "tasklist") c.task = cmark_gfm_extensions_get_tasklist_item_checked(n) ? 2 : 1;
        stack.push_back(Frame{.node = n, .ctx = std::move(c)});
        continue;
      case CMARK_NODE_PARAGRAPH:
        emitText(n, BlockKind::Paragraph, c);
        skip();
        continue;
      case CMARK_NODE_HEADING:
        emitText(n, BlockKind::Heading, c);
        skip();
        continue;
      default:
        break;
    }
    if (type == "table") {
      emitTable(n, c);
      skip();
      continue;
    }
    // Any other container: its children with the same context.
    stack.push_back(Frame{.node = n, .ctx = std::move(c)});
  }
  cmark_iter_free(it);
}

void Parser::emitText(cmark_node* n, BlockKind kind, const Ctx& ctx) {
  bool heading = kind == BlockKind::Heading;
  Block b{.kind = kind};
  b.level = heading ? cmark_node_get_heading_level(n) : 0;
  b.offset = ctx.offset, b.markerWidth = ctx.markerWidth, b.tight = ctx.tight, b.indent = ctx.indent;
  b.quote = ctx.quote, b.marker = ctx.marker;
  if (!heading && ctx.task != 0 && !b.marker.empty()) b.marker = ctx.task == 2 ? "☑" : "☐";
  std::vector<Inline> runs = inlines(n, heading);
  auto consume = [&] {
    if (b.marker.empty()) return;
    b.offset += b.markerWidth + 0.5f;
    b.markerWidth = 0;
    b.marker.clear();
  };
  if (std::none_of(runs.begin(), runs.end(), [](const Inline& r) { return r.hasBitmap(); })) {
    // No picture splits the block: its runs are the block's as they are.
    if (anyText(runs)) {
      b.runs = std::move(runs);
      pv_.blocks.push_back(std::move(b));
    }
    return;
  }
  std::vector<Inline> pending;
  for (Inline& r : runs) {
    if (!r.hasBitmap()) {
      pending.push_back(std::move(r));
      continue;
    }
    if (anyText(pending)) {
      Block t = b;
      t.runs = std::move(pending);
      pv_.blocks.push_back(std::move(t));
      consume();
    }
    pending.clear();
    Block img = b;
    img.kind = BlockKind::Image;
    img.runs = {std::move(r)};
    pv_.blocks.push_back(std::move(img));
    consume();
  }
  if (anyText(pending)) {
    b.runs = std::move(pending);
    pv_.blocks.push_back(std::move(b));
  }
}

void Parser::emitTable(cmark_node* n, const Ctx& ctx) {
  uint16_t ncols = cmark_gfm_extensions_get_table_columns(n);
  uint8_t* al = cmark_gfm_extensions_get_table_alignments(n);
  std::vector<CellAlign> aligns;
  for (uint16_t i = 0; i < ncols && al != nullptr; i++) {
    aligns.push_back(al[i] == 'l'   ? CellAlign::Left
                     : al[i] == 'r' ? CellAlign::Right
                     : al[i] == 'c' ? CellAlign::Center
                                    : CellAlign::None);
  }
  Ctx c = ctx;
  for (cmark_node* row = cmark_node_first_child(n); row != nullptr; row = cmark_node_next(row)) {
    bool header = cmark_gfm_extensions_get_table_row_is_header(row) != 0;
    Block b{.kind = header ? BlockKind::TableHeader : BlockKind::TableRow};
    b.offset = c.offset, b.markerWidth = c.markerWidth, b.tight = c.tight, b.indent = c.indent;
    b.quote = c.quote, b.marker = c.marker, b.aligns = aligns;
    for (cmark_node* cell = cmark_node_first_child(row); cell != nullptr; cell = cmark_node_next(cell)) {
      b.cells.push_back(inlines(cell, header));
    }
    pv_.blocks.push_back(std::move(b));
    // A list marker is drawn once, beside the first row; later rows are indented past it.
    if (!c.marker.empty()) {
      c.offset += 0.5f + c.markerWidth;
      c.markerWidth = 0;
      c.marker.clear();
    }
  }
}

std::vector<Inline> Parser::inlines(cmark_node* root, bool bold) {
  RunBuilder& out = built_;
  out.clear();
  std::vector<Style> styles{Style{.bold = bold}};
  auto styled = [&](std::string_view text) {
    Inline r;
    const Style& s = styles.back();
    r.media = s.link, r.bold = s.bold, r.italic = s.italic, r.strike = s.strike, r.code = s.code;
    out.add(r, text);
  };
  // Plain text goes onto the previous run when that run is plain text of the same style: a
  // paragraph's lines and breaks become one run, not one per line and one per break.
  bool mergeable = false;  // the last run is plain text in the style on top of the stack
  auto plain = [&](const char* text) {
    std::string_view t = text == nullptr ? "" : text;
    if (mergeable) {
      out.extend(t);
      return;
    }
    styled(t);
    mergeable = true;
  };
  cmark_iter* it = cmark_iter_new(root);
  cmark_event_type ev;
  while ((ev = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
    cmark_node* n = cmark_iter_get_node(it);
    if (n == root) continue;
    cmark_node_type t = cmark_node_get_type(n);
    if (ev == CMARK_EVENT_EXIT) {
      if (t != CMARK_NODE_IMAGE && styles.size() > 1) styles.pop_back();
      mergeable = false;
      continue;
    }
    switch (t) {
      case CMARK_NODE_TEXT:
        plain(cmark_node_get_literal(n));
        continue;
      case CMARK_NODE_SOFTBREAK:
        plain(" ");
        continue;
      case CMARK_NODE_LINEBREAK:
        plain("\n");
        continue;
      default:
        break;
    }
    mergeable = false;
    switch (t) {
      case CMARK_NODE_CODE: {
        const char* code = cmark_node_get_literal(n);
        styled(code == nullptr ? "" : code);
        out.last().code = true;
        continue;
      }
      case CMARK_NODE_HTML_INLINE: {
        std::string text = HTMLText(literal(n));
        std::string low = base::ToLowerASCII(base::TrimSpace(text));
        if (low == "<br>" || low == "<br/>" || low == "<br />") {
          styled("\n");
          continue;
        }
        if (text.empty()) continue;
        styled(text);
        out.last().raw = true;
        continue;
      }
      case CMARK_NODE_IMAGE:
        image(n, styles.back());
        cmark_iter_reset(it, n, CMARK_EVENT_EXIT);
        continue;
      default:
        break;
    }
    Style s = styles.back();
    if (t == CMARK_NODE_EMPH) s.italic = true;
    if (t == CMARK_NODE_STRONG) s.bold = true;
    if (t == CMARK_NODE_LINK) {
      const char* url = cmark_node_get_url(n);
      Media* m = pv_.store.NewMedia();
      m->link = url == nullptr ? "" : url;
      s.link = m;
    }
    if (typeName(n) == "strikethrough") s.strike = true;
    styles.push_back(s);
  }
  cmark_iter_free(it);
  return out.finish(pv_.store);
}

void Parser::image(cmark_node* n, const Style& style) {
  std::string alt;
  cmark_iter* it = cmark_iter_new(n);
  cmark_event_type ev;
  while ((ev = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
    if (ev != CMARK_EVENT_ENTER) continue;
    cmark_node* k = cmark_iter_get_node(it);
    switch (cmark_node_get_type(k)) {
      case CMARK_NODE_TEXT:
      case CMARK_NODE_CODE:
        alt += literal(k);
        break;
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK:
        alt += " ";
        break;
      default:
        break;
    }
  }
  cmark_iter_free(it);
  const char* url = cmark_node_get_url(n);
  Media* m = pv_.store.NewMedia();
  if (style.link != nullptr) m->link = style.link->link;
  m->image = url == nullptr ? "" : url;
  if (alt.empty()) {
    alt = m->image.empty() ? "" : base::posixpath::Base(m->image);
    if (alt.empty() || alt == "." || alt == "/") alt = "image";
  }
  LoadedImage loaded = loadImage(m->image);
  m->bitmap = std::move(loaded.bitmap);
  m->w = loaded.w;
  m->h = loaded.h;
  Inline r;
  r.media = m, r.bold = style.bold, r.italic = style.italic, r.strike = style.strike, r.code = style.code;
  r.raw = !r.hasBitmap();
  built_.add(r, alt);
}

LoadedImage Parser::loadImage(const std::string& destination) {
  std::string resolved = SafeDestination(pv_.root, pv_.path, destination);
  if (resolved.empty() || !stillCurrent()) return {};
  auto st = vfs::Stat(resolved);
  if (!st || st->kind != vfs::FileKind::kRegular) return {};
  ImageKey key{resolved, st->mtime_ns, st->size};
  bool used = usedImages_.contains(key);
  bool admitted =
      used || (usedImages_.size() < static_cast<size_t>(kMaxImages) && budget_ < kMaxDocumentPixels);
  if (!admitted) return {};
  auto cached = pv_.cache.images.find(key);
  LoadedImage result;
  if (cached != pv_.cache.images.end()) {
    result = cached->second;
  } else if (base::ToLowerASCII(base::posixpath::Ext(resolved)) == ".svg") {
    auto data = ReadImage(resolved);
    auto svg =
        data ? navo::ui::ParseSVG(*data) : base::Result<std::shared_ptr<navo::ui::SVG>>(base::Fail("unread"));
    if (svg) {
      float w = (*svg)->w, h = (*svg)->h;
      if (w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide &&
          static_cast<double>(w) * h <= static_cast<double>(kMaxImagePixels)) {
        result.bitmap = navo::ui::ImageSource(*svg);
        result.w = static_cast<int>(std::ceil(w));
        result.h = static_cast<int>(std::ceil(h));
      }
    }
  } else if (auto d = DecodeImage(resolved)) {
    result.bitmap = navo::ui::ImageSource(d->bitmap);
    result.w = d->w;
    result.h = d->h;
  }
  if (!used) {
    int64_t px = int64_t{result.w} * result.h;
    if (budget_ + px > kMaxDocumentPixels) return {};  // dropped: the document's pixel budget
    budget_ += px;
    usedImages_.insert(key);
    pv_.cache.images[key] = result;
  }
  return result;
}

std::shared_ptr<const CodeRuns> Parser::codeRuns(std::string lang, std::string text) {
  auto key = std::make_pair(std::move(lang), std::move(text));
  auto hit = pv_.cache.code.find(key);
  if (hit != pv_.cache.code.end()) {
    usedCode_.insert(&hit->first);
    return hit->second;
  }
  std::string_view body = key.second;
  if (body.ends_with('\n')) body.remove_suffix(1);
  const std::string& language = key.first;
  auto entry = std::make_shared<CodeRuns>();
  RunBuilder runs;
  Inline plainCode;
  plainCode.code = true;
  if (language.empty()) {
    runs.add(plainCode, body);
  } else {
    const highlight::Lexer* lexer = highlight::Coalesce(highlight::Registry::Default().Get(language));
    std::vector<highlight::Line> lines = highlight::Lex(lexer, body);
    bool lastPlain = false;  // the last run is plain code text, so more plain text joins it
    auto add = [&](std::string_view s, uint8_t kind) {
      if (s.empty()) return;
      if (kind == 0 && lastPlain) {
        runs.extend(s);
        return;
      }
      Inline r = plainCode;
      r.kind = kind;
      runs.add(r, s);
      lastPlain = kind == 0;
    };
    for (size_t i = 0; i < lines.size(); i++) {
      const std::string& line = lines[i].Text;
      // Token positions are code points; walk the line once to turn them into bytes.
      size_t byte = 0;
      int64_t rune = 0;
      auto advance = [&](int64_t to) {
        size_t from = byte;
        while (rune < to && byte < line.size()) {
          byte += static_cast<size_t>(std::max(1, base::DecodeRune(line, byte).size));
          rune++;
        }
        return std::string_view(line).substr(from, byte - from);
      };
      for (const highlight::Token& tok : lines[i].Tokens) {
        add(advance(tok.Start), 0);
        add(advance(tok.End), tok.kind);
      }
      add(std::string_view(line).substr(byte), 0);
      if (i + 1 < lines.size()) add("\n", 0);
    }
  }
  entry->runs = runs.finish(entry->store);
  std::shared_ptr<const CodeRuns> shared = std::move(entry);
  auto added = pv_.cache.code.emplace(std::move(key), shared).first;
  usedCode_.insert(&added->first);
  return shared;
}

void Parser::prune() {
  if (!stillCurrent()) return;
  std::erase_if(pv_.cache.images, [&](const auto& e) { return !usedImages_.contains(e.first); });
  std::erase_if(pv_.cache.code, [&](const auto& e) { return !usedCode_.contains(&e.first); });
}

}  // namespace

std::shared_ptr<Preview> Parse(std::string_view text, const std::string& path, const std::string& root,
                               const Preview* previous, const StillCurrent& current) {
  auto pv = std::make_shared<Preview>();
  pv->path = path;
  pv->root = root;
  if (previous != nullptr) pv->cache = previous->cache;  // copied: the shown preview never changes
  Parser parser(*pv, current);
  {
    Tree tree(StripFrontMatter(text));
    // Room for every block at once: growing the list would move the blocks and claim a large
    // array more than once.
    pv->blocks.reserve(countBlocks(tree.doc));
    parser.walk(tree.doc);
  }
  parser.prune();
  return pv;
}

}  // namespace oskel::markdown
