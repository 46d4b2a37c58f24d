/*
 * Checks the Markdown and SVG previews of open documents, along with the small name, number and
 * size helpers behind them. The preview tests open a document, switch its preview on with
 * togglePreview, fetch its state and then call followMarkdown or followSVG, which compares the
 * document with what is shown. Such a call may start a render or leave it for a later call, so
 * after an edit the tests move a hand-driven clock and call it again. finish() waits for the
 * worker and runs the posted outcomes; a rendered result is read only after it.
 */
#include "workbench/files/preview.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "../columns/columns_fixture.h"
#include "oskel/editor/document.h"

namespace pelko {
namespace {

using namespace std::chrono_literals;

struct PreviewWindow : testing::ColumnsWindow {
  FilePreviews& previews() { return app.previews(); }
  // The previews take their time from the test's clock, so a delay passes only through Advance and
  // the 250 ms limits can be tested to the millisecond.
  PreviewWindow() { previews().setClock(clock); }
  // Waits for the worker and runs the posted outcomes.
  void finish() {
    ASSERT_TRUE(settle([&] { return !previews().busy(); }));
    // The worker being idle is not enough: its outcome may still sit in a queue, and the state
    // changes only when that is run.
    main.Drain();
    app.drainPosts();
  }
};

TEST(IsSVG, Names) {
  // The ending is matched in any letter case and must close the whole path, so a folder named
  // x.svg does not count, nor does a bare "svg" without its dot.
  struct Case {
    const char* path;
    bool want;
  } cases[] = {
      {"a/b.svg", true}, {"B.SVG", true},   {"x.svg/file", false},
      {"svg", false},    {"x.svgz", false}, {"a\\b.Svg", true},
  };
  for (const Case& c : cases) EXPECT_EQ(isSVG(c.path), c.want) << c.path;
}

TEST(FormatG, ShortestFloat) {
  // The values sit on both sides of each switch to exponent form: 999999 stays plain and 1e6 does
  // not, 0.0001 stays plain and 1e-5 does not. 1234567 keeps all seven digits, where printf's %g
  // would round to six.
  struct Case {
    float v;
    const char* want;
  } cases[] = {
      {1e6f, "1e+06"},           {24, "24"},          {100, "100"},
      {999999, "999999"},        {0.5f, "0.5"},       {1e-5f, "1e-05"},
      {0.0001f, "0.0001"},       {123.25f, "123.25"}, {0.1f, "0.1"},
      {1234567, "1.234567e+06"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatG(c.v), c.want) << c.want;
}

TEST(ParseSVG, Limits) {
  // The upper size limit is inclusive: 1,000,000 parses, while 0 and 2,000,000 are refused. The
  // last text is one byte over the source limit and gets the limit's message, not a syntax error.
  struct Case {
    std::string text;
    const char* err;  // null: parses
  } cases[] = {
      {R"(<svg xmlns="http://www.w3.org/2000/svg" width="1000000" height="24"/>)", nullptr},
      {R"(<svg xmlns="http://www.w3.org/2000/svg" width="0" height="24"/>)",
       "SVG requires a finite positive size of at most 1,000,000 DIPs"},
      {R"(<svg xmlns="http://www.w3.org/2000/svg" width="2000000" height="24"/>)",
       "SVG requires a finite positive size of at most 1,000,000 DIPs"},
      {std::string(kPreviewSourceLimit + 1, ' '), "SVG preview limit: 2 MiB; source remains editable"},
  };
  for (const Case& c : cases) {
    auto got = parseSVG(c.text);
    if (c.err == nullptr) {
      ASSERT_TRUE(got.has_value()) << got.error().Message();
      // The expected text can be fixed because just one case in the table parses.
      EXPECT_EQ(formatG(got->w) + " × " + formatG(got->h), "1e+06 × 24");
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().Message(), c.err);
    }
  }
  // For an unfinished tag only the failure is checked, as the wording of the error is not part of
  // the rule.
  EXPECT_FALSE(parseSVG("<svg").has_value());
}

TEST(MarkdownPreview, FirstAtOnceThenOnePerBurst) {
  PreviewWindow w;
  DocumentPtr doc = w.open("a.md", "# One\n");
  ASSERT_TRUE(doc);
  ASSERT_EQ(w.ws->active, doc);
  ASSERT_TRUE(w.app.togglePreview().has_value());
  MarkdownState& st = w.previews().markdownState(*w.ws, doc);
  ASSERT_TRUE(st.enabled);
  w.previews().followMarkdown(*w.ws, doc, st);
  EXPECT_EQ(w.previews().renders(), 1u);  // at once
  EXPECT_TRUE(st.running);
  w.finish();
  ASSERT_TRUE(st.preview);
  EXPECT_EQ(st.preview->Text(), "One\n");
  // Kept to compare pointers after the second render: a new list object would lose the reader's
  // position.
  auto list = st.preview->list;
  // Ten quick edits: no render until 250 ms pass without another edit.
  for (int i = 0; i < 10; i++) {
    // Each edit comes 100 ms after the one before, inside the 250 ms wait, and so restarts it. A
    // full second passes in this loop without a render.
    doc->SetText("# One\n\nx" + std::to_string(i) + "\n");
    w.previews().followMarkdown(*w.ws, doc, st);
    w.clock.Advance(100ms);
  }
  EXPECT_EQ(w.previews().renders(), 1u);
  // The loop ended with 100 ms on the clock since the last edit; 149 more make 249, still too
  // early, and one more reaches 250.
  ASSERT_TRUE(st.timer.has_value());
  w.clock.Advance(149ms);  // 249 ms after the last edit
  w.previews().followMarkdown(*w.ws, doc, st);
  EXPECT_EQ(w.previews().renders(), 1u);
  w.clock.Advance(1ms);
  w.previews().followMarkdown(*w.ws, doc, st);
  EXPECT_EQ(w.previews().renders(), 2u);
  w.finish();
  // Only x9 appears: the nine earlier edits were never rendered on their own.
  EXPECT_EQ(st.preview->Text(), "One\nx9\n");
  EXPECT_EQ(st.preview->list, list) << "the reader's position is kept";
  EXPECT_FALSE(st.running);
  EXPECT_FALSE(st.timer.has_value());
}

TEST(MarkdownPreview, TwoMebibyteLimit) {
  PreviewWindow w;
  // Exactly at the limit, which must still render; the single "b" added later is what goes over
  // it.
  std::string exact(kPreviewSourceLimit, 'a');
  DocumentPtr doc = w.open("big.md", exact);
  ASSERT_TRUE(doc);
  ASSERT_TRUE(w.app.togglePreview().has_value());
  MarkdownState& st = w.previews().markdownState(*w.ws, doc);
  w.previews().followMarkdown(*w.ws, doc, st);
  w.finish();
  ASSERT_TRUE(st.preview);
  EXPECT_TRUE(st.err.empty());
  doc->SetText(exact + "b");
  w.previews().followMarkdown(*w.ws, doc, st);
  // The refusal comes straight from the follow call, with no finish() in between. The old preview
  // is dropped and the render count stays at 1.
  EXPECT_EQ(st.err, "Markdown preview limit: 2 MiB. The source remains editable.");
  EXPECT_FALSE(st.preview);
  EXPECT_EQ(w.previews().renders(), 1u);
  // Back under the limit: the preview returns at the next version (at once: none is shown).
  doc->SetText("short");
  w.previews().followMarkdown(*w.ws, doc, st);
  EXPECT_TRUE(st.err.empty());
  w.finish();
  ASSERT_TRUE(st.preview);
  EXPECT_EQ(st.preview->Text(), "short\n");
}

TEST(MarkdownPreview, SwitchedOffWhileRendering) {
  PreviewWindow w;
  DocumentPtr doc = w.open("a.md", "text\n");
  ASSERT_TRUE(w.app.togglePreview().has_value());
  MarkdownState& st = w.previews().markdownState(*w.ws, doc);
  w.previews().followMarkdown(*w.ws, doc, st);
  ASSERT_TRUE(st.running);
  // The second toggle comes while the render is still out, so its outcome arrives for a preview
  // that is already off and must be discarded.
  ASSERT_TRUE(w.app.togglePreview().has_value());  // off
  EXPECT_FALSE(st.enabled);
  w.finish();
  EXPECT_FALSE(st.preview) << "nothing is shown when that render ends";
  EXPECT_FALSE(st.running);
}

TEST(MarkdownPreview, StaleOutcomeRendersTheNewestText) {
  PreviewWindow w;
  DocumentPtr doc = w.open("a.md", "first\n");
  ASSERT_TRUE(w.app.togglePreview().has_value());
  MarkdownState& st = w.previews().markdownState(*w.ws, doc);
  w.previews().followMarkdown(*w.ws, doc, st);
  // An edit before the outcome is taken: the outcome is stale and the newest text is rendered.
  doc->SetText("second\n");
  // The first finish() takes the stale outcome, which asks for another render; the second one
  // takes the result of that.
  w.finish();
  w.finish();
  ASSERT_TRUE(st.preview);
  EXPECT_EQ(st.preview->Text(), "second\n");
  EXPECT_EQ(w.previews().renders(), 2u) << "the stale outcome asked for the newest text once";
}

TEST(SVGPreview, BrokenKeepsImageAndZoomRules) {
  PreviewWindow w;
  // Varies only width and fill, so a test can change the look without the size, or the size as
  // well.
  auto svgOf = [](const char* width, const char* fill) {
    return std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width=")") + width +
           R"(" height="50"><rect width="10" height="10" fill=")" + fill + R"("/></svg>)";
  };
  DocumentPtr doc = w.open("p.svg", svgOf("100", "red"));
  ASSERT_TRUE(doc);
  ASSERT_TRUE(w.app.togglePreview().has_value());
  SvgState& st = w.previews().svgState(*w.ws, doc);
  w.previews().followSVG(*w.ws, doc, st);
  w.finish();
  ASSERT_TRUE(st.svg);
  EXPECT_EQ(st.w, 100);
  EXPECT_EQ(st.h, 50);
  // zoomPicture acts on the active picture, so this state must be the active one before the zoom
  // below means anything.
  ASSERT_EQ(w.previews().activeSVG(), &st);
  st.view.setPane(400, 400);
  ASSERT_TRUE(w.app.zoomPicture(1).has_value());
  // A zoom of 0 stands for fit, so the value has to be above 0 for the later checks to tell a kept
  // zoom from a reset one.
  float zoomed = st.view.zoom();
  ASSERT_GT(zoomed, 0);
  // A fill change keeps the zoom.
  doc->SetText(svgOf("100", "blue"));
  w.clock.Advance(250ms);
  w.previews().followSVG(*w.ws, doc, st);
  w.clock.Advance(250ms);
  w.previews().followSVG(*w.ws, doc, st);
  w.finish();
  EXPECT_EQ(st.view.zoom(), zoomed);
  EXPECT_TRUE(st.err.empty());
  // A broken source keeps the last image with the error above it.
  auto last = st.svg;
  doc->SetText("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\"");
  // The first call notices the edit and the second, 250 ms later, is the one that renders; the
  // edits below repeat this pair.
  w.previews().followSVG(*w.ws, doc, st);
  w.clock.Advance(250ms);
  w.previews().followSVG(*w.ws, doc, st);
  w.finish();
  EXPECT_FALSE(st.err.empty());
  // The same object as before, so the broken source neither cleared nor replaced the image.
  EXPECT_EQ(st.svg, last);
  // A size change resets the zoom to fit.
  doc->SetText(svgOf("120", "blue"));
  w.previews().followSVG(*w.ws, doc, st);
  w.clock.Advance(250ms);
  w.previews().followSVG(*w.ws, doc, st);
  w.finish();
  // A source that parses again also removes the error left by the broken one.
  EXPECT_TRUE(st.err.empty());
  EXPECT_EQ(st.w, 120);
  EXPECT_EQ(st.view.zoom(), 0);
  // A size out of range shows the message over the last image.
  doc->SetText(svgOf("2000000", "blue"));
  w.previews().followSVG(*w.ws, doc, st);
  w.clock.Advance(250ms);
  w.previews().followSVG(*w.ws, doc, st);
  w.finish();
  EXPECT_EQ(st.err, "SVG requires a finite positive size of at most 1,000,000 DIPs");
  // The width is still that of the last good image, 120, and not the refused 2,000,000.
  EXPECT_EQ(st.w, 120);
}

TEST(Previews, TogglePreviewNeedsMarkdownOrSVG) {
  PreviewWindow w;
  DocumentPtr doc = w.open("a.txt", "x");
  ASSERT_TRUE(doc);
  // For a plain text file both commands return an error instead of quietly doing nothing.
  EXPECT_FALSE(w.app.togglePreview().has_value());
  EXPECT_FALSE(w.app.zoomPicture(1).has_value());
}

}  // namespace
}  // namespace pelko

namespace pelko {
namespace {

TEST(Previews, AStateDiesWithItsDocument) {
  PreviewWindow w;
  // Kept as a bare address for lookups only; it is never dereferenced after the document is gone.
  const oskel::editor::Document* address = nullptr;
  {
    DocumentPtr gone = oskel::editor::NewUntitled(w.ws->root, "gone.md", {});
    address = gone.get();
    // Sets a value that differs from the default, so that a state wrongly carried over would show
    // up at the end.
    w.previews().markdownState(*w.ws, gone).enabled = true;
    ASSERT_NE(w.previews().findMarkdown(*w.ws, address), nullptr);
    gone->Close();
  }
  // The document is gone: its state is not found under its address any more.
  EXPECT_EQ(w.previews().findMarkdown(*w.ws, address), nullptr);
  DocumentPtr fresh = oskel::editor::NewUntitled(w.ws->root, "fresh.md", {});
  // A new document may be allocated at the address of the old one; it must still start with its
  // preview off.
  EXPECT_FALSE(w.previews().markdownState(*w.ws, fresh).enabled);
}

}  // namespace
}  // namespace pelko
