// Services of the build context: theme, size, time, scheduling, clipboard, announcements,
// links and window-level shortcuts; and the public Context methods that forward to them.
#include <algorithm>

#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"

namespace navo::ui {

void BuildContext::SetTheme(ui::Theme* t) {
  if (t == nullptr) return;
  theme = t;
  root->bg = t->Background;
  root->ts.set |= tsFamily | tsSize | tsColor;
  root->owns |= ownsStyle;
  root->ts.color = t->Text;
  root->ts.size = t->FontSize;
  root->ts.family = t->Font;
}

void BuildContext::Invalidate() { rt->host->invalidate(); }
void BuildContext::AnimationFrame() { rt->schedule.animating = true; }
void BuildContext::DisableAnimations() { rt->motion.instantFrame = rt->frame; }
void BuildContext::After(Duration d) { rt->schedule.wakeBy(now + d); }
base::Result<std::string> BuildContext::ReadClipboard() { return rt->host->readClipboard(); }
base::Status BuildContext::WriteClipboard(std::string_view s) { return rt->host->writeClipboard(s); }

void BuildContext::Announce(std::string_view s) {
  if (s.empty() || inert) return;
  rt->accessibility.announcements.emplace_back(s);
}

void BuildContext::OpenURL(std::string url) { rt->host->openURL(std::move(url), nullptr); }

void BuildContext::OpenURLThen(std::string url, std::function<void(std::optional<base::Error>)> fn) {
  if (!fn) {
    OpenURL(std::move(url));
    return;
  }
  Engine* e = rt;
  rt->host->openURL(std::move(url), [e, fn = std::move(fn)](std::optional<base::Error> err) {
    fn(std::move(err));
    if (!e->inFrame) e->requestFrame();
  });
}

bool BuildContext::Shortcut(Modifiers mods, Key key) {
  if (rt->focusState.modal != 0) {
    bool inside = false;
    for (Node* n = parent; n != nullptr; n = n->popover ? n->popover : n->parent) {
      if (n->id == rt->focusState.modal) {
        inside = true;
        break;
      }
    }
    if (!inside) return false;
  }
  if (inert) return false;
  if (!rt->shortcuts.take({0, mods, key})) return false;
  rt->consumed = true;
  return true;
}

ui::Direction BuildContext::Direction() const {
  return parent != nullptr && parent->rtl() ? RightToLeft : LeftToRight;
}

// ---- public Context ----

void Context::Invalidate() { Services().Invalidate(); }

ui::Theme* Context::Theme() {
  BuildContext* c = build();
  return c ? c->theme : nullptr;
}

void Context::SetTheme(ui::Theme* t) {
  if (BuildContext* c = build()) c->SetTheme(t);
}

std::pair<float, float> Context::Size() {
  BuildContext* c = build();
  return c ? std::pair{c->w, c->h} : std::pair{0.0f, 0.0f};
}

ui::TitleBar Context::TitleBar() {
  BuildContext* c = build();
  return c ? c->titleBar : ui::TitleBar{};
}

bool Context::Vibrancy() {
  BuildContext* c = build();
  return c ? c->vibrancy : false;
}

bool Context::WindowFocused() {
  Engine* rt = runtime();
  if (rt == nullptr) return false;
  rt->focusState.read = true;
  return rt->focusState.windowFocused;
}

bool Context::ReduceMotion() {
  Engine* rt = runtime();
  if (rt == nullptr) return false;
  return rt->themeState.preferences(*rt->host).ReduceMotion;
}

std::chrono::system_clock::time_point Context::Now() {
  BuildContext* c = build();
  return c ? c->now : Time{};
}

ui::Direction Context::Direction() {
  BuildContext* c = build();
  return c ? c->Direction() : LeftToRight;
}

std::string Context::Locale() {
  Engine* rt = runtime();
  return rt ? rt->lang : std::string();
}

ui::Region Context::Region() {
  Engine* rt = runtime();
  if (rt == nullptr) return {};
  platform::Region r = rt->host->region();
  return {r.Locale, r.FirstWeekday, r.HourCycle};
}

ui::Modifiers Context::Modifiers() {
  BuildContext* c = build();
  return c ? c->rt->mods : ui::Modifiers::kNone;
}

void Context::AnimationFrame() {
  if (BuildContext* c = build()) c->AnimationFrame();
}

void Context::DisableAnimations() {
  if (BuildContext* c = build()) c->DisableAnimations();
}

void Context::KeepInputHeld() {
  BuildContext* c = build();
  if (c == nullptr) return;
  HeldInput& held = c->rt->held;
  held.kept = true;
  // The limit's frame delivers the input when no other frame comes before it.
  if (!held.events.empty())
    c->After(std::max<Duration>(held.since + HeldInput::kLimit - c->now, Duration(0)));
}

void Context::After(std::chrono::nanoseconds d) {
  if (BuildContext* c = build()) c->After(d);
}

base::Result<std::string> Context::ReadClipboard() {
  BuildContext* c = build();
  return c ? c->ReadClipboard() : std::string();
}

base::Status Context::WriteClipboard(std::string_view text) {
  BuildContext* c = build();
  return c ? c->WriteClipboard(text) : base::Status();
}

void Context::Announce(std::string_view text) {
  if (BuildContext* c = build()) c->Announce(text);
}

void Context::OpenURL(std::string url) {
  if (BuildContext* c = build()) c->OpenURL(std::move(url));
}

void Context::OpenURLThen(std::string url, std::function<void(std::optional<base::Error>)> fn) {
  if (BuildContext* c = build()) c->OpenURLThen(std::move(url), std::move(fn));
}

bool Context::Shortcut(ui::Modifiers mods, ui::Key key) {
  BuildContext* c = build();
  if (c == nullptr) return false;
  c->rt->passInputs.apply();
  return c->Shortcut(mods, key);
}

}  // namespace navo::ui
