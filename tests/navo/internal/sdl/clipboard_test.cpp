// The clipboard against a real peer: xclip reads what we copied and we read what it set;
// other formats are answered while our text is still on the clipboard.
#include <thread>

#include "fixture.h"
#include "navo/internal/sdl/clipboard.h"

namespace navo::sdl::test {
namespace {

class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = InitLoop();
    ASSERT_TRUE(s.has_value()) << "no display: " << s.error().Message();
    // SDL serves the clipboard through a window of the program.
    win = std::make_unique<TestWindow>(100, 100, 50, 50);
    ASSERT_TRUE(win->Mapped());
  }
  // Runs xclip on a thread while the loop serves the selection; its outcome.
  base::Result<base::ProcessResult> Xclip(std::vector<std::string> args) {
    std::optional<base::Result<base::ProcessResult>> out;
    std::atomic<bool> done{false};
    std::jthread t([&] {
      base::Command cmd;
      cmd.argv = {"xclip", "-selection", "clipboard"};
      cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
      cmd.timeout = std::chrono::seconds(20);
      out = base::Run(cmd);
      done = true;
    });
    EXPECT_TRUE(StepUntil([&] { return done.load(); }, std::chrono::seconds(30)));
    t.join();
    return *out;
  }
  std::unique_ptr<TestWindow> win;
};

TEST_F(ClipboardTest, PeerReadsWhatWeCopied) {
  Clipboard cb;
  for (std::string text : {"plain", "漢字かな", "emoji 😀👍🏽", "two\nlines"}) {
    ASSERT_TRUE(cb.WriteText(text).has_value());
    auto r = Xclip({"-o"});
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ(r->out, text);
  }
}

TEST_F(ClipboardTest, WeReadWhatThePeerSet) {
  Clipboard cb;
  int released = 0;
  ASSERT_TRUE(cb.WriteData(transfer::New({transfer::NewItem({transfer::Bytes(transfer::kText, "ours"),
                                                              transfer::Bytes(transfer::kHTML, "<b>ours</b>")})}),
                           [&] { ++released; })
                  .has_value());
  auto html = cb.ReadHTML();
  ASSERT_TRUE(html.has_value());
  EXPECT_EQ(*html, "<b>ours</b>");

  for (std::string text : {"中文 テキスト", "🎉 party"}) {
    base::Command cmd;
    cmd.argv = {"xclip", "-quiet", "-selection", "clipboard", "-i"};
    base::StartOptions opts;
    auto child = base::Start(cmd, opts);
    ASSERT_TRUE(child.has_value()) << child.error().Message();
    ASSERT_TRUE((*child)->Write(text).has_value());
    (*child)->CloseStdin();
    std::string got;
    EXPECT_TRUE(StepUntil([&] {
      auto t = cb.ReadText();
      got = t ? *t : "";
      return got == text;
    })) << got;
    // Another program owns the clipboard: our other formats are gone and released once.
    EXPECT_FALSE(cb.ReadHTML().has_value());
    auto formats = cb.Formats();
    EXPECT_EQ(formats, (std::vector<transfer::Format>{transfer::Format(transfer::kText)}));
    auto data = cb.ReadData({transfer::Format(transfer::kText)});
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(*data->Read(transfer::kText), text);
    (*child)->Kill();
    (void)(*child)->Wait();
  }
  EXPECT_EQ(released, 1);
}

TEST_F(ClipboardTest, RefusesNativeOwnershipMetadata) {
  Clipboard cb;
  auto s = cb.WriteData(transfer::New({transfer::NewItem({transfer::Bytes(transfer::kSession, "x")})}), nullptr);
  EXPECT_FALSE(s.has_value());
}

}  // namespace
}  // namespace navo::sdl::test
