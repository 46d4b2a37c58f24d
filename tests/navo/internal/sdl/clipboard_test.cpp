// The clipboard against a real peer: xclip reads what we copied and we read what it set. Through
// the back end's own display connection every format goes both ways (large ones in pieces, with
// the 64 MiB read cap); through SDL alone text goes to the system and other formats are answered
// while our text is still on the clipboard.
#include <thread>

#include "fixture.h"
#include "navo/internal/sdl/clipboard.h"

namespace navo::sdl::test {
namespace {

// Runs xclip on a thread while the loop serves the selection; its outcome.
base::Result<base::ProcessResult> Xclip(std::vector<std::string> args) {
  std::optional<base::Result<base::ProcessResult>> out;
  std::atomic<bool> done{false};
  // The loop on the calling thread answers xclip's requests for our selection, so running xclip
  // there would block until its own timeout. The lambda writes to locals by reference, which is
  // why the thread is joined before they go out of scope, and `out` is stored before `done` is
  // set.
  std::jthread t([&] {
    base::Command cmd;
    cmd.argv = {"xclip", "-selection", "clipboard"};
    cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
    cmd.timeout = std::chrono::seconds(20);
    out = base::Run(cmd);
    done = true;
    TheLoop().Wake();
  });
  // The wait of 30 seconds is longer than the command's 20, so a stuck xclip normally comes back
  // as a result of Run, not as a failure here. Should the wait fail all the same, join still holds
  // until `out` is filled, and dereferencing it stays valid.
  EXPECT_TRUE(StepUntil([&] { return done.load(); }, std::chrono::seconds(30)));
  t.join();
  return *out;
}

// xclip owning the clipboard with bytes of one target until killed.
struct XclipOwner {
  // Null when xclip could not be started; the destructor then has nothing to stop.
  std::unique_ptr<base::Child> child;
  XclipOwner(const std::string& target, const std::string& bytes) {
    base::Command cmd;
    // With -quiet xclip stays in the foreground, so the child held here is the process that owns
    // the selection and killing it gives the clipboard up.
    cmd.argv = {"xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i"};
    auto c = base::Start(cmd, base::StartOptions{});
    EXPECT_TRUE(c.has_value()) << c.error().Message();
    if (!c) return;
    child = std::move(*c);
    EXPECT_TRUE(child->Write(bytes).has_value());
    // xclip reads its input to the end before it takes the selection, so without closing the pipe
    // it would never become the owner.
    child->CloseStdin();
  }
  ~XclipOwner() {
    if (!child) return;
    // Killing comes first because xclip may serve the selection indefinitely; Wait then collects
    // it, so one owner is gone before a test starts the next.
    child->Kill();
    (void)child->Wait();
  }
};

// Bytes of every value, NUL included, shaped like a PNG's start.
std::string Binary(size_t n) {
  // Building a string from a literal stops at the first NUL, so the zero byte is pushed on its
  // own, as the ninth byte.
  std::string s = "\x89PNG\r\n\x1a\n";
  s.push_back('\0');
  // 131 is odd, so the values 7, 138, 13 and so on run through all 256 bytes before repeating. The
  // loop adds nothing when n is 9 or less, and resize then cuts the start to length.
  for (size_t i = 0; s.size() < n; ++i) s.push_back(static_cast<char>((i * 131 + 7) % 256));
  s.resize(n);
  return s;
}

class ClipboardTest : public ::testing::TestWithParam<bool> {
 protected:
  // A failed ASSERT here makes the framework skip the test body, so tests may use the window and
  // the side connection unchecked.
  void SetUp() override {
    auto s = InitLoop();
    ASSERT_TRUE(s.has_value()) << "no display: " << s.error().Message();
    // SDL serves its clipboard through a window of the program.
    win = std::make_unique<TestWindow>(100, 100, 50, 50);
    ASSERT_TRUE(win->Mapped());
    ASSERT_NE(TheLoop().Side(), nullptr);
  }
  // The clipboard through the back end's own connection (the parameter) or SDL alone.
  std::unique_ptr<Clipboard> Make() {
    if (GetParam()) return std::make_unique<Clipboard>([] { return TheLoop().Side(); });
    return std::make_unique<Clipboard>();
  }
  std::unique_ptr<TestWindow> win;
};

// Each TEST_P below runs once per value, and the lambda turns the value into the name shown in the
// results.
INSTANTIATE_TEST_SUITE_P(Modes, ClipboardTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "OwnSelection" : "SDLText"; });

TEST_P(ClipboardTest, PeerReadsWhatWeCopied) {
  auto cb = Make();
  for (std::string text : {"plain", "漢字かな", "emoji 😀👍🏽", "two\nlines"}) {
    ASSERT_TRUE(cb->WriteText(text).has_value());
    auto r = Xclip({"-o"});
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    // The comparison is exact, so a newline or NUL added to the text on its way out fails the
    // test.
    EXPECT_EQ(r->out, text);
  }
}

TEST_P(ClipboardTest, WeReadWhatThePeerSet) {
  auto cb = Make();
  // Counts calls of the release callback given to WriteData; it must outlive the clipboard's use
  // of that callback, hence its place in the test's own scope.
  int released = 0;
  ASSERT_TRUE(
      cb->WriteData(transfer::New({transfer::NewItem({transfer::Bytes(transfer::kText, "ours"),
                                                      transfer::Bytes(transfer::kHTML, "<b>ours</b>")})}),
                    [&] { ++released; })
          .has_value());
  auto html = cb->ReadHTML();
  ASSERT_TRUE(html.has_value());
  EXPECT_EQ(*html, "<b>ours</b>");

  for (std::string text : {"中文 テキスト", "🎉 party"}) {
    XclipOwner peer("UTF8_STRING", text);
    std::string got;
    // xclip takes the selection some time after it is started, and until then a read may still
    // give the earlier text. Keeping the last answer in `got` lets a timeout show what was read
    // instead.
    EXPECT_TRUE(StepUntil([&] {
      auto t = cb->ReadText();
      got = t ? *t : "";
      return got == text;
    })) << got;
    // Another program owns the clipboard: our other formats are gone and released once.
    EXPECT_FALSE(cb->ReadHTML().has_value());
    auto formats = cb->Formats();
    EXPECT_EQ(formats, (std::vector<transfer::Format>{transfer::Format(transfer::kText)}));
    auto data = cb->ReadData({transfer::Format(transfer::kText)});
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(*data->Read(transfer::kText), text);
  }
  // Two peers took the clipboard in turn, yet the count is one: the first ended our ownership and
  // the second found nothing of ours to release.
  EXPECT_EQ(released, 1);
}

TEST_P(ClipboardTest, RefusesNativeOwnershipMetadata) {
  auto cb = Make();
  auto s =
      cb->WriteData(transfer::New({transfer::NewItem({transfer::Bytes(transfer::kSession, "x")})}), nullptr);
  EXPECT_FALSE(s.has_value());
}

// ---- through the back end's own connection only ----

class ClipboardFormatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = InitLoop();
    ASSERT_TRUE(s.has_value()) << "no display: " << s.error().Message();
    win = std::make_unique<TestWindow>(100, 100, 50, 50);
    ASSERT_TRUE(win->Mapped());
    ASSERT_NE(TheLoop().Side(), nullptr);
    cb = std::make_unique<Clipboard>([] { return TheLoop().Side(); });
  }
  std::unique_ptr<TestWindow> win;
  // Declared after `win` so that it is destroyed first, while the window still exists.
  std::unique_ptr<Clipboard> cb;
};

TEST_F(ClipboardFormatsTest, PeerReadsEveryFormatWeCopied) {
  std::string png = Binary(4000);
  ASSERT_TRUE(cb->WriteData(transfer::New({transfer::NewItem({
                                transfer::Bytes(transfer::kText, "café"),
                                transfer::Bytes(transfer::kHTML, "<p>café</p>"),
                                transfer::Bytes(transfer::kURIList, "file:///tmp/a%20b\r\nfile:///tmp/c"),
                                transfer::Bytes(transfer::kPNG, png),
                            })}),
                            nullptr)
                  .has_value());
  auto targets = Xclip({"-o", "-t", "TARGETS"});
  ASSERT_TRUE(targets.has_value());
  // xclip prints one target per line. Searching with the newline keeps "text/plain" from being
  // satisfied by "text/plain;charset=utf-8".
  for (const char* t : {"TARGETS", "UTF8_STRING", "text/plain", "text/html", "text/uri-list", "image/png"})
    EXPECT_NE(targets->out.find(std::string(t) + "\n"), std::string::npos) << t << " in " << targets->out;
  struct Case {
    std::string target, want;
  };
  // STRING is Latin-1 by X convention, so the é that takes two bytes in UTF-8 goes out as the
  // single byte E9: four bytes in place of five.
  for (const Case& c : std::vector<Case>{{"UTF8_STRING", "café"},
                                         {"text/plain;charset=utf-8", "café"},
                                         {"STRING", "caf\xe9"},
                                         {"text/html", "<p>café</p>"},
                                         {"text/uri-list", "file:///tmp/a%20b\r\nfile:///tmp/c"},
                                         {"image/png", png}}) {
    auto r = Xclip({"-o", "-t", c.target});
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_TRUE(r->Success()) << c.target << ": " << r->err;
    // Sizes are compared first and the bytes only as true or false, so a failure does not print
    // thousands of binary bytes.
    EXPECT_EQ(r->out.size(), c.want.size()) << c.target;
    EXPECT_TRUE(r->out == c.want) << c.target;
  }
  // A target we do not hold is refused.
  auto none = Xclip({"-o", "-t", "image/jpeg"});
  // The outer result only says that xclip ran; the refusal shows in its exit status.
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->Success());
}

TEST_F(ClipboardFormatsTest, FileListGoesOutAsAURIList) {
  auto files = transfer::FileData({"/tmp/one file", "/tmp/two"});
  ASSERT_TRUE(files.has_value());
  ASSERT_TRUE(cb->WriteData(*files, nullptr).has_value());
  auto r = Xclip({"-o", "-t", "text/uri-list"});
  ASSERT_TRUE(r.has_value());
  // The space is percent-encoded and CRLF stands between the entries, with none after the last.
  EXPECT_EQ(r->out, "file:///tmp/one%20file\r\nfile:///tmp/two");
}

TEST_F(ClipboardFormatsTest, LargeImageGoesOutInPieces) {
  std::string png = Binary(3 << 20);
  ASSERT_TRUE(cb->WriteImage(png).has_value());
  auto r = Xclip({"-o", "-t", "image/png"});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->out.size(), png.size());
  EXPECT_TRUE(r->out == png);
}

TEST_F(ClipboardFormatsTest, WeReadEveryFormatThePeerOffers) {
  struct Case {
    std::string target;
    std::string bytes;
    std::vector<transfer::Format> formats;  // what Formats lists
    transfer::Format read;                  // read with ReadData
    std::string want;
  };
  std::string png = Binary(2048), big = Binary(3 << 20);
  // In the URI list row the http entry and the closing CRLF are dropped from the file list, while
  // %20 stays encoded. The expected formats are compared in order, with the file list ahead of the
  // raw list.
  for (const Case& c : std::vector<Case>{
           {"text/html", "<i>x</i>", {"text/html"}, "text/html", "<i>x</i>"},
           {"image/png", png, {"image/png"}, "image/png", png},
           {"image/png", big, {"image/png"}, "image/png", big},  // sent in pieces by xclip
           {"text/uri-list",
            "file:///tmp/a%20b\r\nhttp://example.com/\r\nfile:///tmp/c\r\n",
            {"application/x-navo-file-list", "text/uri-list"},
            "application/x-navo-file-list",
            "file:///tmp/a%20b\r\nfile:///tmp/c"},
           {"application/x-custom", "custom", {"application/x-custom"}, "application/x-custom", "custom"},
       }) {
    // The size tells the two image/png rows apart: 2048 bytes and 3145728.
    SCOPED_TRACE(c.target + " of " + std::to_string(c.bytes.size()) + " bytes");
    XclipOwner peer(c.target, c.bytes);
    std::vector<transfer::Format> formats;
    EXPECT_TRUE(StepUntil([&] {
      formats = cb->Formats();
      return formats == c.formats;
    }));
    // Repeats the loop's condition so that a timeout prints both lists.
    EXPECT_EQ(formats, c.formats);
    auto data = cb->ReadData({c.read, c.read});
    ASSERT_TRUE(data.has_value()) << data.error().Message();
    EXPECT_EQ(data->Formats(), (std::vector<transfer::Format>{c.read}));  // asked twice, read once
    auto got = data->Read(c.read);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->size(), c.want.size());
    EXPECT_TRUE(*got == c.want);
    if (c.target == "text/html") {
      // The fallback turns a failed read into an empty string, which cannot equal the expected
      // bytes because no row expects empty ones.
      EXPECT_EQ(cb->ReadHTML().value_or(""), c.want);
    }
    if (c.target == "image/png") {
      EXPECT_TRUE(cb->ReadImage().value_or("") == c.want);
    }
  }
}

TEST_F(ClipboardFormatsTest, ARepresentationOverTheCapIsRefused) {
  // One byte more than 64 MiB: 67108864 + 1.
  std::string huge((64u << 20) + 1, 'x');
  XclipOwner peer("image/png", huge);
  // Listing the formats still works for oversized data, as only reading it is refused. The longer
  // deadline leaves time for xclip to take in all the bytes.
  EXPECT_TRUE(StepUntil([&] { return cb->Formats() == std::vector<transfer::Format>{"image/png"}; },
                        std::chrono::seconds(30)));
  auto img = cb->ReadImage();
  ASSERT_FALSE(img.has_value());
  EXPECT_EQ(img.error().Message(), "navo: clipboard representation exceeds 64 MiB");
  auto data = cb->ReadData({"image/png"});
  ASSERT_FALSE(data.has_value());
  // ReadData fails as a whole here; it does not answer with the oversized format left out.
  EXPECT_EQ(data.error().Message(), "navo: clipboard representation exceeds 64 MiB");
}

}  // namespace
}  // namespace navo::sdl::test
