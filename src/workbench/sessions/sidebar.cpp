// The sessions sidebar: the window's projects when it has more than one, a card per session of
// the active project, the task name and "New isolated session".
#include "base/path.h"
#include "workbench/app/application.h"
#include "workbench/chrome/controls.h"
#include "workbench/sessions/sessions.h"

namespace pelko {

namespace ui = navo::ui;

void Sessions::sidebar(ui::Context& c) {
  const oskel::theme::Palette& pal = app_.chrome().palette();
  c.Key(std::string_view("session-navigation"));
  ui::Column(c)
      .Label(app_.trKept("Sessions sidebar"))
      .Width(260)
      .Shrink(0)
      .Background(pal.Chrome)
      .Padding(10)
      .Gap(8)
      .Children([&] {
        // The heading and the session cards are kept whole while the review beside them scrolls:
        // their keys fold what they show (translated, in the palette's colours).
        const std::string lang = app_.menuLocale();
        ViewInputs heading;
        heading.text(lang).palette(pal);
        ui::Row(c).AlignItems(ui::AlignCenter).KeepWhole(heading.key(), [&] {
          ui::Text(c, app_.trKept("SESSIONS")).FontSize(10).Bold().TextColor(pal.Muted).Grow(1);
          textButton(c, pal, app_.trKept("Hide sessions"), {.height = 24, .fontSize = 11},
                     [this] { app_.toggleSessions(); });
        });
        const std::vector<std::string>& projects = app_.projects();
        if (projects.size() > 1) {
          ui::Text(c, app_.trKept("WORKSPACES")).FontSize(10).Bold().TextColor(pal.Muted);
          for (const std::string& project : projects) {
            // A project's attention: its sessions' and the shells that name it.
            int64_t sum = 0;
            for (const SessionViewPtr& v : app_.sessionViews()) {
              if (v->data && v->data->Project == project) sum += v->attention;
            }
            for (const auto& [folder, shells] : app_.folderShells()) {
              for (const SessionViewPtr& sh : shells) {
                if (sh->data && sh->data->Project == project) sum += sh->attention;
              }
            }
            std::string name = base::filepath::Base(project);
            ButtonLook look{.height = 26, .fontSize = 11};
            if (sum > 0) {
              name = "● " + name + "  (" + std::to_string(sum) + ")";
              look.color = pal.Modified;
            }
            c.Key("project:" + project);
            ui::Box(c).FillWidth().Children([&] {
              textButton(c, pal, name, look, [this, project] { app_.showProject(project); }).FillWidth();
            });
          }
        }
        SessionViewPtr current = selected();
        ViewInputs cards;
        cards.text(lang).palette(pal).text(app_.project());
        for (const SessionViewPtr& v : app_.sessionViews()) {
          if (!v->data || v->data->Project != app_.project()) continue;
          cards.text(v->data->ID).text(v->data->Name).num(static_cast<uint64_t>(sessionAttention(v)));
          cards.flag(v->running).flag(v == current);
        }
        ui::Scroll(c).Grow(1).MinHeight(60).Children([&] {
          ui::Column(c).Gap(9).KeepWhole(cards.key(), [&] {
            for (const SessionViewPtr& v : app_.sessionViews()) {
              if (!v->data || v->data->Project != app_.project()) continue;
              c.Key(v->data->ID);
              ui::Element card = ui::Column(c).Padding(11).Gap(6).Radius(8).Background(pal.Editor);
              if (v == current) card.Border(1, pal.Accent);
              card.Children([&] {
                int64_t total = sessionAttention(v);
                // The name itself unless the session asks for attention: no copy a frame.
                std::string marked;
                std::string_view label = v->data->Name;
                ButtonLook look{.height = 26, .fontSize = 12};
                if (total > 0) {
                  marked = "● " + v->data->Name + " (" + std::to_string(total) + ")";
                  label = marked;
                  look.color = pal.Modified;
                }
                std::weak_ptr<SessionView> weak = v;
                textButton(c, pal, label, look, [this, weak] {
                  if (auto s = weak.lock()) selectSession(s);
                }).FillWidth();
                ui::Text(c, (v->running ? runningCard_ : stoppedCard_)
                                .of(app_.trKept(v->running ? "Running" : "Stopped"),
                                    app_.trKept(" · isolated worktree")))
                    .FontSize(10)
                    .TextColor(pal.Muted);
              });
            }
          });
        });
        bool available = sessionFolderAvailable();
        const bool off = app_.busy() || !available;
        std::string_view first = "Each session starts from HEAD.", second = "Source changes stay untouched.";
        if (!app_.project().empty() && !available) {
          if (folderProbes_.contains(app_.project())) {
            first = "Checking repository… Files and search are available.";
            second = {};
          } else {
            first = "Files and search are available.";
            second = "Isolated sessions need a Git repository with an initial commit.";
          }
        }
        // The task name, the button and its notes, kept whole under the name, their state and
        // texts (typing into the name focuses it, which builds them); spaced as the sidebar's
        // other items are.
        ViewInputs notes;
        notes.text(lang).palette(pal).flag(off).text(first).text(second);
        notes.text(*app_.taskName()).flag(app_.keys().chording());
        ui::Column(c).Gap(8).KeepWhole(notes.key(), [&] {
          app_.keys().textInput(c, app_.taskName()).Placeholder(app_.trKept("Task name"));
          textButton(c, pal, app_.trKept("New isolated session"),
                     {.height = 30, .fontSize = 12, .primary = true, .disabled = off}, [this] { create(); });
          ui::Text(c, app_.trKept(first)).FontSize(11).TextColor(pal.Muted);
          if (!second.empty()) ui::Text(c, app_.trKept(second)).FontSize(11).TextColor(pal.Muted);
        });
      });
}

}  // namespace pelko
