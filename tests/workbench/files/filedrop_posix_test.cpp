// Dropped paths pasted into terminals: hostile names (quotes PowerShell also ends strings at,
// command substitutions, newlines) reach real shells as exactly one argument each; and the check
// of a dragged search match against the document's text.
#include <gtest/gtest.h>

#include "base/crypto.h"
#include "base/process.h"
#include "base/strings.h"
#include "workbench/files/filedrop.h"

namespace pelko {
namespace {

// The literal with the curly quotes is split before "b.txt" because a hex escape takes in every
// hex digit that follows it, and b is one.
const std::vector<std::string> kHostile = {
    "/tmp/a b.txt",
    "/tmp/it's.txt",
    "/tmp/a\xE2\x80\x99; rm -rf ~; \xE2\x80\x99"
    "b.txt",
    "/tmp/$(touch pwned).txt",
    "/tmp/`id`.txt",
    "/tmp/line\nbreak.txt",
    "/tmp/back\\slash'.txt",
    "/tmp/plain.txt",
};

// The arguments a shell sees when the pasted text follows a command that prints them.
std::vector<std::string> argvOf(const std::string& shell, const std::string& pasted) {
  base::Command cmd;
  // The pasted text becomes part of the command, so the shell itself parses it. printf repeats its
  // format for each argument and ends each with a NUL, which no argument can contain, so a name
  // with a newline stays in one piece.
  cmd.argv = {shell, "-c", "printf '%s\\0' " + pasted};
  cmd.timeout = std::chrono::seconds(10);
  auto res = base::Run(cmd);
  EXPECT_TRUE(res && res->Success()) << shell << (res ? res->err : res.error().Message());
  if (!res) return {};
  std::vector<std::string> out;
  std::string cur;
  for (char ch : res->out) {
    if (ch == '\0') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += ch;
    }
  }
  return out;
}

TEST(FileDrop, HostileNamesReachShellsAsOneArgumentEach) {
  std::string pasted = quoteDroppedTerminalPaths(kHostile);
  // The trailing space keeps whatever is typed next apart from the last path.
  EXPECT_TRUE(pasted.ends_with(" "));
  for (const char* shell : {"/bin/sh", "/bin/bash"}) {
    if (!base::LookPath(shell)) continue;
    EXPECT_EQ(argvOf(shell, pasted), kHostile) << shell;
  }
}

// Four curly or low quote characters are doubled just like the plain one, while $(x) is left as it
// is because single quotes do not expand it.
TEST(FileDrop, PowerShellQuotingDoublesEveryQuoteCharacter) {
  struct Case {
    std::vector<std::string> paths;
    std::string want;
  };
  const Case cases[] = {
      {{"C:\\a b.txt", "C:\\it's.txt"}, "'C:\\a b.txt' 'C:\\it''s.txt' "},
      {{"a\xE2\x80\x99; Remove-Item -Recurse ~; \xE2\x80\x99"
        "b.txt"},
       "'a\xE2\x80\x99\xE2\x80\x99; Remove-Item -Recurse ~; \xE2\x80\x99\xE2\x80\x99"
       "b.txt' "},
      {{"\xE2\x80\x98x\xE2\x80\x9A\xE2\x80\x9B"},
       "'\xE2\x80\x98\xE2\x80\x98x\xE2\x80\x9A\xE2\x80\x9A\xE2\x80\x9B\xE2\x80\x9B' "},
      {{"$(x)"}, "'$(x)' "},
  };
  for (const Case& c : cases) EXPECT_EQ(quotePowerShellPaths(c.paths), c.want);
}

TEST(FileDrop, WorkspacePathsQuoteHostPathsForRemoteFolders) {
  // The "/ssh:host" part is removed, since a shell on that host knows just /srv. The quotes come
  // from the space in the name; the plain path below gets none.
  EXPECT_EQ(quoteWorkspaceTerminalPath("/ssh:host/srv/a b.txt"), "'/srv/a b.txt' ");
  EXPECT_EQ(quoteWorkspaceTerminalPath("/srv/plain.txt"), "/srv/plain.txt ");
}

TEST(FileDrop, SearchMatchIsSelectedInCharactersOnlyOverTheSearchedText) {
  const std::string text = "h\xC3\xA9llo w\xC3\xB6rld\n";  // "héllo wörld"
  auto digest = [](std::string_view t) {
    base::Sha256 h;
    h.Update(t);
    return h.Digest();
  };
  // These are byte offsets: é takes two bytes, so "w" is at 7, and "wörld" is six bytes long and
  // ends at 13.
  const int64_t start = static_cast<int64_t>(text.find("w")), end = start + 6;  // "wörld"
  SearchDropSelection sel{digest(text), start, end, text.substr(start, 6)};
  auto range = searchDropRange(text, sel);
  ASSERT_TRUE(range);
  // In characters, six come before "w" and the word has five, so bytes 7 to 13 become 6 to 11.
  EXPECT_EQ(*range, (std::pair<int64_t, int64_t>{6, 11}));
  struct Case {
    std::string name;
    std::string text;
    SearchDropSelection sel;
  };
  // Each case spoils one thing. In "edited" the match is still in place but the digest differs;
  // 400 lies beyond the 14 bytes; "world!" has the right length of six but other bytes.
  const Case refused[] = {
      {"edited", text + "x", sel},
      {"past the end", text, {digest(text), start, 400, sel.text}},
      {"reversed", text, {digest(text), end, start, sel.text}},
      {"other bytes", text, {digest(text), start, end, "world!"}},
  };
  for (const Case& c : refused) EXPECT_FALSE(searchDropRange(c.text, c.sel)) << c.name;
}

}  // namespace
}  // namespace pelko
