// Counts the git processes the code under test starts. A wrapper script named "git", in a folder
// of its own, appends each invocation's arguments to a log and then runs the real git; the folder
// goes first on this process's PATH while the object lives (the code under test finds "git" on
// PATH for every child). POSIX only; header only.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/process.h"
#include "base/strings.h"
#include "support/temp_dir.h"

namespace support {

class GitCounter {
 public:
  GitCounter() : dir_("pelko-git-counter-*") {
    auto real = base::LookPath("git");
    if (!real) {
      ADD_FAILURE() << "no git on PATH: " << real.error().Message();
      return;
    }
    log_ = dir_.Join("calls.log");
    // One line a call: the arguments, each followed by the unit separator, appended with one
    // write so that calls made side by side do not mix.
    const std::string script =
        "#!/bin/sh\nus=$(printf '\\037')\nline=\nfor a in \"$@\"; do line=\"$line$a$us\"; done\n"
        "printf '%s\\n' \"$line\" >> '" +
        log_ + "'\nexec '" + *real + "' \"$@\"\n";
    if (auto st = base::WriteFile(dir_.Join("git"), script, 0755); !st) {
      ADD_FAILURE() << st.error().Message();
      return;
    }
    if (const char* path = std::getenv("PATH")) saved_ = path;
    ::setenv("PATH", (dir_.Path() + ":" + saved_.value_or("/usr/bin:/bin")).c_str(), 1);
  }
  ~GitCounter() {
    if (saved_) {
      ::setenv("PATH", saved_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }
  GitCounter(const GitCounter&) = delete;
  GitCounter& operator=(const GitCounter&) = delete;

  // The calls since the start or the last Reset, in order, each as its git command and arguments
  // joined with spaces, without the options before the command ("-c name=value", "-C folder",
  // "--git-dir=…", "--literal-pathspecs" and the like).
  std::vector<std::string> Calls() const {
    std::vector<std::string> out;
    const std::string text = base::ReadFile(log_).value_or("");
    for (const std::string& line : base::Split(text, "\n")) {
      if (line.empty()) continue;
      std::vector<std::string> args = base::Split(line, "\037");
      if (!args.empty() && args.back().empty()) args.pop_back();
      size_t i = 0;
      while (i < args.size() && args[i].starts_with("-")) {
        i += (args[i] == "-c" || args[i] == "-C") ? 2 : 1;
      }
      std::string call;
      for (; i < args.size(); ++i) call += (call.empty() ? "" : " ") + args[i];
      out.push_back(call);
    }
    return out;
  }
  size_t Count() const { return Calls().size(); }
  // Forgets the calls so far.
  void Reset() const { (void)base::WriteFile(log_, "", 0600); }
  // The calls as one line each, for a failure message.
  std::string Listing() const {
    std::string out;
    for (const std::string& c : Calls()) out += "  git " + c + "\n";
    return out;
  }

 private:
  TempDir dir_;
  std::string log_;
  std::optional<std::string> saved_;
};

}  // namespace support
