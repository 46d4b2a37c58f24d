// The self test's verdict file: a JSON object written with its keys in byte order at every level,
// two blanks of indent, no final line end, "<", ">" and "&" escaped for HTML, invalid UTF-8 as
// U+FFFD, and a list never set (JSON null) kept apart from an empty one ([]).
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace pelko {

// The JSON type of a member of the success report.
enum class SmokeValue {
  Boolean,
  Number,  // an integer
  String,
  Strings,      // a list of strings
  StringLists,  // a list of lists of strings, or null when the program never set it
};

struct SmokeKey {
  std::string_view name;
  SmokeValue type;
};

// Every member of a passing report, in the byte order the report lists them.
inline constexpr SmokeKey kSmokeSuccessKeys[] = {
    {"attention_requires_explicit_handling", SmokeValue::Boolean},
    {"auto_refresh_while_running", SmokeValue::Boolean},
    {"background_auto_refresh", SmokeValue::Boolean},
    {"cli_file_position", SmokeValue::Boolean},
    {"commit_push_bound_repository", SmokeValue::Boolean},
    {"editor_columns_shared_history", SmokeValue::Boolean},
    {"editor_save_auto_diff", SmokeValue::Boolean},
    {"editor_terminal_tabs_close_reopen", SmokeValue::Boolean},
    {"editor_undo_save_auto_diff", SmokeValue::Boolean},
    {"ghostty_terminals", SmokeValue::Number},
    {"hunk_revert_undo", SmokeValue::Boolean},
    {"hunk_stage_unstage_revert", SmokeValue::Boolean},
    {"installed_cli_probe", SmokeValue::String},
    {"live_diff_a_observation_ms", SmokeValue::Number},
    {"live_diff_b_observation_ms", SmokeValue::Number},
    {"loose_terminal_home_attention", SmokeValue::Boolean},
    {"markdown_native_live_preview", SmokeValue::Boolean},
    {"mixed_remote_local_files", SmokeValue::Boolean},
    {"native_caption_actions", SmokeValue::Boolean},
    {"native_caption_buttons", SmokeValue::Strings},
    {"native_cross_owner_attention", SmokeValue::Boolean},
    {"native_menu_languages", SmokeValue::Strings},
    {"native_multiwindow_lifecycle", SmokeValue::Boolean},
    {"native_project_command_navigation", SmokeValue::Boolean},
    {"native_project_rail_move_close", SmokeValue::Boolean},
    {"native_project_tabs_reparent", SmokeValue::Boolean},
    {"native_reparent_terminal_capture", SmokeValue::Boolean},
    {"native_system_menu_bar", SmokeValue::Boolean},
    {"native_system_menu_popup", SmokeValue::Boolean},
    {"native_system_menu_popup_labels", SmokeValue::StringLists},
    {"native_system_menu_reachable", SmokeValue::Boolean},
    {"native_tab_layout", SmokeValue::Boolean},
    {"native_window", SmokeValue::Boolean},
    {"passed", SmokeValue::Boolean},
    {"project_close_keeps_sessions", SmokeValue::Boolean},
    {"project_rail_background_attention", SmokeValue::Boolean},
    {"real_bell_and_notify", SmokeValue::Boolean},
    {"rollback_auto_refresh", SmokeValue::Boolean},
    {"saved_profile_launch", SmokeValue::Boolean},
    {"session_cwd", SmokeValue::Boolean},
    {"session_split_diff", SmokeValue::Boolean},
    {"single_state_owner_forward", SmokeValue::Boolean},
    {"source_preserved", SmokeValue::Boolean},
    {"standalone_shell_isolation", SmokeValue::Boolean},
    {"svg_native_live_preview", SmokeValue::Boolean},
    {"terminal_locked_column_live_move", SmokeValue::Boolean},
    {"theme_settings_preserve_running_terminals", SmokeValue::Boolean},
    {"undo_auto_refresh", SmokeValue::Boolean},
    {"vim_mode_and_editor_undo", SmokeValue::Boolean},
    {"workspace_replace_auto_diff", SmokeValue::Boolean},
    {"workspace_search", SmokeValue::Boolean},
};

// The encoded text of `report` (any JSON value; objects are sorted recursively).
std::string encodeSmokeReport(const base::Json& report);

// Writes the encoded report to `path` through a temporary sibling (a reader never sees half of
// it), with permission bits 0644 whatever the file had before.
base::Status writeSmokeReport(const std::string& path, const base::Json& report);

}  // namespace pelko
