// Label over every catalog text in the five UI languages beside GNU gettext's dgettext over the
// same texts. The tables are built from the embedded catalogs with each text of the framework
// taken as an English UI text; gettext gets one message file per language made with msgfmt.
#include <benchmark/benchmark.h>
#include <libintl.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/json.h"
#include "base/process.h"
#include "localization/localization.h"
#include "support/temp_dir.h"

namespace {

// This program's scratch folder, made on first use and removed with everything in it when the
// program ends (a function-local static's destructor), so that a run leaves nothing behind.
const std::string& scratchDir() {
  static const support::TempDir dir{"pelko-label-bench-*"};
  return dir.Path();
}

struct Corpus {
  std::vector<std::string> english;  // the texts, in catalog order
  std::vector<std::string> tags;
  std::shared_ptr<navo::i18n::Catalog> catalog;
  localization::Tables tables;
  std::string moDir;
  bool gettextReady = false;
};

std::string poQuote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus c;
    c.tags = localization::SupportedTags();
    auto tree = localization::Catalogs();
    base::Json en = base::Json::parse(*tree->ReadFile("en.json"));
    std::vector<std::pair<std::string, std::string>> files;
    std::string tmp = scratchDir();
    c.moDir = tmp;
    (void)base::MakeDirAll(tmp + "/bench/LC_MESSAGES");
    bool ok = true;
    for (const std::string& tag : c.tags) {
      base::Json doc = base::Json::parse(*tree->ReadFile(tag + ".json"));
      base::Json out = base::Json::object();
      std::string po = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
      for (auto& [k, v] : en.items()) {
        if (!k.starts_with("navo.")) continue;
        std::string text = v.get<std::string>();
        if (text.find_first_of("{}'") != std::string::npos) continue;  // plain texts only
        if (out.contains("text." + text)) continue;  // a text the framework uses twice: the first
        out["text." + text] = doc[k];
        if (tag == "en") c.english.push_back(text);
        if (tag != "en")
          po += "msgid " + poQuote(text) + "\nmsgstr " + poQuote(doc[k].get<std::string>()) + "\n\n";
      }
      files.emplace_back(tag + ".json", out.dump());
      if (tag == "en") continue;
      std::string poPath = tmp + "/" + tag + ".po";
      (void)base::WriteFile(poPath, po);
      base::Command cmd;
      cmd.argv = {"msgfmt", "-o", tmp + "/bench/LC_MESSAGES/pelko_" + tag + ".mo", poPath};
      auto r = base::Run(cmd);
      ok = ok && r.has_value() && r->exit_code == 0;
      if (!ok) std::fprintf(stderr, "msgfmt failed for %s\n", poPath.c_str());
      bindtextdomain(("pelko_" + tag).c_str(), tmp.c_str());
      bind_textdomain_codeset(("pelko_" + tag).c_str(), "UTF-8");
    }
    ::setenv("LANGUAGE", "bench", 1);
    std::setlocale(LC_ALL, "C.UTF-8");
    c.gettextReady = ok;
    auto memTree = navo::i18n::MemoryTree(std::move(files));
    c.catalog = *navo::i18n::NewCatalog(memTree, "en");
    c.tables = *localization::BuildTables(*memTree, *c.catalog, c.tags);
    return c;
  }();
  return c;
}

// One lookup per text and language other than English, per iteration.
void BM_Label(benchmark::State& state) {
  const Corpus& c = corpus();
  size_t n = 0;
  for (auto _ : state) {
    for (size_t t = 1; t < c.tags.size(); ++t) {
      for (const std::string& s : c.english) {
        std::string out = localization::LabelIn(c.tables, *c.catalog, c.tags[t], s);
        benchmark::DoNotOptimize(out.data());
        ++n;
      }
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(n));
}
BENCHMARK(BM_Label);

void BM_Dgettext(benchmark::State& state) {
  const Corpus& c = corpus();
  if (!c.gettextReady) {
    state.SkipWithError("msgfmt failed");
    return;
  }
  std::vector<std::string> domains;
  for (size_t t = 1; t < c.tags.size(); ++t) domains.push_back("pelko_" + c.tags[t]);
  if (std::string(dgettext(domains[0].c_str(), "Undo")) == "Undo") {
    state.SkipWithError("gettext does not translate");
    return;
  }
  size_t n = 0;
  for (auto _ : state) {
    for (const std::string& d : domains) {
      for (const std::string& s : c.english) {
        // The same work as Label: a text the caller owns.
        std::string out = dgettext(d.c_str(), s.c_str());
        benchmark::DoNotOptimize(out.data());
        ++n;
      }
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(n));
}
BENCHMARK(BM_Dgettext);

}  // namespace

BENCHMARK_MAIN();
