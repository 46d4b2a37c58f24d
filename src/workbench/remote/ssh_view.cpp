// The "REMOTE SSH" connect dialog and the SSH status chip of a remote project, drawn at the top
// of the main column.
#include <fmt/format.h>

#include "navo/ui/text/textinput.h"
#include "navo/ui/widgets/widgets.h"
#include "oskel/remote/forward.h"
#include "oskel/remote/location.h"
#include "workbench/app/application.h"
#include "workbench/chrome/controls.h"
#include "workbench/remote/remote.h"

namespace pelko {

namespace ui = navo::ui;
namespace remote = oskel::remote;

// Draws the SSH state that Remote holds and turns clicks into calls on Remote; neither function
// here opens or closes a connection itself. The dialog is drawn only while sshDialog_ is set, and
// its text field and alias buttons both write sshURL_. The status row appears only for a remote
// project and takes state, error text and connection of that project's host from watchSSH. Both
// read the application's busy flag once per call and use it to disable the address field and the
// buttons that connect or disconnect.
void Remote::sshDialogView(ui::Context& c) {
  if (!sshDialog_) return;
  const oskel::theme::Palette& pal = app_.chrome().palette();
  const SharedColors& col = app_.chrome().colors();
  const bool busy = app_.busy();
  ui::Column(c).Key(std::string_view("ssh-connect")).Padding(14).Gap(8).Background(col.chrome).Children([&] {
    ui::Text(c, app_.tr("REMOTE SSH · Linux / macOS host")).Bold();
    ui::Text(c, app_.tr("Use a trusted SSH config alias or ssh://user@host:port/path. Keys and ssh-agent "
                        "are managed by OpenSSH."))
        .FontSize(11)
        .TextColor(col.muted);
    ui::Row(c).Gap(8).AlignItems(ui::AlignCenter).Children([&] {
      c.Key(std::string_view("ssh-url"));
      app_.keys().textInput(c, &sshURL_).Label(app_.tr("SSH URL")).Grow(1).MinWidth(0).Disabled(busy);
      textButton(c, pal, app_.tr("Connect SSH project"), {.disabled = busy}, [this] { connectProject(); });
      // Stays enabled while the application is busy, unlike the field and the connect button, so
      // the dialog can still be left then.
      textButton(c, pal, app_.tr("Cancel SSH"), {}, [this] { cancelSSHDialog(); });
    });
    if (!sshAliases_.empty()) {
      ui::ScrollHorizontal(c).Key(std::string_view("ssh-aliases")).Height(30).FillWidth().Children([&] {
        ui::Row(c).Gap(6).AlignItems(ui::AlignCenter).Children([&] {
          for (const std::string& alias : sshAliases_) {
            c.Key(alias);
            textButton(c, pal, alias, {.disabled = busy},
                       [this, alias] { sshURL_ = "ssh://" + alias + "/"; });
          }
        });
      });
    }
  });
}

void Remote::sshStatus(ui::Context& c) {
  const std::string& project = app_.project();
  if (!remote::Is(project)) return;
  // Held by value because the button and menu callbacks below take their own copies and may run
  // after this call has returned.
  const std::string host = remote::HostOf(project);
  SshView& view = watchSSH(host);
  const oskel::theme::Palette& pal = app_.chrome().palette();
  const SharedColors& col = app_.chrome().colors();
  const bool busy = app_.busy();
  const size_t ports = view.conn->Forwards().size();
  ui::Row(c)
      .Key(std::string_view("ssh-status"))
      .Wrap()
      .Gap(8)
      .PaddingX(8)
      .AlignItems(ui::AlignCenter)
      .Children([&] {
        ui::Text(c, fillArgs(app_.tr("SSH · %s · %s"), {host, std::string(remote::StateText(view.state))}))
            .TextColor(col.accent)
            .Grow(1);
        if (!view.err.empty()) ui::Text(c, view.err).TextColor(col.modified).SingleLine().Grow(1).MinWidth(0);
        textButton(c, pal, app_.tr("Reconnect SSH"),
                   {.disabled = busy || view.state == remote::State::kConnecting},
                   [this, host] { reconnectSSH(host); });
        textButton(c, pal, app_.tr("Disconnect SSH"),
                   {.disabled = busy || view.state == remote::State::kOffline},
                   [this, host] { disconnectSSH(host); });
        textButton(c, pal, fillArgs(app_.tr("Ports · %d"), {std::to_string(ports)}), {}, [] {
        }).Menu([this, host](ui::Menu& m) { portsMenu(m, host); });
      });
}

}  // namespace pelko
