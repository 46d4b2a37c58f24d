// Syntax highlighting and document opening against their peers on the same input, in one run.
//
//   lex/python, lex/c            whole-text Lex of a 100,000-line file (goal: at most 0.1x
//   pygmentize/python, /c        `pygmentize -f raw` and at most 1.0x `highlight` on it; the
//   highlight/python, /c         peers' times include their start-up)
//   relex/keystroke_window       one keystroke re-lexed in the 601-line window of a large file
//   relex/keystroke_6000         ... in a 6,000-line document, lexed whole (goal: 1 ms)
//   first_paint                  the first result near the view of a 100,000-line file
//   open/64MiB                   ReadForOpen of a 64 MiB file: check, read, digest, line ends,
//   vim/64MiB                    indentation, widest line (goal: at most 0.5x `vim -es +q`)
#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <thread>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "base/process.h"
#include "oskel/editor/disk_text.h"
#include "oskel/highlight/highlight.h"
#include "support/temp_dir.h"

namespace {

// This program's scratch folder, made on first use and removed with everything in it when the
// program ends (a function-local static's destructor), so that a run leaves nothing behind.
const std::string& scratchDir() {
  static const support::TempDir dir{"pelko-bench-highlight-*"};
  return dir.Path();
}

using namespace oskel::highlight;

// A deterministic 100,000-line Python file: classes, functions, strings, numbers, comments and
// docstrings in the proportions of ordinary code.
// One generated line a row reads best as a table: the generators keep their own layout.
// clang-format off
std::string pythonText(int lines) {
  std::string s;
  for (int i = 0; i < lines;) {
    int k = i % 20;
    switch (k) {
      case 0: s += "class Widget" + std::to_string(i) + "(Base):\n"; break;
      case 1: s += "    \"\"\"A widget with a docstring.\"\"\"\n"; break;
      case 2: s += "    def method_" + std::to_string(i) + "(self, a, b=2, *args, **kw):\n"; break;
      case 3: s += "        # compute the value\n"; break;
      case 4: s += "        x = a + b * 3.5 - 0x1f\n"; break;
      case 5: s += "        if x > 10 and not kw.get('flag', False):\n"; break;
      case 6: s += "            return f\"value {x} of {self.name!r}\"\n"; break;
      case 7: s += "        for j in range(len(args)):\n"; break;
      case 8: s += "            print(\"item\", args[j], sep=', ')\n"; break;
      case 9: s += "        return None\n"; break;
      case 10: s += "\n"; break;
      case 11: s += "@decorator\n"; break;
      case 12: s += "def helper_" + std::to_string(i) + "(items: list[int]) -> dict:\n"; break;
      case 13: s += "    result = {k: v for k, v in enumerate(items) if v % 2 == 0}\n"; break;
      case 14: s += "    try:\n"; break;
      case 15: s += "        value = int('42') // 7\n"; break;
      case 16: s += "    except ValueError as err:\n"; break;
      case 17: s += "        raise RuntimeError('bad') from err\n"; break;
      case 18: s += "    return result\n"; break;
      case 19: s += "\n"; break;
    }
    ++i;
  }
  return s;
}

std::string cText(int lines) {
  std::string s;
  for (int i = 0; i < lines; ++i) {
    switch (i % 16) {
      case 0: s += "#include <stdio.h>\n"; break;
      case 1: s += "/* A block comment\n"; break;
      case 2: s += "   over two lines. */\n"; break;
      case 3: s += "static int func_" + std::to_string(i) + "(const char *name, size_t n) {\n"; break;
      case 4: s += "  int total = 0; // running total\n"; break;
      case 5: s += "  for (size_t i = 0; i < n; ++i) {\n"; break;
      case 6: s += "    total += name[i] * 31 + 0xff;\n"; break;
      case 7: s += "  }\n"; break;
      case 8: s += "  if (total > 100 && n != 0) {\n"; break;
      case 9: s += "    printf(\"%s: %d\\n\", name, total);\n"; break;
      case 10: s += "  }\n"; break;
      case 11: s += "  return total;\n"; break;
      case 12: s += "}\n"; break;
      case 13: s += "#define MAX_" + std::to_string(i) + " (1024 * 4)\n"; break;
      case 14: s += "struct point { double x, y; };\n"; break;
      case 15: s += "\n"; break;
    }
  }
  return s;
}
// clang-format on

const std::string& fileFor(const std::string& lang) {
  static std::map<std::string, std::string> paths;
  auto& p = paths[lang];
  if (p.empty()) {
    p = scratchDir() + "/highlight." + (lang == "python" ? "py" : "c");
    std::ofstream(p, std::ios::binary) << (lang == "python" ? pythonText(100000) : cText(100000));
  }
  return p;
}

void lex(benchmark::State& state, std::string lang) {
  std::string text = *base::ReadFile(fileFor(lang));
  const Lexer* lexer = LexerFor(fileFor(lang));
  size_t coloured = 0;
  for (auto _ : state) {
    auto lines = Lex(lexer, text);
    coloured = 0;
    for (const auto& l : lines) coloured += l.Tokens.size();
    benchmark::DoNotOptimize(lines);
  }
  state.counters["tokens"] = static_cast<double>(coloured);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void peer(benchmark::State& state, std::vector<std::string> argv) {
  base::Command cmd;
  cmd.argv = std::move(argv);
  for (auto _ : state) {
    auto r = base::Run(cmd);
    if (!r || r->exit_code != 0) {
      state.SkipWithError(("peer failed: " + cmd.argv[0]).c_str());
      return;
    }
  }
}

void pygmentize(benchmark::State& state, std::string lang) {
  peer(state, {"pygmentize", "-l", lang, "-f", "raw", "-o", "/dev/null", fileFor(lang)});
}

void highlightPeer(benchmark::State& state, std::string lang) {
  peer(state, {"highlight", "-S", lang, "-O", "ansi", "-i", fileFor(lang), "-o", "/dev/null"});
}

// One keystroke in the middle of the window, re-lexed against the published lines.
void relexKeystroke(benchmark::State& state, int docLines) {
  std::string text = pythonText(docLines);
  const Lexer* lexer = LexerFor("x.py");
  StringSource src(text, 1);
  int64_t first = 0, last = src.LineCount() - 1;
  if (docLines > 6000) {
    first = docLines / 2 - 400;
    last = docLines / 2 + 40 + 200;
  }
  auto [a, u1] = src.LineRange(first);
  auto [u2, b] = src.LineRange(last);
  (void)u1;
  (void)u2;
  auto old = detail::lex(lexer, src.Slice(a, b)).lines;
  const int64_t edited = (first + last) / 2;
  auto [ea, ee] = src.LineRange(edited);
  (void)ee;
  // Type one character into that line.
  std::string typed = text;
  size_t byte = 0;
  for (int64_t r = 0; r < ea + 4; ++r)
    byte += static_cast<size_t>(std::max(1, base::DecodeRune(typed, byte).size));
  typed.insert(byte, "z");
  StringSource after(typed, 2);
  for (auto _ : state) {
    auto r = detail::relex(lexer, old, after, first, last);
    benchmark::DoNotOptimize(r);
  }
  state.counters["window_lines"] = static_cast<double>(last - first + 1);
}

void firstPaint(benchmark::State& state) {
  auto src = std::make_shared<StringSource>(pythonText(100000), 1);
  for (auto _ : state) {
    Highlighter h(LexerFor("x.py"), {});
    h.Request(src, 50000, 50040);
    while (h.Gen() == 0) std::this_thread::yield();
  }
}

const std::string& bigFile() {
  static std::string p;
  if (p.empty()) {
    p = scratchDir() + "/open-64MiB.txt";
    std::string text;
    text.reserve(64 << 20);
    std::string py = pythonText(20000);
    while (text.size() + py.size() <= (64u << 20)) text += py;
    text.append((64u << 20) - text.size(), 'x');
    std::ofstream(p, std::ios::binary) << text;
  }
  return p;
}

void open64(benchmark::State& state) {
  const std::string& p = bigFile();
  std::string root = base::filepath::Dir(p);
  for (auto _ : state) {
    auto r = oskel::editor::ReadForOpen(root, p);
    if (!r) {
      state.SkipWithError(r.error().Message().c_str());
      return;
    }
    benchmark::DoNotOptimize(r);
  }
}

void vim64(benchmark::State& state) {
  peer(state, {"vim", "-u", "NONE", "-i", "NONE", "-n", "-es", "+q", bigFile()});
}

BENCHMARK_CAPTURE(lex, python, "python")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(pygmentize, python, "python")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(highlightPeer, python, "python")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(lex, c, "c")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(pygmentize, c, "c")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(highlightPeer, c, "c")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(relexKeystroke, window, 100000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(relexKeystroke, whole_6000, 6000)->Unit(benchmark::kMicrosecond);
BENCHMARK(firstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(open64)->Unit(benchmark::kMillisecond);
BENCHMARK(vim64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
