// The change monitor of each session view: starting it, asking it for a reading, and taking each
// delivery in on the UI thread. The monitor generation and the delivery revision drop every late
// delivery; an unchanged one costs only the comparison.
#include <map>
#include <utility>

#include "workbench/app/application.h"
#include "workbench/sessions/sessions.h"

namespace pelko {

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      break;
    }
    out.emplace_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

std::vector<std::string> diffKeys(const std::vector<std::string>& lines) {
  std::vector<std::string> keys;
  keys.reserve(lines.size());
  std::string header = "summary";
  std::map<std::string, int64_t> seen;
  for (const std::string& line : lines) {
    if (line.starts_with("diff --git ") || line.starts_with("+++ New file: ")) header = line;
    std::string key = header;
    key.push_back('\0');
    key += line;
    int64_t n = ++seen[key];
    key.push_back('\0');
    key += std::to_string(n);
    keys.push_back(std::move(key));
  }
  return keys;
}

bool Sessions::usesReviewModel(const SessionView& view) {
  return view.reviewAuto || view.reviewSplit || !view.reviewMode.empty();
}

changes::Result Sessions::unchangedReading() {
  workspace::Layers l = workspace::Store::UnchangedLayers();
  changes::Result r;
  r.Diff = std::move(l.diff);
  if (auto it = l.layers.find("Session"); it != l.layers.end()) r.Review = it->second;
  r.Layers = std::move(l.layers);
  r.Key = std::move(l.key);
  return r;
}

void Sessions::startMonitor(const SessionViewPtr& view, std::optional<changes::Result> seen) {
  if (!view || !view->data || view->monitor || !watch_) return;
  if (viewClosed(*view)) return;
  int64_t generation = ++view->watchGeneration;
  view->watchRevision = 0;
  auto store = store_;
  auto session = view->data;
  // What each reading leaves for the next: with the paths the monitor saw change, the next one
  // need not walk the whole worktree for its untracked files. The monitor calls one reading at a
  // time, so the basis needs no lock.
  auto basis = std::make_shared<workspace::LayersBasis>();
  changes::ComputeSince compute = [store, session, basis, readings = readings_](const changes::Since& since,
                                                                                std::stop_token stop) {
    changes::Result r;
    r.Stamp = ++*readings;
    if (!store) {
      r.Err = base::Error("no session store");
      return r;
    }
    auto layers = store->ReadLayers(*session, std::move(stop), *basis, since.known ? &since.paths : nullptr);
    if (!layers) {
      r.Err = layers.error();
      return r;
    }
    r.Diff = std::move(layers->diff);
    if (auto it = layers->layers.find("Session"); it != layers->layers.end()) r.Review = it->second;
    r.Layers = std::move(layers->layers);
    r.Key = std::move(layers->key);
    return r;
  };
  std::weak_ptr<SessionView> weak = view;
  Application* app = &app_;
  changes::Deliver deliver = [app, weak, generation](changes::Result r) {
    app->post([app, weak, generation, r = std::move(r)]() mutable {
      if (auto v = weak.lock()) app->sessions().receiveDiff(v, generation, std::move(r));
    });
  };
  auto monitor = seen ? changes::Monitor::StartSeeded(watch_->get_token(), session->Dir, std::move(compute),
                                                      std::move(deliver), *seen)
                      : changes::Monitor::StartDetailed(watch_->get_token(), session->Dir, std::move(compute),
                                                        std::move(deliver));
  if (!monitor) {
    view->diffError = monitor.error().Message();
    return;
  }
  view->monitor = std::move(*monitor);
  if (seen) {
    seen->Revision = 1;  // the monitor counts it as its first delivery
    receiveDiff(view, generation, std::move(*seen));
  }
}

void Sessions::stopMonitor(const SessionViewPtr& view) {
  if (!view) return;
  if (view->monitor) {
    view->monitor->Close();
    view->monitor.reset();
  }
  ++view->watchGeneration;
  ++view->reviewBuild;
}

void Sessions::refreshSession(const SessionViewPtr& view) {
  if (!view || !view->data || viewClosed(*view)) return;
  if (!view->monitor) {
    startMonitor(view);
    return;
  }
  view->monitor->Request();
}

void Sessions::pickInputs(SessionView& view) {
  if (view.reviewMode.empty()) return;
  auto it = view.reviewLayers.find(view.reviewMode);
  view.reviewInputs = it != view.reviewLayers.end() ? it->second : oskel::review::InputList{};
}

void Sessions::receiveDiff(const SessionViewPtr& view, int64_t generation, changes::Result delivery) {
  if (generation != view->watchGeneration || delivery.Revision <= view->watchRevision) return;
  view->watchRevision = delivery.Revision;
  if (delivery.Err) {
    view->diffError = delivery.Err->Message();
    return;
  }
  view->diffError.clear();
  if (delivery.Diff == view->diff && delivery.Key == view->reviewKey) {
    if (usesReviewModel(*view)) packPlainDiff(*view);  // the comparison read it
    return;
  }
  ++diffsApplied_;
  view->reviewKey = std::move(delivery.Key);
  view->reviewLayers.clear();
  for (auto& [name, list] : delivery.Layers) view->reviewLayers.emplace(name, std::move(list));
  // The delivery's files are those of its Session layer: the view shares that layer's list rather
  // than keeping a second copy of the records.
  auto session = view->reviewLayers.find("Session");
  if (session != view->reviewLayers.end() && session->second.get() == delivery.Review) {
    view->reviewInputs = session->second;
  } else {
    view->reviewInputs = std::move(delivery.Review);
  }
  pickInputs(*view);
  ++view->reviewBuild;
  if (!usesReviewModel(*view)) {
    view->reviewModel.reset();
    view->reviewLoading = false;
  } else {
    app_.buildReview(view);
  }
  app_.scheduleSearch(view->data->Dir);
  view->diff = std::move(delivery.Diff);
  view->lines.clear();
  // The plain diff list is not drawn while the review list is: a large text is kept packed, and
  // the list indexes it when it is drawn.
  if (usesReviewModel(*view)) packPlainDiff(*view);
  if (!view->diff.packed()) view->lines.assign(view->diff);
  view->updated = clock_->Now();
  if (view == selected()) {
    // (The delivery's key is the view's now.)
    if (delivery.Stamp > previewReading_ && view->reviewKey != previewKey_) preview_.reset();
    hunkPreview_.reset();
  }
}

}  // namespace pelko
