// Decoders of the image libraries: JPEG (libjpeg-turbo), GIF (giflib, first frame) and WebP
// (libwebp's decoder), the same on every platform. Each writes premultiplied pixels straight into the picture
// the bitmap adopts, checks what it can before that picture is allocated, and counts its own whole-image
// buffers against the size limit with it.
#include <algorithm>
#include <array>
#include <bit>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <jerror.h>
#include <webp/decode.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "navo/ui/paint/bitmap.h"

namespace navo::ui {

namespace {

// ---- JPEG --------------------------------------------------------------------------------------

// A progressive JPEG may hold any number of scans, and each scan, however short its data (an
// end-of-band run covers every block in a few bytes), makes the decoder visit every block of its
// components: a file of repeated scans costs CPU without bound. The standard progressions use 6
// (grey) to 10 (colour) scans and encoders that split every band by bit stay far below this; a
// progress monitor refuses files past it, as libjpeg-turbo advises its users to do.
constexpr int kMaxJpegScans = 100;
// Rows decoded at a time when they are converted (CMYK) or turned (EXIF orientation) on their way
// into the image; 32 rows make a turned image's writes two whole cache lines of an output row
// (see turnRows), and the batch of a 8192-pixel row (1 MiB) stays in a core's cache.
constexpr int kJpegBatch = 32;
// Batches of decoded rows in flight at most when another thread turns them (see JpegTurners): one
// being decoded, one being turned and two waiting absorb the threads' uneven pace. An image gets
// as many as fit in a sixteenth of its own size, and is turned that way with two or more.
constexpr int kJpegSlots = 4;
// Threads that turn the decoded rows besides the decoding one, and the shares of columns a batch is
// turned in: the decoder takes shares whenever the turning thread falls behind. A second turning
// thread made the load slower on a busy machine (the turn is bound by memory, not by a core).
constexpr int kJpegTurners = 1;
constexpr int kJpegShares = 4;

// libjpeg's default error exit ends the process; this one jumps back to the decoder with the
// library's message.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
  bool sizeError = false;
};

void jpegErrorExit(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  std::longjmp(e->jump, 1);
}

// Warnings are dropped, except two that are errors: the premature end of the data (a truncated
// file is an error, not a picture padded with grey) and an inconsistent progression (a scan that
// refines what no earlier scan sent, or repeats a refinement: a hostile file's way to spend CPU).
void jpegEmit(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  int code = cinfo->err->msg_code;
  if (code == JWRN_JPEG_EOF || code == JWRN_BOGUS_PROGRESSION) jpegErrorExit(cinfo);
}

// Called between rows of input while the decoder reads the file's scans.
void jpegProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxJpegScans) return;
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  std::snprintf(e->message, sizeof e->message, "the image has more than %d scans", kMaxJpegScans);
  std::longjmp(e->jump, 1);
}

// The bytes of libjpeg's whole-image coefficient buffers: a file read in several scans
// (progressive, or sequential with components in separate scans) keeps every component's DCT
// blocks (128 bytes each, rows and columns rounded up to the sampling factors) until its last scan.
int64_t jpegCoefficientBytes(const jpeg_decompress_struct& cinfo) {
  if (!cinfo.progressive_mode && cinfo.comps_in_scan >= cinfo.num_components) return 0;
  int64_t bytes = 0;
  for (int i = 0; i < cinfo.num_components; i++) {
    const jpeg_component_info& c = cinfo.comp_info[i];
    int64_t h = std::max(c.h_samp_factor, 1), v = std::max(c.v_samp_factor, 1);
    int64_t cols = (int64_t{c.width_in_blocks} + h - 1) / h * h;
    int64_t rows = (int64_t{c.height_in_blocks} + v - 1) / v * v;
    bytes += cols * rows * int64_t{sizeof(JBLOCK)};
  }
  return bytes;
}

}  // namespace

namespace {

class JpegTurners;

// The decoding state; the function that calls setjmp changes none of its own locals afterwards
// (their values would be indeterminate after the jump), so everything lives here.
struct JpegState {
  jpeg_decompress_struct cinfo;
  JpegError err;
  jpeg_progress_mgr progress{};
  Decoded out;
  PagesAhead ahead;                  // joined before out's picture goes, declared after it
  std::unique_ptr<uint8_t[]> batch;  // rows on their way into the image when converted or turned
  int orientation = 0;
  int64_t w = 0, h = 0, coefficients = 0;
  std::unique_ptr<JpegTurners> turners;  // while other threads turn the rows
};

// Adobe writes CMYK inverted: each stored value is 255 - ink. Converts a row in place to RGBA.
void cmykToRGBA(uint8_t* row, int64_t w) {
  for (int64_t x = 0; x < w; x++, row += 4) {
    uint32_t k = row[3];
    for (int c = 0; c < 3; c++) row[c] = static_cast<uint8_t>((row[c] * k + 127) / 255);
    row[3] = 255;
  }
}

// Copies columns x0 .. x1 - 1 of n decoded rows, rows y0 onwards of the file's picture, to their
// places in the turned image (threads given other columns write other pixels). Where the turn keeps
// rows as rows (orientations 1 to 4) each row is one run of the output. Where rows become columns
// (5 to 8) the batch is walked column by column, so that the batch's n pixels of one column land
// side by side in one output row: pixel by pixel in row order each write would fall in another
// output row (another cache line and, rows apart by a page or more, another page), which made
// turning cost five times the decoding.
void turnRows(uint8_t* out, const Turn& turn, const JSAMPROW* rows, int64_t n, int64_t y0, int64_t x0,
              int64_t x1) {
  if (turn.dx == 1 || turn.dx == -1) {
    for (int64_t i = 0; i < n; i++) {
      const uint8_t* row = rows[i];
      uint8_t* at = out + (turn.origin + (y0 + i) * turn.dy) * 4;
      if (turn.dx == 1) {
        std::memcpy(at + x0 * 4, row + x0 * 4, static_cast<size_t>(x1 - x0) * 4);
      } else {
        for (int64_t x = x0; x < x1; x++) std::memcpy(at - x * 4, row + x * 4, 4);
      }
    }
    return;
  }
  const int64_t step = turn.dy * 4;
  // The output rows a few columns ahead are fetched early: each column's pixels go to an output
  // row no write has touched for a whole batch, and waiting for each in turn left the copy bound
  // by memory latency.
  constexpr int64_t kAhead = 8;
  const int64_t span = (n - 1) * step;  // from the first pixel written to the last
  int64_t x = x0;
#if defined(__SSE2__)
  // Four columns of four rows at a time: four 16-byte loads, a 4 x 4 transpose of the pixels and
  // four 16-byte stores (each column's four pixels in output order), where pixel by pixel that is
  // sixteen loads and sixteen stores. Rows past a multiple of four are moved one by one below.
  const int64_t n4 = n & ~int64_t{3};
  for (; n4 > 0 && x + 4 <= x1; x += 4) {
    uint8_t* at = out + (turn.origin + x * turn.dx + y0 * turn.dy) * 4;
    if (x + kAhead < x1) {
      for (int64_t k = 0; k < 4; k++) {
        uint8_t* next = at + (kAhead + k) * turn.dx * 4;
        uint8_t* lo = span < 0 ? next + span : next;
        for (int64_t b = 0; b <= (span < 0 ? -span : span) + 3; b += 64) __builtin_prefetch(lo + b, 1);
      }
    }
    for (int64_t i = 0; i < n4; i += 4) {
      auto load = [&](int64_t r) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + x * 4));
      };
      const __m128i r0 = load(i), r1 = load(i + 1), r2 = load(i + 2), r3 = load(i + 3);
      const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
      const __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
      const __m128i cols[4] = {_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1),
                               _mm_unpacklo_epi64(t2, t3), _mm_unpackhi_epi64(t2, t3)};
      for (int64_t k = 0; k < 4; k++) {
        uint8_t* col = at + k * turn.dx * 4 + i * step;
        if (step > 0) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(col), cols[k]);
        } else {
          // Rows go up the output: row i + 3 is lowest, so the four are stored reversed.
          _mm_storeu_si128(reinterpret_cast<__m128i*>(col + 3 * step),
                           _mm_shuffle_epi32(cols[k], _MM_SHUFFLE(0, 1, 2, 3)));
        }
      }
    }
    for (int64_t k = 0; k < 4; k++)
      for (int64_t i = n4; i < n; i++) std::memcpy(at + k * turn.dx * 4 + i * step, rows[i] + (x + k) * 4, 4);
  }
#endif
  for (; x < x1; x++) {
    uint8_t* at = out + (turn.origin + x * turn.dx + y0 * turn.dy) * 4;
    if (x + kAhead < x1) {
      uint8_t* next = at + kAhead * turn.dx * 4;
      uint8_t* lo = span < 0 ? next + span : next;
      for (int64_t b = 0; b <= (span < 0 ? -span : span) + 3; b += 64) __builtin_prefetch(lo + b, 1);
    }
    for (int64_t i = 0; i < n; i++) std::memcpy(at + i * step, rows[i] + x * 4, 4);
  }
}

// What turning a batch of decoded rows into the image takes: where the image is, how rows move
// into it, and where the batches are.
struct JpegTurnJob {
  uint8_t* out = nullptr;
  Turn turn;
  bool inverted = false;  // CMYK rows, converted on the way
  uint8_t* batch = nullptr;
  int64_t w = 0, batchBytes = 0;

  // The rows of the batch in slot `slot`.
  void rowsOf(int slot, int64_t n, JSAMPROW* rows) const {
    for (int64_t i = 0; i < n; i++) rows[i] = batch + slot * batchBytes + i * w * 4;
  }
  // Converts and turns columns x0 .. x1 - 1 of n rows (rows y0 onwards of the file's picture).
  void run(const JSAMPROW* rows, int64_t n, int64_t y0, int64_t x0, int64_t x1) const {
    if (inverted)
      for (int64_t i = 0; i < n; i++) cmykToRGBA(rows[i] + x0 * 4, x1 - x0);
    turnRows(out, turn, rows, n, y0, x0, x1);
  }
};

// A share of a decoded batch to turn: columns x0 .. x1 - 1 of rows y0 .. y0 + n - 1, in slot
// `slot`.
struct JpegShare {
  int slot = 0;
  int64_t y0 = 0, n = 0, x0 = 0, x1 = 0;
};

// Turns decoded batches into the image on other threads (kJpegTurners) while the decoding thread
// goes on with the next one: the turn writes every pixel to another cache line than its
// neighbour's and costs about as much as the decode, which it now overlaps instead of following.
// Each batch is queued in shares of its columns; a slot goes back to the decoder once all its
// shares are turned. A decoder that finds no free slot turns queued shares itself, so that threads
// the system leaves waiting (a busy machine, or none started) slow the load down to no worse than
// turning inline.
class JpegTurners {
 public:
  JpegTurners(const JpegTurnJob& job, int slots) : job_(job), freeSlots_((1u << slots) - 1) {}
  JpegTurners(const JpegTurners&) = delete;
  JpegTurners& operator=(const JpegTurners&) = delete;
  ~JpegTurners() { Abandon(); }

  // Starts up to n threads; where the system starts fewer, the decoder turns more itself.
  void Start(int n) {
    try {
      for (; started_ < n; started_++) threads_[started_] = std::jthread([this] { work(); });
    } catch (const std::system_error&) {
    }
  }
  // A free slot to decode the next batch into.
  int TakeSlot() {
    std::unique_lock lock(mu_);
    while (freeSlots_ == 0) {
      if (!helpLocked(lock)) freed_.wait(lock);
    }
    const int slot = std::countr_zero(freeSlots_);
    freeSlots_ &= ~(1u << slot);
    return slot;
  }
  // Queues the batch of rows y0 .. y0 + n - 1 decoded into slot `slot`.
  void Hand(int slot, int64_t y0, int64_t n) {
    {
      std::lock_guard lock(mu_);
      pending_[slot] = kJpegShares;
      for (int k = 0; k < kJpegShares; k++) {
        // Shares of whole 4-pixel blocks, the last one taking what is left (a narrow picture
        // leaves some empty).
        const int64_t x0 = job_.w * k / kJpegShares & ~int64_t{3};
        const int64_t x1 = k + 1 == kJpegShares ? job_.w : job_.w * (k + 1) / kJpegShares & ~int64_t{3};
        queue_[(head_ + count_++) % queue_.size()] = {slot, y0, n, x0, x1};
      }
    }
    work_.notify_all();
  }
  // Turns what is still queued, waits for the shares other threads hold and stops the threads:
  // every handed row is then in the image.
  void Finish() {
    {
      std::unique_lock lock(mu_);
      while (helpLocked(lock)) {
      }
      freed_.wait(lock, [&] { return busy_ == 0; });
    }
    Abandon();
  }
  // Drops what is queued, waits for the shares other threads hold and stops the threads (after an
  // error, before the image is dropped).
  void Abandon() {
    {
      std::lock_guard lock(mu_);
      count_ = 0;
      stopping_ = true;
    }
    work_.notify_all();
    for (int k = 0; k < started_; k++) threads_[k].join();
    started_ = 0;
  }

 private:
  // Takes the next queued share, if any, turns it with the lock released, and counts it done.
  bool helpLocked(std::unique_lock<std::mutex>& lock) {
    if (count_ == 0) return false;
    const JpegShare share = queue_[head_];
    head_ = (head_ + 1) % queue_.size();
    count_--;
    busy_++;
    lock.unlock();
    JSAMPROW rows[kJpegBatch];
    job_.rowsOf(share.slot, share.n, rows);
    job_.run(rows, share.n, share.y0, share.x0, share.x1);
    lock.lock();
    busy_--;
    if (--pending_[share.slot] == 0) freeSlots_ |= 1u << share.slot;
    freed_.notify_all();
    return true;
  }
  void work() {
    std::unique_lock lock(mu_);
    for (;;) {
      work_.wait(lock, [&] { return stopping_ || count_ > 0; });
      if (!helpLocked(lock) && stopping_) return;
    }
  }

  const JpegTurnJob job_;
  std::mutex mu_;                  // guards everything below but the threads
  std::condition_variable work_;   // a share was queued, or the threads stop
  std::condition_variable freed_;  // a share was turned
  std::array<JpegShare, size_t{kJpegSlots} * kJpegShares> queue_{};
  size_t head_ = 0, count_ = 0;
  int busy_ = 0;                           // shares being turned
  std::array<int, kJpegSlots> pending_{};  // shares of each slot not yet turned
  unsigned freeSlots_;                     // bit s: slot s may be decoded into
  bool stopping_ = false;
  std::array<std::jthread, kJpegTurners> threads_;
  int started_ = 0;
};

[[gnu::noinline]] void jpegBody(std::span<const uint8_t> data, JpegState* st) {
  jpeg_decompress_struct& cinfo = st->cinfo;
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  st->w = cinfo.image_width, st->h = cinfo.image_height;
  st->coefficients = jpegCoefficientBytes(cinfo);
  if (!checkDecodeSize("jpeg", st->w, st->h, st->coefficients)) {
    st->err.sizeError = true;
    std::longjmp(st->err.jump, 1);
  }
  // A backstop for the estimate above: libjpeg fails to set up whole-image buffers beyond what the
  // image leaves of the limit (with 4 MiB for its small working buffers) instead of allocating them.
  cinfo.mem->max_memory_to_use = static_cast<long>(kMaxBitmapBytes - st->w * st->h * 4 + (int64_t{4} << 20));
  bool inverted = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = inverted ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  int64_t w = cinfo.output_width, h = cinfo.output_height;
  Turn turn = turnFor(st->orientation, w, h);
  // A JPEG is opaque: its RGBA rows are premultiplied as they stand. Every output row is read (a
  // file cut short fails, see jpegEmit), each written to the picture whole.
  st->out.pic = premulPicture(turn.w, turn.h, PixelFill::kUnwritten);
  uint8_t* out = st->out.pic.Pix.data();
  // Turned into columns, every batch writes across the whole picture (see PagesAhead).
  st->ahead = PagesAhead(out, st->out.pic.Pix.size(),
                         turn.dx == 1 || turn.dx == -1 ? PagesAhead::kFromStart : PagesAhead::kSpread);
  // Rows that stay whole rows in their own order (upright, or mirrored top to bottom) are decoded
  // straight into their place in the image.
  const bool direct = !inverted && turn.dx == 1;
  const int64_t batchBytes = w * 4 * kJpegBatch;
  // A tall image is turned on other threads, batch by batch as they are decoded, in slots that
  // stay within a sixteenth of the image; a shorter one here, from one batch. The batches are
  // written whole by the decoder before they are read.
  const int slots = static_cast<int>(std::min<int64_t>(kJpegSlots, h / (16 * kJpegBatch)));
  const bool threaded = !direct && slots >= 2 && std::thread::hardware_concurrency() > 1;
  if (!direct) st->batch.reset(new uint8_t[static_cast<size_t>(batchBytes) * (threaded ? slots : 1)]);
  const JpegTurnJob job{.out = out,
                        .turn = turn,
                        .inverted = inverted,
                        .batch = st->batch.get(),
                        .w = w,
                        .batchBytes = batchBytes};
  if (threaded) {
    st->turners = std::make_unique<JpegTurners>(job, slots);
    st->turners->Start(
        std::min<int>(kJpegTurners, static_cast<int>(std::thread::hardware_concurrency()) - 1));
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    const int64_t y0 = cinfo.output_scanline;
    if (direct) {
      JSAMPROW rows[1] = {out + (turn.origin + y0 * turn.dy) * 4};
      jpeg_read_scanlines(&cinfo, rows, 1);
      continue;
    }
    const int64_t n = std::min<int64_t>(kJpegBatch, h - y0);
    const int slot = threaded ? st->turners->TakeSlot() : 0;
    JSAMPROW rows[kJpegBatch];
    job.rowsOf(slot, n, rows);
    for (int64_t got = 0; got < n;)
      got += jpeg_read_scanlines(&cinfo, rows + got, static_cast<JDIMENSION>(n - got));
    if (threaded) {
      st->turners->Hand(slot, y0, n);
    } else {
      job.run(rows, n, y0, 0, w);
    }
  }
  jpeg_finish_decompress(&cinfo);
  // Every row is in the image once the turning threads have had them all.
  if (st->turners != nullptr) st->turners->Finish();
}

}  // namespace

base::Result<Decoded> decodeJPEG(std::span<const uint8_t> data) {
  auto st = std::make_unique<JpegState>();
  st->out.format = "jpeg";
  st->orientation = exifOrientation(data);
  st->cinfo.err = jpeg_std_error(&st->err.mgr);
  st->err.mgr.error_exit = jpegErrorExit;
  st->err.mgr.emit_message = jpegEmit;
  jpeg_create_decompress(&st->cinfo);
  st->progress.progress_monitor = jpegProgress;
  st->cinfo.progress = &st->progress;
  if (setjmp(st->err.jump)) {
    st->turners.reset();  // the image the threads write to is dropped only after they stop
    jpeg_destroy_decompress(&st->cinfo);
    if (st->err.sizeError) return base::Fail(checkDecodeSize("jpeg", st->w, st->h, st->coefficients).error());
    return base::Fail(fmt::format("ui: jpeg: {}", st->err.message));
  }
  jpegBody(data, st.get());
  jpeg_destroy_decompress(&st->cinfo);
  return std::move(st->out);
}

// ---- GIF ---------------------------------------------------------------------------------------

namespace {

struct GifInput {
  std::span<const uint8_t> data;
  size_t pos = 0;
};

int gifRead(GifFileType* gif, GifByteType* out, int n) {
  auto* in = static_cast<GifInput*>(gif->UserData);
  size_t k = std::min(static_cast<size_t>(std::max(n, 0)), in->data.size() - in->pos);
  std::memcpy(out, in->data.data() + in->pos, k);
  in->pos += k;
  return static_cast<int>(k);
}

struct GifCloser {
  GifFileType* gif;
  ~GifCloser() {
    int e = 0;
    if (gif != nullptr) DGifCloseFile(gif, &e);
  }
};

base::Error gifError(int code) {
  const char* s = GifErrorString(code);
  return base::Error(fmt::format("ui: gif: {}", s != nullptr ? s : "cannot decode"));
}

}  // namespace

base::Result<Decoded> decodeGIF(std::span<const uint8_t> data) {
  GifInput in{data, 0};
  int code = 0;
  GifFileType* gif = DGifOpen(&in, gifRead, &code);
  if (gif == nullptr) return base::Fail(gifError(code));
  GifCloser closer{gif};
  int64_t sw = gif->SWidth, sh = gif->SHeight;
  int transparent = -1;
  for (;;) {
    GifRecordType rec;
    if (DGifGetRecordType(gif, &rec) == GIF_ERROR) return base::Fail(gifError(gif->Error));
    if (rec == TERMINATE_RECORD_TYPE) return base::Fail("ui: gif: the file holds no image");
    if (rec == EXTENSION_RECORD_TYPE) {
      int ext = 0;
      GifByteType* bytes = nullptr;
      if (DGifGetExtension(gif, &ext, &bytes) == GIF_ERROR) return base::Fail(gifError(gif->Error));
      if (ext == GRAPHICS_EXT_FUNC_CODE && bytes != nullptr && bytes[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(bytes[0], bytes + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      while (bytes != nullptr) {
        if (DGifGetExtensionNext(gif, &bytes) == GIF_ERROR) return base::Fail(gifError(gif->Error));
      }
      continue;
    }
    if (rec != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return base::Fail(gifError(gif->Error));
    const GifImageDesc& fd = gif->Image;
    if (sw <= 0 || sh <= 0) sw = fd.Width, sh = fd.Height;
    if (auto ok = checkDecodeSize("gif", fd.Width, fd.Height); !ok) return base::Fail(ok.error());
    const ColorMapObject* map = fd.ColorMap != nullptr ? fd.ColorMap : gif->SColorMap;
    if (map == nullptr) return base::Fail("ui: gif: the image has no colour table");
    // The part of the frame on the screen, whose colour indexes are kept until the whole frame has
    // decoded: a file cut short, or lying about its size, fails before the screen is allocated.
    const int64_t x0 = std::clamp<int64_t>(fd.Left, 0, sw),
                  x1 = std::clamp<int64_t>(int64_t{fd.Left} + fd.Width, 0, sw);
    const int64_t y0 = std::clamp<int64_t>(fd.Top, 0, sh),
                  y1 = std::clamp<int64_t>(int64_t{fd.Top} + fd.Height, 0, sh);
    const int64_t iw = x1 - x0, ih = y1 - y0;
    if (auto ok = checkDecodeSize("gif", sw, sh, iw * ih); !ok) return base::Fail(ok.error());
    // Every row of the indexes is written below (the frame covers rows y0 .. y1 - 1), so they are
    // not cleared first. A frame wholly on the screen, as most are, is decoded straight into
    // them; one reaching past it through a line of its own.
    const bool inside = x0 == fd.Left && iw == fd.Width && y0 == fd.Top && ih == fd.Height;
    std::vector<GifPixelType> line(inside ? 0 : static_cast<size_t>(fd.Width));
    const auto index = std::make_unique_for_overwrite<GifPixelType[]>(static_cast<size_t>(iw * ih));
    // Interlaced images store rows in four passes.
    std::vector<int> order;
    if (fd.Interlace) {
      static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int p = 0; p < 4; p++) {
        for (int r = start[p]; r < fd.Height; r += step[p]) order.push_back(r);
      }
    }
    for (int i = 0; i < fd.Height; i++) {
      const int64_t y = fd.Top + (fd.Interlace ? order[i] : i);
      GifPixelType* at = inside ? index.get() + (y - y0) * iw : line.data();
      if (DGifGetLine(gif, at, fd.Width) == GIF_ERROR) return base::Fail(gifError(gif->Error));
      if (inside || y < y0 || y >= y1 || iw == 0) continue;
      std::memcpy(index.get() + (y - y0) * iw, line.data() + (x0 - fd.Left), static_cast<size_t>(iw));
    }
    // The pixel of each index as it is stored: opaque, or fully transparent (zero) for the
    // transparent index and those past the table. Every pixel is then one table load and one
    // 4-byte store, premultiplied as written.
    std::array<uint32_t, 256> pixelOf{};
    for (int i = 0; i < std::min(map->ColorCount, 256); i++) {
      if (i == transparent) continue;
      const GifColorType& c = map->Colors[i];
      const uint8_t px[4] = {c.Red, c.Green, c.Blue, 255};
      std::memcpy(&pixelOf[static_cast<size_t>(i)], px, 4);
    }
    Decoded out;
    out.format = "gif";
    // Written whole below: the frame's pixels from the table, the screen around it zero.
    out.pic = premulPicture(sw, sh, PixelFill::kUnwritten);
    const PagesAhead ahead(out.pic.Pix.data(), out.pic.Pix.size());
    uint8_t* pix = out.pic.Pix.data();
    for (int64_t y = 0; y < sh; y++) {
      uint8_t* o = pix + y * sw * 4;
      if (y < y0 || y >= y1) {
        std::memset(o, 0, static_cast<size_t>(sw) * 4);
        continue;
      }
      std::memset(o, 0, static_cast<size_t>(x0) * 4);
      const GifPixelType* in = index.get() + (y - y0) * iw;
      uint8_t* f = o + x0 * 4;
      for (int64_t x = 0; x < iw; x++) std::memcpy(f + x * 4, &pixelOf[in[x]], 4);
      std::memset(o + x1 * 4, 0, static_cast<size_t>(sw - x1) * 4);
    }
    return out;
  }
}

// ---- WebP --------------------------------------------------------------------------------------

base::Result<Decoded> decodeWebP(std::span<const uint8_t> data) {
  WebPBitstreamFeatures f;
  VP8StatusCode st = WebPGetFeatures(data.data(), data.size(), &f);
  if (st != VP8_STATUS_OK)
    return base::Fail(fmt::format("ui: webp: cannot read the header (status {})", static_cast<int>(st)));
  if (f.has_animation) return base::Fail("ui: webp: animated images are not supported");
  // libwebp's whole-image buffers: a lossless image decodes into 4 bytes a pixel of its own before
  // it is written out; a lossy one with alpha holds its alpha plane, itself decoded losslessly
  // (up to 4 more bytes a pixel).
  const int64_t pixels = int64_t{f.width} * f.height;
  const int64_t own = f.format == 2 ? 4 * pixels : f.has_alpha ? 5 * pixels : 0;
  if (auto ok = checkDecodeSize("webp", f.width, f.height, own); !ok) return base::Fail(ok.error());
  // Before the image is allocated, its top-left pixel alone is decoded: that checks the container
  // holds all its chunks, the headers and partitions of the bitstream (a 38-byte header claiming
  // a huge image fails here) while decoding only the first rows.
  WebPDecoderConfig probe;
  if (!WebPInitDecoderConfig(&probe)) return base::Fail("ui: webp: cannot start the decoder");
  uint8_t corner[4] = {};
  probe.options.use_cropping = 1;
  probe.options.crop_left = probe.options.crop_top = 0;
  probe.options.crop_width = probe.options.crop_height = 1;
  probe.output.colorspace = MODE_RGBA;
  probe.output.is_external_memory = 1;
  probe.output.u.RGBA.rgba = corner;
  probe.output.u.RGBA.stride = 4;
  probe.output.u.RGBA.size = sizeof corner;
  if (WebPDecode(data.data(), data.size(), &probe) != VP8_STATUS_OK) {
    WebPFreeDecBuffer(&probe.output);
    return base::Fail("ui: webp: the image data is corrupt or truncated");
  }
  WebPFreeDecBuffer(&probe.output);
  Decoded out;
  out.format = "webp";
  out.pic = premulPicture(f.width, f.height, PixelFill::kUnwritten);  // written whole, or dropped
  const PagesAhead ahead(out.pic.Pix.data(), out.pic.Pix.size());
  if (WebPDecodeRGBAInto(data.data(), data.size(), out.pic.Pix.data(), out.pic.Pix.size(),
                         static_cast<int>(out.pic.Stride)) == nullptr) {
    return base::Fail("ui: webp: the image data is corrupt or truncated");
  }
  if (f.has_alpha) premultiply(out.pic.Pix.data(), static_cast<size_t>(pixels));
  return out;
}

}  // namespace navo::ui
