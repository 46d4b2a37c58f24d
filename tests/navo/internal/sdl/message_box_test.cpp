// Message boxes of the Linux back end shown for real on the X server: a user stand-in finds the
// box by its title, answers it with a key press or closes it, and the answer reaches the caller.
#include <atomic>
#include <thread>

#include "desktop_x11.h"
#include "fixture.h"
#include "navo/internal/platform/backend.h"
#include "navo/internal/sdl/backend.h"

namespace navo::sdl::test {
namespace {

TEST(MessageBoxTest, TheUsersAnswerReachesTheCaller) {
  struct Case {
    const char* name;
    std::vector<std::string> buttons;
    int defaultID, cancelID;
    std::string key;  // empty: the box is closed the way a window manager closes it
    int response;
  };
  const std::vector<Case> cases = {
      {"return chooses the default", {"Save", "Discard", "Cancel"}, 1, 2, "Return", 1},
      {"escape chooses the cancel button", {"Save", "Discard", "Cancel"}, 0, 2, "Escape", 2},
      {"no buttons gives one OK", {}, 0, 0, "Return", 0},
      {"closing the box answers the cancel button", {"Yes", "No"}, 0, 1, "", 1},
  };
  auto backend = NewBackend();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string title = "navo message box " + std::to_string(++n);
    std::atomic<bool> answered{false};
    std::string userError;
    TopLevelFinder finder;  // connected before the box's process is forked
    std::thread user([&] {
      uint64_t w = finder.Wait(title, std::chrono::seconds(20));
      if (!w) {
        userError = "no window titled " + title;
        return;
      }
      if (c.key.empty()) {
        if (!RequestClose(w)) userError = "cannot send the close request";
        return;
      }
      for (auto args : {std::vector<std::string>{"xdotool", "windowfocus", "--sync", std::to_string(w)},
                        std::vector<std::string>{"xdotool", "key", c.key}}) {
        base::Command cmd;
        cmd.argv = args;
        cmd.timeout = std::chrono::seconds(20);
        auto r = base::Run(cmd);
        if (!r || !r->Success()) {
          userError = args[1] + " failed: " + (r ? r->err : r.error().Message());
          return;
        }
      }
    });
    platform::MessageBoxOptions o;
    o.Type = "question";
    o.Title = title;
    o.Message = "Save the changes?";
    o.Detail = "They are lost otherwise.";
    o.Buttons = c.buttons;
    o.DefaultID = c.defaultID;
    o.CancelID = c.cancelID;
    std::optional<base::Result<platform::MessageBoxResult>> got;
    backend->Dialogs().ShowMessageBox(nullptr, o, [&](base::Result<platform::MessageBoxResult> r) { got = r; });
    user.join();
    EXPECT_EQ(userError, "");
    ASSERT_TRUE(got.has_value()) << "the callback did not run";
    ASSERT_TRUE(got->has_value()) << got->error().Message();
    EXPECT_EQ((*got)->Response, c.response);
    EXPECT_FALSE((*got)->CheckboxChecked);
  }
}

}  // namespace
}  // namespace navo::sdl::test
