// The review list: building a view's review model on a background task (a later build wins),
// carrying the cursor and word-diff cache across builds, the layout choice, change-block
// stepping, and drawing the virtualised rows (headers, folds, hunk bars, line cells).
#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "navo/ui/widgets/widgets.h"
#include "workbench/app/application.h"
#include "workbench/chrome/controls.h"
#include "workbench/sessions/sessions.h"

namespace pelko {

namespace ui = navo::ui;
namespace review = oskel::review;

// ---- builds ----

void Sessions::reapBuilds(bool wait) {
  std::erase_if(builds_, [wait](BuildTask& t) {
    if (!wait && !t.done->load()) return false;
    if (t.thread.joinable()) t.thread.join();
    return true;
  });
}

void Sessions::buildReview(const SessionViewPtr& view) {
  if (!view) return;
  int64_t build = ++view->reviewBuild;
  // Copies for the task: the inputs, the open folds and the cache of the last accepted build
  // (never changed in place, only replaced).
  review::InputList inputs = view->reviewInputs;
  review::OpenSet open = view->reviewOpen;
  bool full = view->reviewFull;
  bool cached = view->reviewCacheEnabled;
  std::shared_ptr<const review::Cache> previous = view->reviewCache;
  // The layout last drawn is made by the task, the other one only once something reads it.
  const int shown = view->reviewLayoutKnown     ? view->reviewRenderedSplit
                    : view->reviewGeometryKnown ? view->reviewGeometry.split
                                                : -1;
  view->reviewLoading = true;
  reapBuilds(false);
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::weak_ptr<SessionView> weak = view;
  Application* app = &app_;
  std::jthread thread([=, inputs = std::move(inputs), open = std::move(open)]() mutable {
    BuiltReview built;
    if (cached) {
      auto [model, cache] = review::BuildCached(inputs, full, open, previous.get());
      built.model = std::make_shared<const review::Model>(std::move(model));
      built.cache = std::make_shared<review::Cache>(std::move(cache));
    } else {
      built.model = std::make_shared<const review::Model>(review::Build(inputs, full, open));
    }
    // The task's share of the inputs goes before its result is posted: a producer that changes
    // its list in place after the result (the source-control loader) then finds it alone.
    inputs.clear();
    if (shown >= 0) (void)(shown != 0 ? built.model->Split : built.model->Unified).size();
    app->post([app, weak, build, built = std::move(built)]() mutable {
      if (auto v = weak.lock()) app->sessions().acceptReview(v, build, std::move(built));
    });
    done->store(true);
  });
  builds_.push_back({std::move(done), std::move(thread)});
}

void Sessions::acceptReview(const SessionViewPtr& view, int64_t build, BuiltReview built) {
  if (view->reviewBuild != build) return;
  if (!view->reviewModel || view->reviewModel->Key != built.model->Key) wordCache(*view).clear();
  // The cells know their files by address, which the old model may free.
  reviewCells(*view).clear();
  bool unified = view->reviewLayoutKnown && !view->reviewRenderedSplit;
  if (view->reviewModel)
    view->reviewCursor = carryReviewCursor(view->reviewCursor, *view->reviewModel, *built.model, !unified);
  view->reviewModel = std::move(built.model);
  view->reviewCache = std::move(built.cache);
  for (SessionView::ReviewKeyRun& run : view->reviewKeyRuns) run = {};
  view->reviewLoading = false;
  // The list keeps its scroll anchor on the same row across rebuilds by these keys.
  SessionView* raw = view.get();
  view->reviewList.Key = [raw](int i) -> ui::RowKey {
    if (std::optional<uint64_t> d = reviewRowDigest(*raw, i)) return static_cast<int64_t>(*d);
    return static_cast<int64_t>(i);
  };
}

std::optional<uint64_t> Sessions::reviewRowDigest(SessionView& view, int64_t i) {
  const review::Rows* rows = reviewRows(view);
  if (rows == nullptr || i < 0 || i >= static_cast<int64_t>(rows->size())) return std::nullopt;
  const std::shared_ptr<const review::Model>& model = view.reviewModel;
  const bool split = rows == &model->Split;
  // A run belongs to the model when both share its owner: the run's weak pointer keeps that owner
  // from being reused by a later model, so no lock (two atomic operations a row) is needed.
  for (const SessionView::ReviewKeyRun& run : view.reviewKeyRuns) {
    if (run.split == split && i >= run.first && i - run.first < static_cast<int64_t>(run.digests.size()) &&
        !run.model.owner_before(model) && !model.owner_before(run.model))
      return run.digests[static_cast<size_t>(i - run.first)];
  }
  SessionView::ReviewKeyRun& run = view.reviewKeyRuns[view.reviewKeyNext];
  view.reviewKeyNext = (view.reviewKeyNext + 1) % view.reviewKeyRuns.size();
  run.model = model;
  run.split = split;
  run.digests = reviewFileDigests(*model, *rows, i, run.first);
  return run.digests[static_cast<size_t>(i - run.first)];
}

DiffWordCache& Sessions::wordCache(SessionView& view) {
  if (!view.wordCache) view.wordCache = std::make_shared<DiffWordCache>();
  return *view.wordCache;
}

ReviewCellCache& Sessions::reviewCells(SessionView& view) {
  if (!view.reviewCells) view.reviewCells = std::make_shared<ReviewCellCache>();
  return *view.reviewCells;
}

// ---- layout and stepping ----

bool Sessions::reviewSplits(const SessionView& view, float width, float size) const {
  if (view.reviewAuto) return autoReviewSplits(width, size);
  return view.reviewSplit;
}

const review::Rows* Sessions::reviewRows(const SessionView& view) {
  if (!view.reviewModel) return nullptr;
  if (view.reviewLayoutKnown && !view.reviewRenderedSplit) return &view.reviewModel->Unified;
  return &view.reviewModel->Split;
}

void Sessions::stepReview(const SessionViewPtr& view, int direction) {
  if (!view || !view->reviewModel) return;
  bool split = view->reviewLayoutKnown ? view->reviewRenderedSplit : view->reviewSplit;
  const review::Rows& rows = split ? view->reviewModel->Split : view->reviewModel->Unified;
  auto to = nextChangeBlock(rows, view->reviewCursor, direction);
  if (!to) return;
  view->reviewCursor = *to;
  view->reviewList.ScrollTo(static_cast<int>(*to), ui::AlignCenter);
}

// ---- drawing ----

namespace {

std::string layerCaption(const std::string& layer) {
  if (layer == "Staged") return "Staged · HEAD  ←  →  Index";
  if (layer == "Unstaged") return "Unstaged · Index  ←  →  Working tree";
  return "Session start  ←  →  Working tree · saved files";
}

std::string fillNumber(std::string text, int64_t n) {
  if (size_t at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(n));
  return text;
}

}  // namespace

void Sessions::beginReviewCells(SessionView& view, const oskel::theme::Palette& pal) {
  ReviewCellCache& cells = reviewCells(view);
  // The kept translations are compared with the templates of the last pass: the labels are
  // joined again (and the cells dropped) only once the language changed them.
  std::string_view cell = app_.trKept("Diff %s cell %s:%d"), open = app_.trKept("Open line %d"),
                   tip = app_.trKept("Select row; Shift-click extends review range");
  if (cell == cells.cellTemplate && open == cells.openTemplate && tip == cells.markTip) {
    cells.begin(cells.labels, {pal.Text, pal.Removed, pal.Accent});
    return;
  }
  std::string labels = std::string(cell) + '\0' + std::string(open) + '\0' + std::string(tip);
  cells.begin(labels, {pal.Text, pal.Removed, pal.Accent});
  cells.cellTemplate = cell;
  cells.openTemplate = open;
  cells.markTip = tip;
}

Sessions::ReviewPass Sessions::reviewPass(const SessionView& view) {
  ReviewPass pass;
  pass.selection = selectedReviewRange(view);
  pass.canOpen = !view.reviewOnly && view.reviewMode != "Staged";
  pass.notes = view.data && !reviewSpace(view.data->Dir).notes.empty();
  pass.showUnchanged = app_.trKept("Show %d unchanged lines");
  return pass;
}

void Sessions::splitDiffView(ui::Context& c, const SessionViewPtr& view) {
  if (!view->reviewModel && !view->reviewLoading) buildReview(view);
  const oskel::theme::Palette& pal = app_.chrome().palette();
  std::string id = view->data ? view->data->ID : std::string();
  c.Key(id + ":split");
  ui::Column(c).Grow(1).MinHeight(90).Gap(4).Background(pal.Editor).Children([&] {
    // Toolbar, kept whole while the review scrolls: its caption, whether a build runs and the wrap
    // the box shows, translated in the palette's colours.
    const std::string caption =
        view->reviewLabel.empty() ? layerCaption(view->reviewMode) : view->reviewLabel;
    const bool wraps = reviewWraps(*view);
    ViewInputs tools;
    tools.text(app_.menuLocale()).palette(pal).text(caption).flag(view->reviewLoading).flag(wraps);
    ui::Row(c).Wrap().Gap(8).AlignItems(ui::AlignCenter).KeepWhole(tools.key(), [&] {
      ui::Text(c, app_.tr(caption))
          .SingleLine()
          .FontSize(11)
          .TextColor(pal.Muted)
          .Grow(1)
          .MinWidth(0)
          .Label(caption);
      if (view->reviewLoading) ui::Text(c, app_.trKept("Updating…")).FontSize(11).TextColor(pal.Changed);
      textButton(c, pal, app_.trKept("Previous change"), {}, [this, view] { stepReview(view, -1); });
      textButton(c, pal, app_.trKept("Next change"), {}, [this, view] { stepReview(view, +1); });
      // The box shows the effective wrap; a click stores the view's own choice.
      ui::Checkbox(c, nullptr, app_.trKept("Wrap diff lines")).Checked(wraps).OnClick([this, view] {
        toggleReviewWrap(view);
      });
    });
    if (!view->reviewModel) {
      ui::Text(c, app_.tr("Loading side-by-side diff…")).FontSize(11).TextColor(pal.Muted);
      return;
    }
    const review::Model& model = *view->reviewModel;
    if (model.Files.empty()) {
      ui::Text(c, app_.tr(view->reviewOnly ? "No changes in this selection." : "No changes in this session."))
          .FontSize(11)
          .TextColor(pal.Muted);
      return;
    }
    ui::Element scroller = ui::ScrollHorizontal(c).TrackScroll(&view->reviewHorizontal).Grow(1).MinHeight(0);
    float w = view->reviewHorizontal.Bounds(c).W;
    if (w <= 0) c.AnimationFrame();  // laid out in the next frame
    app_.prefs().ensureSettings();
    oskel::settings::Settings* settings = app_.prefs().settings();
    ReviewStyle style = reviewStyle(settings ? &settings->prefs() : nullptr);
    bool split = reviewSplits(*view, w, style.size);
    bool wrap = reviewWraps(*view);
    std::string features;
    for (const std::string& f : style.features) features += (features.empty() ? "" : ",") + f;
    keepReviewGeometry(*view, {w, style.size, style.height, style.family, features,
                               static_cast<int>(style.weight), split, wrap});
    view->reviewRenderedSplit = split;
    view->reviewLayoutKnown = true;
    float L = std::max(w, 160.0f);
    float M = 0.5f * (L - 16);
    float headerW = std::max(w, 200.0f);
    float content = L;
    if (wrap) {
      view->reviewHorizontal.X = 0;
    } else {
      view->reviewTextWidth = reviewTextWidthFor(model.DisplayColumns, reviewCharWidth(style.size, 0));
      content = reviewContentWidth(L, view->reviewTextWidth, split, false);
    }
    const review::Rows& rows = split ? model.Split : model.Unified;
    beginReviewCells(*view, pal);
    // Notes follow the model before any row is drawn; a pending reveal looks for its row.
    ensureReviewAnchors(view);
    revealReviewComment(view, rows);
    float offset = wrap ? 0 : view->reviewHorizontal.X;
    ReviewPass pass = reviewPass(*view);
    view->reviewList.Version = reviewRowVersions(*view, rows, style, split, wrap, L, M, pal, pass);
    scroller.Children([&] {
      ui::Column(c).Width(content).FillHeight().Children([&] {
        // The list keeps its row function after the frame, and the list lives in the view: the
        // function holds the view weakly, or the view would keep itself alive for good.
        ui::List(c, &view->reviewList, static_cast<int>(rows.size()),
                 [this, &c, weak = std::weak_ptr<SessionView>(view), &rows, &model, &pal, style, split, wrap,
                  L, M, headerW, pass = std::move(pass)](int i) {
                   if (SessionViewPtr v = weak.lock())
                     reviewRow(c, v, rows, model, i, style, split, wrap, L, M, headerW, pal, pass);
                 })
            .Width(L)
            .FillHeight()
            .Focusable()
            .Translate(offset, 0)
            .HandleInput([this, view](ui::InputEvent& e) { return reviewKey(view, e); });
      });
    });
  });
}

// A row's version for the list, which keeps the row whole while it holds: the row's index, file,
// selection, count, label or layer's name over what every row reads in this frame (the model,
// layout, typography, palette, the cells' texts and whether numbers open files). 0, built in every
// frame, for a file header and the first line of a hunk with an action bar in the layers that
// have them (they read the guards), and for every row while notes show.
std::function<uint64_t(int)> Sessions::reviewRowVersions(SessionView& view, const review::Rows& rows,
                                                         const ReviewStyle& style, bool split, bool wrap,
                                                         float L, float M, const oskel::theme::Palette& pal,
                                                         const ReviewPass& pass) {
  if (!view.data || pass.notes) return {};
  auto fold = [](uint64_t h, uint64_t v) {
    const unsigned __int128 p = static_cast<unsigned __int128>(h ^ v) * 0x9E3779B97F4A7C15ull;
    return static_cast<uint64_t>(p) ^ static_cast<uint64_t>(p >> 64);
  };
  auto color = [](ui::Color c) {
    return static_cast<uint64_t>(c.R) | static_cast<uint64_t>(c.G) << 8 | static_cast<uint64_t>(c.B) << 16 |
           static_cast<uint64_t>(c.A) << 24;
  };
  auto floats = [](float a, float b) {
    return static_cast<uint64_t>(std::bit_cast<uint32_t>(a)) |
           static_cast<uint64_t>(std::bit_cast<uint32_t>(b)) << 32;
  };
  const ReviewCellCache& cells = reviewCells(view);
  uint64_t h = fold(reinterpret_cast<uintptr_t>(view.reviewModel.get()), reinterpret_cast<uintptr_t>(&rows));
  h = fold(h, floats(L, M));
  h = fold(h, floats(style.size, style.height));
  h = fold(h, floats(view.reviewTextWidth, static_cast<float>(style.weight)));
  h = fold(h, std::hash<std::string>{}(style.family));
  h = fold(h, uint64_t{split} | uint64_t{wrap} << 1 | uint64_t{view.reviewOnly} << 2 |
                  uint64_t{view.reviewMode == "Staged"} << 3);
  for (ui::Color c : {pal.Text, pal.Removed, pal.Added, pal.Accent, pal.Muted, pal.Active, pal.Chrome})
    h = fold(h, color(c));
  h = fold(h, std::hash<std::string>{}(cells.cellTemplate + '\0' + cells.openTemplate + '\0' + cells.markTip +
                                       '\0' + pass.showUnchanged));
  h = fold(h, uint64_t{pass.canOpen});
  const ReviewRange sel = pass.selection;
  SessionView* raw = &view;
  const review::Model* model = view.reviewModel.get();
  // Hunk action bars show only in these layers (showsHunkActions).
  const bool actions = !view.reviewOnly && (view.reviewMode == "Unstaged" || view.reviewMode == "Staged");
  return [this, raw, model, &rows, h, sel, fold, actions](int i) -> uint64_t {
    const review::Row r = rows.at(static_cast<size_t>(i), raw->reviewRowCursor);
    const review::File* file = r.File >= 0 && static_cast<size_t>(r.File) < model->Files.size()
                                   ? model->Files[static_cast<size_t>(r.File)].get()
                                   : nullptr;
    static const review::RowKind kLine("line"), kGap("gap"), kFile("file");
    uint64_t v = h;
    if (r.Kind == kLine && file != nullptr) {
      // The first line of a hunk with an action bar reads the hunk guards.
      if (r.Changed && actions && showsHunkActions(*raw, r.Hunk, *file)) {
        review::Rows::Cursor before = raw->reviewRowCursor;
        const review::Row prev = i == 0 ? review::Row{} : rows.at(static_cast<size_t>(i - 1), before);
        if (i == 0 || !prev.Changed || prev.File != r.File || prev.Hunk != r.Hunk) return 0;
      }
      const bool selected = sel.valid && i >= sel.first && i <= sel.last;
      v = fold(v, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(file)) << 1 | uint64_t{selected});
    } else if (r.Kind == kGap && file != nullptr) {
      v = fold(v, static_cast<uint64_t>(r.N) << 2 | 1);
    } else if (r.Kind != kFile || file == nullptr) {
      v = fold(v, std::hash<std::string_view>{}(r.Label) << 2 | 2);
    } else if (actions) {
      return 0;  // a file header with actions reads the file guards
    } else {
      // A file header shows its file's path and, translated, its layer.
      const uint64_t layer = file->Layer.empty() ? 0 : std::hash<std::string>{}(app_.tr(file->Layer));
      v = fold(v, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(file)) << 2 | 3);
      v = fold(v, layer);
    }
    // The row's key needs no folding: a row of another key is another element, with a record
    // of its own; the model's rows never change.
    v = fold(v, static_cast<uint64_t>(i));
    return v == 0 ? 1 : v;
  };
}

void Sessions::reviewRow(ui::Context& c, const SessionViewPtr& view, const review::Rows& rows,
                         const review::Model& model, int i, const ReviewStyle& style, bool split, bool wrap,
                         float L, float M, float headerW, const oskel::theme::Palette& pal,
                         const ReviewPass& pass) {
  const review::Row r = rows.at(static_cast<size_t>(i), view->reviewRowCursor);
  const review::File* file = r.File >= 0 && static_cast<size_t>(r.File) < model.Files.size()
                                 ? model.Files[static_cast<size_t>(r.File)].get()
                                 : nullptr;
  // Each row is as few elements as it shows: a line row is the line (a column of the list's width
  // only with hunk actions or notes to show), a fold its column, a heading its text.
  // Kinds compared as kinds (one byte), not through their names.
  static const review::RowKind kLine("line"), kGap("gap"), kFile("file"), kSection("section");
  if (r.Kind == kLine && file != nullptr) {
    // The first line of a hunk carries the hunk's action bar, in the layers that have one.
    bool firstOfHunk = false;
    if (r.Changed) {
      // The row before, read from the same place (leaving the cursor on this row's piece).
      review::Rows::Cursor before = view->reviewRowCursor;
      const review::Row prev = i == 0 ? review::Row{} : rows.at(static_cast<size_t>(i - 1), before);
      firstOfHunk = (i == 0 || !prev.Changed || prev.File != r.File || prev.Hunk != r.Hunk) &&
                    showsHunkActions(*view, r.Hunk, *file);
    }
    auto lineRow = [&] {
      // Unified, the line's one cell is of the list's width already: it is the row itself, not
      // a row around it, an element less for every line in view in every frame.
      if (!split) {
        diffCell(c, view, i, r.New < 0, wrap, L, *file, r, style, pal, pass);
        return;
      }
      ui::Element line = ui::Row(c).Width(L).MinHeight(style.height).Gap(16).AlignItems(ui::AlignStretch);
      if (!wrap) line.Height(style.height);
      line.Children([&] {
        diffCell(c, view, i, true, wrap, M, *file, r, style, pal, pass);
        diffCell(c, view, i, false, wrap, M, *file, r, style, pal, pass);
      });
    };
    // Without hunk actions and notes to show, the line is the row alone.
    if (!firstOfHunk && !pass.notes) {
      lineRow();
      return;
    }
    ui::Column(c).Width(L).Children([&] {
      if (firstOfHunk) hunkActions(c, view, r.Hunk, *file);
      lineRow();
      inlineReviewNotes(c, view, *file, r);
    });
    return;
  }
  if (r.Kind == kGap && file != nullptr) {
    // The fold's column is the row itself.
    ui::Column(c).Width(headerW).Children([&] {
      // Its callback only in the pass that delivers the click, as for a cell's marker: the fold's
      // file record is copied for it then alone.
      ui::Element open = textButton(c, pal, fillNumber(pass.showUnchanged, r.N), {}, nullptr);
      if (open.Clicked()) {
        open.OnClick([this, view, fold = r.Gap, in = static_cast<review::Input>(*file)] {
          view->reviewOpen[review::FoldKey(fold, in)] = true;
          buildReview(view);
        });
      }
      foldedReviewNotes(c, view, *file, r);
    });
    return;
  }
  if (r.Kind != kFile || file == nullptr) {
    // A heading, hunk or note row is its label alone.
    std::string label = r.Kind == kSection && r.Label.ends_with(" changes")
                            ? app_.tr(r.Label.substr(0, r.Label.size() - 8)) + app_.tr(" changes")
                            : app_.tr(r.Label);
    ui::Text(c, label).FontSize(11).TextColor(pal.Muted).Width(L);
    return;
  }
  // A file header: its bar, and the notes left without a line under it.
  ui::Column(c).Children([&] {
    ui::Row(c)
        .Width(headerW)
        .MinHeight(30)
        .Wrap()
        .Background(pal.Chrome)
        .PaddingY(4)
        .PaddingX(8)
        .Gap(8)
        .AlignItems(ui::AlignCenter)
        .Children([&] {
          std::string title = file->Layer.empty() ? file->Path : app_.tr(file->Layer) + " · " + file->Path;
          ui::Text(c, title).Bold().SingleLine().Grow(1).MinWidth(0);
          fileActions(c, view, *file);
        });
    reviewOrphanNotes(c, view, *file);
  });
}

bool Sessions::reviewKey(const SessionViewPtr& view, ui::InputEvent& e) {
  if (e.Kind != ui::InputKind::kKeyDown) return false;
  bool shift = (e.Mods & ui::Modifiers::kShift) != ui::Modifiers::kNone;
  bool ctrl = (e.Mods & ui::Modifiers::kCtrl) != ui::Modifiers::kNone;
  bool plain = e.Mods == ui::Modifiers::kNone;
  switch (e.Key) {
    case ui::Key::kDown:
      if (!(plain || e.Mods == ui::Modifiers::kShift)) return false;
      moveReviewSelection(view, +1, shift);
      return true;
    case ui::Key::kUp:
      if (!(plain || e.Mods == ui::Modifiers::kShift)) return false;
      moveReviewSelection(view, -1, shift);
      return true;
    case ui::Key::kC:
      if (plain) {
        addReviewComment();
        return true;
      }
      if (ctrl) {
        copyReviewExcerpt();
        return true;
      }
      return false;
    default:
      return false;
  }
}

}  // namespace pelko
