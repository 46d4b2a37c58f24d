// The settings panel: its rules, the sync of its controls with the draft, and its view.
#include "workbench/prefs/settings_panel.h"

#include "localization/localization.h"
#include "navo/ui/text/textinput.h"
#include "navo/ui/widgets/select_parts.h"
#include "navo/ui/widgets/widgets.h"
#include "workbench/app/application.h"
#include "workbench/chrome/controls.h"
#include "workbench/prefs/prefs.h"

namespace pelko {

namespace ui = navo::ui;
namespace settings = oskel::settings;

// ---- rules ----

std::string languageShown(std::string_view language, std::string_view systemDefault) {
  // An empty tag is looked up as "en", so a draft that names no language shows the English name
  // and not the system label.
  std::string_view tag = language.empty() ? "en" : language;
  for (const auto& choice : localization::Choices()) {
    if (choice.Tag == tag) return choice.Name;
  }
  // Reached when no choice has the tag. The "system" that languageChosen stores comes back as the
  // system label this way, as long as no choice uses that tag.
  return std::string(systemDefault);
}

// Matches the exact native name. The system label has no case of its own: it is translated and
// differs by interface language, so it is recognized by being no choice's name and falls through
// to "system".
std::string languageChosen(std::string_view choice) {
  for (const auto& c : localization::Choices()) {
    if (c.Name == choice) return c.Tag;
  }
  return "system";
}

std::vector<std::string> languageOptions(std::string_view systemDefault) {
  // The order of the panel: English, Japanese, Simplified and Traditional Chinese, Spanish.
  std::vector<std::string> out{std::string(systemDefault)};
  // The empty fallback would turn a tag that localization::Choices() lacks into a blank option, so
  // a tag added here needs a choice there.
  for (std::string_view tag : {"en", "ja", "zh-Hans", "zh-Hant", "es"}) out.push_back(languageShown(tag, ""));
  return out;
}

std::string diffLayoutShown(std::string_view value, const std::array<std::string, 3>& labels) {
  // Values and labels are paired by index only: "split" sits at index 2 and shows labels[2].
  // Reordering one array without the other would store the wrong layout.
  for (size_t i = 0; i < kDiffLayouts.size(); ++i) {
    if (kDiffLayouts[i] == value) return labels[i];
  }
  return labels[0];
}

std::string diffLayoutChosen(std::string_view choice, const std::array<std::string, 3>& labels) {
  // The first equal label wins, so the three translations have to differ for each layout to be
  // selectable.
  for (size_t i = 0; i < labels.size(); ++i) {
    if (labels[i] == choice) return std::string(kDiffLayouts[i]);
  }
  return "";
}

std::string joinFontFeatures(const std::vector<std::string>& features) {
  std::string out;
  for (size_t i = 0; i < features.size(); ++i) {
    if (i > 0) out += ',';
    out += features[i];
  }
  return out;
}

// Keeps empty pieces: "calt=0,,ss01" gives three entries with an empty one in the middle, and an
// empty text gives one empty entry, not an empty list. A feature that itself contains a comma
// comes back from an edit as two.
std::vector<std::string> splitFontFeatures(std::string_view text) {
  std::vector<std::string> out;
  for (;;) {
    size_t comma = text.find(',');
    out.emplace_back(text.substr(0, comma));
    // Must come before the prefix is removed: npos + 1 wraps to 0, which would remove nothing and
    // loop forever.
    if (comma == std::string_view::npos) return out;
    text.remove_prefix(comma + 1);
  }
}

// Truncates toward zero and does not round: 450.9 becomes 450.
int64_t fontWeightOf(double value) { return static_cast<int64_t>(static_cast<float>(value)); }

bool appearanceEditable(const settings::Prefs& draft) { return draft.Theme != "matrix"; }

void SettingsPanelState::sync(settings::Prefs& draft, std::string_view systemDefault,
                              const std::array<std::string, 3>& diffLabels) {
  // Edits are carried over before the resets below, which would otherwise overwrite them with the
  // draft's old values. With a font size set to 14 and raised by the user to 15, now differs from
  // set, the draft takes 15, and the reset makes both copies 15, so the next build sees no change.
  if (language.changed()) draft.Language = languageChosen(language.now);
  // The test compares the control with what it was last given, not with the draft. A label that
  // merely changed its translation since the last build is therefore no edit, and the reset below
  // replaces it.
  if (diffLayout.changed()) draft.DiffLayout = diffLayoutChosen(diffLayout.now, diffLabels);
  if (features.changed()) draft.FontFeatures = splitFontFeatures(features.now);
  if (fontSize.changed()) draft.FontSize = static_cast<float>(fontSize.now);
  // Narrowing to float can alter a value such as 1.6 slightly. The reset reads the narrowed value
  // back into both copies, so the difference does not count as a new edit.
  if (lineHeight.changed()) draft.LineHeight = static_cast<float>(lineHeight.now);
  if (fontWeight.changed()) draft.FontWeight = fontWeightOf(fontWeight.now);
  if (terminalFontSize.changed()) draft.TerminalFontSize = static_cast<float>(terminalFontSize.now);
  language.reset(languageShown(draft.Language, systemDefault));
  diffLayout.reset(diffLayoutShown(draft.DiffLayout, diffLabels));
  features.reset(joinFontFeatures(draft.FontFeatures));
  fontSize.reset(draft.FontSize);
  lineHeight.reset(draft.LineHeight);
  fontWeight.reset(static_cast<double>(draft.FontWeight));
  terminalFontSize.reset(draft.TerminalFontSize);
}

// ---- opening and closing ----

void Prefs::openSettings() {
  ensureSettings();
  // The settings panel takes the keyboard-shortcuts panel's place.
  app_.keys().hidePanel();
  // The controls work on this copy, so the preferences in use stay as they are while the user
  // edits.
  draft_ = current();
  // Clears edits left from the last time the panel was open. An unsynced one would still count as
  // changed and be written into the new draft by the first sync.
  panel_ = {};
  settingsOpen_ = true;
}

// Only hides the panel. The abandoned draft stays in memory until openSettings overwrites it.
void Prefs::closeSettings() { settingsOpen_ = false; }

// ---- the view ----

namespace {

void caption(ui::Context& c, const SharedColors& col, const std::string& label) {
  ui::Text(c, label + ":").FontSize(11).TextColor(col.muted);
}

void heading(ui::Context& c, const std::string& text) { ui::Text(c, text).Bold(); }

}  // namespace

void Prefs::settingsView(ui::Context& c) {
  const SharedColors& col = app_.chrome().colors();
  const oskel::theme::Palette& pal = app_.chrome().palette();
  auto tr = [this](std::string_view s) { return app_.tr(s); };
  const std::string systemDefault = tr("System default");
  const std::array<std::string, 3> diffLabels = {tr("Automatic"), tr("Inline"), tr("Side by side")};
  // Runs before any control is built, so the controls start from a draft that already holds the
  // edits made since the last build. It needs the same translated labels that the selects below
  // offer, because choices are matched by their text.
  panel_.sync(draft_, systemDefault, diffLabels);
  settings::Prefs& d = draft_;

  // Takes a pointer to one of the panel's double copies, not to the draft; the edit reaches the
  // draft with the next sync.
  auto number = [&](std::string_view label, double* value, double min, double max, double step) {
    std::string text = tr(label);
    ui::Column(c).Gap(4).Children([&] {
      caption(c, col, text);
      ui::NumberInput(c, value, min, max, step).Label(text);
    });
  };
  auto textField = [&](std::string_view label, std::string* value) {
    std::string text = tr(label);
    ui::Column(c).Gap(4).Children([&] {
      caption(c, col, text);
      ui::TextInput(c, value).Label(text);
    });
  };
  // A row of buttons acting as a single choice: the button whose value equals the field is drawn
  // as primary, and pressing one stores its value. An empty value stands for the first option in
  // both rows that use it.
  auto choiceRow = [&](std::string* field,
                       std::initializer_list<std::pair<std::string_view, std::string_view>> options,
                       bool enabled) {
    ui::Row(c).Gap(8).Children([&] {
      for (auto [label, value] : options) {
        std::string shown = tr(label);
        // The button's action owns a copy of the value, while the field is kept as a pointer, so
        // it must point at something that outlives this call, as the members of draft_ do.
        textButton(c, pal, shown, {.primary = *field == value, .disabled = !enabled},
                   [field, value = std::string(value)] { *field = value; });
      }
    });
  };

  ui::Column(c)
      .Key(std::string_view("settings-panel"))
      .Grow(1)
      .MinHeight(0)
      .Gap(14)
      .Padding(12)
      .Children([&] {
        ui::Row(c).Wrap().Gap(10).AlignItems(ui::AlignCenter).Children([&] {
          ui::Text(c, tr("Settings")).FontSize(23).Bold().Grow(1);
          // The draft is dropped: the keyboard-shortcuts panel closes this one and opens.
          textButton(c, pal, tr("Keyboard shortcuts"), {}, [this] { app_.keys().openKeybindings(); });
          textButton(c, pal, tr("Apply settings"), {.primary = true}, [this] { saveSettings(); });
          textButton(c, pal, tr("Close settings"), {}, [this] {
            app_.keys().cancelCommandMacro();
            closeSettings();
          });
        });
        ui::Scroll(c).Grow(1).MinHeight(0).Children([&] {
          ui::Column(c).Gap(12).Padding(8).Children([&] {
            textButton(c, pal, tr("Open Settings (JSON)"), {}, [this] { openSettingsJSON(); });
            heading(c, tr("Language"));
            ui::Select(c, &panel_.language.now, languageOptions(systemDefault)).Label(tr("Language"));
            heading(c, tr("APPEARANCE"));
            choiceRow(&d.Theme,
                      {{"Oskel", ""}, {"Claude", "claude"}, {"Qoder", "qoder"}, {"Matrix", "matrix"}}, true);
            // Reads the theme from the draft, so picking Matrix disables this row before anything
            // is applied. The stored appearance is left alone and counts again once another theme
            // is picked.
            choiceRow(&d.Appearance, {{"System", ""}, {"Light", "light"}, {"Dark", "dark"}},
                      appearanceEditable(d));
            // Checkboxes edit the draft's flags directly; they need no copy in panel_ and no step
            // in sync.
            ui::Checkbox(c, &d.ReduceMotion, tr("Reduce motion (pause Matrix rain)"));
            ui::Checkbox(c, &d.ProjectTabs, tr("Compact project tabs (one window)"));
            ui::Checkbox(c, &d.ProjectIcons, tr("Project icons (local favicon or logo)"));
            ui::Checkbox(c, &d.ScmTree, tr("SCM files as tree"));
            heading(c, tr("EDITOR"));
            textField("Editor font family", &d.FontFamily);
            number("Editor font size", &panel_.fontSize.now, 9, 28, 1);
            number("Line height", &panel_.lineHeight.now, 1, 3, 0.1);
            number("Font weight", &panel_.fontWeight.now, 100, 900, 100);
            // Bound to the joined text, not to the list in the draft, which sync rebuilds by
            // splitting whenever the text changes.
            textField("Font features (e.g. calt=0,ss01)", &panel_.features.now);
            ui::Checkbox(c, &d.WordWrap, tr("Word wrap"));
            ui::Checkbox(c, &d.Blame, tr("Inline blame (last author of the caret line)"));
            ui::Checkbox(c, &d.SidebarRight, tr("Sidebar on right"));
            ui::Checkbox(c, &d.AutoSave, tr("Auto save (only conflict-free buffers)"));
            ui::Checkbox(c, &d.Vim, tr("Vim mode"));
            heading(c, tr("TERMINAL"));
            textField("Terminal font family (empty follows editor)", &d.TerminalFontFamily);
            // The minimum is 0, unlike the editor's 9, because 0 is the value that follows the
            // editor.
            number("Terminal font size (0 follows editor)", &panel_.terminalFontSize.now, 0, 28, 1);
            ui::Checkbox(c, &d.TerminalCopyOnSelect, tr("Copy terminal selection to clipboard"));
            heading(c, tr("Review layout"));
            ui::Select(c, &panel_.diffLayout.now, {diffLabels.begin(), diffLabels.end()})
                .Label(tr("Default diff layout"));
            ui::Text(c, tr("Changes apply without restarting terminals or altering session checkpoints."))
                .TextColor(col.muted);
            std::string file = tr("Settings file: %s");
            // The path is put in by plain replacement, so a percent sign within it is kept as it
            // is. A translation without "%s" is shown without the path.
            if (size_t at = file.find("%s"); at != std::string::npos) file.replace(at, 2, settingsPath());
            ui::Text(c, file).FontSize(11).TextColor(col.muted);
          });
        });
      });
}

}  // namespace pelko
