// Stages 6 to 19 of the self test on a head-less window: each failure message from one broken
// precondition, the waits that write nothing, and the steps that move on.
#include <gtest/gtest.h>

#include "base/file.h"
#include "navo/queue.h"
#include "oskel/editor/document.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/workbench/selftest_rig.h"
#include "workbench/selftest/selftest.h"

namespace pelko {
namespace {

using base::Json;

// The back end takes the thread that first asks for it as the UI thread: the program's own, asked
// before any test starts, never a worker of a test's window (whose id a later thread may reuse).
class UIThreadFirst : public ::testing::Environment {
 public:
  void SetUp() override { (void)navo::isMainThread(); }
};
const auto* const kUIThreadFirst = ::testing::AddGlobalTestEnvironment(new UIThreadFirst);

struct EditorRig : support::workbench::SelfTestRig {
  EditorRig() : SelfTestRig({{"wt/a/hello.go", "package main\n"}}) {}
  // hello.go of A's worktree as the active document of the current file workspace.
  DocumentPtr openHello() {
    FileWorkspace* ws = w.app.files().fileSpace();
    if (ws == nullptr) return nullptr;
    auto doc = w.app.columns().openFile(*ws, dir.Join("wt/a/hello.go"));
    if (!doc) return nullptr;
    ws->active = *doc;
    return *doc;
  }
  // A review model of one file.
  void review(const std::string& path, const std::string& old, const std::string& now, bool hunk) {
    auto file = std::make_shared<oskel::review::File>();
    file->Path = path;
    file->Old = old;
    file->New = now;
    if (hunk) file->Hunks.push_back({});
    auto model = std::make_shared<oskel::review::Model>();
    model->Files.push_back(file);
    a->reviewModel = model;
  }
};

TEST(SmokeEditorStages, FailureTable) {
  struct Case {
    const char* name;
    int64_t stage;
    std::function<void(EditorRig&)> setup;
    const char* error;  // nullptr: the stage waits and writes nothing
  };
  const Case cases[] = {
      {"no document open yet", 6, [](EditorRig&) {}, nullptr},
      {"the saved edit left the document dirty", 7,
       [](EditorRig& r) {
         DocumentPtr doc = r.openHello();
         ASSERT_TRUE(doc);
         doc->SetText("package main\n// native editor smoke\n");
         r.a->diff = "+// native editor smoke";
       },
       "native editor save or undo failed"},
      {"a clean document with nothing to undo", 7,
       [](EditorRig& r) {
         ASSERT_TRUE(r.openHello());
         r.a->diff = "+// native editor smoke";
       },
       "native editor save or undo failed"},
      {"the edit not in the diff yet", 7,
       [](EditorRig& r) {
         DocumentPtr doc = r.openHello();
         ASSERT_TRUE(doc);
         doc->SetText("dirty");
         r.a->diff = "+Hello from agent A";
       },
       nullptr},
      {"still saving", 7,
       [](EditorRig& r) {
         DocumentPtr doc = r.openHello();
         ASSERT_TRUE(doc);
         doc->state().Saving = true;
         r.a->diff = "+// native editor smoke";
       },
       nullptr},
      {"the undo left the document dirty", 8,
       [](EditorRig& r) {
         DocumentPtr doc = r.openHello();
         ASSERT_TRUE(doc);
         doc->SetText("dirty");
         r.a->diff = "+Hello from agent A";
       },
       "native editor undo/save remained dirty"},
      {"the diff still holds the edit", 8,
       [](EditorRig& r) {
         ASSERT_TRUE(r.openHello());
         r.a->diff = "+// native editor smoke";
       },
       nullptr},
      {"the review lost the base text", 9,
       [](EditorRig& r) { r.review("hello.go", "", "Hello from agent A", true); },
       "native split diff lost session baseline"},
      {"the review lost the agent's text", 9,
       [](EditorRig& r) { r.review("hello.go", "Hello", "Hello", true); },
       "native split diff lost session baseline"},
      {"the review shows another file", 9,
       [](EditorRig& r) { r.review("main.go", "Hello", "Hello from agent A", true); },
       "native split diff lost session baseline"},
      {"the review still loads", 9,
       [](EditorRig& r) {
         r.review("main.go", "", "", false);
         r.a->reviewLoading = true;
       },
       nullptr},
      {"the search found two matches", 10,
       [](EditorRig& r) {
         SearchState& st = r.w.app.fileSearch().search(*r.w.app.files().fileSpace());
         st.result.Count = 2;
         st.result.Files = {{.Path = r.dir.Join("wt/a/hello.go"), .Rel = "hello.go"}};
       },
       "native workspace search failed: "},
      {"the search failed", 10,
       [](EditorRig& r) {
         SearchState& st = r.w.app.fileSearch().search(*r.w.app.files().fileSpace());
         st.err = "invalid pattern";
       },
       "native workspace search failed: invalid pattern"},
      {"the match in another file", 10,
       [](EditorRig& r) {
         SearchState& st = r.w.app.fileSearch().search(*r.w.app.files().fileSpace());
         st.result.Count = 1;
         st.result.Files = {{.Path = r.dir.Join("wt/a/README.md"), .Rel = "README.md"}};
       },
       "native workspace search failed: "},
      {"the search still runs", 10,
       [](EditorRig& r) { r.w.app.fileSearch().search(*r.w.app.files().fileSpace()).running = true; },
       nullptr},
      {"no hunk to stage", 11, [](EditorRig& r) { r.review("hello.go", "a\n", "a\n", false); },
       "native hunk missing at stage 11"},
      {"no hunk to unstage", 13, [](EditorRig&) {}, "native hunk missing at stage 13"},
      {"no hunk to revert", 15, [](EditorRig& r) { r.review("README.md", "a\n", "b\n", true); },
       "native hunk missing at stage 15"},
      {"nothing staged yet", 12, [](EditorRig&) {}, nullptr},
      {"still staged", 14,
       [](EditorRig& r) { r.a->reviewLayers["Staged"] = {oskel::review::Input{.Path = "hello.go"}}; },
       nullptr},
      {"no revert preview yet", 16, [](EditorRig&) {}, nullptr},
      {"the revert not in the diff yet", 17, [](EditorRig& r) { r.a->diff = "+Hello from agent A"; },
       nullptr},
      {"no rollback preview yet", 18, [](EditorRig&) {}, nullptr},
      {"the greeting not back yet", 19, [](EditorRig& r) { r.a->diff = "No changes in this session."; },
       nullptr},
  };
  for (const Case& c : cases) {
    EditorRig r;
    r.state().stage = c.stage;
    c.setup(r);
    r.expectStep(c.name, c.stage, c.error);
  }
}

TEST(SmokeEditorStages, TheStepsMoveOn) {
  // Stage 12 switches to the staged layer once it holds a file; 14 back to the unstaged one once
  // it is empty; 19 shows the files again once the greeting is back.
  EditorRig r;
  r.state().stage = 12;
  r.a->reviewLayers["Staged"] = {oskel::review::Input{.Path = "hello.go"}};
  r.w.app.selfTest().step();
  EXPECT_EQ(r.state().stage, 13);
  EXPECT_EQ(r.a->reviewMode, "Staged");

  r.state().stage = 14;
  r.a->reviewLayers["Staged"].clear();
  r.w.app.selfTest().step();
  EXPECT_EQ(r.state().stage, 15);
  EXPECT_EQ(r.a->reviewMode, "Unstaged");

  r.state().stage = 19;
  r.w.app.hideFileView();
  r.a->diff = "+Hello from agent A";
  r.w.app.selfTest().step();
  EXPECT_EQ(r.state().stage, 20);
  EXPECT_TRUE(r.w.app.showFiles());
  EXPECT_TRUE(r.report().is_null());
}

TEST(SmokeEditorStages, TheFirstEditIsSavedToDisk) {
  EditorRig r;
  r.state().stage = 6;
  DocumentPtr doc = r.openHello();
  ASSERT_TRUE(doc);
  r.w.app.selfTest().step();
  EXPECT_EQ(r.state().stage, 7);
  EXPECT_EQ(doc->Text(), "package main\n// native editor smoke\n");
  // The save runs on a task of the files topic and comes back through the window's queue.
  EXPECT_TRUE(support::WaitFor([&] {
    r.w.app.drainPosts();
    return !doc->state().Saving && !doc->Dirty();
  }));
  EXPECT_EQ(base::ReadFile(r.dir.Join("wt/a/hello.go")).value(), "package main\n// native editor smoke\n");
}

}  // namespace
}  // namespace pelko
