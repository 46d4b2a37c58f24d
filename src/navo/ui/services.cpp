// Services of the build context: theme, size, time, scheduling, clipboard, announcements,
// links and window-level shortcuts; and the public Context methods that forward to them.
#include <algorithm>

#include "navo/ui/element.h"
#include "navo/ui/engine.h"

namespace navo::ui {

void context::SetTheme(ui::Theme* t) {
  if (t == nullptr) return;
  theme = t;
  root->bg = t->Background;
  root->ts.set |= tsFamily | tsSize | tsColor;
  root->ts.color = t->Text;
  root->ts.size = t->FontSize;
  root->ts.family = t->Font;
}

void context::Invalidate() { rt->host->invalidate(); }
void context::AnimationFrame() { rt->animating = true; }
void context::DisableAnimations() { rt->instantFrame = rt->frame; }
void context::After(Duration d) { rt->scheduleAt(now + d); }
std::string context::ReadClipboard() { return rt->host->readClipboard(); }
void context::WriteClipboard(std::string_view s) { rt->host->writeClipboard(s); }

void context::Announce(std::string_view s) {
  if (s.empty() || inert) return;
  rt->announcements.emplace_back(s);
}

void context::OpenURL(std::string url) { rt->host->openURL(std::move(url), nullptr); }

void context::OpenURLThen(std::string url, std::function<void(std::optional<base::Error>)> fn) {
  if (!fn) {
    OpenURL(std::move(url));
    return;
  }
  engine* e = rt;
  rt->host->openURL(std::move(url), [e, fn = std::move(fn)](std::optional<base::Error> err) {
    fn(std::move(err));
    if (!e->inFrame) e->requestFrame();
  });
}

bool context::Shortcut(Modifiers mods, Key key) {
  if (rt->modal != 0) {
    bool inside = false;
    for (node* n = parent; n != nullptr; n = n->popover ? n->popover : n->parent) {
      if (n->id == rt->modal) {
        inside = true;
        break;
      }
    }
    if (!inside) return false;
  }
  if (inert) return false;
  rt->nextRegs.push_back({0, mods, key});
  auto& d = rt->delivered;
  for (size_t i = 0; i < d.size(); i++) {
    if (d[i].id == 0 && d[i].mods == mods && d[i].key == key) {
      d.erase(d.begin() + static_cast<ptrdiff_t>(i));
      rt->consumed = true;
      return true;
    }
  }
  return false;
}

ui::Direction context::Direction() const {
  return parent != nullptr && parent->rtl() ? RightToLeft : LeftToRight;
}

// ---- public Context ----

void Context::Invalidate() { Services().Invalidate(); }

ui::Theme* Context::Theme() {
  context* c = build();
  return c ? c->theme : nullptr;
}

void Context::SetTheme(ui::Theme* t) {
  if (context* c = build()) c->SetTheme(t);
}

std::pair<float, float> Context::Size() {
  context* c = build();
  return c ? std::pair{c->w, c->h} : std::pair{0.0f, 0.0f};
}

ui::TitleBar Context::TitleBar() {
  context* c = build();
  return c ? c->titleBar : ui::TitleBar{};
}

bool Context::Vibrancy() {
  context* c = build();
  return c ? c->vibrancy : false;
}

std::chrono::system_clock::time_point Context::Now() {
  context* c = build();
  return c ? c->now : Time{};
}

ui::Direction Context::Direction() {
  context* c = build();
  return c ? c->Direction() : LeftToRight;
}

std::string Context::Locale() {
  engine* rt = runtime();
  return rt ? rt->lang : std::string();
}

ui::Modifiers Context::Modifiers() {
  context* c = build();
  return c ? c->rt->mods : ui::Modifiers::kNone;
}

void Context::AnimationFrame() {
  if (context* c = build()) c->AnimationFrame();
}

void Context::DisableAnimations() {
  if (context* c = build()) c->DisableAnimations();
}

void Context::After(std::chrono::nanoseconds d) {
  if (context* c = build()) c->After(d);
}

std::string Context::ReadClipboard() {
  context* c = build();
  return c ? c->ReadClipboard() : std::string();
}

void Context::WriteClipboard(std::string_view text) {
  if (context* c = build()) c->WriteClipboard(text);
}

void Context::Announce(std::string_view text) {
  if (context* c = build()) c->Announce(text);
}

void Context::OpenURL(std::string url) {
  if (context* c = build()) c->OpenURL(std::move(url));
}

void Context::OpenURLThen(std::string url, std::function<void(std::optional<base::Error>)> fn) {
  if (context* c = build()) c->OpenURLThen(std::move(url), std::move(fn));
}

bool Context::Shortcut(ui::Modifiers mods, ui::Key key) {
  context* c = build();
  if (c == nullptr) return false;
  c->rt->applyInputs();
  return c->Shortcut(mods, key);
}

}  // namespace navo::ui
