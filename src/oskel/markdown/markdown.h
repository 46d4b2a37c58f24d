// Markdown documents as the editor's preview shows them: the text parsed (CommonMark with the GFM
// tables, strikethrough, task lists and extended autolinks, by Debian's cmark-gfm behind this one
// adapter) into a flat list of blocks carrying their list and quote nesting and their inline runs,
// with fenced code coloured by the editor's lexers and local images decoded.
//
// Safety promise: a destination reaches only a regular file inside the document's workspace root
// and outside any ".git" folder (links resolved first); nothing is fetched from the network. Images
// are bounded: 32 distinct images and 8,000,000 pixels per document, 8 MiB and 4,000,000 pixels
// (4096 a side) per image, the size checked from the header before any pixel is decoded.
//
// Threads: Parse runs on a background task; it copies the previous preview's caches and never
// changes a Preview the UI thread holds. Rendering (ViewStyled, View) is the UI thread's. The
// walks are iterative, so hostile nesting (100,000 ">" or "*") costs no stack.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "navo/ui/element/element.h"
#include "navo/ui/paint/images.h"
#include "navo/ui/widgets/list.h"
#include "oskel/settings/records.h"
#include "oskel/theme/theme.h"

namespace navo::ui {
struct RichPieces;
}

namespace oskel::markdown {

// ---- the model ----

// What a link or an image run carries beyond its text: rare, so runs hold a pointer to it.
struct Media {
  std::string link;              // destination of an enclosing link
  std::string image;             // image destination
  navo::ui::ImageSource bitmap;  // the decoded image (a bitmap or an SVG picture), or none
  int w = 0, h = 0;              // image size in pixels
};

// One styled piece of inline text; an image run carries its decoded picture. Runs are small
// (their text and media live in the storage of the preview or code block that holds them), so a
// preview costs a few bytes per byte of its text; a run is valid while its holder lives.
struct Inline {
  std::string_view text;
  const Media* media = nullptr;  // link and image, or none
  uint8_t kind = 0;              // syntax colour kind 0..16 of a code token
  bool bold = false, italic = false, strike = false, code = false;
  bool raw = false;  // shown as muted literal text

  std::string_view link() const { return media != nullptr ? std::string_view(media->link) : ""; }
  std::string_view image() const { return media != nullptr ? std::string_view(media->image) : ""; }
  const navo::ui::ImageSource& bitmap() const;
  int w() const { return media != nullptr ? media->w : 0; }
  int h() const { return media != nullptr ? media->h : 0; }
  bool hasBitmap() const {
    return media != nullptr && (media->bitmap.bitmap != nullptr || media->bitmap.svg != nullptr);
  }
};

// Where runs keep their text and media: chunks that never move, so the runs' views stay valid
// while the store lives. Not copyable.
class Store {
 public:
  Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  Store(Store&&) = default;
  Store& operator=(Store&&) = default;
  // A lasting copy of s.
  std::string_view Add(std::string_view s);
  // A new media record owned by the store.
  Media* NewMedia();
  // The bytes held (chunks and media), for measurements.
  size_t Bytes() const;

 private:
  std::vector<std::unique_ptr<char[]>> chunks_;
  char* at_ = nullptr;
  size_t left_ = 0;
  size_t bytes_ = 0;
  std::deque<Media> media_;
};

enum class BlockKind : uint8_t { Paragraph, Heading, Rule, Code, HTML, Image, TableRow, TableHeader };
enum class CellAlign : uint8_t { None, Left, Right, Center };

// A fenced or indented code block's coloured runs with the text they point into, shared by the
// cache and every preview that shows the same code.
struct CodeRuns {
  Store store;
  std::vector<Inline> runs;
};

struct Block {
  BlockKind kind = BlockKind::Paragraph;
  float offset = 0;       // extra left indent in em
  float markerWidth = 0;  // width reserved for the list marker in em
  bool tight = false;     // belongs to a tight list
  int level = 0;          // heading level 1..6
  int indent = 0;         // list nesting depth
  int quote = 0;          // block-quote nesting depth
  std::string marker;     // "•", "N.", "☐", "☑" or empty
  std::string language;   // of a fenced code block
  std::vector<Inline> runs;
  // A code block's coloured runs, shared with the cache; runs stays empty then.
  std::shared_ptr<const CodeRuns> sharedRuns;
  std::vector<std::vector<Inline>> cells;
  std::vector<CellAlign> aligns;
  // The block's runs, wherever they are kept.
  const std::vector<Inline>& Runs() const { return sharedRuns ? sharedRuns->runs : runs; }
};

// An image file as the cache knows it: a changed file (time or size) is a new key.
struct ImageKey {
  std::string path;
  int64_t mtime = 0;
  int64_t size = 0;
  auto operator<=>(const ImageKey&) const = default;
};

// A loaded image, or a failed load (no bitmap, size 0).
struct LoadedImage {
  navo::ui::ImageSource bitmap;
  int w = 0, h = 0;
};

struct Cache {
  std::map<ImageKey, LoadedImage> images;
  // (language, text) to the coloured runs; shared, so copying a cache copies no runs.
  std::map<std::pair<std::string, std::string>, std::shared_ptr<const CodeRuns>> code;
};

// The rich text pieces of the blocks drawn lately, each made once for the palette and fonts of the
// view (render.cpp): a frame then builds one element for a block of plain runs, neither an element
// per run nor the join and styles of its runs. Runs with a link keep their own elements.
struct KeptPieces {
  struct Entry {
    std::shared_ptr<const navo::ui::RichPieces> pieces;
    uint64_t used = 0;  // the view that last drew it
  };
  std::string style;                  // what the pieces were made with (palette colours, family, weight)
  uint64_t view = 0;                  // views drawn so far
  std::map<uint64_t, Entry> entries;  // by block, and cell of a table row
  bool on = true;                     // false: every run its own element, as runs with a link are drawn
};

struct Preview {
  std::vector<Block> blocks;
  Store store;  // the text and media of the blocks' runs
  Cache cache;
  std::string root;      // the workspace root (local path or remote location)
  std::string path;      // the document's path
  float measure = 0;     // 80 "0" in the body font, in pixels
  std::string measured;  // the font measure was measured with (family, size, weight, features)
  // The rendered list's position; shared, not copied, by KeepPosition (a list state must stay at
  // one address while shown).
  std::shared_ptr<navo::ui::ListState> list = std::make_shared<navo::ui::ListState>();
  std::shared_ptr<navo::ui::ScrollState> scroll = std::make_shared<navo::ui::ScrollState>();
  float viewportW = 0;  // the scroll area's width in the last frame
  KeptPieces kept;      // of the rows drawn lately; changed by drawing, never by a parse

  // For each block its runs' texts, then its cells' runs' texts, then a line break.
  std::string Text() const;
  // Takes over the reader's position from the previous preview of the same document.
  void KeepPosition(const Preview* previous);
  // Renders with the built-in palette of the toolkit theme's darkness and default preferences.
  navo::ui::Element View(navo::ui::Context& c, std::function<void(std::string)> open);
  // Renders with the given palette and editor preferences; open gets a local link's resolved path.
  navo::ui::Element ViewStyled(navo::ui::Context& c, std::function<void(std::string)> open,
                               const theme::Palette& pal, const settings::Prefs& prefs);
};

// Whether this parse is still wanted; a superseded parse loads no more images and prunes nothing.
using StillCurrent = std::function<bool()>;

// Parses text into a new preview, reusing the previous preview's caches (copied, never changed).
std::shared_ptr<Preview> Parse(std::string_view text, const std::string& path, const std::string& root,
                               const Preview* previous, const StillCurrent& current);

// ".md" or ".markdown" in any case.
bool IsMarkdown(std::string_view path);

// ---- pieces, public for tests ----

// The text without its front matter, when it has one that passes the key-line test.
std::string_view StripFrontMatter(std::string_view text);
// HTML comments removed; an unterminated comment cuts the text at its start.
std::string HTMLText(std::string_view html);

// The local path a destination names (joined to the root when absolute, else to the document's
// folder), or empty for a URL with a scheme or host, or an empty path.
std::string LocalPath(const std::string& root, const std::string& docPath, std::string_view destination);
// The regular file inside the root, outside ".git", that the destination may show or open; empty
// when there is none.
std::string SafeDestination(const std::string& root, const std::string& docPath,
                            std::string_view destination);

inline constexpr int64_t kMaxImageFile = int64_t{8} << 20;
inline constexpr int64_t kMaxImageSide = 4096;
inline constexpr int64_t kMaxImagePixels = 4000000;
inline constexpr int kMaxImages = 32;
inline constexpr int64_t kMaxDocumentPixels = 8000000;

// The bytes of an image file of at most 8 MiB ("preview image is not a small regular file",
// "preview image exceeds 8 MiB").
base::Result<std::string> ReadImage(const std::string& path);
struct Decoded {
  navo::ui::BitmapRef bitmap;
  int w = 0, h = 0;
  int64_t bytes = 0;
};
// ReadImage, the header's size checked ("preview image exceeds pixel limit"), then decoded.
base::Result<Decoded> DecodeImage(const std::string& path);

}  // namespace oskel::markdown
