// Pages of web content on the loop back end, through a recording platform window.
#include <unistd.h>

// Options are written with designated initializers that leave the other fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/path.h"
#include "base/userdirs.h"
#include "navo/app.h"
#include "navo/page.h"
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

// Describes a navigation as the platform would report it. The defaults stand for an ordinary
// main-frame navigation that listeners are asked about; UserInitiated is left as the struct has it
// and is set separately where a test needs it.
platform::Navigation nav(std::string url, bool reload = false, bool unasked = false, bool mainFrame = true) {
  platform::Navigation n;
  n.URL = std::move(url);
  n.IsMainFrame = mainFrame;
  n.Reload = reload;
  n.Unasked = unasked;
  return n;
}

void textPageReloadsItsText() {
  auto* made = InstallRecording();
  RunReady([made] {
    auto w = NewWindow({});
    // The recording window behind the newest NewWindow call. Tests play the platform through its
    // handler and read with take() the calls that reached it since the last take().
    auto& pw = *made->back();
    Log asked;
    w->OnWillNavigate([&](NavigateEvent& e) { asked.push_back(e.URL); });
    // With an empty base URL the text counts as being at about:blank, which is why the reloads
    // below use that address.
    w->WebPage().LoadHTML("<p>hi</p>", "");
    RequireEq(pw.take(), Log{"LoadHTML <p>hi</p> "}, "load");
    // Not shown yet: a reload goes to the listeners like any navigation.
    Require(pw.handler->WillNavigate(nav("about:blank", true)), "reload before shown refused");
    RequireEq(asked, Log{"about:blank"}, "asked before shown");
    // Now the text counts as shown. The fragment does not matter when the address is compared with
    // the document's.
    pw.handler->NavigationCommitted("about:blank#top");
    asked.clear();
    // The platform's own reload is refused, because the framework loads the stored text again
    // itself.
    Require(!pw.handler->WillNavigate(nav("about:blank", true)), "reload of a shown text page allowed");
    // The text is loaded again from the main queue and not inside WillNavigate. Posting a flag and
    // stepping until it is set runs whatever was queued before it.
    bool ran = false;
    postMain([&] { ran = true; });
    while (!ran) stepMain();
    RequireEq(pw.take(), Log{"LoadHTML <p>hi</p> "}, "reloaded text");
    Require(asked.empty(), "listeners asked about a text reload");
    // The text is loaded again but not shown: the next reload is asked about again.
    Require(pw.handler->WillNavigate(nav("about:blank", true)), "second reload before shown refused");
    // After LoadURL a reload goes to the URL.
    Require(w->WebPage().LoadURL("https://example.org/a").has_value(), "LoadURL failed");
    RequireEq(pw.take(), Log{"LoadURL https://example.org/a"}, "url");
    pw.handler->NavigationCommitted("https://example.org/a");
    // Once a URL is shown, the platform carries out the reload itself: it is allowed, and no
    // further call reaches the window.
    Require(pw.handler->WillNavigate(nav("https://example.org/a", true, true)), "reload of URL refused");
    RequireEq(pw.take(), Log{}, "nothing reloaded by the framework");
  });
}
TEST(Page, ShownTextPageReloadsItsText) { NAVO_SCENARIO(textPageReloadsItsText()); }

void navigationsAskListeners() {
  auto* made = InstallRecording();
  RunReady([made] {
    auto w = NewWindow({});
    auto& pw = *made->back();
    Log asked, navigated;
    w->OnWillNavigate([&](NavigateEvent& e) {
      asked.push_back(fmt::format("{} {}", e.URL, e.UserInitiated));
      if (e.URL.find("blocked") != std::string::npos) e.PreventDefault();
    });
    w->OnDidNavigate([&](const std::string& u) { navigated.push_back(u); });
    // The listener would block this address, but it is not asked about sub-frames or about unasked
    // navigations. Both are therefore allowed, and neither appears in the asked list.
    Require(pw.handler->WillNavigate(nav("https://x/blocked", false, false, false)), "sub-frame refused");
    Require(pw.handler->WillNavigate(nav("https://x/blocked", false, true)), "unasked refused");
    auto user = nav("https://x/fine");
    user.UserInitiated = true;
    Require(pw.handler->WillNavigate(user), "allowed navigation refused");
    // The same address in the main frame does reach the listener, and PreventDefault turns the
    // answer into false.
    Require(!pw.handler->WillNavigate(nav("https://x/blocked")), "prevented navigation allowed");
    RequireEq(asked, Log{"https://x/fine true", "https://x/blocked false"}, "asked");
    pw.handler->NavigationCommitted("file:///tmp/a.html");
    // The answer changes with each committed address: true after the file URL, false after the
    // https one.
    Require(w->trusted(), "file page not trusted");
    pw.handler->NavigationCommitted("https://x/fine");
    Require(!w->trusted(), "web page trusted");
    RequireEq(navigated, Log{"file:///tmp/a.html", "https://x/fine"}, "navigated");
  });
}
TEST(Page, NavigationsAskTheListenersUnlessUnasked) { NAVO_SCENARIO(navigationsAskListeners()); }

void loadsTitlesAndCloses() {
  auto* made = InstallRecording();
  RunReady([made] {
    auto w = NewWindow({.Title = "T"});
    auto& pw = *made->back();
    // Drops the calls made while the window was set up, so that the next take() shows just what
    // the test caused.
    pw.take();
    Log log;
    w->OnDidFinishLoad([&] { log.push_back("finish"); });
    w->OnReadyToShow([&] { log.push_back("ready"); });
    w->OnDidFailLoad([&](const LoadError& e) { log.push_back(e.Error()); });
    w->OnRenderGone([&](const std::string& r) { log.push_back("gone " + r); });
    // Two finished loads, but ready-to-show is reported after the first one alone: finish, ready,
    // finish.
    pw.handler->LoadFinished();
    pw.handler->LoadFinished();
    pw.handler->LoadFailed("https://x/", -105, "name not resolved");
    pw.handler->RenderProcessGone("crashed");
    RequireEq(log, Log{"finish", "ready", "finish", "navo: failed to load https://x/: name not resolved (-105)",
                       "gone crashed"},
              "load reports");
    // Titles: empty ignored; prevented kept; shown behind "*" while edited.
    bool prevent = false;
    w->OnPageTitleUpdated([&](TitleEvent& e) {
      if (prevent) e.PreventDefault();
    });
    pw.handler->TitleChanged("");
    RequireEq(pw.take(), Log{}, "empty title");
    w->SetDocumentEdited(true);
    // Drops anything SetDocumentEdited sent to the window, so the title change is seen by itself.
    pw.take();
    pw.handler->TitleChanged("Page");
    RequireEq(pw.take(), Log{"SetTitle *Page"}, "edited title");
    // The star belongs to the text shown by the platform; the stored title stays plain.
    Require(w->Title() == "Page", "title not stored");
    prevent = true;
    pw.handler->TitleChanged("Other");
    RequireEq(pw.take(), Log{}, "prevented title");
    // A script's close goes through the close listeners.
    auto off = w->OnClose([](CloseEvent& e) { e.PreventDefault(); });
    pw.handler->ClosedByPage();
    Require(!w->IsDestroyed(), "prevented close by page closed the window");
    off();
    pw.handler->ClosedByPage();
    Require(w->IsDestroyed(), "close by page left the window open");
  });
}
TEST(Page, LoadReportsTitlesAndScriptCloses) { NAVO_SCENARIO(loadsTitlesAndCloses()); }

void operationsForward() {
  auto* made = InstallRecording();
  RunReady([made] {
    auto w = NewWindow({});
    auto& pw = *made->back();
    pw.take();
    Page& p = w->WebPage();
    // Zoom factors of 0 and below are dropped, so of these three calls just "SetZoom 2" reaches
    // the window.
    p.SetZoomFactor(0);
    p.SetZoomFactor(-1);
    p.SetZoomFactor(2);
    p.Reload();
    p.ReloadIgnoringCache();
    p.Stop();
    p.GoBack();
    p.GoForward();
    p.SetUserAgent("ua");
    // The first call opens the tools and the second closes them, which gives the two different
    // entries below.
    p.ToggleDevTools();
    p.ToggleDevTools();
    p.Print();
    RequireEq(pw.take(),
              Log{"SetZoom 2", "Reload false", "Reload true", "StopLoading", "GoBack", "GoForward", "SetUserAgent ua",
                  "OpenDevTools", "CloseDevTools", "Print"},
              "forwarded");
    // These are the recording window's own answers. The zoom reads 1.5 although 2 was set above,
    // so the page asks the platform and does not remember the value.
    Require(p.CanGoBack() && !p.CanGoForward() && p.IsLoading() && p.ZoomFactor() == 1.5 && p.UserAgent() == "recording",
            "queries");
    Require(p.LoadURL("page.html").has_value(), "relative URL failed");
    Require(p.LoadURL("/a/b").has_value(), "rooted URL failed");
    Require(!p.LoadURL("bad%zz").has_value(), "bad escape accepted");
    RequireEq(pw.take(), Log{"LoadURL navo://localhost/page.html", "LoadURL navo://localhost/a/b"}, "resolved");
    // A content window has no page.
    auto c = NewWindow({.Content = [](surface::Conn*) {}});
    auto& cw = *made->back();
    cw.take();
    auto st = c->WebPage().LoadURL("https://x/");
    Require(!st && st.error().Message() == "navo: the window shows Content, not a web page", "content LoadURL");
    auto fst = c->WebPage().LoadFile("/");
    Require(!fst && fst.error().Message() == "navo: the window shows Content, not a web page", "content LoadFile");
    c->WebPage().Reload();
    c->WebPage().SetZoomFactor(3);
    Require(c->WebPage().URL().empty() && c->WebPage().ZoomFactor() == 0, "content queries");
    RequireEq(cw.take(), Log{}, "content calls");
  });
}
TEST(Page, OperationsForwardToTheWebViewOnly) { NAVO_SCENARIO(operationsForward()); }

void newWindows() {
  auto* made = InstallRecording();
  RunReady([made] {
    auto w = NewWindow({});
    auto& pw = *made->back();
    size_t before = made->size();
    platform::NewWindowRequest r;
    r.URL = "https://example.org/";
    r.Width = 640;
    r.Height = 480;
    r.Native = 77;
    // Without an open handler the request gets no window, and none is created behind it.
    Require(pw.handler->NewWindow(r) == nullptr, "a window without a handler");
    r.URL = "javascript:alert(1)";
    Require(pw.handler->NewWindow(r) == nullptr, "a window for another scheme");
    Require(made->size() == before, "windows made without a handler");
    std::vector<WindowOpenRequest> seen;
    // Decides for each request: nullopt refuses it, and options open a window. These options give
    // no size, so the 640 by 480 of the request is used.
    w->WebPage().SetWindowOpenHandler([&](const WindowOpenRequest& q) -> std::optional<WindowOptions> {
      seen.push_back(q);
      if (q.FrameName == "none") return std::nullopt;
      return WindowOptions{.Title = "popup", .BackgroundColor = "not a colour"};
    });
    r.URL = "https://example.org/p";
    r.FrameName = "f";
    auto got = pw.handler->NewWindow(r);
    Require(got != nullptr && made->size() == before + 1, "no window from the handler");
    auto& nw = *made->back();
    Require(nw.options.Width == 640 && nw.options.Height == 480, "size not taken from the request");
    // The platform's handle from the request is passed on in the new window's options, and the
    // window is visible without a Show call.
    Require(nw.options.Native == 77 && !nw.options.Surface && nw.visible, "adopted window");
    // A colour that cannot be parsed is left out, and the window still opens.
    Require(!nw.options.BackgroundColor.has_value(), "bad colour used");
    r.FrameName = "none";
    Require(pw.handler->NewWindow(r) == nullptr && made->size() == before + 1, "null options gave a window");
    // Two requests, since the ones made before the handler was set were never shown to it.
    Require(seen.size() == 2 && seen[0].URL == "https://example.org/p" && seen[0].Width == 640, "requests");
  });
}
TEST(Page, NewWindowsFollowTheOpenHandler) { NAVO_SCENARIO(newWindows()); }

TEST(Page, HtmlDocumentMatchesItsBaseURL) {
  struct Case {
    const char* base;
    const char* url;
    bool at;
  };
  // An empty base stands for about:blank. The fragment and a trailing slash are ignored on either
  // side, while the case of the path counts, so /b and /B differ.
  for (const Case& c : std::vector<Case>{{"", "about:blank", true},
                                         {"", "about:blank#x", true},
                                         {"", "about:blank/", true},
                                         {"", "about:srcdoc", false},
                                         {"https://a/b/", "https://a/b", true},
                                         {"https://a/b", "https://a/b/#f", true},
                                         {"https://a/b", "https://a/B", false}}) {
    EXPECT_EQ(htmlDocumentIsAt(c.base, c.url), c.at) << c.base << " " << c.url;
  }
}

TEST(Page, ResolveFilePrefersTheWorkingDirectory) {
  auto dir = base::MakeTempDir(base::TempDir(), "navo-page-*");
  ASSERT_TRUE(dir.has_value());
  auto exe = base::ExecutablePath();
  ASSERT_TRUE(exe.has_value());
  // Borrows the unique name of the temporary directory, so the file placed beside the executable
  // does not clash with one from another run.
  std::string name = "navo-page-" + base::filepath::Base(*dir) + ".html";
  std::string beside = base::filepath::Join(base::filepath::Dir(*exe), name);
  std::string inWd = base::filepath::Join(*dir, name);
  ASSERT_TRUE(base::WriteFile(beside, "exe").has_value());
  ASSERT_TRUE(base::WriteFile(inWd, "wd").has_value());
  // Kept for the end of the test, because changing the working directory affects the whole
  // process.
  auto wd = base::WorkingDir();
  ASSERT_TRUE(wd.has_value());
  ASSERT_EQ(::chdir(dir->c_str()), 0);
  // Both files exist at this point, so the result shows the preference. Removing them one at a
  // time then shows the fallback to the executable's directory and finally the error.
  auto got = resolveFile(name);
  EXPECT_TRUE(got.has_value() && *got == inWd) << (got ? *got : got.error().Message());
  (void)base::RemoveAll(inWd);
  got = resolveFile(name);
  EXPECT_TRUE(got.has_value() && *got == beside) << (got ? *got : got.error().Message());
  (void)base::RemoveAll(beside);
  got = resolveFile(name);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "navo: file \"" + name + "\" not found");
  // An absolute path is not accepted unless it exists, and inWd has been removed.
  EXPECT_FALSE(resolveFile(inWd).has_value());
  // A directory is accepted too, and an absolute path comes back unchanged.
  EXPECT_EQ(*resolveFile(*dir), *dir);
  // Goes back first, so that the directory removed next is not the one the process is working in.
  ASSERT_EQ(::chdir(wd->c_str()), 0);
  (void)base::RemoveAll(*dir);
}

}  // namespace
}  // namespace navo
