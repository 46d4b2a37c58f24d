// Quoting of host paths pasted or dropped into a terminal, and pasting files and images into ssh
// terminals: they are uploaded into a fresh folder on the host and their quoted host paths pasted.
#include <fmt/format.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/crypto.h"
#include "base/file.h"
#include "base/path.h"
#include "navo/plugins/terminal/terminal.h"
#include "navo/ui/widgets/widgets.h"
#include "oskel/imageview/imageview.h"
#include "oskel/remote/location.h"
#include "workbench/app/application.h"
#include "workbench/remote/remote.h"

namespace pelko {

namespace {

// Turns a paste or drop on a remote terminal into an upload followed by a paste of shell-quoted
// paths. terminalPaste decides whether the content is its business, records a transfer in
// transfers_ and starts a task; the task runs uploadClipboard and posts its result back, where the
// terminal is checked again before anything is pasted. A shared Progress links the two sides: the
// task reports through it, the transfer button draws it and cancels through it. Paths made only of
// the characters listed here need no quotes; an empty path does, since it would otherwise vanish
// from the command line.
bool barePath(std::string_view path) {
  if (path.empty()) return false;
  constexpr std::string_view kSafe =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_@%+=:,./-";
  return path.find_first_not_of(kSafe) == std::string_view::npos;
}

}  // namespace

// Joins the paths into one line of shell words. Each word is followed by a space, the last one
// too, so typing can go on after the paste: /a/b and /c d become /a/b '/c d' with a trailing
// space.
std::string quoteTerminalPaths(const std::vector<std::string>& paths) {
  std::string out;
  for (const std::string& path : paths) {
    if (barePath(path)) {
      out += path;
    } else {
      out += '\'';
      for (char ch : path) {
        // A single quote cannot be escaped inside single quotes, so the quoted part is closed, an
        // escaped quote added and a new part opened: it's becomes 'it'\''s'.
        if (ch == '\'') {
          out += "'\\''";
        } else if (ch == '\\') {
          // Inside single quotes fish reads \\ and \' as escapes; outside them every shell
          // reads \\ as one backslash.
          out += "'\\\\'";
        } else {
          out += ch;
        }
      }
      out += '\'';
    }
    out += ' ';
  }
  return out;
}

// ---- pasting files and images into ssh terminals ----

namespace remote = oskel::remote;

namespace {

std::mutex imageHookMu;  // guards imageHook only
std::function<void(const std::string&)> imageHook;

}  // namespace

void onClipboardImageForTests(std::function<void(const std::string&)> hook) {
  std::lock_guard lock(imageHookMu);
  imageHook = std::move(hook);
}

// The image flag wins over the paths; a single path shows its last element, and any other number
// shows as a count, such as 3 items.
std::string transferLabel(const std::vector<std::string>& paths, bool image, const std::string& host) {
  std::string name;
  if (image) {
    name = "image.png";
  } else if (paths.size() == 1) {
    name = base::filepath::Base(paths.front());
  } else {
    name = fmt::format("{} items", paths.size());
  }
  return "Uploading " + name + " to " + host;
}

std::string transferText(const TerminalTransfer& t) {
  const int64_t total = t.progress->Total();
  // A total of zero or less would break the division below, so the label then stands without a
  // percentage.
  if (total <= 0) return t.label;
  // Integer division rounds down, so 999 of 1000 bytes shows 99%; the cap keeps a count that runs
  // past the total at 100%.
  const int64_t pct = std::min<int64_t>(t.progress->Done() * 100 / total, 100);
  return fmt::format("{} · {}%", t.label, pct);
}

// Runs inside the task started by terminalPaste and therefore touches no Remote state. A non-empty
// image replaces the paths: it is written to a temporary file, which is the only source uploaded.
// The result holds the paths on the host.
base::Result<std::vector<std::string>> uploadClipboard(remote::Conn& conn,
                                                       const std::vector<std::string>& paths,
                                                       const std::string& image, remote::Progress& progress) {
  std::vector<std::string> sources = paths;
  std::string temp;
  if (!image.empty()) {
    // The bytes are checked before anything reaches the disk, because the temporary file gets a
    // .png name whatever the data holds.
    auto header = oskel::imageview::ProbeSize(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(image.data()), image.size()));
    if (!header) return std::unexpected(base::Error("invalid PNG: " + header.error().Message()));
    if (std::string_view(header->format) != "png")
      return std::unexpected(base::Error(fmt::format("invalid PNG: the image is {}", header->format)));
    temp = base::filepath::Join(base::TempDir(),
                                "pelko-image-" + base::HexEncode(base::RandomBytes(8)) + ".png");
    // Mode 0600 lets only the owner read the pasted image while it waits for the upload.
    if (base::Status st = base::CreateExclusive(temp, image, 0600); !st) {
      (void)base::Remove(temp);
      return std::unexpected(st.error());
    }
    sources = {temp};
    std::function<void(const std::string&)> hook;
    {
      // The hook is copied under the lock and called after it is released, so a hook that calls
      // onClipboardImageForTests does not deadlock.
      std::lock_guard lock(imageHookMu);
      hook = imageHook;
    }
    if (hook) hook(temp);
  }
  auto cleanup = [&] {
    if (!temp.empty()) (void)base::Remove(temp);
  };
  // A cancel that arrived while the image was being written ends here, before the connection is
  // used.
  if (progress.Canceled()) {
    cleanup();
    return std::unexpected(base::Error(base::kCanceled));
  }
  auto up = conn.Upload(sources, "", &progress);
  // Removed before the result is looked at, so a failed upload leaves no temporary image behind
  // either. With plain paths temp is empty and the user's own files are not touched.
  cleanup();
  if (!up) return std::unexpected(up.error());
  return up->paths;
}

// Returns true when the paste is finished with here, which includes reported errors and pastes
// that are dropped, and false when the content is not for an upload: the folder is not remote, or
// the clipboard has text or nothing usable.
bool Remote::terminalPaste(const SessionViewPtr& v, int64_t generation, const navo::transfer::Data& content,
                           bool fromDrop) {
  // A paste meant for an earlier generation of the view, or for a terminal that has stopped, is
  // swallowed instead of reaching whatever runs there now.
  if (!v || v->generation != generation || !v->running || !v->term || !knownTerminal(v)) return true;
  auto located = remote::Lookup(v->data ? v->data->Dir : std::string());
  if (!located) return false;
  auto files = content.Files();
  std::vector<std::string> paths;
  if (!files) {
    // kUnavailable only means that the clipboard carries no files, so the search goes on with text
    // and image; other errors end the paste.
    if (!base::Is(files.error(), navo::transfer::kUnavailable)) {
      app_.reportError("Clipboard files: " + files.error().Message());
      return true;
    }
  } else {
    paths = *files;
  }
  std::string image;
  if (paths.empty()) {
    // Text wins over an image when the clipboard offers both, and is left to the caller.
    if (auto text = content.Read("text/plain"); text && !text->empty()) return false;
    auto png = content.Read("image/png");
    if (!png) {
      if (base::Is(png.error(), navo::transfer::kUnavailable)) return false;
      app_.reportError("Clipboard image: " + png.error().Message());
      return true;
    }
    if (png->empty()) return false;
    if (png->size() > kMaxClipboardImage) {
      app_.setStatus("Clipboard image exceeds 32 MiB; upload a file instead");
      return true;
    }
    image = std::move(*png);
  }
  // One upload per terminal at a time; transfers to other terminals do not stand in the way.
  for (const TerminalTransfer& t : transfers_) {
    if (t.session.lock() == v) {
      app_.setStatus("This terminal has an upload in progress; finish or cancel it first");
      return true;
    }
  }
  remote::Conn* conn = located->conn;
  if (!conn->Connected()) {
    app_.setStatus("SSH is disconnected; reconnect before pasting files");
    return true;
  }
  const std::string host = conn->Host();
  TerminalTransfer t{v, std::make_shared<remote::Progress>(), transferLabel(paths, !image.empty(), host)};
  transfers_.push_back(t);
  app_.setStatus(t.label);
  std::shared_ptr<navo::plugins::terminal::Terminal> term = v->term;
  std::weak_ptr<SessionView> weak = v;
  std::shared_ptr<PostGate> gate = gate_;
  Remote* self = this;
  std::shared_ptr<remote::Progress> progress = t.progress;
  // The task works on copies and on the shared Progress. Changes to transfers_ and messages to the
  // application wait for the posted callback.
  tasks_.start([=, image = std::move(image)] {
    auto result = uploadClipboard(*conn, paths, image, *progress);
    gate->post([=] {
      // The Progress pointer identifies the entry, since positions in the list shift as other
      // transfers end.
      std::erase_if(self->transfers_, [&](const TerminalTransfer& x) { return x.progress == progress; });
      Application& app = self->app_;
      // A cancel counts even if the upload succeeded just before it: no paths are pasted.
      if (progress->Canceled() || (!result && base::Is(result.error(), base::kCanceled))) {
        app.setStatus("Clipboard upload canceled");
        return;
      }
      if (!result) {
        app.reportError("Clipboard upload: " + result.error().Message());
        return;
      }
      // The upload took time, so the view may be gone, restarted with a new generation or given
      // another terminal. Pasting then would send the paths to a different program.
      auto view = weak.lock();
      if (!view || view->generation != generation || view->term != term || !view->running ||
          !self->knownTerminal(view)) {
        app.setStatus("Uploaded files remain on " + host + "; terminal changed, so no paths were pasted");
        return;
      }
      const std::string text = quoteTerminalPaths(*result);
      // A drop is pasted directly, while a clipboard paste goes through PasteDraft, which can
      // refuse; the uploaded files then stay on the host.
      if (fromDrop) {
        term->Paste(text);
      } else if (!term->PasteDraft(text)) {
        app.setStatus("Uploaded files remain on " + host +
                      "; program must enable bracketed paste before receiving paths");
        return;
      }
      app.setStatus("Uploaded and pasted file paths to " + (view->data ? view->data->Name : std::string()));
    });
  });
  return true;
}

// Only raises the cancel flag. The entry stays in transfers_ until the task's posted callback
// removes it.
void Remote::cancelTerminalTransfers(const SessionViewPtr& view) {
  for (TerminalTransfer& t : transfers_) {
    if (t.session.lock() == view) t.progress->Cancel();
  }
}

// Shows the oldest transfer alone; the next one appears when that entry is erased.
void Remote::terminalTransferView(navo::ui::Context& c) {
  if (transfers_.empty()) return;
  const TerminalTransfer& t = transfers_.front();
  const std::string text = transferText(t);
  std::shared_ptr<remote::Progress> progress = t.progress;
  navo::ui::Element b = navo::ui::Button(c, app_.tr("Cancel · ") + text)
                            .Key(std::string_view("terminal-transfer"))
                            .Label(app_.tr("Cancel terminal transfer"))
                            .MaxWidth(360)
                            .MaxWidthPercent(100)
                            .MinWidth(0)
                            .Height(22)
                            .FontSize(11)
                            .SingleLine()
                            .Description(text);
  if (b.Clicked()) progress->Cancel();
  c.After(std::chrono::milliseconds(250));
}

}  // namespace pelko
