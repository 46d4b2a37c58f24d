// Port forwards of ssh hosts as the window offers them: the prompt that forwards a port by number,
// the ports menu of the status chip, and loopback links printed in remote terminals, which open
// through a forward at its local port instead of reaching whatever listens locally.
#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "base/strings.h"
#include "navo/ui/widgets/overlay.h"
#include "oskel/remote/forward.h"
#include "oskel/remote/location.h"
#include "workbench/app/application.h"
#include "workbench/chrome/controls.h"
#include "workbench/commands/overlay_list.h"
#include "workbench/remote/remote.h"

namespace pelko {

namespace ui = navo::ui;
namespace remote = oskel::remote;

namespace {

// A decimal number from 1 to 65535 made only of digits.
std::optional<int> portNumber(std::string_view text) {
  // 65535 has five digits, so longer texts are refused before parsing and the value cannot
  // overflow an int. Leading zeros count: "00080" gives 80, "000080" gives nothing.
  if (text.empty() || text.size() > 5) return std::nullopt;
  int n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The end check refuses trailing text such as "80a". from_chars accepts a minus sign, so "-5"
  // does parse and is refused by the lower bound.
  if (ec != std::errc() || end != text.data() + text.size() || n < 1 || n > 65535) return std::nullopt;
  return n;
}

// Changes ASCII letters only and does not depend on the locale.
char lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

}  // namespace

std::optional<int> promptPort(std::string_view value) {
  std::string_view v = base::TrimSpace(value);
  // One leading colon is dropped, with blanks allowed on both sides of it: " : 3000" gives 3000,
  // while "::3000" is refused.
  if (v.starts_with(':')) v = base::TrimSpace(v.substr(1));
  return portNumber(v);
}

std::optional<LoopbackURL> localPortURL(std::string_view text) {
  LoopbackURL u;
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (char ch : text.substr(0, colon)) u.scheme += lower(ch);
  if (u.scheme != "http" && u.scheme != "https") return std::nullopt;
  std::string_view rest = text.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  // Control characters and blanks make no URL.
  for (char ch : text) {
    if (static_cast<unsigned char>(ch) <= 0x20 || ch == 0x7f) return std::nullopt;
  }
  // The authority ends at the first of these characters. Cutting it before looking for "@" and ":"
  // keeps those characters in a path or query from being taken for userinfo or a port.
  const size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  u.rest = end == std::string_view::npos ? std::string() : std::string(rest.substr(end));
  // The host follows the last "@": "127.0.0.1:3000@evil" names the host "evil".
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    // The "@" is kept in userinfo, so rewriteLoopback can join the pieces without checking whether
    // there was any.
    u.userinfo = std::string(authority.substr(0, at + 1));
    authority.remove_prefix(at + 1);
  }
  std::string_view host, port;
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    // A bracketed host without a port is no match, just like a plain one below: no default port is
    // assumed for the scheme.
    if (!after.starts_with(':')) return std::nullopt;
    port = after.substr(1);
  } else {
    const size_t c = authority.rfind(':');
    if (c == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, c);
    port = authority.substr(c + 1);
    // An IPv6 host has to be in brackets. Without this test "::1:3000" would split at its last
    // colon into "::1" and 3000 and pass the host check below.
    if (host.find(':') != std::string_view::npos) return std::nullopt;
  }
  if (host != "::" && host != "::1" && host != "0.0.0.0" && host != "127.0.0.1" && host != kLoopbackName)
    return std::nullopt;
  auto n = portNumber(port);
  if (!n) return std::nullopt;
  u.host = std::string(host);
  u.port = *n;
  return u;
}

std::string rewriteLoopback(const LoopbackURL& url, int local) {
  return fmt::format("{}://{}{}:{}{}", url.scheme, url.userinfo, kLoopbackName, local, url.rest);
}

std::string forwardAddress(int local) { return fmt::format("http://{}:{}", kLoopbackName, local); }

base::Result<std::shared_ptr<remote::Forward>> Remote::forwardPort(const std::string& host, int port) {
  remote::Conn& conn = remote::For(host);
  if (!conn.Connected()) return std::unexpected(base::Error(remote::kNotConnected));
  auto fwd = conn.Forward(port);
  if (!fwd) return std::unexpected(fwd.error());
  // Shows both ports, because the local one can differ from the remote one when that is already
  // taken.
  app_.setStatus(fmt::format("Port {} of {} → {}:{}", port, host, kLoopbackName, (*fwd)->Local()));
  return *fwd;
}

// An empty result means either that the text is no loopback link or that forwarding failed, which
// has then been reported. A caller that must tell the two apart tests localPortURL first, as
// remoteTerminalLink does.
std::optional<std::string> Remote::localLink(const std::string& host, const std::string& text) {
  auto url = localPortURL(text);
  if (!url) return std::nullopt;
  auto fwd = forwardPort(host, url->port);
  if (!fwd) {
    app_.reportError("Could not forward port: " + fwd.error().Message());
    return std::nullopt;
  }
  return rewriteLoopback(*url, (*fwd)->Local());
}

bool Remote::remoteTerminalLink(const std::string& folder, const std::string& text) {
  if (!remote::Is(folder) || !localPortURL(text)) return false;
  // A failed forward still counts as handled. Returning false would hand the link back to the
  // terminal, and opening it unchanged would reach whatever listens on this machine.
  if (auto link = localLink(remote::HostOf(folder), text)) openURL(*link);
  return true;
}

void Remote::openURL(std::string url) {
  if (openURL_) {
    openURL_(std::move(url));
    return;
  }
  app_.services().OpenURL(std::move(url));
}

base::Status Remote::writeClipboard(const std::string& text) { return app_.services().WriteClipboard(text); }

// ---- the prompt ----

void Remote::askForwardPort() {
  FolderWorkspace* ws = app_.columns().fileSpace();
  // Does nothing without a folder or for a local one, as there is no host to forward from.
  if (ws == nullptr || !remote::Is(ws->root)) return;
  showPortPrompt(remote::HostOf(ws->root));
}

void Remote::showPortPrompt(const std::string& host) { portPrompt_ = PortPrompt{host, "", ""}; }

// On failure the prompt stays open with the typed value and a message, so the user can correct it
// and try again; only success closes it.
void Remote::submitPortPrompt() {
  if (!portPrompt_) return;
  auto port = promptPort(portPrompt_->value);
  if (!port) {
    portPrompt_->err = "Enter a port, from 1 to 65535.";
    return;
  }
  auto fwd = forwardPort(portPrompt_->host, *port);
  if (!fwd) {
    portPrompt_->err = fwd.error().Message();
    return;
  }
  // Comes last because forwardPort was given a reference to the host held inside the prompt.
  portPrompt_.reset();
}

// Leaving the prompt also ends a running command macro, so its remaining steps do not go on
// without the forward.
void Remote::cancelPortPrompt() {
  if (app_.commandMacroRunning()) app_.keys().cancelCommandMacro();
  portPrompt_.reset();
}

void Remote::portsMenu(ui::Menu& m, const std::string& host) {
  remote::Conn& conn = remote::For(host);
  for (const std::shared_ptr<remote::Forward>& f : conn.Forwards()) {
    const std::string label = fmt::format("{} → {}:{}", f->Port(), kLoopbackName, f->Local());
    // The submenu's function holds its own shared pointer, so the forward stays alive for as long
    // as the function does.
    m.Submenu(label, [this, f](ui::Menu& sub) {
      if (sub.Item(app_.tr("Open in Browser")).Chosen()) openURL(f->URL());
      if (sub.Item(app_.tr("Copy Address")).Chosen()) {
        if (base::Status st = writeClipboard(f->URL()); !st)
          app_.reportError("Copy Address: " + st.error().Message());
      }
      if (sub.Item(app_.tr("Stop Forwarding")).Chosen()) f->Close();
    });
  }
  if (m.Item(app_.tr("Forward a Port…")).Chosen()) showPortPrompt(host);
}

void Remote::portPromptView(ui::Context& c) {
  if (!portPrompt_) return;
  const oskel::theme::Palette& pal = app_.chrome().palette();
  const SharedColors& col = app_.chrome().colors();
  // Submit and cancel are only noted while the dialog is being built and acted on afterwards. Both
  // actions reset portPrompt_, which the content below still reads after the input, for instance
  // for its error text.
  bool submit = false, cancel = false;
  const std::string title = app_.tr("Forward a Port");
  cancel = overlayDialog(
      c, "port-prompt", title, pal, col.chrome,
      [&] {
        ui::Text(c, title).FontSize(20).Bold();
        ui::Text(c, app_.tr("Remote host: ") + portPrompt_->host).TextColor(col.muted).SingleLine();
        ui::Text(c, app_.tr("Local access listens on 127.0.0.1. If that port is occupied, a free port is "
                            "chosen."))
            .FontSize(11)
            .TextColor(col.muted);
        c.Key(std::string_view("port-input"));
        ui::Element input = app_.keys()
                                .textInput(c, &portPrompt_->value)
                                .Label(app_.tr("Remote port"))
                                .Placeholder("3000")
                                .AutoFocus();
        if (input.Submitted()) submit = true;
        if (!portPrompt_->err.empty()) ui::Text(c, portPrompt_->err).TextColor(col.modified);
        ui::Row(c).Gap(8).Children([&] {
          textButton(c, pal, app_.tr("Forward port"), {.primary = true}, [this] { submitPortPrompt(); });
          textButton(c, pal, app_.tr("Cancel port forwarding"), {}, [this] { cancelPortPrompt(); });
        });
      },
      {.width = 480, .maxHeightPercent = 0, .padding = 18, .gap = 12, .radius = 10},
      [&](ui::Element& layer) { return app_.keys().escapeOverlay(layer); });
  // Cancel wins when both happen in the same frame, so no port is forwarded for a prompt the user
  // has just dismissed.
  if (cancel) return cancelPortPrompt();
  if (submit) submitPortPrompt();
}

}  // namespace pelko
