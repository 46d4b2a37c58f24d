// The command channel: one ssh process per script. The script and its arguments travel on
// standard input ahead of the caller's data, framed by their length, so nothing of them is ever
// part of the command line that the remote login shell parses.
#include <charconv>

#include "base/strings.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location.h"
#include "oskel/remote/location_detail.h"

namespace oskel::remote {
namespace {

const std::vector<std::string>& clientOptions() {
  static const std::vector<std::string> options = {
      "-o", "BatchMode=yes",           "-o", "ConnectTimeout=15",       "-o", "ServerAliveInterval=10",
      "-o", "ServerAliveCountMax=3",   "-o", "ClearAllForwardings=yes", "-o", "LogLevel=ERROR"};
  return options;
}

// The one remote command of every script call: read the script's length, then exactly that many
// bytes (one at a time, so the caller's data stays on standard input), and evaluate them.
constexpr std::string_view kLoader = "sh -c 'IFS= read -r n; eval \"$(dd bs=1 count=$n 2>/dev/null)\"'";

constexpr std::string_view kPreamble =
    "PATH=\"$PATH:$HOME/.local/bin:$HOME/bin:/usr/local/bin:/opt/homebrew/bin\"; export PATH\n"
    "LC_ALL=C; export LC_ALL\n";

// Scripts whose outcome the channel judges itself run in a subshell, after which the framing
// prints this marker with the script's exit status as the last line of standard error. An exit
// status of 255 with the marker is the script's own; without it, ssh itself failed.
constexpr std::string_view kExitMarker = "\001oskel-exit ";

// Takes the exit marker off the end of standard error; whether it was there.
bool takeExitMarker(std::string& err) {
  size_t end = err.size();
  if (end > 0 && err[end - 1] == '\n') --end;
  if (end == 0 || err[end - 1] != '\001') return false;
  size_t start = err.rfind(kExitMarker, end - 1);
  if (start == std::string::npos || (start > 0 && err[start - 1] != '\n')) return false;
  err.erase(start);
  return true;
}

std::string lastLine(std::string_view text) {
  size_t nl = text.rfind('\n');
  std::string_view line = nl == std::string_view::npos ? text : text.substr(nl + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(line);
}

}  // namespace

std::string Quote(std::string_view text) {
  return "'" + base::ReplaceAll(text, "'", "'\\''") + "'";
}

base::Error ScriptError(const std::string& stderr_text, int exit_status) {
  std::string status =
      exit_status < 0 ? std::string("signal: killed") : fmt::format("exit status {}", exit_status);
  std::string message = stderr_text.empty() ? status : lastLine(stderr_text);
  if (stderr_text.find("No such file or directory") != std::string::npos) {
    return base::Error(std::move(message), base::Error(std::move(status), base::kNotExist));
  }
  return base::Error(std::move(message), base::Error(std::move(status)));
}

base::Result<std::stop_token> Conn::live() {
  std::lock_guard lock(mu_);
  if (state_ != remote::State::kConnected || !ctx_) return base::Fail(kNotConnected);
  return ctx_->get_token();
}

base::Command Conn::command(std::stop_token stop, std::optional<std::string> input, std::string_view script,
                            const std::vector<std::string>& args, bool mark_exit) const {
  std::string text = "set --";
  for (const auto& a : args) {
    text += ' ';
    text += Quote(a);
  }
  text += '\n';
  text += kPreamble;
  if (mark_exit) {
    text += "(\n";
    text += script;
    text += "\n)\ns=$?; printf '\\001oskel-exit %d\\001\\n' \"$s\" >&2; exit \"$s\"\n";
  } else {
    text += script;
  }
  base::Command cmd;
  cmd.argv.push_back("ssh");
  cmd.argv.insert(cmd.argv.end(), clientOptions().begin(), clientOptions().end());
  cmd.argv.push_back("-T");
  for (auto& a : hostArgs(host_)) cmd.argv.push_back(std::move(a));
  cmd.argv.push_back(std::string(kLoader));
  std::string in = std::to_string(text.size());
  in += '\n';
  in += text;
  if (input) in += *input;
  cmd.stdin_data = std::move(in);
  cmd.stop = std::move(stop);
  return cmd;
}

ScriptResult Conn::run(std::stop_token stop, std::optional<std::string> input, std::string_view script,
                       const std::vector<std::string>& args) {
  base::Command cmd = command(stop, std::move(input), script, args, true);
  return judge(stop, base::Run(cmd));
}

ScriptResult Conn::judge(std::stop_token stop, base::Result<base::ProcessResult> r) {
  ScriptResult out;
  if (!r) {
    if (base::Is(r.error(), base::kCanceled)) {
      out.error = failure(stop, true, -1, false, "", std::nullopt);
    } else {
      out.error = r.error();  // ssh could not be started
    }
    out.exit_status = -1;
    return out;
  }
  out.out = std::move(r->out);
  std::string err = std::move(r->err);
  bool ran = takeExitMarker(err);
  out.err = std::string(base::TrimSpace(err));
  out.exit_status = r->exit_code;
  if (r->exit_code != 0) out.error = failure(stop, false, r->exit_code, ran, out.err, std::nullopt);
  return out;
}

base::Error Conn::failure(std::stop_token used, bool canceled, int exit_status, bool ran,
                          const std::string& stderr_text, const std::optional<base::Error>& process_error) {
  bool lost = false;
  std::shared_ptr<std::stop_source> cancel;
  {
    std::lock_guard lock(mu_);
    if (state_ == remote::State::kOffline || canceled) return base::Error(kNotConnected);
    // ssh exits with 255 when it cannot connect or loses the connection; a script that itself
    // exited 255 is told apart by the exit marker the framing prints after it.
    if (exit_status == 255 && !ran && state_ == remote::State::kConnected && ctx_ &&
        ctx_->get_token() == used) {
      state_ = remote::State::kOffline;
      err_ = base::Error(kConnectionLost);
      cancel = std::move(ctx_);
      ctx_.reset();
      lost = true;
    }
  }
  if (lost) {
    cancel->request_stop();
    notify();
    std::string message = stderr_text.empty() ? std::string(kConnectionLost.text) : lastLine(stderr_text);
    return base::Error(std::move(message), base::Error(fmt::format("exit status {}", exit_status), kConnectionLost));
  }
  if (process_error && stderr_text.empty()) return *process_error;
  return ScriptError(stderr_text, exit_status);
}

ScriptResult Conn::RunScript(std::optional<std::string> input, std::string_view script,
                             const std::vector<std::string>& args) {
  auto token = live();
  if (!token) {
    ScriptResult r;
    r.exit_status = -1;
    r.error = token.error();
    return r;
  }
  return run(*token, std::move(input), script, args);
}

RunResult Conn::Run(std::optional<std::string> input, std::string_view script,
                    const std::vector<std::string>& args) {
  ScriptResult r = RunScript(std::move(input), script, args);
  RunResult result;
  if (r.error) {
    static_cast<base::Result<std::string>&>(result) = base::Fail(std::move(*r.error));
    result.output = std::move(r.out);
  } else {
    static_cast<base::Result<std::string>&>(result) = std::move(r.out);
  }
  return result;
}

base::Result<base::Command> Conn::Command(std::optional<std::string> input, std::string_view script,
                                          const std::vector<std::string>& args) {
  std::stop_token token = TRY(live());
  return command(token, std::move(input), script, args, false);
}

base::Result<PreparedCommand> Conn::CommandContext(std::stop_token stop, std::optional<std::string> input,
                                                   std::string_view script,
                                                   const std::vector<std::string>& args) {
  std::stop_token conn = TRY(live());
  // A stop source ended by either the caller's token or the connection's.
  struct Tie {
    std::stop_source derived;
    std::optional<std::stop_callback<std::function<void()>>> on_conn;
    std::optional<std::stop_callback<std::function<void()>>> on_caller;
  };
  auto tie = std::make_shared<Tie>();
  std::stop_source* derived = &tie->derived;
  tie->on_conn.emplace(conn, std::function<void()>([derived] { derived->request_stop(); }));
  if (stop.stop_possible()) {
    tie->on_caller.emplace(stop, std::function<void()>([derived] { derived->request_stop(); }));
  }
  PreparedCommand p;
  p.command = command(tie->derived.get_token(), std::move(input), script, args, false);
  p.release = [tie] {
    tie->on_caller.reset();
    tie->on_conn.reset();
    tie->derived.request_stop();
  };
  return p;
}

std::vector<std::string> Conn::TerminalCommand(std::string_view folder) {
  if (!socket()) return {};
  std::vector<std::string> argv = {"ssh", "-o", "LogLevel=ERROR", "-o", "ServerAliveInterval=10",
                                   "-o", "ServerAliveCountMax=3", "-t"};
  for (auto& a : hostArgs(host_)) argv.push_back(std::move(a));
  argv.push_back("exec sh -c " + Quote("cd -- \"$1\" 2>/dev/null || cd; exec \"${SHELL:-sh}\" -l") + " sh " +
                 Quote(folder));
  return argv;
}

std::vector<std::string> Conn::TerminalRun(std::string_view folder, std::string_view command_line) {
  std::vector<std::string> argv = TerminalCommand(folder);
  if (argv.empty()) return argv;
  std::string s = std::string(kPreamble) +
                  "cd -- \"$1\" || exit 1\n"
                  "if test -z \"$2\"; then exec \"${SHELL:-sh}\" -l; fi\n"
                  "exec \"${SHELL:-sh}\" -lc \"$2\"";
  argv.back() = "exec sh -c " + Quote(s) + " sh " + Quote(folder) + " " + Quote(command_line);
  return argv;
}

}  // namespace oskel::remote
