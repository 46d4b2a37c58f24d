#include "navo/internal/sdl/clipboard.h"

#include "navo/internal/platform/records.h"
#include "navo/internal/sdl/clipboard_manager.h"

#include <SDL2/SDL_clipboard.h>
#include <SDL2/SDL_events.h>
#include <SDL2/SDL_error.h>
#include <SDL2/SDL_stdinc.h>

namespace navo::sdl {

Clipboard::~Clipboard() { release(); }

void Clipboard::release() {
  data_.reset();
  text_.clear();
  if (auto fn = std::move(released_)) {
    released_ = nullptr;
    fn();
  }
}

base::Result<std::string> Clipboard::systemText() {
  if (!SDL_HasClipboardText()) return std::string();
  char* t = SDL_GetClipboardText();
  if (!t) return base::Failf("sdl: clipboard: {}", SDL_GetError());
  std::string s(t);
  SDL_free(t);
  return s;
}

std::optional<transfer::Data> Clipboard::owned() {
  if (!data_) return std::nullopt;
  auto now = systemText();
  if (!now || *now != text_) {
    release();  // another program took the clipboard
    return std::nullopt;
  }
  return data_;
}

base::Status Clipboard::put(transfer::Data data, std::function<void()> released) {
  std::string text;
  if (auto t = data.Read(transfer::kText)) text = *t;
  if (SDL_SetClipboardText(text.c_str()) != 0) return base::Failf("sdl: clipboard: {}", SDL_GetError());
  release();
  data_ = std::move(data);
  text_ = std::move(text);
  released_ = std::move(released);
  return base::Ok();
}

std::vector<std::string> Clipboard::AvailableFormats() { return Formats(); }

base::Status Clipboard::Clear() {
  if (SDL_SetClipboardText("") != 0) return base::Failf("sdl: clipboard: {}", SDL_GetError());
  release();
  return base::Ok();
}

void Clipboard::Close() { release(); }

base::Status Clipboard::Flush() {
  std::optional<transfer::Data> d = owned();
  if (!d) return base::Ok();  // nothing of ours to keep
  // The manager keeps what the system clipboard offers, the text; the formats kept in this
  // process end with it.
  TRY(HandToClipboardManager([] { SDL_PumpEvents(); }, std::chrono::seconds(2)));
  for (const transfer::Format& f : d->Formats()) {
    if (f != transfer::kText) return base::Fail(base::Error(platform::kClipboardNotPersisted));
  }
  return base::Ok();
}

std::vector<transfer::Format> Clipboard::Formats() {
  if (auto d = owned()) return d->Formats();
  if (SDL_HasClipboardText()) return {transfer::Format(transfer::kText)};
  return {};
}

base::Result<transfer::Data> Clipboard::ReadData(const std::vector<transfer::Format>& formats) {
  if (auto d = owned()) {
    std::vector<transfer::Item> items;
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
  return base::Fail(base::Error(transfer::kUnavailable));
}

base::Result<std::string> Clipboard::ReadImage() {
  if (auto d = owned()) return d->Read(transfer::kPNG);
  return base::Fail(base::Error(transfer::kUnavailable));
}

base::Result<std::string> Clipboard::ReadText() { return systemText(); }

base::Status Clipboard::WriteData(const transfer::Data& data, std::function<void()> released) {
  for (const transfer::Format& f : data.Formats()) {
    if (f == transfer::kSession || f.starts_with(transfer::kLengthPrefix)) {
      return base::Fail("navo: clipboard cannot contain native ownership metadata");
    }
  }
  return put(data, std::move(released));
}

base::Status Clipboard::WriteHTML(std::string_view html) {
  return put(transfer::New({transfer::NewItem({transfer::Bytes(transfer::kHTML, html)})}), nullptr);
}

base::Status Clipboard::WriteImage(std::string_view png) {
  return put(transfer::New({transfer::NewItem({transfer::Bytes(transfer::kPNG, png)})}), nullptr);
}

base::Status Clipboard::WriteText(std::string_view text) {
  return put(transfer::TextData(text), nullptr);
}

}  // namespace navo::sdl
