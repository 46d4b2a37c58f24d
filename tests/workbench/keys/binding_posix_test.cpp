// The commands a binding names: own ids through runCommand, "type" and sendSequence with their
// arguments, "vscode.open" paths and URIs, and the explorer actions, with every status text.
#include <gtest/gtest.h>

#include "base/path.h"
#include "workbench/keys/keys_window.h"
#include "workbench/keys/keys.h"

namespace pelko::testing {
namespace {

// Every row runs in a new window with no workspace and no text target, so the table shows which
// check each command reaches first. Empty text succeeds even without a target, while "hi" needs
// one and fails.
TEST(Binding, StatusTextsWithoutTargets) {
  struct Case {
    const char* name;
    // The binding's args as raw JSON text; nullopt stands for a binding without args, which
    // differs from the empty JSON string in the vscode.open rows.
    std::optional<std::string> args;
    KeyPlace place;
    bool ok;
    std::string status;  // empty: no failure
  };
  // The vscode.open rows show the order of its checks: missing args, an empty string and an object
  // all fail on the argument, and only the usable "src/a.go" gets as far as the workspace check.
  const Case cases[] = {
      {"type", R"({"text": ""})", KeyPlace::kEditorText, true, ""},
      {"type", R"({"TEXT": ""})", KeyPlace::kTerminal, true, ""},
      {"type", R"({"text": "hi"})", KeyPlace::kEditorText, false,
       "Keybinding text target is unavailable or read-only"},
      {"type", R"({"text": "hi"})", KeyPlace::kWindow, false,
       "Keybinding text target is unavailable or read-only"},
      {"type", R"({"text": 5})", KeyPlace::kEditorText, false,
       "Keybinding: json: field text: expected string"},
      {"type", std::nullopt, KeyPlace::kEditorText, false, ""},  // reader error, checked by prefix
      {"workbench.action.terminal.sendSequence", R"({"text": "ls\r"})", KeyPlace::kEditorText, false,
       "Keybinding text target is unavailable or read-only"},
      {"vscode.open", std::nullopt, KeyPlace::kWindow, false, "vscode.open needs a file path as args"},
      {"vscode.open", R"("")", KeyPlace::kWindow, false, "vscode.open needs a file path as args"},
      {"vscode.open", R"({"path": "a"})", KeyPlace::kWindow, false, "vscode.open needs a file path as args"},
      {"vscode.open", R"("src/a.go")", KeyPlace::kWindow, false, "vscode.open needs an open workspace"},
      {"explorer.newFile", std::nullopt, KeyPlace::kExplorer, false,
       "Explorer action needs an available workspace"},
      {"deleteFile", std::nullopt, KeyPlace::kExplorer, false,
       "Explorer action needs an available workspace"},
      {"workbench.action.nope", std::nullopt, KeyPlace::kWindow, false,
       "Keybinding command unavailable: workbench.action.nope"},
      {"file.save", std::nullopt, KeyPlace::kWindow, false, "Keybinding command unavailable: file.save"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(std::string(tc.name) + " " + tc.args.value_or("-"));
    // A new window per row starts the failure count afresh, so the exact counts below hold and no
    // status is left over from an earlier row.
    KeysWindow w;
    EXPECT_EQ(w.app.keys().runBinding(tc.name, tc.args, tc.place), tc.ok);
    if (tc.ok) {
      EXPECT_EQ(w.app.failures(), 0u);
    } else if (tc.status.empty()) {
      // A failing row with an empty status pins only the prefix, because the rest of the text
      // comes from the JSON reader.
      EXPECT_TRUE(w.app.status().starts_with("Keybinding: ")) << w.app.status();
      EXPECT_EQ(w.app.failures(), 1u);
    } else {
      EXPECT_EQ(w.app.status(), tc.status);
      EXPECT_EQ(w.app.failures(), 1u);
    }
  }
}

TEST(Binding, OpenPathResolution) {
  const std::string root = "/work/project";
  // The home folder is passed in as a function, so the rows depend neither on the machine's
  // environment nor on its user, and a failed lookup can be played through.
  auto home = [] { return base::Result<std::string>(std::string("/home/ann")); };
  auto noHome = [] { return base::Result<std::string>(base::Fail("$HOME is not defined")); };
  struct Case {
    const char* value;
    std::string root;
    bool homeKnown;
    std::string want;  // "!" + error text for a failure
  };
  // Relative paths are joined to the root and then cleaned: "src/../README.md" becomes
  // /work/project/README.md. URIs are percent-decoded, so %20 turns into a space. Under an /ssh:
  // root the tilde is not expanded with the local home but kept as a plain path element.
  const Case cases[] = {
      {"file:///tmp/notes/a.txt", root, true, "/tmp/notes/a.txt"},
      {"file:///tmp/with%20space.txt", root, true, "/tmp/with space.txt"},
      {"file://otherhost/tmp/a.txt", root, true, "!vscode.open requires a local file URI"},
      {"~/notes/todo.md", root, true, "/home/ann/notes/todo.md"},
      {"~/x", root, false, "!$HOME is not defined"},
      {"src/main.go", root, true, "/work/project/src/main.go"},
      {"src/../README.md", root, true, "/work/project/README.md"},
      {"/etc/hosts", root, true, "/etc/hosts"},
      {"~/x", "/ssh:build@web/srv/app", true, "/ssh:build@web/srv/app/~/x"},
      {"lib/a.c", "/ssh:build@web/srv/app", true, "/ssh:build@web/srv/app/lib/a.c"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.value);
    // The two lambdas have different types, so each is wrapped in std::function to give the
    // conditional one common type.
    auto got =
        resolveBindingPath(tc.value, tc.root, tc.homeKnown ? std::function(home) : std::function(noHome));
    if (tc.want.starts_with("!")) {
      ASSERT_FALSE(got.has_value());
      // Drops the "!" marker to leave the bare error text.
      EXPECT_EQ(got.error().Message(), tc.want.substr(1));
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().Message();
      EXPECT_EQ(*got, tc.want);
    }
  }
}

}  // namespace
}  // namespace pelko::testing

namespace pelko::testing {
namespace {

TEST(Binding, ExplorerPrefill) {
  struct Case {
    const char* selected;
    bool dir;
    const char* want;  // "!" + error for a failure
  };
  // A selected folder is prefilled itself and a selected file through its parent, relative to
  // /work/p and with a trailing slash: src/app/main.go gives "src/app/". The root and files
  // directly in it give an empty prefill. For /elsewhere/x.txt the path climbs out of p and work,
  // hence "../../elsewhere/".
  const Case cases[] = {
      {"", false, ""},
      {"/work/p/README.md", false, ""},
      {"/work/p/src", true, "src/"},
      {"/work/p/src/app/main.go", false, "src/app/"},
      {"/work/p/src/app", true, "src/app/"},
      {"/work/p", true, ""},
      {"/elsewhere/x.txt", false, "../../elsewhere/"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.selected);
    auto got = explorerPrefill("/work/p", tc.selected, tc.dir);
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(*got, tc.want);
  }
  // A relative selection cannot be expressed against an absolute root, so this returns an error;
  // only the fragment "Rel" of its text is pinned.
  auto bad = explorerPrefill("/work/p", "rel/file", false);
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().Message().find("Rel"), std::string::npos) << bad.error().Message();
}

}  // namespace
}  // namespace pelko::testing
