// Build-time generator of the lexer definitions the highlighter carries (oskel/highlight).
//
//   lexgen --out FILE.cpp --rewrites REWRITES.xml --licence NAME=FILE ... DIR...
//
// Reads every *.xml lexer definition of each DIR (Debian's chroma lexers, then the definitions
// written for this program), applies the reviewed pattern rewrites, parses each definition as the
// program will, and compiles every rule pattern with PCRE2 (and its JIT) under the definition's
// switches. Any failure stops the build with the file, state and rule named. Each definition is
// then written gzip-compressed into FILE.cpp as "embedded/<file>.xml.gz", with the licence texts.
//
// A rewrite replaces one pattern, named by file, state and rule index, and must quote the pattern
// it replaces: when the source changes, the stale rewrite stops the build instead of applying to
// something nobody reviewed.
#include <zlib.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "oskel/highlight/definition.h"
#include "oskel/highlight/pattern.h"

namespace fs = std::filesystem;
using namespace oskel::highlight;

namespace {

struct Rewrite {
  std::string file, state;
  int rule = 0;
  std::string from;
  std::vector<std::string> to;  // one or more rules in place of the one
  bool used = false;
};

bool readFile(const fs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

std::string gzip(const std::string& data) {
  z_stream z{};
  // 15 window bits plus 16: a gzip (RFC 1952) wrapper; no name or time, so the output is stable.
  if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END ? out : std::string();
}

// A C++ string literal of arbitrary bytes, in lines of about 100 characters. Every byte that is not
// plain printable ASCII is a three-digit octal escape, which can never run into the next character.
void writeLiteral(std::string& out, const std::string& bytes) {
  out += "\n    \"";
  size_t col = 0;
  for (unsigned char c : bytes) {
    if (col >= 100) {
      out += "\"\n    \"";
      col = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
      col += 1;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
      col += 4;
    }
  }
  out += "\"";
}

struct XmlString : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

}  // namespace

int main(int argc, char** argv) {
  std::string outPath, rewritesPath;
  std::vector<std::pair<std::string, std::string>> licences;
  std::vector<fs::path> dirs;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--out" && i + 1 < argc) {
      outPath = argv[++i];
    } else if (a == "--rewrites" && i + 1 < argc) {
      rewritesPath = argv[++i];
    } else if (a == "--licence" && i + 1 < argc) {
      std::string v = argv[++i];
      size_t eq = v.find('=');
      if (eq == std::string::npos) {
        std::fprintf(stderr, "lexgen: --licence wants NAME=FILE\n");
        return 2;
      }
      licences.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    } else {
      dirs.emplace_back(a);
    }
  }
  if (outPath.empty() || dirs.empty()) {
    std::fprintf(stderr, "usage: lexgen --out FILE.cpp [--rewrites FILE] [--licence NAME=FILE]... DIR...\n");
    return 2;
  }

  std::vector<Rewrite> rewrites;
  if (!rewritesPath.empty()) {
    pugi::xml_document doc;
    if (!doc.load_file(rewritesPath.c_str())) {
      std::fprintf(stderr, "lexgen: %s: cannot read the rewrites\n", rewritesPath.c_str());
      return 1;
    }
    for (pugi::xml_node r : doc.child("rewrites").children("rewrite")) {
      Rewrite w;
      w.file = r.attribute("file").value();
      w.state = r.attribute("state").value();
      w.rule = r.attribute("rule").as_int(-1);
      w.from = r.child("from").text().get();
      for (pugi::xml_node t : r.children("to")) w.to.emplace_back(t.text().get());
      if (w.to.empty()) {
        std::fprintf(stderr, "lexgen: %s: a rewrite of %s without <to>\n", rewritesPath.c_str(), w.file.c_str());
        return 1;
      }
      rewrites.push_back(std::move(w));
    }
  }

  std::map<std::string, fs::path> files;  // file name -> path, sorted by name
  for (const fs::path& d : dirs) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(d, ec)) {
      if (e.path().extension() != ".xml") continue;
      std::string name = e.path().filename().string();
      if (!files.emplace(name, e.path()).second) {
        std::fprintf(stderr, "lexgen: %s: defined twice (%s)\n", name.c_str(), e.path().string().c_str());
        return 1;
      }
    }
    if (ec) {
      std::fprintf(stderr, "lexgen: %s: %s\n", d.string().c_str(), ec.message().c_str());
      return 1;
    }
  }

  int failures = 0, patterns = 0, jitted = 0;
  std::string body;
  std::vector<std::pair<std::string, size_t>> index;  // stored name, data index
  size_t rawTotal = 0, gzTotal = 0;
  for (const auto& [name, path] : files) {
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_file(path.c_str(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
      std::fprintf(stderr, "lexgen: %s: %s at offset %td\n", path.string().c_str(), parsed.description(),
                   parsed.offset);
      ++failures;
      continue;
    }
    // The reviewed rewrites of this file: every target is found first, so that the rules one
    // rewrite adds do not move the target of another.
    std::vector<std::pair<Rewrite*, pugi::xml_node>> targets;
    for (Rewrite& w : rewrites) {
      if (w.file != name) continue;
      pugi::xml_node state = doc.child("lexer").child("rules").find_child_by_attribute("state", "name", w.state.c_str());
      pugi::xml_node rule;
      int i = 0;
      for (pugi::xml_node r : state.children("rule")) {
        if (i++ == w.rule) {
          rule = r;
          break;
        }
      }
      if (!rule || w.from != rule.attribute("pattern").value()) {
        std::fprintf(stderr, "lexgen: %s: state \"%s\" rule %d: stale rewrite (the pattern is not the one reviewed)\n",
                     name.c_str(), w.state.c_str(), w.rule);
        ++failures;
        continue;
      }
      targets.emplace_back(&w, rule);
    }
    for (auto& [w, rule] : targets) {
      rule.attribute("pattern").set_value(w->to[0].c_str());
      // Further replacements become copies of the rule right after it, in order.
      pugi::xml_node after = rule;
      for (size_t k = 1; k < w->to.size(); ++k) {
        after = rule.parent().insert_copy_after(rule, after);
        after.attribute("pattern").set_value(w->to[k].c_str());
      }
      w->used = true;
    }
    Definition def;
    std::string error;
    if (!ParseDefinition(doc, def, error)) {
      std::fprintf(stderr, "lexgen: %s: %s\n", path.string().c_str(), error.c_str());
      ++failures;
      continue;
    }
    PatternFlags flags{def.config.caseInsensitive, def.config.dotAll, def.config.notMultiline};
    for (const State& s : def.states) {
      for (size_t i = 0; i < s.rules.size(); ++i) {
        ++patterns;
        Compiled c = CompilePattern(s.rules[i].pattern, flags);
        if (c.code == nullptr) {
          std::fprintf(stderr, "lexgen: %s: state \"%s\" rule %zu: %s\n  pattern: %s\n", path.string().c_str(),
                       s.name.c_str(), i, c.error.c_str(), s.rules[i].pattern.c_str());
          ++failures;
          continue;
        }
        if (!c.jit) {
          std::fprintf(stderr, "lexgen: %s: state \"%s\" rule %zu: the JIT cannot compile the pattern\n",
                       path.string().c_str(), s.name.c_str(), i);
          ++failures;
        } else {
          ++jitted;
        }
        pcre2_code_free(c.code);
      }
    }
    XmlString xml;
    doc.save(xml, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    std::string gz = gzip(xml.out);
    if (gz.empty()) {
      std::fprintf(stderr, "lexgen: %s: compression failed\n", name.c_str());
      return 1;
    }
    rawTotal += xml.out.size();
    gzTotal += gz.size();
    body += "const char kData" + std::to_string(index.size()) + "[] =";
    writeLiteral(body, gz);
    body += ";\n";
    index.emplace_back("embedded/" + name + ".gz", gz.size());
  }
  for (const Rewrite& w : rewrites) {
    if (!w.used && files.count(w.file)) continue;  // reported above
    if (!w.used) {
      std::fprintf(stderr, "lexgen: rewrite for missing file %s\n", w.file.c_str());
      ++failures;
    }
  }
  if (failures > 0) {
    std::fprintf(stderr, "lexgen: %d failure(s) in %zu definitions; nothing written\n", failures, files.size());
    return 1;
  }

  std::string out =
      "// Generated by tools/lexgen/lexgen.cpp from the lexer definitions; do not edit.\n"
      "#include \"oskel/highlight/embedded.h\"\n\n"
      "namespace oskel::highlight::detail {\nnamespace {\n\n";
  out += body;
  out += "\n}  // namespace\n\nconst EmbeddedFile kEmbedded[] = {\n";
  for (size_t i = 0; i < index.size(); ++i) {
    out += "    {\"" + index[i].first + "\", kData" + std::to_string(i) + ", " + std::to_string(index[i].second) + "},\n";
  }
  out += "};\nconst size_t kEmbeddedCount = " + std::to_string(index.size()) + ";\n\n";
  out += "const EmbeddedLicence kLicences[] = {\n";
  for (const auto& [lname, lpath] : licences) {
    std::string text;
    if (!readFile(lpath, text)) {
      std::fprintf(stderr, "lexgen: %s: cannot read the licence\n", lpath.c_str());
      return 1;
    }
    out += "    {\"" + lname + "\",";
    writeLiteral(out, text);
    out += "},\n";
  }
  if (licences.empty()) out += "    {\"\", \"\"},\n";
  out += "};\nconst size_t kLicenceCount = " + std::to_string(licences.size()) + ";\n\n}  // namespace oskel::highlight::detail\n";

  std::string old;
  if (readFile(outPath, old) && old == out) return 0;  // unchanged: keep the file's time
  std::ofstream f(outPath, std::ios::binary | std::ios::trunc);
  f << out;
  if (!f) {
    std::fprintf(stderr, "lexgen: %s: cannot write\n", outPath.c_str());
    return 1;
  }
  std::printf("lexgen: %zu definitions, %d patterns (%d with the JIT), %zu bytes of XML in %zu gzip bytes\n",
              files.size(), patterns, jitted, rawTotal, gzTotal);
  return 0;
}
