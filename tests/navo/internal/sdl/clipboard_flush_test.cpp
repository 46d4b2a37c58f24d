// Flushing the clipboard: the contents go to the desktop's clipboard manager (a real X client
// here) and the flush reports success only when the manager took them; without a manager or with a
// refusing one it reports that the contents cannot outlive the program. Through SDL alone, formats
// only this process holds are reported as lost too.
#include "clipboard_manager_peer.h"
#include "fixture.h"
#include "navo/internal/platform/records.h"
#include "navo/internal/sdl/clipboard.h"

namespace navo::sdl::test {
namespace {

class ClipboardFlushTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = InitLoop();
    ASSERT_TRUE(s.has_value()) << "no display: " << s.error().Message();
    win = std::make_unique<TestWindow>(100, 100, 50, 50);
    ASSERT_TRUE(win->Mapped());
  }
  std::unique_ptr<TestWindow> win;
};

void ExpectNotPersisted(const base::Status& s) {
  ASSERT_FALSE(s.has_value());
  EXPECT_TRUE(base::Is(s.error(), platform::kClipboardNotPersisted));
  EXPECT_EQ(s.error().Message(), "navo: desktop cannot persist clipboard contents");
}

Clipboard Own() {
  return Clipboard([] { return TheLoop().Side(); });
}

TEST_F(ClipboardFlushTest, WithoutAManagerTheFlushFails) {
  Clipboard cb = Own();
  EXPECT_TRUE(cb.Flush().has_value());  // nothing of ours on the clipboard
  ASSERT_TRUE(cb.WriteText("gone at exit").has_value());
  ExpectNotPersisted(cb.Flush());
}

TEST_F(ClipboardFlushTest, TheManagerTakesTheText) {
  ClipboardManagerPeer manager(true);
  ASSERT_TRUE(manager.Ready());
  Clipboard cb = Own();
  ASSERT_TRUE(cb.WriteText("kept 漢字 😀").has_value());
  auto s = cb.Flush();
  EXPECT_TRUE(s.has_value()) << s.error().Message();
  EXPECT_EQ(manager.Saved(), "kept 漢字 😀");

  // HTML is offered to the manager like the text (this manager keeps the text only).
  ASSERT_TRUE(
      cb.WriteData(transfer::New({transfer::NewItem({transfer::Bytes(transfer::kText, "with html"),
                                                     transfer::Bytes(transfer::kHTML, "<b>html</b>")})}),
                   nullptr)
          .has_value());
  s = cb.Flush();
  EXPECT_TRUE(s.has_value()) << s.error().Message();
  EXPECT_EQ(manager.Saved(), "with html");
}

TEST_F(ClipboardFlushTest, ThroughSDLOtherFormatsAreReportedLost) {
  ClipboardManagerPeer manager(true);
  ASSERT_TRUE(manager.Ready());
  Clipboard cb;
  // HTML lives in this process only: the text is handed over, the flush still says what is lost.
  ASSERT_TRUE(
      cb.WriteData(transfer::New({transfer::NewItem({transfer::Bytes(transfer::kText, "text part"),
                                                     transfer::Bytes(transfer::kHTML, "<b>text</b>")})}),
                   nullptr)
          .has_value());
  ExpectNotPersisted(cb.Flush());
  EXPECT_EQ(manager.Saved(), "text part");
}

TEST_F(ClipboardFlushTest, ARefusingManagerFailsTheFlush) {
  ClipboardManagerPeer manager(false);
  ASSERT_TRUE(manager.Ready());
  Clipboard cb = Own();
  ASSERT_TRUE(cb.WriteText("refused").has_value());
  ExpectNotPersisted(cb.Flush());
  EXPECT_EQ(manager.Saved(), "");
}

}  // namespace
}  // namespace navo::sdl::test
