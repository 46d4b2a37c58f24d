// The command macro ("runCommands"): a list of commands run one per frame at most, each only once
// the previous step's posted work has run, no file or Git work is in flight and no dialog waits.
// The macro stops at the first failure or when its folder, column or terminal changes.
#include <chrono>

#include "base/json.h"
#include "navo/ui/widgets/tooltip.h"
#include "workbench/app/application.h"
#include "workbench/chrome/controls.h"
#include "workbench/keys/keys.h"

namespace pelko {

namespace ui = navo::ui;

namespace {

// Fills each "%d" of a translated text in turn.
std::string fillNumbers(std::string text, std::initializer_list<long long> values) {
  // With the values 3 and 2, "%d done · %d pending" becomes "3 done · 2 pending". Values left over
  // once no placeholder remains are dropped.
  size_t at = 0;
  for (long long v : values) {
    at = text.find("%d", at);
    if (at == std::string::npos) break;
    std::string n = std::to_string(v);
    text.replace(at, 2, n);
    at += n.size();
  }
  return text;
}

// Reads the "commands" list of the macro's arguments.
base::Result<std::vector<BindingStep>> readSteps(std::string_view args, KeyPlace place, bool& tooMany,
                                                 bool& noName) {
  base::Json doc = TRY(base::ParseJson(args));
  if (!doc.is_object()) return base::Fail("json: expected an object");
  const base::Json* list = base::Member(doc, "commands");
  if (list == nullptr || !list->is_array()) return base::Fail("json: field commands: expected array");
  // 256 entries pass and 257 do not. The flag, with an empty list as the result, lets the caller
  // report this case in its own words instead of as a JSON error.
  if (list->size() > kMacroListLimit) {
    tooMany = true;
    return std::vector<BindingStep>{};
  }
  std::vector<BindingStep> steps;
  for (size_t i = 0; i < list->size(); ++i) {
    const base::Json& el = (*list)[i];
    BindingStep step;
    step.where = place;
    if (el.is_string()) {
      step.name = el.get<std::string>();
    } else if (el.is_object()) {
      const base::Json* command = base::Member(el, "command");
      if (command != nullptr && !command->is_string())
        return base::Fail("json: step " + std::to_string(i + 1) + ": field command: expected string");
      if (command != nullptr) step.name = command->get<std::string>();
      // The arguments stay JSON text until the step runs; without an "args" member the optional
      // stays empty.
      if (const base::Json* a = base::Member(el, "args")) step.args = base::DumpJsonCompact(*a);
    } else {
      return base::Fail("json: step " + std::to_string(i + 1) + ": expected a string or an object");
    }
    // An object without "command" ends up here too. One nameless step refuses the whole list, so
    // no part of it runs.
    if (step.name.empty()) {
      noName = true;
      return std::vector<BindingStep>{};
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

bool startsWithGit(std::string_view id) { return id.starts_with("git."); }

}  // namespace

// The list is checked in full before anything changes, so a refused one leaves a running macro as
// it was. An accepted one either joins the macro whose step is executing or replaces a macro that
// is merely waiting. An empty list is accepted and simply completes in the pump.
bool Keys::startCommandMacro(std::string_view args, KeyPlace place) {
  KeyboardState& st = ensureKeys();
  bool tooMany = false, noName = false;
  auto steps = readSteps(args, place, tooMany, noName);
  if (!steps) {
    app_.reportError("runCommands: " + steps.error().Message());
    return false;
  }
  if (tooMany) {
    app_.reportError("runCommands supports at most 256 steps per list");
    return false;
  }
  if (noName) {
    app_.reportError("runCommands step needs a command");
    return false;
  }
  if (st.chain && st.chain->executing) {
    // A list run by a step of the macro runs in place of that step, within the same budget.
    CommandMacro& m = *st.chain;
    // Pending steps may not outnumber the budget. With 100 left and 10 pending, a list of 90 fits
    // and one of 91 is refused.
    if (static_cast<size_t>(m.budget) < steps->size() + m.steps.size()) {
      app_.reportError("runCommands exceeds its remaining step budget");
      return false;
    }
    // Inserting at the front keeps the order of a nested call: if A of A, B, C brings X and Y, the
    // rest runs as X, Y, B, C.
    m.steps.insert(m.steps.begin(), steps->begin(), steps->end());
    wake();
    return true;
  }
  auto m = std::make_unique<CommandMacro>();
  m->steps = std::move(*steps);
  m->root = app_.fileRoot();
  m->failures = app_.failures();
  m->budget = kMacroBudget;
  m->where = place;
  m->ready = true;
  m->column = app_.currentColumnIndex();
  if (place == KeyPlace::kTerminal) {
    auto [terminal, generation] = app_.currentTerminal();
    m->terminal = terminal;
    m->generation = generation;
  }
  // The new number makes a task posted for an earlier macro miss this one.
  m->serial = ++macroSerial_;
  st.chain = std::move(m);
  wake();
  return true;
}

void Keys::cancelCommandMacro() {
  if (!state_ || !state_->chain) return;
  state_->chain.reset();
  app_.setStatus("Command macro canceled");
}

bool Keys::macroIOBusy() { return app_.busy() || app_.workspaceIOBusy(); }

bool Keys::macroPromptOpen() { return panelOpen() || app_.pickerShowing() || app_.dialogOpen(); }

// The checks that end the macro come before those that wait, so a changed folder or a new failure
// stops it even while work is in flight. At most one step runs per call.
void Keys::pumpCommandMacro(ui::Context& c) {
  if (!state_ || !state_->chain) return;
  KeyboardState& st = *state_;
  CommandMacro& m = *st.chain;
  // Both helpers destroy the macro that m refers to, so callers return at once.
  auto stop = [&](std::string status) {
    st.chain.reset();
    if (!status.empty()) app_.setStatus(std::move(status));
  };
  auto fail = [&](std::string message) {
    st.chain.reset();
    app_.reportError(std::move(message));
  };
  if (app_.fileRoot() != m.root) return stop("Command macro stopped: workspace changed");
  if (m.where == KeyPlace::kTerminal) {
    auto now = app_.currentTerminal();
    if (m.terminal == 0 || now.first != m.terminal || now.second != m.generation || !app_.terminalRunning())
      return stop("Command macro stopped: terminal changed");
  }
  // A failure reported since the macro began ends it; the status keeps that failure's message.
  if (app_.failures() != m.failures) return stop("");
  if (m.where != KeyPlace::kTerminal && app_.currentColumnIndex() != m.column)
    return stop("Command macro stopped: editor column changed");
  // No frame is requested here: the posted task that sets ready brings one.
  if (!m.ready) return;
  if (macroIOBusy()) {
    c.After(std::chrono::milliseconds(50));
    return;
  }
  // Git must settle both after a Git step and before one. As waitGit is tested even with no steps
  // left, a final Git command also delays the completion message.
  if (m.waitGit || (!m.steps.empty() && startsWithGit(app_.translateCommand(m.steps.front().name)))) {
    if (!app_.hasWorkspace()) return fail("Command macro needs an open Git workspace");
    if (app_.gitSettling()) {
      c.After(std::chrono::milliseconds(50));
      return;
    }
    if (std::string err = app_.gitStateError(); !err.empty()) return fail("Command macro Git state: " + err);
    m.waitGit = false;
  }
  // Coming after the waits, this reports completion only once the last step's follow-up, file work
  // and Git work are over. An open dialog changes the message but does not hold it back.
  if (m.steps.empty()) {
    return stop(macroPromptOpen() ? "Macro steps dispatched; finish the open dialog"
                                  : "Command macro complete");
  }
  if (macroPromptOpen()) {
    c.After(std::chrono::milliseconds(100));
    return;
  }
  if (m.budget == 0) return fail("Command macro step budget exhausted");
  // The step is moved out first because running it may insert steps at the front or destroy the
  // macro.
  BindingStep step = std::move(m.steps.front());
  m.steps.erase(m.steps.begin());
  --m.budget;
  ++m.done;
  // While this is set, startCommandMacro treats a new list as nested.
  m.executing = true;
  m.ready = false;
  const uint64_t serial = m.serial;
  const uint64_t before = app_.failures();
  const bool ok = runBinding(step.name, step.args, step.where);
  // The step may have cancelled or replaced the macro.
  if (!st.chain || st.chain->serial != serial) return;
  m.executing = false;
  // The column is taken again so that a step which moves to another column does not stop its own
  // macro.
  m.column = app_.currentColumnIndex();
  // The count is compared too, as a step may return true and still have reported a failure.
  if (ok && app_.failures() == before) {
    m.waitGit = startsWithGit(app_.translateCommand(step.name));
    // The queue runs in order: the next step starts after everything this one posted.
    app_.post([this, serial] {
      if (state_ && state_->chain && state_->chain->serial == serial) state_->chain->ready = true;
    });
    c.AnimationFrame();
    return;
  }
  st.chain.reset();  // the step's own message stays on the status line
}

void Keys::commandMacroView(ui::Context& c) {
  const CommandMacro* m = macro();
  if (m == nullptr) return;
  std::string tip = fillNumbers(app_.tr("Macro · %d done · %d pending"),
                                {m->done, static_cast<long long>(m->steps.size())});
  if (macroPromptOpen()) tip += app_.tr(" · waiting for input");
  ui::Element button =
      textButton(
          c, app_.chrome().palette(), fillNumbers(app_.tr("Macro %d · Cancel"), {m->done}),
          {.height = 22, .fontSize = 11}, [this] { cancelCommandMacro(); }, app_.tr("Cancel command macro"))
          .SingleLine()
          .MinWidth(0)
          .MaxWidthPercent(100);
  ui::Tooltip(c, button, tip);
}

}  // namespace pelko
