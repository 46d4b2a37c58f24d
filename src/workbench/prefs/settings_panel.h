// The settings panel: a form over a private draft of the preferences, saved and applied only by
// "Apply settings". This header holds the panel's rules as plain functions, and the copies the
// panel's controls edit between frames (a select edits a shown text, a number input a 64-bit
// copy); each build first carries what the user changed into the draft, then refreshes the
// copies from the draft.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "oskel/settings/records.h"

namespace pelko {

// The language select: the native name of the draft's language ("English" also for an empty
// one), else the given "System default" label.
std::string languageShown(std::string_view language, std::string_view systemDefault);
// The language a choice of the select stores: the code of the language with that native name,
// else "system".
std::string languageChosen(std::string_view choice);
// The select's options: "System default" (translated), then the native names.
std::vector<std::string> languageOptions(std::string_view systemDefault);

// The diff-layout select's values, in option order: automatic, inline, side by side.
inline constexpr std::array<std::string_view, 3> kDiffLayouts = {"", "inline", "split"};
// The label shown for a value (the first label for any value not listed); the value of a chosen
// label (empty when none matches).
std::string diffLayoutShown(std::string_view value, const std::array<std::string, 3>& labels);
std::string diffLayoutChosen(std::string_view choice, const std::array<std::string, 3>& labels);

// Font features as the field shows them (joined with ",") and as an edit stores them (split at
// every ",", nothing trimmed or dropped).
std::string joinFontFeatures(const std::vector<std::string>& features);
std::vector<std::string> splitFontFeatures(std::string_view text);

// The font weight a number input gives: its float value truncated to an integer.
int64_t fontWeightOf(double value);

// Whether the appearance buttons can be used: not while the draft's theme is "matrix", which
// always takes the dark source.
bool appearanceEditable(const oskel::settings::Prefs& draft);

// What the panel's controls edit between frames, with the value each was last given.
struct SettingsPanelState {
  template <typename T>
  struct Shown {
    T now{};  // what the control holds (the user may have changed it)
    T set{};  // what the panel gave it
    bool changed() const { return now != set; }
    void reset(T v) { now = set = std::move(v); }
  };
  Shown<std::string> language, diffLayout, features;
  Shown<double> fontSize, lineHeight, fontWeight, terminalFontSize;

  // Carries the user's changes into the draft, then refreshes every copy from it.
  void sync(oskel::settings::Prefs& draft, std::string_view systemDefault,
            const std::array<std::string, 3>& diffLabels);
};

}  // namespace pelko
