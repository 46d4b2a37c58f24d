// Data drags and flyout placement on the loop back end, through a recording platform window.
// Options are written with designated initializers that leave the other fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include "navo/app.h"
#include "navo/queue.h"
#include "navo/window.h"
#include "recording_window.h"
#include "scenario.h"

namespace navo {
namespace {

using testing::InstallLoopBackend;
using testing::InstallRecording;
using testing::LoopBackend;
using testing::RecordingWindow;
using testing::Require;
using testing::RequireEq;
using testing::RunReady;
using Log = std::vector<std::string>;

// Lets the main-thread queue run what was posted so far.
void settle() {
  bool ran = false;
  // The flag is set behind what was queued earlier, so once it is true those functions have run;
  // something they posted in turn may still be waiting.
  postMain([&] { ran = true; });
  while (!ran) stepMain();
}

// Success becomes "ok", so that a table can hold either outcome as one string.
std::string text(const base::Status& st) { return st ? "ok" : st.error().Message(); }

std::string describe(const transfer::Result& r) {
  return fmt::format("op={} canceled={} err={}", r.Operation, r.Canceled, r.Err ? r.Err->Message() : "");
}

// StartDataDrag checks its input and answers at once, but the platform drag appears only when the
// queue runs, hence the settle before each look at drags. The drag then stays active until its
// Done is called.
void startChecks() {
  auto* made = InstallRecording();
  RunReady([made] {
    auto a = NewWindow({.Content = [](surface::Conn*) {}});
    // Taken right after NewWindow, because back() is the platform window made last and will be
    // another one after the next call.
    auto& pa = *made->back();
    auto b = NewWindow({.Content = [](surface::Conn*) {}});
    auto page = NewWindow({});
    transfer::Data data = transfer::TextData("hello");
    Log results;
    auto record = [&](const transfer::Result& r) { results.push_back(describe(r)); };

    struct OpsCase {
      transfer::Operation given, want;
      std::string err;
    };
    // Operations are bits, copy 1 and move 2. None given means copy, 6 keeps just its move bit,
    // and 4 has no supported bit left, so the start is refused.
    for (const OpsCase& c : std::vector<OpsCase>{{0, transfer::kCopy, "ok"},
                                                 {3, transfer::kCopy | transfer::kMove, "ok"},
                                                 {6, transfer::kMove, "ok"},
                                                 {4, 0, "navo: no supported drag operation"}}) {
      auto st = a->StartDataDrag(data, {.Operations = c.given, .Done = record});
      Require(text(st) == c.err, fmt::format("operations {}: {}", c.given, text(st)));
      // A refused start reports through its status and never calls Done, which is why four cases
      // leave three results.
      if (!st) continue;
      settle();
      Require(pa.drags.size() == 1 && pa.drags[0].Operations == c.want, fmt::format("allowed for {}", c.given));
      Require(pa.drags[0].Session.size() == 26 && pa.drags[0].X == -1 && pa.drags[0].Preview.empty() &&
                  pa.drags[0].Width == 0,
              "request fields");
      // Any window's second start fails while the first is in flight.
      Require(text(b->StartDataDrag(data, {})) == "navo: a native data drag is already active", "second start");
      // Ends the drag with an operation the case allows. Without this the next start would fail as
      // already active.
      pa.drags[0].Done({.Operation = (c.want & transfer::kCopy) != 0 ? transfer::kCopy : transfer::kMove});
      pa.drags.clear();
    }
    RequireEq(results, Log{"op=1 canceled=false err=", "op=1 canceled=false err=", "op=2 canceled=false err="},
              "results");
    // Reserved or no representations; web pages; closed windows.
    auto reserved = transfer::New({transfer::NewItem({transfer::Bytes(kDragSessionFormat, "x")})});
    Require(text(a->StartDataDrag(reserved, {})) == "navo: a data drag needs non-reserved representations", "reserved");
    Require(text(a->StartDataDrag(transfer::Data(), {})) == "navo: a data drag needs non-reserved representations", "empty");
    // This window was made without Content, so it shows a web page and has no native surface to
    // start from.
    Require(text(page->StartDataDrag(data, {})) == "navo: a data drag requires native UI", "page");
    b->Destroy();
    Require(text(b->StartDataDrag(data, {})) == "navo: window has been destroyed", "closed");
  });
}
TEST(DataDrag, StartChecksAndOneDragAtATime) { NAVO_SCENARIO(startChecks()); }

// Whatever the platform reports, the starter gets one result with consistent fields. The cases go
// through a finished drag, then a cancel before the platform drag starts and another while it
// runs.
void normalisedResults() {
  auto* made = InstallRecording();
  RunReady([made] {
    auto a = NewWindow({.Content = [](surface::Conn*) {}});
    auto& pa = *made->back();
    transfer::Data data = transfer::TextData("x");
    struct Case {
      transfer::Operation allowed;
      transfer::Result back;
      std::string want;
    };
    // With 0 allowed the drag permits copy alone, so a returned move becomes an error. No
    // operation and no error counts as cancelled. An error or a cancel resets the operation to 0
    // even when copy was reported with it.
    std::vector<Case> cases{
        {0, {.Operation = transfer::kMove}, "op=0 canceled=false err=navo: destination returned a disallowed drag operation"},
        {3, {.Operation = 4}, "op=0 canceled=false err=navo: destination returned a disallowed drag operation"},
        {3, {.Operation = transfer::kMove}, "op=2 canceled=false err="},
        {0, {}, "op=0 canceled=true err="},
        {0, {.Operation = transfer::kCopy, .Err = base::Error("boom")}, "op=0 canceled=false err=boom"},
        {0, {.Operation = transfer::kCopy, .Canceled = true}, "op=0 canceled=true err="},
        // The Linux back end cannot start a drag to other programs.
        {0, {.Canceled = true, .Err = base::Error(base::kNotSupported)}, "op=0 canceled=true err=not supported on this platform"},
    };
    for (const Case& c : cases) {
      Log got;
      Require(a->StartDataDrag(data, {.Operations = c.allowed, .Done = [&](const transfer::Result& r) {
                                        got.push_back(describe(r));
                                      }}).has_value(),
              "start");
      settle();
      Require(pa.drags.size() == 1, "no platform drag");
      // Copied out because clearing the list destroys the request that holds it, and it is called
      // twice below.
      auto done = pa.drags[0].Done;
      pa.drags.clear();
      done(c.back);
      done({.Operation = transfer::kCopy});  // a second report is ignored
      RequireEq(got, Log{c.want}, "result");
    }
    // Cancelled before the posted start ran: one cancelled result and no platform drag.
    Log got;
    Require(a->StartDataDrag(data, {.Done = [&](const transfer::Result& r) { got.push_back(describe(r)); }}).has_value(),
            "start before cancel");
    // The start is still waiting in the queue, so the cancel itself has to deliver the result and
    // the queued start must then do nothing.
    a->CancelDataDrag();
    settle();
    Require(pa.drags.empty(), "platform drag started after cancel");
    RequireEq(got, Log{"op=0 canceled=true err="}, "cancel result");
    // Cancelled while the platform drag runs: the surface is told, a late report is dropped.
    got.clear();
    Require(a->StartDataDrag(data, {.Done = [&](const transfer::Result& r) { got.push_back(describe(r)); }}).has_value(),
            "start");
    settle();
    // Compared as a difference, so cancels recorded earlier do not matter.
    int cancels = pa.cancels;
    a->CancelDataDrag();
    Require(pa.cancels == cancels + 1, "surface not told");
    pa.drags[0].Done({.Operation = transfer::kCopy});
    RequireEq(got, Log{"op=0 canceled=true err="}, "late report");
    // The cancel must free the one drag slot at once, without waiting for the platform's report.
    Require(a->StartDataDrag(data, {}).has_value(), "a new drag after the cancel");
  });
}
TEST(DataDrag, OneNormalisedResult) { NAVO_SCENARIO(normalisedResults()); }

// Window b starts a drag and window a receives the drop. The session token in the event leads back
// to the starter's data and in-process value, for as long as the drag is active.
void resolveOwnDrag() {
  auto* made = InstallRecording();
  RunReady([made] {
    auto a = NewWindow({.Content = [](surface::Conn*) {}});
    auto& pa = *made->back();
    // Filled in when the Content function of b runs, which must have happened before the drag is
    // started through it.
    surface::Conn* conn = nullptr;
    auto b = NewWindow({.Content = [&conn](surface::Conn* c) { conn = c; }});
    auto& pb = *made->back();
    transfer::Data data = transfer::New({transfer::NewItem(
        {transfer::Bytes("text/plain", "hi"), transfer::Bytes("application/x-thing", "t")})});
    // The toolkit's entry carries an in-process value and a start point.
    base::Status st;
    onMain([&] { st = conn->StartDataDrag(data, std::any(42), {}, 3, 4); });
    Require(st.has_value(), "toolkit start");
    settle();
    Require(pb.drags.size() == 1 && pb.drags[0].X == 3 && pb.drags[0].Y == 4, "start point");
    // The platform carries this token with the drag; the drop event below hands it back.
    std::string token = pb.drags[0].Session;
    std::vector<std::string> seenFormats;
    int seenLocal = 0;
    bool seenResolved = false;
    // Sends a drop that already holds stale values, and returns the event as the handler left it.
    // The stale entries show whether the handler overwrites or clears what it finds.
    auto over = [&](platform::WindowHandler* h, std::string session, bool resolvedBefore) {
      platform::DataDragEvent ev;
      ev.Session = std::move(session);
      ev.Offer.Formats = {"text/plain"};
      ev.Local = std::string("stale");
      ev.Resolved = resolvedBefore;
      if (resolvedBefore) ev.Data = transfer::TextData("stale");
      platform::SurfaceEvent e;
      e.Kind = platform::SurfaceEventKind::DataDrop;
      // Points at the local event, so the handler's changes can be read back after the call.
      e.Drag = &ev;
      h->SurfaceEvent(e);
      seenFormats = ev.Offer.Formats;
      // The type is checked first, since any_cast to int throws when the value holds something
      // else, such as the stale string.
      seenLocal = ev.Local.has_value() && ev.Local.type() == typeid(int) ? std::any_cast<int>(ev.Local) : 0;
      seenResolved = ev.Resolved;
      return ev;
    };
    // The event offered text/plain alone; once resolved it lists both formats of the starter's
    // data and carries the int 42.
    auto own = over(pa.handler, token, false);
    Require(seenResolved && seenLocal == 42, "own drag not resolved");
    RequireEq(seenFormats, std::vector<std::string>{"text/plain", "application/x-thing"}, "formats");
    Require(own.Data.Read("application/x-thing").value_or("") == "t", "own data");
    // An unknown session is a drag from elsewhere: the offered formats stay, while the local
    // value, the data and the resolved mark are cleared.
    auto other = over(pa.handler, "OTHER", true);
    Require(!seenResolved && !other.Local.has_value() && other.Data.Empty(), "foreign drag kept stale values");
    RequireEq(seenFormats, std::vector<std::string>{"text/plain"}, "foreign formats");
    pb.drags[0].Done({.Operation = transfer::kCopy});
    // The same token again, after Done has ended the drag: it no longer leads to the data.
    over(pa.handler, token, false);
    Require(!seenResolved, "a finished drag still resolves");
  });
}
TEST(DataDrag, OwnDropCarriesTheStartersData) { NAVO_SCENARIO(resolveOwnDrag()); }

TEST(DataDrag, PreviewIsPremultipliedBGRA) {
  EXPECT_EQ(dragImage(std::nullopt).Width, 0);
  EXPECT_TRUE(dragImage(std::nullopt).Pixels.empty());
  transfer::Image img{2, 1, {255, 0, 0, 255, 200, 100, 50, 128}};
  DragImage got = dragImage(img);
  EXPECT_EQ(got.Width, 2);
  EXPECT_EQ(got.Height, 1);
  // Each color is scaled by alpha and the order becomes blue, green, red, alpha. For the second
  // pixel 200 * 128 / 255 is about 100, 100 gives 50 and 50 gives 25, so it reads 25, 50, 100,
  // 128.
  EXPECT_EQ(got.Pixels, (std::vector<uint8_t>{0, 0, 255, 255, 25, 50, 100, 128}));
  // The limit is inclusive: 4096 pixels of four bytes pass, while 4097 or a width of 0 ends the
  // process.
  transfer::Image wide{4096, 1, std::vector<uint8_t>(4096 * 4, 255)};
  EXPECT_EQ(dragImage(wide).Pixels.size(), 4096u * 4);
  transfer::Image tooWide{4097, 1, std::vector<uint8_t>(4097 * 4, 255)};
  EXPECT_DEATH(dragImage(tooWide), "navo: drag preview size must be 1..4096 pixels");
  transfer::Image none{0, 5, {}};
  EXPECT_DEATH(dragImage(none), "navo: drag preview size must be 1..4096 pixels");
}

void flyouts() {
  auto* made = InstallRecording();
  RunReady([made] {
    auto parent = NewWindow({});
    auto& pp = *made->back();
    auto f = std::make_shared<platform::Flyout>();
    f->Anchor = {10, 20, 30, 40};
    auto fly = NewWindow({.Width = 200, .Height = 100, .Parent = parent, .Content = [](surface::Conn*) {}, .Flyout = f});
    auto& pf = *made->back();
    Require(pf.options.Flyout != nullptr && fly->IsFlyout() && !parent->IsFlyout(), "flyout flags");
    // Throws away the calls recorded while the window was made, so the next take shows the effect
    // of SetSize alone.
    pf.take();
    // A flyout's size is raised to at least 1 by 1, and a change of size places it again at its
    // current anchor.
    fly->SetSize(0, -5);
    RequireEq(pf.take(), Log{"PlaceFlyout 10 20 30 40 size 1 1"}, "size clamp");
    // The new anchor is used with the size kept from before, still 1 by 1.
    fly->SetAnchor({1, 2, 3, 4});
    RequireEq(pf.take(), Log{"PlaceFlyout 1 2 3 4 size 1 1"}, "anchor");
    pp.take();
    // An anchor means nothing to an ordinary window, so the one call recorded comes from SetSize.
    parent->SetAnchor({5, 5, 5, 5});
    parent->SetSize(300, 200);
    RequireEq(pp.take(), Log{"SetBounds 0 0 300 200"}, "ordinary window");
    // The parent moved or resized: its flyouts are placed before its listeners run.
    Log order;
    // The listener empties the flyout's record into the log. PlaceFlyout can appear after "resize"
    // only if it was recorded before the listener ran, so this order proves the placement came
    // first.
    parent->OnResize([&] {
      order.push_back("resize");
      for (auto& c : pf.take()) order.push_back(c);
    });
    pp.handler->Resized();
    RequireEq(order, Log{"resize", "PlaceFlyout 1 2 3 4 size 1 1"}, "placed before onResize");
  });
}
TEST(Flyout, SizeAnchorAndParentMoves) { NAVO_SCENARIO(flyouts()); }

// Escape closes a window made with Panel through its preventable close, and does nothing to an
// ordinary one.
void escapes() {
  auto* made = InstallRecording();
  RunReady([made] {
    surface::Conn* panelConn = nullptr;
    surface::Conn* plainConn = nullptr;
    auto panel = NewWindow({.Content = [&](surface::Conn* c) { panelConn = c; }, .Panel = true});
    auto plain = NewWindow({.Content = [&](surface::Conn* c) { plainConn = c; }});
    bool prevent = true;
    int asked = 0;
    panel->OnClose([&](CloseEvent& e) {
      ++asked;
      if (prevent) e.PreventDefault();
    });
    // Escape only queues the close, so the listener has not been asked when the call returns; it
    // is asked once the queue runs.
    panelConn->Escape();
    Require(asked == 0, "close ran before the queue");
    settle();
    Require(asked == 1 && !panel->IsDestroyed(), "prevented escape closed the panel");
    prevent = false;
    // A prevented close leaves the panel usable, so a second Escape asks again and now succeeds.
    panelConn->Escape();
    settle();
    Require(panel->IsDestroyed(), "escape left the panel open");
    plainConn->Escape();
    settle();
    Require(!plain->IsDestroyed(), "escape closed an ordinary window");
    (void)made;
  });
}
TEST(Flyout, EscapeClosesPanels) { NAVO_SCENARIO(escapes()); }

}  // namespace
}  // namespace navo
