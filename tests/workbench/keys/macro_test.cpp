// The command macro run frame by frame: limits, nesting within the budget, the first failing
// step stopping it, waits for background jobs and open dialogs, cancellation, and every status
// text it sets.
#include <gtest/gtest.h>

#include "workbench/keys/keys_window.h"
#include "support/wait.h"
#include "support/workbench/window.h"
#include "workbench/keys/keys.h"

namespace pelko::testing {
namespace {

// A step that runs and succeeds without touching anything: "type" with no text.
const std::string kNoop = R"({"command": "type", "args": {"text": ""}})";

// Each step is pasted in as raw JSON, unescaped and unchecked, so a bare command name must bring
// its own quotes, as in R"("nope")". That also lets a test pass in a malformed step such as 7.
std::string listOf(const std::vector<std::string>& steps) {
  std::string out = R"({"commands": [)";
  for (size_t i = 0; i < steps.size(); ++i) out += (i ? "," : "") + steps[i];
  return out + "]}";
}

// The args of a nested step are the same text that start() hands over for a whole macro, so the
// result can itself go into listOf() as a step.
std::string nested(const std::vector<std::string>& steps) {
  return R"({"command": "runCommands", "args": )" + listOf(steps) + "}";
}

// A window whose frames pump the macro and draw its control; nothing else.
struct MacroWindow : KeysWindow {
  MacroWindow() {
    view = [this](ui::Context& c) {
      Keys& keys = app.keys();
      // beginFrame() comes before the tree is built and endFrame() needs its root, so the macro's
      // control has to be made between the two.
      keys.beginFrame(c);
      ui::Element root = ui::Column(c).Fill().Children([&] { keys.commandMacroView(c); });
      keys.endFrame(c, root);
    };
    frames(1);
  }
  // True means only that the list was accepted. The steps themselves run in the frames that
  // follow.
  bool start(const std::vector<std::string>& steps, KeyPlace place = KeyPlace::kWindow) {
    return app.keys().runBinding("runCommands", listOf(steps), place);
  }
  // Frames until the macro ends (at most n).
  void runOut(int n = 5000) {
    // The check comes before each frame, so none is drawn once the macro has ended. If n runs out
    // first this returns without a word, and the caller's status check has to notice.
    for (int i = 0; i < n && app.keys().commandMacroRunning(); ++i) frame();
  }
};

TEST(Macro, RefusedListsRunNoStep) {
  struct Case {
    const char* name;
    std::string args;
    std::string status;
  };
  std::vector<std::string> many(257, R"("type")");
  // Messages count steps from 1, so the lone 7 is step 1. An empty status marks the case where
  // only the "runCommands: " prefix is compared, not the parser's wording.
  const Case cases[] = {
      {"257 strings", listOf(many), "runCommands supports at most 256 steps per list"},
      {"a step without a command", listOf({kNoop, R"({"args": 1})"}), "runCommands step needs a command"},
      {"an empty name", listOf({R"("")"}), "runCommands step needs a command"},
      {"not JSON", "{", ""},
      {"no list", R"({"commands": 3})", "runCommands: json: field commands: expected array"},
      {"a number as step", listOf({"7"}), "runCommands: json: step 1: expected a string or an object"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A new window for each case starts the failure count at zero, so exactly 1 can be expected.
    MacroWindow w;
    // The refusal comes from runBinding() itself, with no frame in between: the list is checked as
    // a whole, and a valid first step, as in the second case, does not get the macro started.
    EXPECT_FALSE(w.app.keys().runBinding("runCommands", tc.args, KeyPlace::kWindow));
    EXPECT_FALSE(w.app.keys().commandMacroRunning());
    EXPECT_EQ(w.app.failures(), 1u);
    if (tc.status.empty()) {
      EXPECT_TRUE(w.app.status().starts_with("runCommands: ")) << w.app.status();
    } else {
      EXPECT_EQ(w.app.status(), tc.status);
    }
  }
  // 256 steps are exactly the limit. At one step per frame they fit easily into the 5000 frames of
  // runOut().
  MacroWindow fits;
  EXPECT_TRUE(fits.start(std::vector<std::string>(256, kNoop)));
  fits.runOut();
  EXPECT_EQ(fits.app.status(), "Command macro complete");
}

TEST(Macro, RunsOneStepPerFrameAndCompletes) {
  MacroWindow w;
  ASSERT_TRUE(w.start({kNoop, kNoop, kNoop}));
  // macro() gives a pointer that can be null once nothing runs, so this must hold before it is
  // followed.
  ASSERT_TRUE(w.app.keys().commandMacroRunning());
  EXPECT_EQ(w.app.keys().macro()->done, 0);
  w.frame();
  EXPECT_EQ(w.app.keys().macro()->done, 1);
  // The number in the label is the count of finished steps, already drawn in the frame that ran
  // the first one.
  EXPECT_TRUE(support::workbench::findText(w.h.e.build.root, "Macro 1 · Cancel") != nullptr);
  w.runOut();
  EXPECT_EQ(w.app.status(), "Command macro complete");
  EXPECT_EQ(w.app.failures(), 0u);
}

TEST(Macro, NestedListRunsInPlaceWithinTheBudget) {
  MacroWindow w;
  ASSERT_TRUE(w.start({nested({kNoop, kNoop, kNoop}), R"("nope")"}));
  int lastDone = 0, lastBudget = 0;
  size_t pendingAfterNested = 0;
  // The counters are copied while the macro exists, because macro() is null after its last step.
  // Five frames are enough here: one for the nested list, three for its steps and one for "nope".
  for (int i = 0; i < 20 && w.app.keys().commandMacroRunning(); ++i) {
    w.frame();
    if (const CommandMacro* m = w.app.keys().macro()) {
      if (m->done == 1) pendingAfterNested = m->steps.size();
      lastDone = m->done;
      lastBudget = m->budget;
    }
  }
  EXPECT_EQ(pendingAfterNested, 4u);  // the three inner steps in front of "nope"
  EXPECT_EQ(lastDone, 4);
  // The budget falls by one for each step taken, and the nested list counts as a step too: 1 + 3 =
  // 4.
  EXPECT_EQ(lastBudget, kMacroBudget - 4);
  // "nope" is no command: the macro stops with its message.
  EXPECT_EQ(w.app.status(), "Keybinding command unavailable: nope");
  EXPECT_FALSE(w.app.keys().commandMacroRunning());
}

TEST(Macro, NestedListsBeyondTheBudgetAreRefused) {
  MacroWindow w;
  // 256 outer steps, each adding 4: the 193rd nested list no longer fits the 1,024 steps.
  std::string inner = nested({kNoop, kNoop, kNoop, kNoop});
  // The steps already run and those still pending share one limit: 256 + 192 × 4 = 1,024 just
  // fits, and one more list would make 1,028.
  ASSERT_TRUE(w.start(std::vector<std::string>(256, inner)));
  w.runOut();
  EXPECT_EQ(w.app.status(), "runCommands exceeds its remaining step budget");
  EXPECT_EQ(w.app.failures(), 1u);
}

TEST(Macro, FailingStepStopsLaterSteps) {
  MacroWindow w;
  ASSERT_TRUE(w.start({kNoop, R"("nope")", R"({"command": "type", "args": {"text": "x"}})"}));
  w.runOut();
  EXPECT_EQ(w.app.status(), "Keybinding command unavailable: nope");
  EXPECT_EQ(w.app.failures(), 1u);  // the third step never ran to report its own failure
}

TEST(Macro, WaitsForABackgroundJob) {
  MacroWindow w;
  // The job holds this gate by reference and stays blocked until it is opened, which keeps busy()
  // true for as long as the test wants.
  support::Gate release;
  w.app.job("Working…", [&](std::stop_token) -> base::Result<std::function<void()>> {
    release.wait();
    return std::function<void()>();
  });
  ASSERT_TRUE(w.app.busy());
  ASSERT_TRUE(w.start({kNoop, kNoop}));
  // Five frames spread over 250 ms: neither drawing nor passing time moves the macro on while the
  // job runs.
  for (int i = 0; i < 5; ++i) {
    w.h.advance(50);
    w.frame();
  }
  EXPECT_EQ(w.app.keys().macro()->done, 0);
  release.open();
  // No frame is drawn in this wait, so the poll has to run the window's queue itself for the end
  // of the job to arrive.
  ASSERT_TRUE(support::WaitFor([&] {
    w.queue->run();
    return !w.app.busy();
  }));
  w.runOut();
  EXPECT_EQ(w.app.status(), "Command macro complete");
}

TEST(Macro, WaitsForAnOpenDialogAndClosingThePanelCancels) {
  MacroWindow w;
  // The dialog is open before the macro starts. The list is still accepted, but its step is held
  // back.
  w.app.keys().openKeybindings();
  ASSERT_TRUE(w.start({kNoop}));
  for (int i = 0; i < 5; ++i) {
    w.h.advance(100);
    w.frame();
  }
  EXPECT_EQ(w.app.keys().macro()->done, 0);
  w.app.keys().closeKeybindings();
  // Closing the panel cancels at once, without another frame, and a cancel is not counted as a
  // failure.
  EXPECT_FALSE(w.app.keys().commandMacroRunning());
  EXPECT_EQ(w.app.status(), "Command macro canceled");
  EXPECT_EQ(w.app.failures(), 0u);
}

TEST(Macro, LastStepOpeningADialogEndsWithDispatched) {
  MacroWindow w;
  ASSERT_TRUE(w.start({kNoop}));
  // After its only step the macro is still running and looks at how to end in a later frame. A
  // dialog opened in that gap changes the final text.
  w.frame();                       // the step runs
  w.app.keys().openKeybindings();  // as if the step had opened a dialog
  w.runOut(10);
  EXPECT_EQ(w.app.status(), "Macro steps dispatched; finish the open dialog");
}

TEST(Macro, CancelButton) {
  MacroWindow w;
  ASSERT_TRUE(w.start({kNoop, kNoop, kNoop}));
  // The button's label holds the step count, so one frame must run before "Macro 1" can be found.
  w.frame();
  const navo::ui::Node* button = support::workbench::findText(w.h.e.build.root, "Macro 1 · Cancel");
  ASSERT_NE(button, nullptr);
  auto [x, y] = support::workbench::centre(button);
  w.h.click(x, y);
  // The click takes effect when the next frame is handled.
  w.frame();
  EXPECT_FALSE(w.app.keys().commandMacroRunning());
  EXPECT_EQ(w.app.status(), "Command macro canceled");
}

TEST(Macro, StopsWithoutItsContext) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    KeyPlace place;
    std::string status;
    uint64_t failures;
  };
  // The two stops differ in kind: a missing workspace counts as a failure, a changed terminal only
  // sets the status.
  const Case cases[] = {
      {"git step without a workspace",
       {R"("git.fetch")"},
       KeyPlace::kWindow,
       "Command macro needs an open Git workspace",
       1},
      {"no terminal at the terminal place",
       {kNoop},
       KeyPlace::kTerminal,
       "Command macro stopped: terminal changed",
       0},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    MacroWindow w;
    // Both lists are accepted, since the context is looked at when the frames run and not when the
    // macro starts.
    ASSERT_TRUE(w.start(tc.steps, tc.place));
    w.runOut(10);
    EXPECT_EQ(w.app.status(), tc.status);
    EXPECT_EQ(w.app.failures(), tc.failures);
  }
}

TEST(Macro, FailureReportedMeanwhileEndsItSilently) {
  MacroWindow w;
  ASSERT_TRUE(w.start({kNoop, kNoop}));
  // The error comes from outside the macro. The next frame has to end it without writing a status
  // of its own over this one.
  w.app.reportError("something else failed");
  w.frame();
  EXPECT_FALSE(w.app.keys().commandMacroRunning());
  EXPECT_EQ(w.app.status(), "something else failed");
}

TEST(Macro, KeybindingStartsAMacro) {
  KeysWindow w(R"([{"key": "ctrl+j", "command": "runCommands",
                    "args": {"commands": ["type", {"command": "TYPE"}, "nope"]}}])");
  // The window is given the focus before the key press, and this event carries no key itself.
  w.h.send(keyEvent(platform::SurfaceEventKind::FocusIn, ui::Modifiers::kNone, ui::Key::kNone));
  w.frames(2);
  w.press(ui::Modifiers::kCtrl, ui::Key::kJ);
  for (int i = 0; i < 10 && w.app.keys().commandMacroRunning(); ++i) w.frame();
  // "type" without args cannot be read: the first step fails.
  EXPECT_TRUE(w.app.status().starts_with("Keybinding: ")) << w.app.status();
  EXPECT_FALSE(w.app.keys().commandMacroRunning());
}

}  // namespace
}  // namespace pelko::testing
