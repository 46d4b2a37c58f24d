// Agent profiles: choosing a session's profile, editing a profile's command, launching the agent,
// reloading agents.json, and the agent bar above a session's terminal. Every save works on a copy
// of the window's configuration in a job; only a successful save or reload is published, to every
// window of the group.
#include "base/strings.h"
#include "navo/ui/paint/svg.h"
#include "navo/ui/widgets/select_parts.h"
#include "oskel/remote/location.h"
#include "navo/ui/widgets/tooltip.h"
#include "workbench/app/application.h"
#include "workbench/chrome/controls.h"
#include "workbench/selftest/shell_dialect.h"
#include "workbench/sessions/sessions.h"

namespace pelko {

namespace ui = navo::ui;

namespace {

// Lucide's "sliders-horizontal", "maximize-2" and "minimize-2" icons (ISC License, Copyright (c)
// Lucide Icons and Contributors).
std::shared_ptr<ui::SVG> lucide(std::string_view body) {
  // The body carries just the shapes; size, view box and stroke style are shared here. The stroke
  // is currentColor, so the text colour set on the icon element decides how it is drawn.
  return ui::MustParseSVG(
      std::string(
          R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" )svg"
          R"svg(fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" )svg"
          R"svg(stroke-linejoin="round">)svg") +
      std::string(body) + "</svg>");
}
const std::shared_ptr<ui::SVG>& slidersIcon() {
  // Parsed on the first call and kept for the life of the program, so a bar built every frame does
  // not parse it again and the returned reference stays valid.
  static const auto icon =
      lucide(R"(<line x1="21" x2="14" y1="4" y2="4"/><line x1="10" x2="3" y1="4" y2="4"/>)"
             R"(<line x1="21" x2="12" y1="12" y2="12"/><line x1="8" x2="3" y1="12" y2="12"/>)"
             R"(<line x1="21" x2="16" y1="20" y2="20"/><line x1="12" x2="3" y1="20" y2="20"/>)"
             R"(<line x1="14" x2="14" y1="2" y2="6"/><line x1="8" x2="8" y1="10" y2="14"/>)"
             R"(<line x1="16" x2="16" y1="18" y2="22"/>)");
  return icon;
}
const std::shared_ptr<ui::SVG>& outwardIcon() {
  static const auto icon =
      lucide(R"(<polyline points="15 3 21 3 21 9"/><polyline points="9 21 3 21 3 15"/>)"
             R"(<line x1="21" x2="14" y1="3" y2="10"/><line x1="3" x2="10" y1="21" y2="14"/>)");
  return icon;
}
const std::shared_ptr<ui::SVG>& inwardIcon() {
  static const auto icon =
      lucide(R"(<polyline points="4 14 10 14 10 20"/><polyline points="20 10 14 10 14 4"/>)"
             R"(<line x1="14" x2="21" y1="10" y2="3"/><line x1="3" x2="10" y1="21" y2="14"/>)");
  return icon;
}

}  // namespace

// An icon button, 26 by 24 with corner radius 5, whose translated label is its tooltip and its
// accessible name.
ui::Element sessionIconButton(ui::Context& c, const oskel::theme::Palette& pal,
                              const std::shared_ptr<ui::SVG>& icon, std::string_view label, bool disabled,
                              std::function<void()> onClick) {
  ui::Element b = ui::Row(c);
  // A disabled button keeps the plain surface colour even under the pointer, so it does not look
  // clickable.
  bool hot = !disabled && (b.Hovered() || b.Pressed());
  b.Size(26, 24)
      .Radius(5)
      .Background(hot ? pal.SurfaceHover : pal.Surface)
      .AlignItems(ui::AlignCenter)
      .Justify(ui::AlignCenter)
      .Shrink(0)
      .Focusable()
      .Disabled(disabled)
      .Label(label)
      .Opacity(disabled ? 0.5f : 1.0f);
  if (!disabled && onClick) b.OnClick(std::move(onClick));
  b.Children([&] { ui::Icon(c, icon).Size(14, 14).TextColor(pal.Text); });
  ui::Tooltip(c, b, label);
  return b;
}

// Returns a copy, or nothing when no profile has the view's ID. The copy stays usable after a save
// or reload replaces the profiles, unlike the pointer agentBar gets from Lookup.
std::optional<agent::Profile> Sessions::profileOf(const SessionView& view) const {
  return agents_.Find(view.agentID);
}

const std::vector<std::string>& Sessions::agentNames() {
  // Kept between frames and compared with the profiles' names, so that the drop-down of a bar
  // built every frame copies no name until a profile is added, removed or renamed.
  const std::vector<agent::Profile>& profiles = agents_.Profiles;
  // Names are compared position by position, so a mere reorder counts as a change too: kept "A",
  // "B" against profiles "B", "A" fails at index 0 and the list is rebuilt.
  bool same = agentNames_.size() == profiles.size();
  for (size_t i = 0; same && i < profiles.size(); ++i) same = agentNames_[i] == profiles[i].Name;
  if (!same) {
    agentNames_.clear();
    for (const agent::Profile& p : profiles) agentNames_.push_back(p.Name);
  }
  return agentNames_;
}

// Each window gets a clone of its own. The callers run this in the function their job returns,
// after the save or load has succeeded.
void Sessions::publishAgents(const agent::Config& config) {
  app_.eachWindow([&](Application& w) { w.sessions().setAgents(config.Clone()); });
}

// Copies the ID and the command instead of keeping a reference to the profile, since a publish may
// replace the profiles while the editor is open. Opening it again overwrites whatever was typed
// before.
void Sessions::editAgent(const agent::Profile& profile) {
  editProfile_ = profile.ID;
  editCommand_ = profile.Command;
  editingAgent_ = true;
}

void Sessions::bindAgent(const SessionViewPtr& view, const std::string& id) {
  if (!view || app_.busy() || view->running) return;
  agent::Config copy = agents_.Clone();
  // Binds in the copy, so a refused binding or a failed save leaves the profiles in use as they
  // were.
  if (auto st = copy.Bind(view->data->ID, view->data->Project, id); !st) {
    app_.reportError(st.error().Message());
    return;
  }
  if (!store_) return;
  std::string dir = store_->Root();
  // The session may go away while the job runs. The job does not keep it alive: the binding is
  // still published then, and just the update of the view is skipped.
  std::weak_ptr<SessionView> weak = view;
  app_.job("Saving agent selection…",
           [this, copy, dir, weak, id](std::stop_token) -> base::Result<std::function<void()>> {
             // A failed save returns its error here, before the function that publishes exists, so
             // memory never gets ahead of the file.
             TRY(copy.Save(dir));
             return [this, copy, weak, id] {
               publishAgents(copy);
               if (auto v = weak.lock()) v->agentID = id;
               app_.setStatus("Agent selection saved.");
             };
           });
}

void Sessions::saveAgent() {
  if (app_.busy() || !store_) return;
  agent::Config copy = agents_.Clone();
  std::string command(base::TrimSpace(editCommand_));
  // The profile is found again by ID. When none matches, the copy is saved unchanged. A blank
  // command is accepted here; launchAgent is what refuses to run one.
  for (agent::Profile& p : copy.Profiles) {
    if (p.ID == editProfile_) p.Command = command;
  }
  std::string dir = store_->Root();
  app_.job("Saving launch command…",
           [this, copy, dir](std::stop_token) -> base::Result<std::function<void()>> {
             TRY(copy.Save(dir));
             return [this, copy] {
               publishAgents(copy);
               // Closed after the save has succeeded, so a failed one leaves the editor open with
               // the typed command still in it.
               editingAgent_ = false;
               app_.setStatus("Launch command saved. Sessions keep their own working directory.");
             };
           });
}

void Sessions::launchAgent(const SessionViewPtr& view) {
  if (!view) return;
  std::optional<agent::Profile> profile = profileOf(*view);
  // A command of spaces counts as missing. This is tested before the busy and running checks, so
  // the editor opens for an existing profile even while a launch would be refused. Without a
  // profile there is nothing to edit, and just the status is set.
  if (!profile || base::TrimSpace(profile->Command).empty()) {
    app_.setStatus("Configure this agent's launch command first.");
    if (profile) editAgent(*profile);
    return;
  }
  if (app_.busy() || view->running || !store_) return;
  agent::Config copy = agents_.Clone();
  // The launch also records the profile as this session's choice, which is what reloadAgents looks
  // up later through For.
  if (auto st = copy.Bind(view->data->ID, view->data->Project, profile->ID); !st) {
    app_.reportError(st.error().Message());
    return;
  }
  std::string dir = store_->Root();
  // The command as it was when the launch was asked for.
  std::string command = profile->Command;
  std::weak_ptr<SessionView> weak = view;
  app_.job("Saving agent launch…",
           [this, copy, dir, weak, command](std::stop_token) -> base::Result<std::function<void()>> {
             TRY(copy.Save(dir));
             return [this, copy, weak, command] {
               publishAgents(copy);
               // The command starts after the binding is saved and published: a failed save
               // launches nothing, and neither does a session that has gone in the meantime.
               if (auto v = weak.lock()) startCommand(v, command);
             };
           });
}

// The common last step of the launch, shell and demo buttons. The preview is dropped before the
// launch is tried, so it is gone even when the launch fails; starting a session that is not the
// selected one leaves it alone.
void Sessions::startCommand(const SessionViewPtr& view, const std::string& command) {
  // A launch drops the rollback preview: the terminal may write there from now on.
  if (view == selected()) preview_.reset();
  if (auto st = app_.launchCommand(view, command); !st)
    app_.reportError("Terminal error: " + st.error().Message());
}

void Sessions::reloadAgents() {
  if (app_.busy() || !store_) return;
  std::string dir = store_->Root();
  app_.job("Reloading agent profiles…", [this, dir](std::stop_token) -> base::Result<std::function<void()>> {
    agent::Loaded loaded = agent::Load(dir);
    // On a load error nothing is published, and the windows keep the profiles they have.
    if (loaded.err) return std::unexpected(*loaded.err);
    agent::Config config = std::move(loaded.config);
    return [this, config] {
      // Must come before the loop below, which resolves each session's profile against the
      // configuration its window holds by then.
      publishAgents(config);
      app_.eachWindow([](Application& w) {
        Sessions& s = w.sessions();
        s.closeAgentEditor();
        for (const SessionViewPtr& v : w.sessionViews()) {
          // A reload may remove a profile or change a binding, so the IDs held by the sessions are
          // worked out afresh. Standalone shells have no agent bar and are skipped.
          if (!v->standalone && v->data) v->agentID = s.agents().For(v->data->ID, v->data->Project).ID;
        }
      });
      app_.setStatus("Agent profiles reloaded.");
    };
  });
}

void Sessions::agentBar(ui::Context& c, const SessionViewPtr& view) {
  if (!view || view->standalone) return;
  const oskel::theme::Palette& pal = app_.chrome().palette();
  bool busy = app_.busy();
  // The error row does not end the bar: with a profile still found, the usual controls follow
  // below it.
  if (agents_.ReadError()) {
    ui::Row(c).Gap(8).AlignItems(ui::AlignCenter).Children([&] {
      ui::Text(c, agents_.ReadError()->Message()).FontSize(11).TextColor(pal.Modified).Grow(1).MinWidth(0);
      textButton(c, pal, app_.trKept("Reload agent profiles"), {.disabled = busy},
                 [this] { reloadAgents(); });
    });
  }
  // The bar is built every frame: the profile is looked up in place, not copied, and the buttons'
  // callbacks find it again when clicked.
  const agent::Profile* profile = agents_.Lookup(view->agentID);
  if (profile == nullptr) return;
  std::weak_ptr<SessionView> weak = view;
  auto configureAgent = [this, weak] {
    auto v = weak.lock();
    if (!v) return;
    if (const agent::Profile* p = agents_.Lookup(v->agentID)) editAgent(*p);
  };
  std::string_view expand = app_.trKept(app_.tabTerminal() ? "Dock" : "Expand");
  auto expandButton = [&] {
    sessionIconButton(c, pal, app_.tabTerminal() ? inwardIcon() : outwardIcon(), expand, false, [this, view] {
      if (auto st = app_.toggleSessionFullscreen(view); !st) app_.reportError(st.error().Message());
    });
  };
  std::string_view configure = app_.trKept("Configure");
  // The bar is kept whole while the review beside it scrolls: the key folds what it shows (the
  // profile, the session's state and its buttons' states, translated in the palette's colours).
  ViewInputs in;
  // Whatever the kept row shows has to be fed into the key, or the row goes on showing the old
  // value. The command counts because it is the tooltip, the session's ID because the callbacks
  // are bound to that session.
  in.text(app_.menuLocale()).palette(pal).flag(busy).flag(view->running).flag(app_.tabTerminal());
  in.text(profile->Name).text(profile->Command).text(view->data->ID);
  // A running session gets the short row. Once its Configure button opens the editor, the full bar
  // is built instead, with the drop-down and the launch buttons disabled.
  if (view->running && !editingAgent_) {
    ui::Row(c).Gap(8).AlignItems(ui::AlignCenter).KeepWhole(in.key(), [&] {
      ui::Element name = ui::Text(c, profile->Name + std::string(app_.trKept(" · Running")))
                             .FontSize(11)
                             .TextColor(pal.Muted)
                             .Grow(1)
                             .MinWidth(0)
                             .SingleLine();
      ui::Tooltip(c, name, profile->Command);
      sessionIconButton(c, pal, slidersIcon(), configure, busy, configureAgent);
      expandButton();
    });
    return;
  }
  // The demo is offered for local sessions whose name begins with exactly "Agent ": "Agent 2"
  // qualifies, "agent 2" and "Agent2" do not.
  const bool demo = view->data->Name.starts_with("Agent ") && !oskel::remote::Is(view->data->Dir);
  in.flag(demo).flag(demo && app_.demoReady());
  // Added after the running row, which has no drop-down. A profile renamed elsewhere in the list
  // must rebuild this one.
  for (const std::string& name : agentNames()) in.text(name);
  ui::Column(c).Gap(6).Children([&] {
    ui::Row(c).Wrap().Gap(8).AlignItems(ui::AlignCenter).KeepWhole(in.key(), [&] {
      ui::Text(c, app_.trKept("AGENT")).Bold().TextColor(pal.Accent);
      std::string& choice = agentChoice_[view->data->ID];
      // Set back to the bound profile whenever the row is built. The string is a member, not a
      // local, because the drop-down keeps a pointer to it and the change callback reads the
      // picked name from it later.
      choice = profile->Name;
      bool off = busy || view->running;
      c.Key(view->data->ID + "-agent");
      ui::Element drop = ui::Select(c, &choice, agentNames()).Width(140).Disabled(off).OnChange([this, weak] {
        auto v = weak.lock();
        if (!v) return;
        const std::string& picked = agentChoice_[v->data->ID];
        // The drop-down deals in names, bindAgent in IDs. If two profiles share a name, the first
        // in the list is taken.
        for (const agent::Profile& p : agents_.Profiles) {
          if (p.Name == picked) {
            bindAgent(v, p.ID);
            break;
          }
        }
      });
      ui::Tooltip(c, drop, profile->Command);
      sessionIconButton(c, pal, slidersIcon(), configure, busy, configureAgent);
      // The session may be gone by the time of the click; launchAgent accepts null and checks the
      // busy and running states again itself.
      textButton(c, pal, app_.trKept("Launch agent"), {.primary = true, .disabled = off},
                 [this, weak] { launchAgent(weak.lock()); });
      textButton(c, pal, app_.trKept("Open shell"), {.disabled = off}, [this, weak] {
        if (auto v = weak.lock()) startCommand(v, "");
      });
      if (demo) {
        textButton(c, pal, app_.trKept("Run demo agent"), {.disabled = off || !app_.demoReady()},
                   [this, weak] {
                     auto v = weak.lock();
                     if (!v) return;
                     auto command = app_.demoCommand(v);
                     if (!command) {
                       app_.reportError(command.error().Message());
                       return;
                     }
                     // The line runs through the terminal's shell, each argument a literal word.
                     startCommand(v, ShellDialect::host().quoteCommand(*command));
                   });
      }
      expandButton();
    });
    // The editor row lies outside the kept row, so the text being typed needs no place in the key.
    if (!editingAgent_) return;
    ui::Row(c).Gap(8).AlignItems(ui::AlignCenter).Children([&] {
      std::string editing = editProfile_;
      // Falls back to the bare ID when the edited profile no longer exists.
      if (auto p = agents_.Find(editProfile_)) editing = p->Name;
      ui::Text(c, editing).FontSize(11);
      app_.keys()
          .textInput(c, &editCommand_)
          .Key(std::string_view("agent-command"))
          .Placeholder(app_.trKept("CLI command, including optional arguments"))
          .Grow(1)
          .Disabled(busy);
      textButton(c, pal, app_.trKept("Save command"), {.disabled = busy}, [this] { saveAgent(); });
      // Nothing is saved or restored: the typed text just stays unused until editAgent fills the
      // field again.
      textButton(c, pal, app_.trKept("Cancel config"), {.disabled = busy}, [this] { editingAgent_ = false; });
      // With a read error, the row at the top of the bar already offers this button.
      if (!agents_.ReadError())
        textButton(c, pal, app_.trKept("Reload agent profiles"), {.disabled = busy},
                   [this] { reloadAgents(); });
    });
  });
}

}  // namespace pelko
