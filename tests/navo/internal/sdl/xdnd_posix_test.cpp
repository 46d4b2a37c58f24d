// Drops from another program through the X drag-and-drop protocol: a second X client drags onto a
// real window and the content sees the drag at the pointer's place, the files or the data, and
// its answer reaches the source.
#include <atomic>
#include <optional>
#include <thread>

#include "fixture.h"
#include "navo/internal/sdl/xdnd.h"
#include "navo/transfer/transfer.h"
#include "xdnd_source.h"

namespace navo::sdl::test {
namespace {

using platform::SurfaceEvent;
using K = platform::SurfaceEventKind;

// What the content saw of one drag, copied while the event record was alive.
struct Seen {
  // One entry for each hover event, in window coordinates. Data and file hovers are kept apart
  // because the same pointer position can be offered as both.
  std::vector<std::pair<double, double>> dataOver, fileOver;
  std::vector<transfer::Format> offered;
  bool hasFiles = false;
  transfer::Operation operations = 0, suggested = 0;
  int dataLeaves = 0, fileLeaves = 0;
  std::optional<std::vector<std::string>> droppedFiles;  // a file drop
  std::optional<std::string> droppedText;                // a data drop's text
  std::vector<std::string> dataDropFiles;                // the paths given with a data drop
  std::optional<std::string> dropError;                  // reading the data drop failed
  // Negative coordinates stand for no drop seen yet.
  std::pair<double, double> dropAt{-1, -1};
};

class DropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = InitLoop();
    ASSERT_TRUE(s.has_value()) << "no display: " << s.error().Message();
    win = std::make_unique<TestWindow>(220, 160, 200, 120);
    ASSERT_TRUE(win->Mapped());
    ASSERT_NE(TheLoop().Side(), nullptr);
    // Read back rather than assumed, since At adds this origin to turn window points into the root
    // coordinates the source works with.
    SDL_GetWindowPosition(win->window, &ox, &oy);
  }

  // Installs a content that takes data drags of text (as op) and/or file drags, recording all.
  void Content(bool takeText, bool takeFiles, transfer::Operation op = transfer::kCopy) {
    // Assigning replaces the previous content, so a test can call this again with other settings.
    // The settings are captured by value because the handler outlives this call.
    win->rec.onDrop = [this, takeText, takeFiles, op](const SurfaceEvent& e) {
      switch (e.Kind) {
        case K::DataDragOver: {
          seen.dataOver.emplace_back(e.X, e.Y);
          seen.offered = e.Drag->Offer.Formats;
          seen.hasFiles = e.Drag->HasFiles;
          seen.operations = e.Drag->Offer.Operations;
          seen.suggested = e.Drag->Offer.Suggested;
          // Refusing comes after recording, so tests can inspect the offer of a drag that nobody
          // took.
          if (!takeText || !e.Drag->Offer.Preferred({std::string(transfer::kText)})) return false;
          // Negotiation can end with no common operation. The result is then 0 and the hover
          // counts as refused.
          e.Drag->Operation = transfer::Negotiate(e.Drag->Offer, op);
          e.Drag->Formats = {std::string(transfer::kText)};
          return e.Drag->Operation != 0;
        }
        case K::DataDragLeave:
          ++seen.dataLeaves;
          return false;
        case K::FileDragOver:
          seen.fileOver.emplace_back(e.X, e.Y);
          return takeFiles;
        case K::FileDragLeave:
          ++seen.fileLeaves;
          return false;
        case K::FileDrop:
          seen.droppedFiles = e.Files;
          seen.dropAt = {e.X, e.Y};
          return takeFiles;
        case K::DataDrop: {
          seen.dropAt = {e.X, e.Y};
          seen.dataDropFiles = e.Files;
          // The data is fetched only now, at the drop. When that fails, the operation is set to 0
          // so that the source hears a refusal.
          auto data = e.Drag->Data.Materialize({std::string(transfer::kText)});
          if (!data) {
            seen.dropError = data.error().Message();
            e.Drag->Operation = 0;
            return false;
          }
          seen.droppedText = *data->Read(transfer::kText);
          e.Drag->Operation = transfer::Negotiate(e.Drag->Offer, op);
          return true;
        }
        default:
          return false;
      }
    };
  }

  // Runs the drag from a second client while the loop serves the window.
  DragOutcome Drag(const DragPlan& plan) {
    std::optional<DragOutcome> out;
    std::atomic<bool> done{false};
    // Read before the thread starts, because a test may destroy the window while the drag is
    // running.
    unsigned long target = X11WindowOf(win->window);
    // The source waits for answers that this thread's loop has to give, so it needs a thread of
    // its own. The outcome is written before the flag is set, and the wake-up lets a sleeping loop
    // notice the flag.
    std::jthread t([&] {
      out = RunDrag(target, plan);
      done = true;
      TheLoop().Wake();
    });
    EXPECT_TRUE(StepUntil([&] { return done.load(); }, std::chrono::seconds(40)));
    // Joining before the outcome is read makes sure the thread has finished with it, also after
    // the wait above has timed out.
    t.join();
    return *out;
  }

  // With the window at (220, 160), the point (30, 20) becomes (250, 180).
  std::pair<int, int> At(int x, int y) const { return {ox + x, oy + y}; }

  std::unique_ptr<TestWindow> win;
  int ox = 0, oy = 0;
  Seen seen;
};

// Two of the four lines are files. "%20" decodes to a space, giving "/tmp/a b" and "/tmp/c", while
// the comment and the http address must not show up as paths.
const std::string kURIs = "file:///tmp/a%20b\r\nfile:///tmp/c\r\n# a comment\r\nhttp://example.com/x\r\n";

TEST_F(DropTest, FilesReachAFileTargetAtThePointer) {
  Content(false, true);
  DragPlan plan;
  plan.offers = {{"text/uri-list", kURIs}};
  plan.points = {At(30, 20), At(60, 45)};
  DragOutcome out = Drag(plan);
  ASSERT_TRUE(out.connected);
  EXPECT_TRUE(out.proxied);
  EXPECT_EQ(out.accepted, (std::vector<bool>{true, true}));
  EXPECT_EQ(out.actions, (std::vector<std::string>{"XdndActionCopy", "XdndActionCopy"}));
  EXPECT_TRUE(out.finished);
  EXPECT_TRUE(out.finishedAccepted);
  EXPECT_EQ(out.finishedAction, "XdndActionCopy");
  // The list is requested once, although the pointer hovered at two points.
  EXPECT_EQ(out.requested, (std::vector<std::string>{"text/uri-list"}));
  // Offered as data first (nobody took it), then as files, at the pointer in window coordinates.
  using P = std::vector<std::pair<double, double>>;
  EXPECT_EQ(seen.dataOver, (P{{30, 20}, {60, 45}}));
  EXPECT_EQ(seen.fileOver, (P{{30, 20}, {60, 45}}));
  EXPECT_TRUE(seen.hasFiles);
  // The file-list format is not among the source's types. It is added in front of the URI list
  // when the drag carries files.
  EXPECT_EQ(seen.offered, (std::vector<transfer::Format>{"application/x-navo-file-list", "text/uri-list"}));
  ASSERT_TRUE(seen.droppedFiles.has_value());
  EXPECT_EQ(*seen.droppedFiles, (std::vector<std::string>{"/tmp/a b", "/tmp/c"}));
  EXPECT_EQ(seen.dropAt, (std::pair<double, double>{60, 45}));
}

TEST_F(DropTest, TextReachesADataTarget) {
  Content(true, false);
  DragPlan plan;
  // Three spellings of text become a single offered format. The one with the UTF-8 charset is read
  // even though UTF8_STRING comes first in the source's list.
  plan.offers = {
      {"UTF8_STRING", "utf8 string"}, {"text/plain;charset=utf-8", "hello 世界"}, {"text/plain", "latin"}};
  plan.points = {At(10, 90)};
  DragOutcome out = Drag(plan);
  EXPECT_EQ(out.accepted, (std::vector<bool>{true}));
  EXPECT_TRUE(out.finishedAccepted);
  EXPECT_EQ(out.finishedAction, "XdndActionCopy");
  // The best UTF-8 text target is the one read, once.
  EXPECT_EQ(out.requested, (std::vector<std::string>{"text/plain;charset=utf-8"}));
  EXPECT_EQ(seen.offered, (std::vector<transfer::Format>{"text/plain"}));
  EXPECT_FALSE(seen.hasFiles);
  EXPECT_EQ(seen.droppedText, "hello 世界");
  EXPECT_TRUE(seen.fileOver.empty());
  EXPECT_EQ(seen.dropAt, (std::pair<double, double>{10, 90}));
}

TEST_F(DropTest, OperationFollowsTheAskedAction) {
  struct Case {
    std::string action;
    transfer::Operation takes;
    transfer::Operation operations, suggested;
    std::string answered;
  };
  // Asking for a move allows copy and move and suggests move, but a content that takes only copies
  // still answers copy. Asking for a copy or a link allows just copy and suggests nothing.
  for (const Case& c : std::vector<Case>{
           {"XdndActionCopy", transfer::kCopy | transfer::kMove, transfer::kCopy, 0, "XdndActionCopy"},
           {"XdndActionMove", transfer::kCopy | transfer::kMove, transfer::kCopy | transfer::kMove,
            transfer::kMove, "XdndActionMove"},
           {"XdndActionMove", transfer::kCopy, transfer::kCopy | transfer::kMove, transfer::kMove,
            "XdndActionCopy"},
           {"XdndActionLink", transfer::kCopy, transfer::kCopy, 0, "XdndActionCopy"},
       }) {
    SCOPED_TRACE(c.action + " " + c.answered);
    // The cases share one fixture, so the record is cleared; otherwise values from the previous
    // case could satisfy the checks.
    seen = Seen{};
    Content(true, false, c.takes);
    DragPlan plan;
    plan.offers = {{"text/plain", "x"}};
    plan.points = {At(5, 5)};
    plan.action = c.action;
    DragOutcome out = Drag(plan);
    EXPECT_EQ(seen.operations, c.operations);
    EXPECT_EQ(seen.suggested, c.suggested);
    EXPECT_EQ(out.actions, (std::vector<std::string>{c.answered}));
    EXPECT_TRUE(out.finishedAccepted);
    EXPECT_EQ(out.finishedAction, c.answered);
  }
}

TEST_F(DropTest, RefusedDragIsRefusedToTheSource) {
  Content(false, false);
  DragPlan plan;
  plan.offers = {{"text/uri-list", kURIs}, {"text/plain", "x"}};
  plan.points = {At(30, 20)};
  DragOutcome out = Drag(plan);
  EXPECT_EQ(out.accepted, (std::vector<bool>{false}));
  // A refused position is answered with no action, which shows up as an empty string.
  EXPECT_EQ(out.actions, (std::vector<std::string>{""}));
  EXPECT_TRUE(out.finished);
  EXPECT_FALSE(out.finishedAccepted);
  EXPECT_EQ(out.finishedAction, "");
  EXPECT_TRUE(out.requested.empty());  // nothing read for a refused drop
  EXPECT_FALSE(seen.droppedFiles.has_value());
  EXPECT_FALSE(seen.droppedText.has_value());
}

TEST_F(DropTest, LeavingEndsTheHover) {
  Content(false, true);
  DragPlan plan;
  plan.offers = {{"text/uri-list", kURIs}};
  plan.points = {At(30, 20)};
  plan.drop = false;
  DragOutcome out = Drag(plan);
  EXPECT_EQ(out.accepted, (std::vector<bool>{true}));
  // The leave arrives after the source is done: step until the content saw it.
  ASSERT_TRUE(StepUntil([&] { return seen.fileLeaves > 0; }));
  // The content refused the data hover, yet it hears a data leave as well, because each position
  // was offered as data before it was offered as files.
  EXPECT_EQ(seen.dataLeaves, 1);
  EXPECT_EQ(seen.fileLeaves, 1);
  EXPECT_FALSE(seen.droppedFiles.has_value());
}

TEST_F(DropTest, ManyTypesComeFromTheTypeList) {
  Content(false, false);
  DragPlan plan;
  // The XDND enter message has room for three types, so six force the target to read the type
  // list. TARGETS names no format and disappears, UTF8_STRING becomes text/plain, and the order of
  // the rest is kept.
  plan.offers = {{"text/html", "<b>x</b>"}, {"image/png", "png"}, {"TARGETS", ""},
                 {"text/uri-list", kURIs},  {"UTF8_STRING", "x"}, {"application/x-custom", "c"}};
  plan.points = {At(30, 20)};
  plan.drop = false;
  // The offer is recorded while hovering, so neither a drop nor the outcome is needed.
  Drag(plan);
  EXPECT_EQ(seen.offered,
            (std::vector<transfer::Format>{"text/html", "image/png", "application/x-navo-file-list",
                                           "text/uri-list", "text/plain", "application/x-custom"}));
  EXPECT_TRUE(seen.hasFiles);
}

TEST_F(DropTest, IncrementalAnswerIsReadWhole) {
  Content(true, false);
  std::string big;
  // Numbered lines make a lost, repeated or swapped piece visible. At 65,536 bytes a piece, the
  // 300,000 bytes need five pieces.
  for (int i = 0; big.size() < 300'000; ++i) big += "line " + std::to_string(i) + "\n";
  DragPlan plan;
  plan.offers = {{"text/plain", big}};
  plan.points = {At(30, 20)};
  plan.incrPiece = 65'536;
  DragOutcome out = Drag(plan);
  EXPECT_TRUE(out.finishedAccepted);
  ASSERT_TRUE(seen.droppedText.has_value());
  EXPECT_EQ(seen.droppedText->size(), big.size());
  // Compared inside a boolean check, so a failure does not print both texts in full.
  EXPECT_TRUE(*seen.droppedText == big);
}

TEST_F(DropTest, AnswerOverTheCapRefusesTheDrop) {
  Content(true, false);
  DragPlan plan;
  plan.offers = {{"text/plain", "small, but announced as huge"}};
  plan.points = {At(30, 20)};
  plan.incrPiece = 65'536;
  // 64 MiB is 67,108,864 bytes, and the hint is one byte more. The real text is tiny, so the
  // refusal has to come from the announced length.
  plan.incrHint = (64u << 20) + 1;
  DragOutcome out = Drag(plan);
  EXPECT_TRUE(out.finished);
  EXPECT_FALSE(out.finishedAccepted);
  EXPECT_EQ(seen.dropError, "navo: drag representation exceeds 64 MiB");
  EXPECT_FALSE(seen.droppedText.has_value());
}

TEST_F(DropTest, AWindowClosedDuringTheDragRefusesIt) {
  Content(false, true);
  std::atomic<bool> closed{false};
  DragPlan plan;
  plan.offers = {{"text/uri-list", kURIs}};
  plan.points = {At(30, 20), At(40, 30)};
  // After the first status the window goes away (on the UI thread) before the drag goes on.
  plan.afterStatus = [&](size_t i) {
    if (i != 0) return;
    // The window belongs to the loop's thread, so it is destroyed there and not on the source's
    // thread.
    TheLoop().Post([&] {
      win.reset();
      closed = true;
      closed.notify_all();
    });
    // Holds the source back until the window is gone, so the second point meets a destroyed
    // window. This must not run on the loop's thread, which has to carry out the posted work. If
    // the flag is already set, the wait returns at once.
    closed.wait(false);
  };
  DragOutcome out = Drag(plan);
  EXPECT_TRUE(closed);
  // Only the first point was answered; the second adds no entry.
  EXPECT_EQ(out.accepted, (std::vector<bool>{true}));
  // The source hears the drag refused instead of waiting for an answer.
  EXPECT_TRUE(out.finished);
  EXPECT_FALSE(out.finishedAccepted);
  EXPECT_FALSE(seen.droppedFiles.has_value());
}

// A plain mapping of names, so it needs neither the fixture nor a display.
TEST(DropFormats, TargetNames) {
  struct Case {
    std::string target, format;
  };
  // An empty format means that the target is not offered. That covers text in other encodings,
  // protocol targets such as TARGETS, and the program's own internal names, which are not accepted
  // when another client announces them.
  for (const Case& c : std::vector<Case>{{"text/plain;charset=utf-8", "text/plain"},
                                         {"UTF8_STRING", "text/plain"},
                                         {"text/plain", "text/plain"},
                                         {"text/uri-list", "text/uri-list"},
                                         {"text/html", "text/html"},
                                         {"image/png", "image/png"},
                                         {"text/plain;charset=iso-8859-1", ""},
                                         {"STRING", ""},
                                         {"TARGETS", ""},
                                         {"application/x-navo-drag-session", ""},
                                         {"application/x-navo-file-list", ""},
                                         {"Navo.Transfer.Length:text/plain", ""}}) {
    EXPECT_EQ(FormatOfTarget(c.target), c.format) << c.target;
  }
}

}  // namespace
}  // namespace navo::sdl::test
