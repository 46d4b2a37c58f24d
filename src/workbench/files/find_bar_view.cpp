// The find bar drawn above a document: query, options, counter, stepping and closing, and in replace
// mode the replacement row. It brings the scan up to date every frame.
#include "fmt/format.h"
#include "navo/ui/text/textinput.h"
#include "navo/ui/widgets/widgets.h"
#include "oskel/editor/document.h"
#include "workbench/app/application.h"
#include "workbench/chrome/controls.h"
#include "workbench/files/search.h"

namespace pelko {

namespace ui = navo::ui;

// Everything shown comes from the FindState that finder returns for this view. Nothing is drawn
// without a document, in a closed folder or while the bar is not open. The handlers hold that
// state and the folder by reference and the document weakly, so the state and folder must stay
// where they are for as long as a handler can still run.
void FileSearch::findView(ui::Context& c, FolderWorkspace& ws, const DocumentPtr& doc) {
  if (!doc || ws.closed) return;
  FindState& st = finder(ws, doc);
  if (!st.open) return;
  // The toolkit keeps input handlers between frames: they must not keep a closed document alive.
  std::weak_ptr<oskel::editor::Document> weak = doc;
  // This runs before any field is read for drawing, so the counter, the buttons and the error line
  // below all show the state it leaves behind.
  followFind(ws, doc, st);
  const SharedColors& col = app_.chrome().colors();
  const oskel::theme::Palette& pal = app_.chrome().palette();
  auto tr = [this](std::string_view s) { return app_.tr(s); };
  // The matches must describe the text as it is now. If they were scanned at version 7 and an edit
  // raised the buffer to 8, both replace buttons stay disabled until a scan of version 8 is taken.
  const bool replaceReady = !app_.busy() && !st.running && doc->Version() == st.version &&
                            !st.matches.empty() && app_.hunkBusyRoot() != ws.root;
  ui::Element bar =
      ui::Column(c).Key(doc->Path() + ":find").Gap(6).Padding(8).Background(col.chrome).Children([&] {
        ui::Row(c).Wrap().Gap(6).AlignItems(ui::AlignCenter).Children([&] {
          std::string label = tr("Find in document");
          ui::TextInput(c, &st.query)
              .Label(label)
              .Placeholder(label)
              .MinWidth(160)
              .Grow(1)
              .Bind(&st.input)
              .OnChange([&st] { st.stale = true; })
              .OnSubmit([this, &ws, weak, &st] {
                if (DocumentPtr d = weak.lock()) stepFind(ws, d, st, +1);
              });
          // A changed option only marks the state stale. The scan itself is left to followFind in
          // a following frame.
          ui::Checkbox(c, &st.matchCase, tr("Case")).OnChange([&st] { st.stale = true; });
          ui::Checkbox(c, &st.word, tr("Word")).OnChange([&st] { st.stale = true; });
          ui::Checkbox(c, &st.regex, tr("Regex")).OnChange([&st] { st.stale = true; });
          // cur counts from 0 and is -1 without a match, so cur 0 of 12 reads "1 / 12" and an
          // empty result reads "0 / 0".
          ui::Text(c, fmt::format("{} / {}", st.cur >= 0 ? st.cur + 1 : 0, st.matches.size())).FontSize(11);
          textButton(c, pal, tr("Previous match"), {.disabled = st.running}, [this, &ws, weak, &st] {
            if (DocumentPtr d = weak.lock()) stepFind(ws, d, st, -1);
          });
          textButton(c, pal, tr("Next match"), {.disabled = st.running}, [this, &ws, weak, &st] {
            if (DocumentPtr d = weak.lock()) stepFind(ws, d, st, +1);
          });
          textButton(c, pal, tr("Close find"), {}, [this, &ws, weak, &st] {
            if (DocumentPtr d = weak.lock()) closeFind(ws, d, st);
          });
        });
        if (st.replacing) {
          ui::Row(c).Wrap().Gap(6).AlignItems(ui::AlignCenter).Children([&] {
            std::string label = tr("Replace with");
            // The template plays no part in finding matches, so editing it marks nothing stale.
            ui::TextInput(c, &st.with).Label(label).Placeholder(label).MinWidth(160).Grow(1);
            textButton(c, pal, tr("Replace match"), {.disabled = !replaceReady}, [this, &ws, weak, &st] {
              if (DocumentPtr d = weak.lock()) replaceFind(ws, d, st, false);
            });
            textButton(c, pal, tr("Replace all in document"), {.disabled = !replaceReady},
                       [this, &ws, weak, &st] {
                         if (DocumentPtr d = weak.lock()) replaceFind(ws, d, st, true);
                       });
          });
        }
        // A pattern error takes precedence over the progress text, so the two are not shown
        // together.
        if (!st.err.empty()) {
          ui::Text(c, st.err).TextColor(col.modified);
        } else if (st.running) {
          ui::Text(c, tr("Finding…")).FontSize(11).TextColor(col.muted);
        }
      });
  // Escape while the bar holds the focus closes it.
  if (app_.keys().escapeOverlay(bar)) closeFind(ws, doc, st);
}

}  // namespace pelko
