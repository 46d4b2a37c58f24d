/*
 * Keeps the data this program put on the clipboard and reads what other programs put there. With a
 * side display, a SelectionOwner offers and reads the formats; without one, SDL's clipboard
 * carries the text and the other formats stay in this object. The write methods go through put,
 * which stores the data with a callback to run when it is dropped. Reads generally ask owned
 * first, which drops the stored data once another program has taken the clipboard, and then turn
 * to the system's content.
 */
#include "navo/internal/sdl/clipboard.h"

#include "navo/internal/platform/records.h"
#include "navo/internal/sdl/clipboard_manager.h"
#include "navo/internal/sdl/xdnd.h"

#include <SDL2/SDL_clipboard.h>
#include <SDL2/SDL_error.h>
#include <SDL2/SDL_events.h>
#include <SDL2/SDL_stdinc.h>

#include <algorithm>

namespace navo::sdl {

namespace {

auto Unavailable() { return base::Fail(base::Error(transfer::kUnavailable)); }

// How well an X target carries UTF-8 text: higher is better, 0 not at all.
int TextRank(std::string_view t) {
  if (t == "text/plain;charset=utf-8") return 3;
  if (t == "UTF8_STRING") return 2;
  if (t == "text/plain") return 1;
  return 0;
}

}  // namespace

Clipboard::~Clipboard() { release(); }

// Created on first use. While no side display is available this answers null, which callers take
// as the sign to use SDL, and the next call tries again.
SelectionOwner* Clipboard::selection() {
  if (!selection_ && side_) {
    if (SideDisplay* side = side_()) selection_ = std::make_unique<SelectionOwner>(*side, "CLIPBOARD");
  }
  return selection_.get();
}

void Clipboard::release() {
  data_.reset();
  text_.clear();
  // The callback is moved out and the member cleared before it runs, so a callback that leads back
  // here is not run twice.
  if (auto fn = std::move(released_)) {
    released_ = nullptr;
    fn();
  }
}

base::Result<std::string> Clipboard::systemText() {
  if (selection()) {
    auto t = readSystem(transfer::kText);
    // A clipboard without text reads as empty text, as on the SDL route below; other errors are
    // passed on.
    if (!t && base::Is(t.error(), transfer::kUnavailable)) return std::string();
    return t;
  }
  if (!SDL_HasClipboardText()) return std::string();
  char* t = SDL_GetClipboardText();
  if (!t) return base::Failf("sdl: clipboard: {}", SDL_GetError());
  std::string s(t);
  // SDL hands over the buffer, so it is freed once copied.
  SDL_free(t);
  return s;
}

std::optional<transfer::Data> Clipboard::owned() {
  if (!data_) return std::nullopt;
  if (SelectionOwner* s = selection()) {
    if (s->Owns()) return data_;
    release();  // another program took the clipboard
    return std::nullopt;
  }
  // SDL's route has no owner to ask, so ownership is judged by comparing texts. After writing only
  // HTML, text_ is empty: an empty system text means the data is still ours, while "abc" means
  // another program wrote and ours is released.
  auto now = systemText();
  if (!now || *now != text_) {
    release();  // another program took the clipboard
    return std::nullopt;
  }
  return data_;
}

std::string Clipboard::targetFor(const std::vector<std::string>& targets, std::string_view format) {
  if (format == transfer::kText) {
    std::string best;
    for (const std::string& t : targets) {
      // Rank 0 never beats the empty start, so unknown targets are not chosen. With "text/plain"
      // and then "UTF8_STRING" offered, rank 1 is replaced by rank 2; equal ranks keep the earlier
      // target.
      if (TextRank(t) > TextRank(best)) best = t;
    }
    return best;
  }
  // Other programs offer files as a URI list, so that is the target looked for; readSystem
  // converts the bytes afterwards.
  std::string_view want = format == transfer::kFileList ? transfer::kURIList : format;
  auto it = std::find(targets.begin(), targets.end(), want);
  return it != targets.end() ? *it : std::string();
}

base::Result<std::string> Clipboard::readSystem(std::string_view format) {
  SelectionOwner* s = selection();
  if (!s) return Unavailable();
  std::string target = targetFor(s->OwnerTargets(), format);
  if (target.empty()) return Unavailable();
  auto bytes = s->Read(target);
  // Errors and formats other than the file list are returned as they came.
  if (!bytes || format != transfer::kFileList) return bytes;
  // The file list holds the file URLs of the URI list only.
  auto paths = transfer::New({transfer::NewItem({transfer::Bytes(transfer::kURIList, *bytes)})}).Files();
  if (!paths) return std::unexpected(paths.error());
  // A URI list may hold only web addresses. With no file among them, the file list counts as
  // unavailable rather than empty.
  if (paths->empty()) return Unavailable();
  auto files = transfer::FileData(*paths);
  if (!files) return std::unexpected(files.error());
  return files->Read(transfer::kFileList);
}

base::Status Clipboard::put(transfer::Data data, std::function<void()> released) {
  // The previous data is released before ownership is requested, so it is gone even if Own fails.
  // The new data is stored only after Own succeeds, so a release running during Own cannot drop
  // it. On failure the new callback is discarded without being called.
  if (SelectionOwner* s = selection()) {
    release();
    if (!s->Own(data, [this] { release(); }))
      return base::Fail("sdl: clipboard: the display did not give the clipboard");
    data_ = std::move(data);
    released_ = std::move(released);
    return base::Ok();
  }
  std::string text;
  // Data without text puts an empty text on SDL's clipboard, and owned later compares against
  // that.
  if (auto t = data.Read(transfer::kText)) text = *t;
  if (SDL_SetClipboardText(text.c_str()) != 0) return base::Failf("sdl: clipboard: {}", SDL_GetError());
  // Here the old data is released only once SDL has accepted the text, so a failure leaves it in
  // place. It must also precede the assignments below, as release clears the same members.
  release();
  data_ = std::move(data);
  text_ = std::move(text);
  released_ = std::move(released);
  return base::Ok();
}

std::vector<std::string> Clipboard::AvailableFormats() { return Formats(); }

base::Status Clipboard::Clear() {
  // Owning the selection with empty data replaces whatever another program had offered.
  if (selection()) return put(transfer::Data(), nullptr);
  if (SDL_SetClipboardText("") != 0) return base::Failf("sdl: clipboard: {}", SDL_GetError());
  release();
  return base::Ok();
}

void Clipboard::Close() {
  // Releasing first runs the callback once; a further release caused by Disown finds nothing left
  // to call. The member is used directly so that closing does not create a selection.
  release();
  if (selection_) selection_->Disown();
}

base::Status Clipboard::Flush() {
  std::optional<transfer::Data> d = owned();
  if (!d) return base::Ok();  // nothing of ours to keep
  SelectionOwner* s = selection();
  // Stays null on SDL's route, where pumping SDL's events alone serves the manager.
  SideDisplay* side = s && side_ ? side_() : nullptr;
  // The selection must keep being served while the manager copies it.
  TRY(HandToClipboardManager(
      [side] {
        if (side) side->Pump();
        SDL_PumpEvents();
      },
      std::chrono::seconds(2)));
  if (s) return base::Ok();  // the manager took every format we offer
  // Through SDL the manager keeps the text; the formats kept in this process end with it.
  for (const transfer::Format& f : d->Formats()) {
    if (f != transfer::kText) return base::Fail(base::Error(platform::kClipboardNotPersisted));
  }
  return base::Ok();
}

std::vector<transfer::Format> Clipboard::Formats() {
  if (auto d = owned()) return d->Formats();
  if (SelectionOwner* s = selection()) {
    std::vector<transfer::Format> out;
    for (const std::string& t : s->OwnerTargets()) {
      std::string f = FormatOfTarget(t);
      // Targets without a format of ours are skipped, and when several map to the same format the
      // first one sets its place.
      if (f.empty() || std::find(out.begin(), out.end(), f) != out.end()) continue;
      // A URI list may name files: offered as the file list too, just before it.
      if (f == transfer::kURIList) out.emplace_back(transfer::kFileList);
      out.push_back(std::move(f));
    }
    return out;
  }
  if (SDL_HasClipboardText()) return {transfer::Format(transfer::kText)};
  return {};
}

base::Result<transfer::Data> Clipboard::ReadData(const std::vector<transfer::Format>& formats) {
  if (auto d = owned()) {
    std::vector<transfer::Item> items;
    // Items keep their order and grouping; one left without a requested format is dropped.
    for (const transfer::Item& it : d->Items()) {
      std::vector<transfer::Representation> kept;
      for (const transfer::Representation& r : it.reps()) {
        for (const transfer::Format& f : formats) {
          if (f == r.format()) kept.push_back(r);
        }
      }
      if (!kept.empty()) items.push_back(transfer::NewItem(std::move(kept)));
    }
    if (items.empty()) return base::Fail(base::Error(transfer::kUnavailable));
    return transfer::New(std::move(items));
  }
  if (selection()) {
    std::vector<transfer::Representation> reps;
    std::vector<transfer::Format> seen;
    // Another program's content becomes a single item whose representations follow the requested
    // order. Repeated and invalid formats are skipped so that nothing is fetched twice.
    for (const transfer::Format& f : formats) {
      if (!transfer::ValidFormat(f) || std::find(seen.begin(), seen.end(), f) != seen.end()) continue;
      seen.push_back(f);
      auto bytes = readSystem(f);
      if (!bytes) {
        // A format that is not offered is passed over, but any other failure ends the whole read,
        // even if earlier formats were fetched.
        if (base::Is(bytes.error(), transfer::kUnavailable)) continue;
        return std::unexpected(bytes.error());
      }
      reps.push_back(transfer::Bytes(f, *bytes));
    }
    if (reps.empty()) return base::Fail(base::Error(transfer::kUnavailable));
    return transfer::New({transfer::NewItem(std::move(reps))});
  }
  for (const transfer::Format& f : formats) {
    if (f == transfer::kText && SDL_HasClipboardText()) {
      std::string t = TRY(systemText());
      return transfer::TextData(t);
    }
  }
  return base::Fail(base::Error(transfer::kUnavailable));
}

base::Result<std::string> Clipboard::ReadHTML() {
  if (auto d = owned()) return d->Read(transfer::kHTML);
  return readSystem(transfer::kHTML);
}

base::Result<std::string> Clipboard::ReadImage() {
  if (auto d = owned()) return d->Read(transfer::kPNG);
  return readSystem(transfer::kPNG);
}

base::Result<std::string> Clipboard::ReadText() {
  // Without a selection the stored text is not consulted, because put has already given the same
  // text to SDL.
  if (selection()) {
    if (auto d = owned()) {
      auto t = d->Read(transfer::kText);
      if (!t && base::Is(t.error(), transfer::kUnavailable)) return std::string();
      return t;
    }
  }
  return systemText();
}

base::Status Clipboard::WriteData(const transfer::Data& data, std::function<void()> released) {
  // Checked before put, so a refused write leaves the current clipboard and its callback
  // untouched.
  for (const transfer::Format& f : data.Formats()) {
    if (f == transfer::kSession || f.starts_with(transfer::kLengthPrefix)) {
      return base::Fail("navo: clipboard cannot contain native ownership metadata");
    }
  }
  return put(data, std::move(released));
}

// Offers HTML with no plain text beside it, so reading text back afterwards gives an empty string.
base::Status Clipboard::WriteHTML(std::string_view html) {
  return put(transfer::New({transfer::NewItem({transfer::Bytes(transfer::kHTML, html)})}), nullptr);
}

base::Status Clipboard::WriteImage(std::string_view png) {
  return put(transfer::New({transfer::NewItem({transfer::Bytes(transfer::kPNG, png)})}), nullptr);
}

base::Status Clipboard::WriteText(std::string_view text) { return put(transfer::TextData(text), nullptr); }

}  // namespace navo::sdl
