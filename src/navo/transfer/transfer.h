// The payload of everything copied, pasted or dragged: a list of items, each offering the same
// content in one or more formats (media type names), one representation per format. Data is a
// value: once built it never changes. No threads, no platform code.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace navo::transfer {

// A media type name, compared byte for byte. Valid when not empty and free of NUL, CR and LF.
using Format = std::string;
bool ValidFormat(std::string_view f);

inline constexpr std::string_view kText = "text/plain";
inline constexpr std::string_view kURIList = "text/uri-list";
inline constexpr std::string_view kFileList = "application/x-navo-file-list";
inline constexpr std::string_view kHTML = "text/html";
inline constexpr std::string_view kPNG = "image/png";
inline constexpr std::string_view kRTF = "text/rtf";
// Reserved: the session token of an in-process drag source; never application data.
inline constexpr std::string_view kSession = "application/x-navo-drag-session";
// Reserved: prefix of the clipboard companion holding a format's exact byte length.
inline constexpr std::string_view kLengthPrefix = "Navo.Transfer.Length:";

// A set of drag operations.
using Operation = uint8_t;
inline constexpr Operation kCopy = 1;
inline constexpr Operation kMove = 2;
// 0 becomes kCopy; any other value keeps only its kCopy and kMove bits.
Operation Allowed(Operation op);

// "transfer: representation unavailable": the data offers no such format.
inline constexpr base::ErrorKind kUnavailable{"transfer: representation unavailable"};
// "transfer: provider panicked": a provider threw; the stored error wraps this identity with the
// exception's description.
inline constexpr base::ErrorKind kProviderPanicked{"transfer: provider panicked"};

// Produces a representation's bytes on first read.
using Provider = std::function<base::Result<std::string>()>;

namespace detail {
struct Value;
}

// One format of an item and its content: bytes kept directly, or a provider called at most once,
// on first read. The content record is shared between copies and never changes after that read.
class Representation {
 public:
  const Format& format() const { return format_; }
  // The bytes of this representation (running the provider on first read).
  base::Result<std::string> Read() const;
  bool valid() const { return value_ != nullptr; }

 private:
  friend Representation Bytes(std::string_view format, std::string_view bytes);
  friend Representation Provided(std::string_view format, Provider provider);
  friend class Data;
  Format format_;
  std::shared_ptr<detail::Value> value_;
};

// A representation holding a copy of bytes. An invalid format stops the program
// ("transfer: invalid format").
Representation Bytes(std::string_view format, std::string_view bytes);
// A representation whose bytes the provider makes when first read; the provider runs at most
// once, even under reads from several threads. An invalid format or an empty provider stops the
// program.
Representation Provided(std::string_view format, Provider provider);

class Item {
 public:
  // The formats in representation order.
  std::vector<Format> Formats() const;
  // The bytes of exactly that format, or kUnavailable.
  base::Result<std::string> Read(std::string_view format) const;
  const std::vector<Representation>& reps() const { return reps_; }

 private:
  friend Item NewItem(std::vector<Representation> reps);
  std::vector<Representation> reps_;
};

// An item of the representations; a representation not made by this package, or a format given
// twice, stops the program ("transfer: invalid or duplicate representation").
Item NewItem(std::vector<Representation> reps);

class Data {
 public:
  Data() = default;
  explicit Data(std::vector<Item> items) : items_(std::move(items)) {}

  // A copy of the item list.
  std::vector<Item> Items() const { return items_; }
  bool Empty() const { return items_.empty(); }
  // Every format offered by any item, each once, in order of first appearance.
  std::vector<Format> Formats() const;
  // The first of the given formats that the data offers.
  std::optional<Format> Preferred(const std::vector<Format>& formats) const;
  // The bytes of a format: for text, URI lists and file lists every item contributes (joined
  // with LF for text, CR LF for the lists); for other formats the first item offering it.
  base::Result<std::string> Read(std::string_view format) const;
  // A copy in which every provider has run and only the given formats are kept; items keeping
  // none are dropped; a result without items (an empty request too) is kUnavailable.
  base::Result<Data> Materialize(const std::vector<Format>& formats) const;
  // An independent deep copy: bytes copied, providers kept but run again on the copy's first
  // read whatever this data has read already.
  Data Snapshot() const;
  // The URLs of "text/uri-list": lines trimmed, empty lines and "#" comments skipped.
  base::Result<std::vector<std::string>> URLs() const;
  // The absolute file paths of the file list (or of the URI list when there is none), by the
  // running platform's rules; lines that are not local file URLs are skipped.
  base::Result<std::vector<std::string>> Files() const;

 private:
  std::vector<Item> items_;
};

Data New(std::vector<Item> items);
// One item with one "text/plain" representation.
Data TextData(std::string_view text);
// One item offering "text/uri-list" then "text/plain", both the URL as given; "transfer: invalid
// URL %q" when it does not parse, has no scheme, or holds CR, LF or NUL.
base::Result<Data> URLData(std::string_view url);
// One item per path offering "application/x-navo-file-list" then "text/uri-list", both the
// path's file URL; "transfer: file path must be absolute: %q" for the first path that is not
// absolute by the running platform's rules or holds NUL.
base::Result<Data> FileData(const std::vector<std::string>& paths);

// The path rules FileData and Files follow. The running platform's rules are the default;
// both sets are pure and testable anywhere.
enum class PathRules : uint8_t { Posix, Windows };
#ifdef _WIN32
inline constexpr PathRules kPlatformRules = PathRules::Windows;
#else
inline constexpr PathRules kPlatformRules = PathRules::Posix;
#endif
base::Result<Data> FileDataFor(const std::vector<std::string>& paths, PathRules rules);
base::Result<std::vector<std::string>> FilesFor(const Data& data, PathRules rules);
// The file URL of an absolute path (no validation): Windows rules turn backslashes into slashes
// and put a slash before a drive letter.
std::string FileURL(std::string_view path, PathRules rules);

// The first of want that is among available.
std::optional<Format> PreferredFormat(const std::vector<Format>& available, const std::vector<Format>& want);

// What a drag source offers to a target.
struct Offer {
  std::vector<Format> Formats;
  transfer::Operation Operations = 0;  // the operations the source allows
  transfer::Operation Suggested = 0;   // the one asked for with modifier keys, or 0

  // The first of the given formats the offer lists.
  std::optional<Format> Preferred(const std::vector<Format>& want) const { return PreferredFormat(Formats, want); }
};

// The operation of a drop: the suggested one when both sides allow it, else Copy, else Move,
// else 0 (no drop).
Operation Negotiate(const Offer& offer, Operation accepted);

// An image of straight-alpha RGBA pixels, 4 bytes each, rows top first without padding.
struct Image {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Pixels;
};

struct IntPoint {
  int X = 0, Y = 0;
};

// The end of a native data drag. An error or a cancel means Operation 0; Canceled is true
// exactly when nothing was performed and there is no error.
struct Result {
  transfer::Operation Operation = 0;
  bool Canceled = false;
  std::optional<base::Error> Err;
};

// Options of a native data drag.
struct DragOptions {
  transfer::Operation Operations = 0;  // 0 means kCopy
  std::optional<Image> Preview;        // none: the toolkit renders one
  IntPoint Hotspot;                    // the pointer's place in the preview, in preview pixels
  std::function<void(const Result&)> Done;
};

// A completed drop handed to a target.
struct Drop {
  transfer::Data Data;
  transfer::Operation Operation = 0;
};

// What a data drop target accepts.
struct DropOptions {
  std::vector<Format> Formats;         // in order of preference
  transfer::Operation Operations = 0;  // 0 means kCopy
};

}  // namespace navo::transfer
