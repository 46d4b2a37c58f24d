// The regular-expression lexer: a definition's states compiled into PCRE2 patterns and run as a
// state machine over the text (see lexer.h).
//
// Speed: each rule records which first bytes a match can start with (from PCRE2's own start
// analysis of the pattern), and each state keeps, per byte, the list of its rules that can match
// there. At a position only those rules are tried, so a state of a hundred rules usually costs a
// handful of match attempts instead of a hundred.
#include <pugixml.hpp>

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <span>

#include "base/strings.h"
#include "oskel/highlight/lexer.h"
#include "oskel/highlight/pattern.h"

namespace oskel::highlight {
namespace {

// Limits that keep a hostile text from hanging a lexer. The match limit bounds the work of one
// match attempt (the library's default is ten million); the depth and heap limits bound the
// interpreter's backtracking memory.
constexpr uint32_t kMatchLimit = 2'000'000;
constexpr uint32_t kDepthLimit = 20'000;
constexpr uint32_t kHeapLimitKiB = 32 * 1024;
constexpr size_t kMaxStack = 2048;      // states on the stack
constexpr int kMaxNesting = 12;         // lexers run inside a match (<using>, <usingself>)
constexpr int kMaxEmptyRun = 4096;      // matches in a row that consume nothing

// Per-thread match resources: match data large enough for every pattern's groups, a match
// context with the limits, and a JIT stack of its own.
struct ThreadMatch {
  pcre2_match_data* md = nullptr;
  uint32_t pairs = 0;
  pcre2_match_context* ctx = nullptr;
  pcre2_jit_stack* jit = nullptr;
  ThreadMatch() {
    ctx = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(ctx, kMatchLimit);
    pcre2_set_depth_limit(ctx, kDepthLimit);
    pcre2_set_heap_limit(ctx, kHeapLimitKiB);
    jit = pcre2_jit_stack_create(32 * 1024, 2 * 1024 * 1024, nullptr);
    if (jit != nullptr) pcre2_jit_stack_assign(ctx, nullptr, jit);
    ensure(64);
  }
  ~ThreadMatch() {
    if (md != nullptr) pcre2_match_data_free(md);
    if (jit != nullptr) pcre2_jit_stack_free(jit);
    pcre2_match_context_free(ctx);
  }
  void ensure(uint32_t n) {
    if (n <= pairs) return;
    if (md != nullptr) pcre2_match_data_free(md);
    pairs = n;
    md = pcre2_match_data_create(pairs, nullptr);
  }
};


// The per-thread working lists of one run of the state machine.
struct Scratch {
  std::vector<int> stack;
  std::vector<std::string_view> groups;
};

// Everything a tokenising needs on its thread: the match resources and, for each level of
// nesting, a stack and a group list that are reused, so that a nested lexer over every match (a
// <usingself> in <bygroups>) allocates nothing.
//
// They are leased from a process-wide pool for the outermost tokenising of a thread and found
// again through a plain thread-local pointer by the nested ones. A thread_local object with a
// destructor would be simpler, but mingw-w64's emulated thread storage frees such objects before
// their destructors run on thread exit.
struct Resources {
  ThreadMatch match;
  std::array<Scratch, 2 * kMaxNesting + 4> scratch;
  size_t level = 0;
};

thread_local Resources* current = nullptr;

class Lease {
 public:
  Lease() {
    if (current != nullptr) return;
    owner_ = true;
    {
      std::lock_guard lock(mu());
      if (!pool().empty()) {
        current = pool().back().release();
        pool().pop_back();
      }
    }
    if (current == nullptr) current = new Resources();
  }
  ~Lease() {
    if (!owner_) return;
    std::lock_guard lock(mu());
    pool().emplace_back(current);
    current = nullptr;
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  Resources& get() { return *current; }

 private:
  static std::mutex& mu() {
    static auto* m = new std::mutex();
    return *m;
  }
  static std::vector<std::unique_ptr<Resources>>& pool() {
    static auto* p = new std::vector<std::unique_ptr<Resources>>();
    return *p;
  }
  bool owner_ = false;
};

// A mutator with its states resolved to indexes.
struct Resolved {
  enum : int { kPop = -1, kPushCurrent = -2, kUnknown = -3 };
  Mutator::Kind kind = Mutator::kNone;
  std::vector<int> push;  // state indexes or the codes above
  int depth = 0;
  std::vector<Resolved> list;
};

struct CompiledRule {
  pcre2_code* code = nullptr;
  uint32_t groups = 0;
  bool lineStart = false;  // can match only at the start of a line
  std::array<bool, 256> first{};
  const Rule* rule = nullptr;
  Resolved mutator;
};

struct CompiledState {
  std::string name;
  std::vector<uint32_t> rules;                 // indexes into the lexer's rules, in order
  std::array<uint32_t, 257> offsets{};         // byRule[offsets[b] .. offsets[b+1]) for first byte b
  std::vector<uint32_t> byByte;
};

// Whether any part of the pattern may match without regard to case: the lexer's switch, or an
// inline option group that turns "i" on ("(?i)", "(?si:", "(?i-s)").
bool mayBeCaseless(const Rule& r, const Config& c) {
  if (c.caseInsensitive) return true;
  const std::string& p = r.pattern;
  for (size_t at = p.find("(?"); at != std::string::npos; at = p.find("(?", at + 2)) {
    for (size_t i = at + 2; i < p.size() && ((p[i] >= 'a' && p[i] <= 'z') || (p[i] >= 'A' && p[i] <= 'Z')); ++i) {
      if (p[i] == 'i') return true;
    }
  }
  return false;
}

// Fills `first` from PCRE2's start analysis of the pattern compiled without anchoring.
void firstBytes(CompiledRule& cr, const Config& config) {
  cr.first.fill(true);
  PatternFlags unanchored{config.caseInsensitive, config.dotAll, config.notMultiline};
  unanchored.anchored = false;
  Compiled probe = CompilePattern(cr.rule->pattern, unanchored);
  if (probe.code == nullptr) return;
  uint32_t empty = 0, type = 0;
  pcre2_pattern_info(probe.code, PCRE2_INFO_MATCHEMPTY, &empty);
  pcre2_pattern_info(probe.code, PCRE2_INFO_FIRSTCODETYPE, &type);
  if (empty == 0) {
    if (type == 1) {
      uint32_t unit = 0;
      pcre2_pattern_info(probe.code, PCRE2_INFO_FIRSTCODEUNIT, &unit);
      cr.first.fill(false);
      cr.first[unit & 0xff] = true;
      if (mayBeCaseless(*cr.rule, config)) {
        // The other ASCII case, and any multi-byte character (Unicode folds "k" with the Kelvin
        // sign, "s" with the long s).
        if (unit < 128) {
          char c = static_cast<char>(unit);
          if (c >= 'a' && c <= 'z') cr.first[static_cast<unsigned char>(c - 32)] = true;
          if (c >= 'A' && c <= 'Z') cr.first[static_cast<unsigned char>(c + 32)] = true;
        }
        for (int b = 0xc0; b < 256; ++b) cr.first[b] = true;
      }
    } else if (type == 2) {
      cr.lineStart = true;
    } else {
      const uint8_t* bitmap = nullptr;
      if (pcre2_pattern_info(probe.code, PCRE2_INFO_FIRSTBITMAP, &bitmap) == 0 && bitmap != nullptr) {
        for (int b = 0; b < 256; ++b) cr.first[b] = (bitmap[b / 8] >> (b % 8)) & 1;
      }
    }
  }
  pcre2_code_free(probe.code);
}

class RegexLexer final : public Lexer {
 public:
  RegexLexer(std::string xml, const Registry* registry, std::function<std::string()> rules)
      : xml_(std::move(xml)), registry_(registry), rulesLoader_(std::move(rules)) {
    pugi::xml_document doc;
    if (!doc.load_buffer(xml_.data(), xml_.size())) {
      configError_ = "invalid lexer XML";
      return;
    }
    std::string error;
    if (!ParseConfig(doc.child("lexer"), def_.config, error)) configError_ = error;
  }
  ~RegexLexer() override {
    for (CompiledRule& r : rules_) {
      if (r.code != nullptr) pcre2_code_free(r.code);
    }
  }

  bool ok() const { return configError_.empty(); }
  const std::string& configError() const { return configError_; }
  const Config& config() const override { return def_.config; }

  base::Status Tokenise(std::string_view text, std::string_view state, const TokenSink& sink) const override {
    std::call_once(once_, [this] { build(); });
    if (!buildError_.empty()) return base::Failf("{}: {}", def_.config.name, buildError_);
    int start = stateIndex(state);
    if (start < 0) return base::Failf("{}: unknown state \"{}\"", def_.config.name, state);
    Lease lease;
    lease.get().match.ensure(maxGroups_ + 1);
    bool stopped = false;
    return run(text, start, sink, 0, stopped);
  }

 private:
  int stateIndex(std::string_view name) const {
    auto it = stateIndex_.find(name);
    return it == stateIndex_.end() ? -1 : it->second;
  }

  // Parses the rules and compiles every pattern; any failure makes every tokenising fail.
  void build() const {
    if (rulesLoader_) {
      xml_ = rulesLoader_();
      rulesLoader_ = nullptr;
    }
    pugi::xml_document doc;
    if (!doc.load_buffer(xml_.data(), xml_.size())) {
      buildError_ = "invalid lexer XML";
      return;
    }
    Definition full;
    if (!ParseDefinition(doc, full, buildError_)) return;
    def_.states = std::move(full.states);
    PatternFlags flags{def_.config.caseInsensitive, def_.config.dotAll, def_.config.notMultiline};
    // One compiled rule per rule of the definition, shared by every state that includes it.
    std::map<const Rule*, uint32_t> index;
    for (const State& s : def_.states) {
      for (const Rule& r : s.rules) {
        if (r.mutator.kind == Mutator::kInclude) continue;
        CompiledRule cr;
        cr.rule = &r;
        Compiled c = CompilePattern(r.pattern, flags);
        if (c.code == nullptr) {
          buildError_ = "state \"" + s.name + "\": " + c.error;
          return;
        }
        cr.code = c.code;
        pcre2_pattern_info(c.code, PCRE2_INFO_CAPTURECOUNT, &cr.groups);
        maxGroups_ = std::max(maxGroups_, cr.groups);
        firstBytes(cr, def_.config);
        index.emplace(&r, static_cast<uint32_t>(rules_.size()));
        rules_.push_back(std::move(cr));
      }
    }
    for (const State& s : def_.states) {
      stateIndex_.emplace(s.name, static_cast<int>(states_.size()));
      states_.push_back(CompiledState{s.name, {}, {}, {}});
    }
    // Includes spliced in place (recursively), combined states made and pushed.
    for (size_t i = 0; i < def_.states.size(); ++i) {
      std::vector<std::string> path;
      if (!flatten(def_.states[i], index, states_[i].rules, path)) return;
    }
    for (CompiledRule& cr : rules_) {
      if (!resolve(cr.rule->mutator, cr.mutator, index)) return;
    }
    for (CompiledState& s : states_) dispatch(s);
  }

  bool flatten(const State& s, const std::map<const Rule*, uint32_t>& index, std::vector<uint32_t>& out,
               std::vector<std::string>& path) const {
    for (const std::string& p : path) {
      if (p == s.name) {
        buildError_ = "state \"" + s.name + "\" includes itself";
        return false;
      }
    }
    path.push_back(s.name);
    for (const Rule& r : s.rules) {
      if (r.mutator.kind == Mutator::kInclude) {
        const State* inc = def_.Find(r.mutator.states[0]);
        if (inc == nullptr || !flatten(*inc, index, out, path)) {
          if (buildError_.empty()) buildError_ = "invalid include state \"" + r.mutator.states[0] + "\"";
          return false;
        }
        continue;
      }
      out.push_back(index.at(&r));
    }
    path.pop_back();
    return true;
  }

  bool resolve(const Mutator& m, Resolved& out, const std::map<const Rule*, uint32_t>& index) const {
    out.kind = m.kind;
    out.depth = m.depth;
    if (m.kind == Mutator::kPush) {
      for (const std::string& s : m.states) {
        if (s == "#pop") {
          out.push.push_back(Resolved::kPop);
        } else if (s == "#push") {
          out.push.push_back(Resolved::kPushCurrent);
        } else {
          int i = stateIndex(s);
          out.push.push_back(i < 0 ? Resolved::kUnknown : i);
        }
      }
    } else if (m.kind == Mutator::kCombined) {
      // A new state made of the named states' rules, in order, pushed.
      std::string name = "__combined";
      for (const std::string& s : m.states) name += "_" + s;
      int at = stateIndex(name);
      if (at < 0) {
        CompiledState combined{name, {}, {}, {}};
        for (const std::string& s : m.states) {
          int i = stateIndex(s);
          if (i < 0) {
            buildError_ = "invalid combine state \"" + s + "\"";
            return false;
          }
          const auto& rs = states_[static_cast<size_t>(i)].rules;
          combined.rules.insert(combined.rules.end(), rs.begin(), rs.end());
        }
        at = static_cast<int>(states_.size());
        stateIndex_.emplace(name, at);
        states_.push_back(std::move(combined));
      }
      out.kind = Mutator::kPush;
      out.push = {at};
    }
    for (const Mutator& c : m.list) {
      Resolved r;
      if (!resolve(c, r, index)) return false;
      out.list.push_back(std::move(r));
    }
    return true;
  }

  void dispatch(CompiledState& s) const {
    s.byByte.clear();
    for (int b = 0; b < 256; ++b) {
      s.offsets[b] = static_cast<uint32_t>(s.byByte.size());
      for (uint32_t r : s.rules) {
        if (rules_[r].first[b]) s.byByte.push_back(r);
      }
    }
    s.offsets[256] = static_cast<uint32_t>(s.byByte.size());
  }

  // The state machine over one text; nested lexers run through the same function.
  base::Status run(std::string_view text, int start, const TokenSink& sink, int nesting, bool& stopped) const {
    if (nesting > kMaxNesting) return base::Fail("lexers nested too deeply");
    Resources& res = *current;  // leased by Tokenise
    ThreadMatch& tm = res.match;
    size_t& level = res.level;
    if (level >= res.scratch.size()) return base::Fail("lexers nested too deeply");
    Scratch& mine = res.scratch[level];
    struct Enter {
      size_t& l;
      explicit Enter(size_t& l) : l(l) { ++l; }
      ~Enter() { --l; }
    } enter(level);
    std::vector<int>& stack = mine.stack;
    stack.assign(1, start);
    size_t pos = 0;
    int emptyRun = 0;
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    std::vector<std::string_view>& groups = mine.groups;
    while (pos < text.size() && !stack.empty()) {
      const CompiledState& st = states_[static_cast<size_t>(stack.back())];
      unsigned char b = static_cast<unsigned char>(text[pos]);
      const bool atLineStart = pos == 0 || text[pos - 1] == '\n';
      const CompiledRule* hit = nullptr;
      for (uint32_t k = st.offsets[b]; k < st.offsets[b + 1]; ++k) {
        const CompiledRule& cr = rules_[st.byByte[k]];
        if (cr.lineStart && !atLineStart) continue;
        int rc = pcre2_match(cr.code, subject, text.size(), pos, 0, tm.md, tm.ctx);
        if (rc == PCRE2_ERROR_NOMATCH) continue;
        if (rc < 0) {
          PCRE2_UCHAR buf[128];
          pcre2_get_error_message(rc, buf, sizeof buf);
          return base::Failf("{}: state \"{}\": {}", def_.config.name, st.name, reinterpret_cast<const char*>(buf));
        }
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(tm.md);
        if (ov[0] != pos) continue;  // "\K" moved the start: not a match at this position
        hit = &cr;
        groups.assign(cr.groups + 1, std::string_view());
        for (uint32_t g = 0; g <= cr.groups; ++g) {
          if (ov[2 * g] != PCRE2_UNSET && ov[2 * g + 1] >= ov[2 * g]) {
            groups[g] = text.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]);
          }
        }
        break;
      }
      if (hit == nullptr) {
        // A line feed that no rule of a pushed state takes returns to the starting state, so that
        // an unclosed string ends with its line.
        if (b == '\n' && stack.back() != start) {
          stack.assign(1, start);
          continue;
        }
        size_t n = static_cast<size_t>(std::max(1, base::DecodeRune(text, pos).size));
        n = std::min(n, text.size() - pos);
        if (!sink(TokenType::Error, text.substr(pos, n))) {
          stopped = true;
          return base::Ok();
        }
        pos += n;
        emptyRun = 0;
        continue;
      }
      pos += groups[0].size();
      if (groups[0].empty()) {
        if (++emptyRun > kMaxEmptyRun) return base::Ok();  // no progress: the stream ends here
      } else {
        emptyRun = 0;
      }
      TRY(mutate(hit->mutator, stack));
      if (hit->rule->hasEmitter) {
        TRY(emit(hit->rule->emitter, groups, sink, nesting, stopped));
        if (stopped) return base::Ok();
      }
    }
    // Text left once the stack is empty is one Error token.
    if (pos < text.size() && stack.empty()) {
      if (!sink(TokenType::Error, text.substr(pos))) stopped = true;
    }
    return base::Ok();
  }

  base::Status mutate(const Resolved& m, std::vector<int>& stack) const {
    switch (m.kind) {
      case Mutator::kPush:
        if (m.push.empty()) {
          stack.push_back(stack.back());
        }
        for (int s : m.push) {
          if (s == Resolved::kPop) {
            if (!stack.empty()) stack.pop_back();
          } else if (s == Resolved::kPushCurrent) {
            if (!stack.empty()) stack.push_back(stack.back());
          } else if (s == Resolved::kUnknown) {
            return base::Failf("{}: push of an unknown state", def_.config.name);
          } else {
            stack.push_back(s);
          }
        }
        if (stack.size() > kMaxStack) return base::Failf("{}: state stack too deep", def_.config.name);
        return base::Ok();
      case Mutator::kPop:
        if (stack.empty()) return base::Failf("{}: nothing to pop", def_.config.name);
        stack.resize(stack.size() - std::min(stack.size(), static_cast<size_t>(m.depth)));
        return base::Ok();
      case Mutator::kMultiple:
        for (const Resolved& c : m.list) TRY(mutate(c, stack));
        return base::Ok();
      default:
        return base::Ok();
    }
  }

  // The tokens of one emitter for a match's groups (groups[0] is the whole match).
  base::Status emit(const Emitter& e, std::span<const std::string_view> groups, const TokenSink& sink,
                    int nesting, bool& stopped) const {
    switch (e.kind) {
      case Emitter::kToken:
        if (!sink(e.type, groups[0])) stopped = true;
        return base::Ok();
      case Emitter::kByGroups: {
        if (e.emitters.size() != groups.size() - 1) {
          if (!sink(TokenType::Error, groups[0])) stopped = true;
          return base::Ok();
        }
        for (size_t i = 0; i < e.emitters.size() && !stopped; ++i) {
          TRY(emit(e.emitters[i], groups.subspan(i + 1, 1), sink, nesting, stopped));
        }
        return base::Ok();
      }
      case Emitter::kUsing: {
        const Lexer* other = registry_ != nullptr ? registry_->Get(e.lexer) : nullptr;
        if (other == nullptr) return base::Failf("{}: no such lexer \"{}\"", def_.config.name, e.lexer);
        return nested(*other, groups[0], "root", sink, nesting, stopped);
      }
      case Emitter::kUsingSelf: {
        int s = stateIndex(e.state);
        if (s < 0) return base::Failf("{}: unknown state \"{}\"", def_.config.name, e.state);
        return run(groups[0], s, sink, nesting + 1, stopped);
      }
      case Emitter::kUsingByGroup: {
        if (e.emitters.size() != groups.size() - 1 || static_cast<size_t>(e.nameGroup) >= groups.size() ||
            static_cast<size_t>(e.codeGroup) >= groups.size()) {
          return base::Failf("{}: usingbygroup does not fit the groups", def_.config.name);
        }
        const Lexer* sub = registry_ != nullptr ? registry_->Get(groups[static_cast<size_t>(e.nameGroup)]) : nullptr;
        for (size_t i = 0; i + 1 < groups.size() && !stopped; ++i) {
          if (static_cast<int>(i) == e.codeGroup - 1 && sub != nullptr) {
            TRY(nested(*sub, groups[i + 1], "root", sink, nesting, stopped));
          } else {
            TRY(emit(e.emitters[i], groups.subspan(i + 1, 1), sink, nesting, stopped));
          }
        }
        return base::Ok();
      }
    }
    return base::Ok();
  }

  // Another lexer over a group; a regex lexer runs in the same loop with its nesting counted.
  base::Status nested(const Lexer& other, std::string_view text, std::string_view state, const TokenSink& sink,
                      int nesting, bool& stopped) const {
    if (nesting + 1 > kMaxNesting) return base::Fail("lexers nested too deeply");
    thread_local int depth = 0;
    if (depth > kMaxNesting) return base::Fail("lexers nested too deeply");
    ++depth;
    bool keepGoing = true;
    auto st = other.Tokenise(text, state, [&](TokenType t, std::string_view v) {
      keepGoing = sink(t, v);
      return keepGoing;
    });
    --depth;
    if (!keepGoing) stopped = true;
    return st;
  }

  mutable std::string xml_;
  const Registry* registry_;
  mutable std::function<std::string()> rulesLoader_;
  std::string configError_;
  mutable Definition def_;
  mutable std::once_flag once_;
  mutable std::string buildError_;
  mutable std::vector<CompiledRule> rules_;
  mutable std::vector<CompiledState> states_;
  mutable std::map<std::string, int, std::less<>> stateIndex_;
  mutable uint32_t maxGroups_ = 0;
};

// Progress guard, then adjacent tokens of one type joined (see lexer.h).
class CoalescingLexer final : public Lexer {
 public:
  explicit CoalescingLexer(const Lexer* inner) : inner_(inner) {}
  const Config& config() const override { return inner_->config(); }
  base::Status Tokenise(std::string_view text, std::string_view state, const TokenSink& sink) const override {
    TokenType prevType = TokenType::EOFType;
    std::string_view prev;
    bool have = false, stopped = false;
    int empties = 0;
    auto st = inner_->Tokenise(text, state, [&](TokenType t, std::string_view v) {
      if (v.empty()) {
        if (++empties >= 64) return false;  // a lexer that stopped making progress
        return true;
      }
      empties = 0;
      if (have && t == prevType && prev.size() < 8192 && prev.data() + prev.size() == v.data()) {
        prev = std::string_view(prev.data(), prev.size() + v.size());
        return true;
      }
      if (have && !sink(prevType, prev)) {
        stopped = true;
        return false;
      }
      prevType = t;
      prev = v;
      have = true;
      return true;
    });
    if (have && !stopped) sink(prevType, prev);
    return st;
  }

 private:
  const Lexer* inner_;
};

}  // namespace

std::unique_ptr<Lexer> NewXMLLexer(std::string xml, const Registry* registry, std::function<std::string()> rules) {
  auto lexer = std::make_unique<RegexLexer>(std::move(xml), registry, std::move(rules));
  if (!lexer->ok()) return nullptr;
  return lexer;
}

std::unique_ptr<Lexer> Coalesced(const Lexer* inner) { return std::make_unique<CoalescingLexer>(inner); }

}  // namespace oskel::highlight
