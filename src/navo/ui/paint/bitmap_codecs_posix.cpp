// Decoders of the platform's image libraries: JPEG (libjpeg-turbo), GIF (giflib, first frame)
// and WebP (libwebp).
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <jerror.h>
#include <webp/decode.h>

#include "navo/ui/paint/bitmap.h"

namespace navo::ui {

namespace {

// ---- JPEG --------------------------------------------------------------------------------------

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

// Warnings are dropped, except the premature end of the data: a truncated file is an error, not
// a picture padded with grey.
void jpegEmit(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) jpegErrorExit(cinfo);
}

}  // namespace

namespace {

// The decoding state; the function that calls setjmp changes none of its own locals afterwards
// (their values would be indeterminate after the jump), so everything lives here.
struct JpegState {
  jpeg_decompress_struct cinfo;
  JpegError err;
  Decoded out;
  std::vector<uint8_t> cmyk;
  int64_t w = 0, h = 0;
};

[[gnu::noinline]] void jpegBody(std::span<const uint8_t> data, JpegState* st) {
  jpeg_decompress_struct& cinfo = st->cinfo;
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  st->w = cinfo.image_width, st->h = cinfo.image_height;
  if (!checkDecodeSize("jpeg", st->w, st->h)) {
    st->err.sizeError = true;
    std::longjmp(st->err.jump, 1);
  }
  bool inverted = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = inverted ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  int64_t w = cinfo.output_width, h = cinfo.output_height;
  st->out.pic = rgbaPicture(w, h);
  if (inverted) st->cmyk.resize(static_cast<size_t>(w) * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    uint8_t* row = st->out.pic.Pix.data() + size_t{cinfo.output_scanline} * w * 4;
    JSAMPROW rows[1] = {inverted ? st->cmyk.data() : row};
    jpeg_read_scanlines(&cinfo, rows, 1);
    if (inverted) {
      // Adobe writes CMYK inverted: each stored value is 255 - ink.
      for (int64_t x = 0; x < w; x++) {
        const uint8_t* c = st->cmyk.data() + x * 4;
        for (int k = 0; k < 3; k++) row[x * 4 + k] = static_cast<uint8_t>((c[k] * c[3] + 127) / 255);
        row[x * 4 + 3] = 255;
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
}

}  // namespace

base::Result<Decoded> decodeJPEG(std::span<const uint8_t> data) {
  auto st = std::make_unique<JpegState>();
  st->out.format = "jpeg";
  st->cinfo.err = jpeg_std_error(&st->err.mgr);
  st->err.mgr.error_exit = jpegErrorExit;
  st->err.mgr.emit_message = jpegEmit;
  jpeg_create_decompress(&st->cinfo);
  if (setjmp(st->err.jump)) {
    jpeg_destroy_decompress(&st->cinfo);
    if (st->err.sizeError) return base::Fail(checkDecodeSize("jpeg", st->w, st->h).error());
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
    if (auto ok = checkDecodeSize("gif", sw, sh); !ok) return base::Fail(ok.error());
    if (auto ok = checkDecodeSize("gif", fd.Width, fd.Height); !ok) return base::Fail(ok.error());
    const ColorMapObject* map = fd.ColorMap != nullptr ? fd.ColorMap : gif->SColorMap;
    if (map == nullptr) return base::Fail("ui: gif: the image has no colour table");
    Decoded out;
    out.format = "gif";
    out.pic = rgbaPicture(sw, sh);
    std::vector<GifPixelType> line(static_cast<size_t>(fd.Width));
    // Interlaced images store rows in four passes.
    std::vector<int> order;
    if (fd.Interlace) {
      static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int p = 0; p < 4; p++) {
        for (int r = start[p]; r < fd.Height; r += step[p]) order.push_back(r);
      }
    }
    for (int i = 0; i < fd.Height; i++) {
      if (DGifGetLine(gif, line.data(), fd.Width) == GIF_ERROR) return base::Fail(gifError(gif->Error));
      int64_t y = fd.Top + (fd.Interlace ? order[i] : i);
      if (y < 0 || y >= sh) continue;
      for (int j = 0; j < fd.Width; j++) {
        int64_t x = fd.Left + j;
        int idx = line[j];
        if (x < 0 || x >= sw || idx == transparent || idx >= map->ColorCount) continue;
        const GifColorType& c = map->Colors[idx];
        uint8_t* o = out.pic.Pix.data() + (y * sw + x) * 4;
        o[0] = c.Red, o[1] = c.Green, o[2] = c.Blue, o[3] = 255;
      }
    }
    return out;
  }
}

// ---- WebP --------------------------------------------------------------------------------------

base::Result<Decoded> decodeWebP(std::span<const uint8_t> data) {
  WebPBitstreamFeatures f;
  VP8StatusCode st = WebPGetFeatures(data.data(), data.size(), &f);
  if (st != VP8_STATUS_OK) return base::Fail(fmt::format("ui: webp: cannot read the header (status {})", static_cast<int>(st)));
  if (f.has_animation) return base::Fail("ui: webp: animated images are not supported");
  if (auto ok = checkDecodeSize("webp", f.width, f.height); !ok) return base::Fail(ok.error());
  Decoded out;
  out.format = "webp";
  out.pic = rgbaPicture(f.width, f.height);
  if (WebPDecodeRGBAInto(data.data(), data.size(), out.pic.Pix.data(), out.pic.Pix.size(),
                         static_cast<int>(out.pic.Stride)) == nullptr) {
    return base::Fail("ui: webp: the image data is corrupt or truncated");
  }
  return out;
}

}  // namespace navo::ui
