// The search panel of a folder (query, replacement, options, globs, status and the result list)
// and the replace-in-files confirmation drawn above the workspace body.
#include "base/path.h"
#include "fmt/format.h"
#include "navo/ui/text/inline.h"
#include "navo/ui/text/textinput.h"
#include "navo/ui/widgets/widgets.h"
#include "workbench/app/application.h"
#include "workbench/chrome/controls.h"
#include "workbench/files/search.h"

namespace pelko {

namespace ui = navo::ui;

namespace {

// A palette colour at a share of its opacity.
ui::Color faded(ui::Color c, float share) {
  // The colour is a copy, so the palette keeps its own alpha. The product is worked out in float
  // and cast back to the alpha's own type; with an integer alpha of 255, a share of 0.22 gives
  // 56.1 and is stored as 56.
  c.A = static_cast<decltype(c.A)>(static_cast<float>(c.A) * share);
  return c;
}

}  // namespace

// Builds the panel from the folder's SearchState. The inputs and checkboxes write straight into
// that state through pointers, while the buttons and rows hand over to scheduleSearch,
// askSearchReplace and openSearchRow.
void FileSearch::searchView(ui::Context& c, FolderWorkspace& ws) {
  if (ws.closed || ws.loose) return;
  // Runs before the state's fields are read below, so that a change it makes there already shows
  // in this frame.
  followSearch(ws);
  SearchState& st = search(ws);
  const SharedColors& col = app_.chrome().colors();
  const oskel::theme::Palette& pal = app_.chrome().palette();
  auto tr = [this](std::string_view s) { return app_.tr(s); };
  // Shared by the three kinds of replace button: none of them may ask for a replacement while the
  // application is busy or the search is still running.
  const bool canAsk = !app_.busy() && !st.running;
  // The handlers hold this pointer by value and look the state up again with search(*wsp), since
  // they can run after this call has returned. The workspace must therefore outlive them.
  FolderWorkspace* wsp = &ws;
  ui::Column(c)
      .Key("search:" + ws.root)
      .FillWidth()
      .Grow(1)
      .MinHeight(0)
      .Background(col.chrome)
      .Padding(8)
      .Gap(8)
      .Children([&] {
        ui::Text(c, tr("SEARCH")).Bold();
        ui::Checkbox(c, &st.replacing, tr("Replace in files"));
        ui::Text(c, tr("Current workspace · includes unsaved buffers")).FontSize(10).TextColor(col.muted);
        ui::TextInput(c, &st.options.Query)
            .Label(tr("Search workspace"))
            .Placeholder(tr("Search text"))
            .Bind(&st.input)
            .OnSubmit([this, wsp] { scheduleSearch(*wsp); });
        if (st.replacing) {
          ui::TextInput(c, &st.with)
              .Label(tr("Replace workspace matches with"))
              .Placeholder(tr("Replace with (empty deletes)"));
          // Replacing everything also needs at least one match and a result not marked Limited.
          // With Count 12 and Limited set this button is off, while the buttons on the rows stay
          // usable because they depend on canAsk alone.
          const bool all = canAsk && st.result.Count > 0 && !st.result.Limited;
          // The -1 stands where a match index would go and asks for every match of the given
          // files; a match row below passes its own index instead.
          textButton(c, pal, tr("Replace all matches…"), {.disabled = !all},
                     [this, wsp] { askSearchReplace(*wsp, search(*wsp).result.Files, -1); });
        }
        // Stands outside the replace branch, so the outcome of the last replacement stays readable
        // after the checkbox is cleared.
        if (!st.replaceResult.empty()) ui::Text(c, st.replaceResult).FontSize(11).TextColor(col.modified);
        ui::Row(c).Wrap().Gap(10).Children([&] {
          ui::Checkbox(c, &st.options.MatchCase, tr("Case"));
          ui::Checkbox(c, &st.options.WholeWord, tr("Word"));
          ui::Checkbox(c, &st.options.Regex, tr("Regex"));
        });
        ui::TextInput(c, &st.options.Include)
            .Label(tr("Include files"))
            .Placeholder(tr("Include: *.go, src/**"));
        ui::TextInput(c, &st.options.Exclude)
            .Label(tr("Exclude files"))
            .Placeholder(tr("Exclude: *_test.go"));
        // Starts the same search as Enter in the query field.
        textButton(c, pal, tr("Refresh search"), {}, [this, wsp] { scheduleSearch(*wsp); });
        ui::Text(c, searchStatusLine(st, tr)).FontSize(11).TextColor(col.modified);
        if (st.result.Skipped > 0) {
          ui::Text(c, searchSkippedLine(st.result.Skipped, tr)).FontSize(10).TextColor(col.muted);
        }
        // The list works on st.selected through this pointer, and the list's submit handler reads
        // the same field to know which row to open.
        st.list.Selected = &st.selected;
        // File headers and matches share one flat list. A row with file 2 and match -1 draws the
        // header of Files[2]; a row with file 2 and match 0 draws the first match in that file.
        ui::List(c, &st.list, static_cast<int>(st.rows.size()),
                 [&](int i) {
                   const SearchRow row = st.rows[static_cast<size_t>(i)];
                   const oskel::search::File& f = st.result.Files[static_cast<size_t>(row.file)];
                   if (row.match < 0) {
                     ui::Row(c).Gap(4).AlignItems(ui::AlignCenter).Children([&] {
                       ui::Text(c, f.Rel).Bold().SingleLine().FontSize(11).Grow(1).MinWidth(0);
                       if (st.replacing) {
                         textButton(
                             c, pal, "⇄", {.disabled = !canAsk},
                             [this, wsp, file = row.file] {
                               // The click reads the result as it is now, not as it was when the
                               // row was drawn. If a newer result has fewer files, the index check
                               // makes the click do nothing instead of reading past the end.
                               SearchState& s = search(*wsp);
                               if (file < static_cast<int64_t>(s.result.Files.size())) {
                                 askSearchReplace(*wsp, {s.result.Files[static_cast<size_t>(file)]}, -1);
                               }
                             },
                             tr("Replace file: ") + f.Rel);
                       }
                     });
                     // A header row is complete here; going on would use the negative match as an
                     // index.
                     return;
                   }
                   const oskel::search::Match& m = f.Matches[static_cast<size_t>(row.match)];
                   MatchSpans spans = searchMatchSpans(st, m);
                   // The spans are added in reading order. With pre "a ", hit "foo", preview "bar"
                   // and post " b", replace mode shows "a foobar b" with foo struck through, so
                   // old and new text stand side by side.
                   std::vector<ui::Span> rich;
                   rich.push_back({.Text = spans.pre});
                   ui::Span hit{.Text = spans.hit, .Color = pal.Accent};
                   if (st.replacing) {
                     hit.Strikethrough = true;
                     hit.Background = faded(pal.Removed, 0.22f);
                   }
                   rich.push_back(hit);
                   // An empty preview adds no span.
                   if (!spans.preview.empty())
                     rich.push_back({.Text = spans.preview, .Background = faded(pal.Added, 0.22f)});
                   rich.push_back({.Text = spans.post});
                   ui::Row(c)
                       .Key(i)
                       .Height(30)
                       .Gap(5)
                       .AlignItems(ui::AlignCenter)
                       .OnClick([this, wsp, i] { openSearchRow(*wsp, i, true); })
                       .Children([&] {
                         ui::Text(c, fmt::format("{}:{}", m.Line + 1, m.Col + 1))
                             .Width(46)
                             .FontSize(10)
                             .TextColor(col.muted);
                         ui::RichText(c, std::move(rich)).FontSize(11).SingleLine().Grow(1).MinWidth(0);
                         if (st.replacing) {
                           textButton(
                               c, pal, "⇄", {.disabled = !canAsk},
                               [this, wsp, file = row.file, match = row.match] {
                                 SearchState& s = search(*wsp);
                                 if (file < static_cast<int64_t>(s.result.Files.size())) {
                                   // Passes the one file together with the index of the match
                                   // inside it, which narrows the request to that match.
                                   askSearchReplace(*wsp, {s.result.Files[static_cast<size_t>(file)]}, match);
                                 }
                               },
                               fillPattern(tr("Replace match: %s:%d:%d"),
                                           {f.Rel, std::to_string(m.Line + 1), std::to_string(m.Col + 1)}));
                         }
                       });
                 })
            .Label(tr("Search results"))
            .Grow(1)
            .MinHeight(0)
            .OnSubmit([this, wsp] { openSearchRow(*wsp, search(*wsp).selected, false); });
      });
}

// Draws the confirmation for as long as the state holds a replacePrompt. Nothing here clears it;
// both buttons leave that to the methods they call.
void FileSearch::searchReplacePromptView(ui::Context& c, FolderWorkspace& ws) {
  SearchState& st = search(ws);
  if (!st.replacePrompt) return;
  // This shared copy keeps the prompt alive while it is drawn and inside the confirm handler, so
  // what gets performed is the prompt the user saw, even if the state holds another by then.
  std::shared_ptr<SearchReplacePrompt> prompt = st.replacePrompt;
  const SharedColors& col = app_.chrome().colors();
  const oskel::theme::Palette& pal = app_.chrome().palette();
  auto tr = [this](std::string_view s) { return app_.tr(s); };
  FolderWorkspace* wsp = &ws;
  ui::Column(c)
      .Key(std::string_view("confirm-search-replace"))
      .Padding(12)
      .Gap(6)
      .Background(col.chrome)
      .Border(1, col.modified)
      .Children([&] {
        ui::Text(c, searchReplaceTitle(*prompt, tr)).Bold();
        // The last part of the root serves as the name, so /home/p/demo gives demo, unless the
        // selected session belongs to this very folder and brings its own name.
        std::string name = base::filepath::Base(ws.root);
        const auto& sessions = app_.sessionViews();
        // The selected index may be negative or beyond the list, so both ends are checked before
        // it is used.
        if (app_.selected() >= 0 && app_.selected() < static_cast<int>(sessions.size())) {
          const SessionViewPtr& s = sessions[static_cast<size_t>(app_.selected())];
          if (s && s->data && s->data->Dir == ws.root) name = s->data->Name;
        }
        // Two folders can share a short name, so the label carries the full root.
        ui::Text(c, tr("Workspace · ") + name).SingleLine().FontSize(11).TextColor(col.muted).Label(ws.root);
        ui::Text(c, tr("Open files change as one undo step each. Save them when ready.")).FontSize(11);
        if (prompt->closed > 0) {
          ui::Text(c, fillPattern(
                          tr("%s not open will be written now. Editor undo cannot restore those disk writes. "
                             "Errors may leave a partial result."),
                          {replacementPlural(prompt->closed, "file")}))
              .FontSize(11)
              .TextColor(col.modified);
        }
        ui::Text(c, tr("Replace with: ") + replacementShown(prompt->with)).SingleLine().FontSize(11);
        ui::Row(c).Wrap().Gap(8).Children([&] {
          textButton(c, pal, tr("Cancel replacement"), {}, [this, wsp] { cancelSearchReplace(*wsp); });
          // Only confirming is blocked while work is running; cancelling stays possible
          // throughout.
          textButton(c, pal, tr("Confirm replacement"), {.disabled = app_.busy() || st.running},
                     [this, wsp, prompt] { performSearchReplace(*wsp, prompt); });
        });
      });
}

}  // namespace pelko
