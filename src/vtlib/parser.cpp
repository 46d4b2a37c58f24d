#include "vtlib/parser.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vtlib {

namespace {

// The end of the run of printable ASCII (0x20 to 0x7E) starting at p. Most of a terminal's
// output is such runs, so they are scanned 16 bytes at a time where SSE2 is there: as signed
// bytes, the controls below 0x20 and every byte from 0x80 compare less than 0x20, and DEL is
// matched on its own.
[[gnu::always_inline]] inline const uint8_t* AsciiRunEnd(const uint8_t* p, const uint8_t* end) {
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(0x20), del = _mm_set1_epi8(0x7F);
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    int stop = _mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, del)));
    if (stop != 0) return p + __builtin_ctz(unsigned(stop));
    p += 16;
  }
#endif
  while (p < end && *p >= 0x20 && *p < 0x7F) ++p;
  return p;
}

// The length of the UTF-8 sequence at p when all of it is in [p, end) with a valid lead byte and
// continuation bytes, with its code point in *cp (U+FFFD for overlong forms, surrogates and
// values past U+10FFFF); 0 otherwise.
size_t DecodeWholeUtf8(const uint8_t* p, const uint8_t* end, uint32_t* cp) {
  uint8_t c = p[0];
  size_t n;
  uint32_t v, min;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, v = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, v = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, v = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (size_t(end - p) < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    v = (v << 6) | (p[i] & 0x3F);
  }
  *cp = (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) ? 0xFFFD : v;
  return n;
}

// The end of the run of string bytes (anything but C0 controls and DEL) starting at p: OSC and
// DCS payloads are scanned 16 bytes at a time where SSE2 is there.
const uint8_t* StringRunEnd(const uint8_t* p, const uint8_t* end) {
#if defined(__SSE2__)
  const __m128i c0_top = _mm_set1_epi8(0x1F), del = _mm_set1_epi8(0x7F);
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // v <= 0x1F as unsigned bytes: the minimum of v and 0x1F is v.
    __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, c0_top), v);
    int stop = _mm_movemask_epi8(_mm_or_si128(control, _mm_cmpeq_epi8(v, del)));
    if (stop != 0) return p + __builtin_ctz(unsigned(stop));
    p += 16;
  }
#endif
  while (p < end && *p >= 0x20 && *p != 0x7F) ++p;
  return p;
}

#if defined(__SSE2__)
// The parameters of a CSI sequence whose parameter bytes are the first `stop` (1 to 15) of the
// 16 in `v` (each byte minus '0'), read at once: 16-bit lane i of *lo (lanes 0 to 7) and *hi
// (lanes 8 to 15) gets the value of the number ending just before byte i, and bit i of *ends is
// set for each byte i that ends a parameter (the separators and the final byte at `stop`). A
// number's digits are the lanes one to three bytes before its end, each kept only while every
// byte between it and the end is a digit, so a separator cuts the number before it off; the
// value is then ones + 10 tens + 100 hundreds, all lanes at a time. False, with nothing read,
// when a number has four digits or more (leading zeros, large values: the scalar reader's, which
// clamps them).
inline bool ParamsAtSeparators(__m128i v, unsigned stop, __m128i* lo, __m128i* hi, uint32_t* ends) {
  const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(9)), v);
  const uint32_t end_bits = ~uint32_t(_mm_movemask_epi8(digit)) & ((2u << stop) - 1);
  const __m128i d = _mm_and_si128(v, digit);  // digit values, zero elsewhere
  // Lane i of run_k: bytes i-1 to i-k are all digits.
  const __m128i run1 = _mm_slli_si128(digit, 1);
  const __m128i run2 = _mm_and_si128(run1, _mm_slli_si128(digit, 2));
  const __m128i run4 = _mm_and_si128(_mm_and_si128(run2, _mm_slli_si128(digit, 3)), _mm_slli_si128(digit, 4));
  if ((uint32_t(_mm_movemask_epi8(run4)) & end_bits) != 0) return false;
  const __m128i ones = _mm_slli_si128(d, 1);
  const __m128i tens = _mm_and_si128(_mm_slli_si128(d, 2), run1);
  const __m128i hundreds = _mm_and_si128(_mm_slli_si128(d, 3), run2);
  // tens * 10 as (tens << 3) + 2 tens on 16-bit lanes: a digit shifted by 3 stays in its byte.
  const __m128i low = _mm_add_epi8(ones, _mm_add_epi8(_mm_slli_epi16(tens, 3), _mm_add_epi8(tens, tens)));
  const __m128i zero = _mm_setzero_si128(), hundred = _mm_set1_epi16(100);
  *lo = _mm_add_epi16(_mm_unpacklo_epi8(low, zero),
                      _mm_mullo_epi16(_mm_unpacklo_epi8(hundreds, zero), hundred));
  *hi = _mm_add_epi16(_mm_unpackhi_epi8(low, zero),
                      _mm_mullo_epi16(_mm_unpackhi_epi8(hundreds, zero), hundred));
  *ends = end_bits;
  return true;
}

// For the parameters read by ParamsAtSeparators from the sequence at p (its final byte at
// `stop`): when they are one direct colour, 38;2;r;g;b or 48;2;r;g;b and nothing else, with an
// 'm' after them, true, with 0 (foreground) or 1 (background) in *which and the components,
// clamped at 255, in *rgb (red lowest). The first five bytes are matched as one word, the three
// components are the three ends after them, the last one the final byte's.
[[gnu::always_inline]] inline bool DirectColour(const uint8_t* p, unsigned stop, __m128i lo, __m128i hi,
                                                uint32_t ends, uint32_t* which, uint32_t* rgb) {
  uint64_t head;
  std::memcpy(&head, p, sizeof head);
  // "38;2;" as a little-endian word; "48;2;" is one more.
  constexpr uint64_t kForeground =
      uint64_t('3') | uint64_t('8') << 8 | uint64_t(';') << 16 | uint64_t('2') << 24 | uint64_t(';') << 32;
  const uint64_t kind = (head & 0xFFFFFFFFFFull) - kForeground;
  if (kind > 1 || p[stop] != 'm') return false;
  // The ends past the first five bytes: exactly three, the last at the final byte (set in ends
  // always). The two between the components may be ':' as well as ';': after "38;2;" the next
  // three parameters are the colour either way, as SgrList reads them.
  const uint32_t first = ends & ~uint32_t(0x1F), second = first & (first - 1), third = second & (second - 1);
  if (third != (1u << stop)) return false;
  const unsigned r_end = unsigned(__builtin_ctz(first)), g_end = unsigned(__builtin_ctz(second));
  // Lanes of 16 bits narrowed to bytes with unsigned saturation: the clamp at 255.
  alignas(16) uint8_t bytes[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(bytes), _mm_packus_epi16(lo, hi));
  *which = uint32_t(kind);
  *rgb = uint32_t(bytes[r_end]) | uint32_t(bytes[g_end]) << 8 | uint32_t(bytes[stop]) << 16;
  return true;
}
#endif

}  // namespace

void Parser::Control(uint8_t c) {
  if (c == 0x18 || c == 0x1A)
    state_ = State::kGround;
  else
    h_.Execute(c);
}

void Parser::Reset() {
  state_ = State::kGround;
  utf8_need_ = 0;
  Clear();
  payload_.clear();
  payload_.shrink_to_fit();
}

void Parser::Clear() {
  params_.count = 0;
  params_.colon_mask = 0;
  current_ = 0;
  have_param_ = false;
  intermediates_ = 0;
  intermediate_count_ = 0;
}

void Parser::Collect(uint8_t c) {
  if (intermediate_count_ < 3) intermediates_ |= uint32_t(c) << (8 * intermediate_count_);
  intermediate_count_++;
}

void Parser::Param(uint8_t c) {
  if (c >= '0' && c <= '9') {
    current_ = current_ * 10 + (c - '0');
    if (current_ > CsiParams::kMaxParamValue) current_ = CsiParams::kMaxParamValue;
    have_param_ = true;
    return;
  }
  // ';' or ':' ends the current parameter.
  if (params_.count < CsiParams::kMaxParams) {
    params_.values[params_.count++] = uint16_t(current_);
  }
  if (c == ':' && params_.count < CsiParams::kMaxParams) params_.colon_mask |= 1u << params_.count;
  current_ = 0;
  have_param_ = false;
}

// Hands the CSI sequence read whole (its parameters in params_, its final byte at `fin`) to the
// handler and returns the byte after what was consumed. An SGR takes the run of printable ASCII
// right after it along (SgrThenAscii): true-colour output sends an SGR and a character or two
// for nearly every cell, and one call for both saves a pass of Feed's loop and a call.
[[gnu::always_inline]] inline const uint8_t* Parser::SgrTextEnd(const uint8_t* after, const uint8_t* end) {
  // The run is most often one character before the next SGR (a cell each in true-colour
  // output), which is told without scanning.
  if (after < end && *after >= 0x20 && *after < 0x7F)
    return end - after >= 2 && after[1] == 0x1B ? after + 1 : AsciiRunEnd(after, end);
  return after;
}

[[gnu::always_inline]] inline const uint8_t* Parser::DispatchWhole(const uint8_t* fin, const uint8_t* end) {
  FlushCells();
  const uint8_t* const after = fin + 1;
  if (*fin != 'm') {
    h_.CsiDispatch(params_, 0, *fin);
    return after;
  }
  const uint8_t* const run_end = SgrTextEnd(after, end);
  h_.SgrThenAscii(params_, after, size_t(run_end - after));
  return run_end;
}

[[gnu::always_inline]] inline const uint8_t* Parser::WholeCsi(const uint8_t* p, const uint8_t* end) {
#if defined(__SSE2__)
  // Where the parameter bytes (digits, ':' and ';': 0x30 to 0x3B) stop, found 16 bytes at once.
  // When a final byte stops them within those 16, every parameter of the sequence (of up to
  // three digits) is read at once (ParamsAtSeparators), each value landing in the lane of the
  // byte that ends it.
  if (end - p >= 16) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i v = _mm_sub_epi8(raw, _mm_set1_epi8(0x30));
    const __m128i in = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x0B)), v);
    const unsigned out = ~unsigned(_mm_movemask_epi8(in)) & 0xFFFFu;
    const unsigned stop = unsigned(__builtin_ctz(out | 0x10000u));
    if (out != 0 && p[stop] >= 0x40 && p[stop] <= 0x7E) {
      if (stop == 0) {
        params_.count = 0;
        params_.colon_mask = 0;
        return DispatchWhole(p, end);
      }
      __m128i lo, hi;
      uint32_t ends;  // bit i: byte i ends a parameter (a ';', a ':' or the final byte)
      if (ParamsAtSeparators(v, stop, &lo, &hi, &ends)) {
        uint32_t which, rgb;
        if (DirectColour(p, stop, lo, hi, ends, &which, &rgb)) {
          const uint8_t* const after = p + stop + 1;
          const uint8_t* const run_end = SgrTextEnd(after, end);
          if (run_end - after == 1) {
            // A cell of true-colour output: batched, the handler takes a run of them at once.
            batch_[batched_++] = DirectColourCell{rgb, which != 0, *after};
            if (batched_ == kBatch) FlushCells();
          } else {
            FlushCells();
            h_.DirectColourThenAscii(which != 0, rgb, after, size_t(run_end - after));
          }
          return run_end;
        }
        alignas(16) uint16_t values[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(values), lo);
        _mm_store_si128(reinterpret_cast<__m128i*>(values + 8), hi);
        // The values are taken in order of their ends, lowest first: a compress the lanes
        // cannot do themselves, a few instructions a parameter.
        uint16_t* out = params_.values;
        uint32_t left = ends;
        do {
          *out++ = values[__builtin_ctz(left)];
          left &= left - 1;
        } while (left != 0);
        const int count = int(out - params_.values);
        // ':' joins the parameter after it to the one before: bit k + 1 for the k-th end.
        uint32_t colons = 0;
        const uint32_t colon = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(raw, _mm_set1_epi8(':')))) & ends;
        if (colon != 0) {
          int k = 0;
          for (uint32_t left = ends; left != 0; left &= left - 1, ++k)
            if (colon & left & (~left + 1)) colons |= 1u << (k + 1);
        }
        params_.count = count;
        params_.colon_mask = colons;
        return DispatchWhole(p + stop, end);
      }
    }
  }
#endif
  const uint8_t* const start = p;
  int count = 0;
  uint32_t colons = 0;
  for (;;) {
    const uint8_t* digits = p;
    uint32_t v = 0;
    while (p < end) {
      uint32_t d = uint32_t(*p) - '0';
      if (d > 9) break;
      v = v * 10 + d;
      ++p;
    }
    // Five digits cannot overflow; longer numbers (leading zeros, clamped values) and the end
    // of the data are the byte-by-byte path's.
    if (p == end || p - digits > 5) return nullptr;
    const uint8_t c = *p++;
    if (c == ';' || c == ':') {
      if (count < CsiParams::kMaxParams)
        params_.values[count++] = uint16_t(std::min(v, CsiParams::kMaxParamValue));
      if (c == ':' && count < CsiParams::kMaxParams) colons |= 1u << count;
      continue;
    }
    if (c < 0x40 || c > 0x7E) return nullptr;  // a private marker, an intermediate, a control
    // As at the final byte of the state machine: the last parameter counts when any parameter
    // byte was seen.
    if (p - 1 > start && count < CsiParams::kMaxParams)
      params_.values[count++] = uint16_t(std::min(v, CsiParams::kMaxParamValue));
    params_.count = count;
    params_.colon_mask = colons;
    return DispatchWhole(p - 1, end);
  }
}

void Parser::FlushUtf8Invalid() {
  utf8_need_ = 0;
  h_.Print(0xFFFD);
}

void Parser::Utf8Byte(uint8_t c) {
  if (utf8_need_) {
    if ((c & 0xC0) == 0x80) {
      utf8_cp_ = (utf8_cp_ << 6) | (c & 0x3F);
      if (++utf8_seen_ == utf8_need_) {
        utf8_need_ = 0;
        uint32_t cp = utf8_cp_;
        if (cp < utf8_min_ || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        h_.Print(cp);
      }
      return;
    }
    FlushUtf8Invalid();  // the sequence broke off; this byte starts afresh
  }
  if (c >= 0xC2 && c <= 0xDF) {
    utf8_need_ = 1;
    utf8_cp_ = c & 0x1F;
    utf8_min_ = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    utf8_need_ = 2;
    utf8_cp_ = c & 0x0F;
    utf8_min_ = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    utf8_need_ = 3;
    utf8_cp_ = c & 0x07;
    utf8_min_ = 0x10000;
  } else {
    h_.Print(0xFFFD);
    return;
  }
  utf8_seen_ = 0;
}

void Parser::FinishOsc(bool bel) {
  if (!payload_overflow_) h_.OscDispatch(payload_, bel);
  payload_.clear();
  if (payload_.capacity() > 4096) payload_.shrink_to_fit();
  payload_overflow_ = false;
}

void Parser::Feed(const uint8_t* data, size_t len) {
  const uint8_t* end = data + len;
  const uint8_t* p = data;
  while (p < end) {
    uint8_t c = *p;
    switch (state_) {
      case State::kGround: {
        if (c >= 0x20 && c < 0x7F && !utf8_need_) {
          const uint8_t* run = p;
          p = AsciiRunEnd(p, end);
          h_.PrintAscii(run, size_t(p - run));
          continue;
        }
        if (c >= 0x80) {
          // A whole, well-formed sequence in the buffer is decoded in one step instead of a
          // pass of the loop and the byte decoder per byte; the result is what the byte
          // decoder would give (U+FFFD for overlong forms, surrogates and values past U+10FFFF).
          if (!utf8_need_) {
            uint32_t cp;
            size_t n = DecodeWholeUtf8(p, end, &cp);
            if (n != 0) {
              h_.Print(cp);
              p += n;
              continue;
            }
          }
          Utf8Byte(c);
          break;
        }
        if (utf8_need_) FlushUtf8Invalid();
        if (c == 0x1B) {
          // ESC [ is by far the most common pair: go straight to the CSI state rather than
          // through a pass of the loop for the escape state.
          if (p + 1 < end && p[1] == '[') {
            // A whole plain CSI sequence in the buffer is read and dispatched in one go, from
            // the ground state and back to it (it sets the parameters it hands over; the rest
            // of the sequence state is cleared by whatever enters the state machine).
            // Sequences that follow one another (each with the text an SGR takes along) are
            // read in this loop, without a pass of the state machine's loop for each; one that
            // cannot be read whole is left to the next pass, which gives it to the state machine.
            const uint8_t* const first = p;
            while (const uint8_t* after = WholeCsi(p + 2, end)) {
              p = after;
              if (end - p < 2 || p[0] != 0x1B || p[1] != '[') break;
            }
            FlushCells();
            if (p != first) continue;
            Clear();
            state_ = State::kCsiEntry;
            p += 2;
            continue;
          }
          Clear();
          state_ = State::kEscape;
        } else if (c < 0x20) {
          h_.Execute(c);
        } else if (c >= 0x20 && c < 0x7F) {
          continue;  // re-run the ASCII path now that the decoder is clear
        }
        break;
      }
      case State::kEscape:
        if (c == 0x1B) {
          Clear();
          break;
        }
        if (c < 0x20) {
          Control(c);
          break;
        }
        if (c >= 0x20 && c <= 0x2F) {
          Collect(c);
          state_ = State::kEscapeIntermediate;
          break;
        }
        if (c == '[') {
          Clear();
          state_ = State::kCsiEntry;
          break;
        }
        if (c == ']') {
          payload_.clear();
          payload_overflow_ = false;
          string_esc_ = false;
          state_ = State::kOscString;
          break;
        }
        if (c == 'P') {
          Clear();
          payload_.clear();
          payload_overflow_ = false;
          string_esc_ = false;
          state_ = State::kDcsEntry;
          break;
        }
        if (c == 'X' || c == '^' || c == '_') {
          string_esc_ = false;
          state_ = State::kSosPmApc;
          break;
        }
        if (c >= 0x30 && c <= 0x7E) {
          h_.EscDispatch(intermediates_, c);
        }
        state_ = State::kGround;
        break;
      case State::kEscapeIntermediate:
        if (c == 0x1B) {
          Clear();
          state_ = State::kEscape;
          break;
        }
        if (c < 0x20) {
          Control(c);
          break;
        }
        if (c <= 0x2F) {
          Collect(c);
          break;
        }
        if (c <= 0x7E) h_.EscDispatch(intermediates_, c);
        state_ = State::kGround;
        break;
      case State::kCsiEntry:
      case State::kCsiParam:
      case State::kCsiIntermediate:
      case State::kCsiIgnore:
      case State::kDcsEntry:
      case State::kDcsParam:
      case State::kDcsIntermediate:
      case State::kDcsIgnore: {
        if (state_ == State::kCsiEntry || state_ == State::kCsiParam) {
          // CSI fast path: parameters (digits, ';' and ':') and the final byte are read in one
          // tight loop, without a pass of the state machine per byte. Any other byte (a private
          // marker, an intermediate, a control, the end of the data) leaves the loop with the
          // state and parameters exactly as the byte-by-byte path would have them there, and
          // that path takes over from the same byte.
          if (state_ == State::kCsiEntry && c >= 0x3C && c <= 0x3F) {
            Collect(c);
            state_ = State::kCsiParam;
            ++p;
          }
          // The value being read, whether it has a digit, and whether any parameter byte was
          // seen stay in registers for the loop and are stored back once after it.
          uint32_t cur = current_;
          bool have = have_param_, any = false;
          while (p < end) {
            c = *p;
            if (uint8_t(c - '0') <= 9) {
              cur = std::min<uint32_t>(cur * 10 + uint32_t(c - '0'), CsiParams::kMaxParamValue);
              have = true;
            } else if (c == ';' || c == ':') {
              // As Param: ';' or ':' ends the current parameter.
              if (params_.count < CsiParams::kMaxParams) params_.values[params_.count++] = uint16_t(cur);
              if (c == ':' && params_.count < CsiParams::kMaxParams)
                params_.colon_mask |= 1u << params_.count;
              cur = 0;
              have = false;
            } else {
              break;
            }
            any = true;
            ++p;
          }
          current_ = cur;
          have_param_ = have;
          if (any) state_ = State::kCsiParam;
          if (p == end) continue;
          if (c >= 0x40 && c <= 0x7E) {
            if ((have_param_ || params_.count > 0 || state_ == State::kCsiParam) &&
                params_.count < CsiParams::kMaxParams)
              params_.values[params_.count++] = uint16_t(current_);
            h_.CsiDispatch(params_, intermediates_, c);
            state_ = State::kGround;
            ++p;
            continue;
          }
        }
        bool dcs = state_ >= State::kDcsEntry;
        if (c == 0x1B) {
          if (state_ == State::kDcsIgnore) {
            string_esc_ = true;
            break;
          }
          Clear();
          state_ = State::kEscape;
          break;
        }
        if (dcs && state_ == State::kDcsIgnore) {
          if (string_esc_ && c == '\\') state_ = State::kGround;
          string_esc_ = false;
          break;
        }
        if (c < 0x20) {
          if (c == 0x18 || c == 0x1A) {
            state_ = State::kGround;
            break;
          }
          if (!dcs) h_.Execute(c);
          break;
        }
        if (c == 0x7F) break;
        if (state_ == State::kCsiIgnore) {
          if (c >= 0x40 && c <= 0x7E) state_ = State::kGround;
          break;
        }
        if (c >= 0x30 && c <= 0x3F) {
          if (state_ == State::kCsiIntermediate || state_ == State::kDcsIntermediate) {
            state_ = dcs ? State::kDcsIgnore : State::kCsiIgnore;
            break;
          }
          if (c >= 0x3C) {  // private marker, only first
            if (state_ == State::kCsiEntry || state_ == State::kDcsEntry) {
              Collect(c);
              state_ = dcs ? State::kDcsParam : State::kCsiParam;
            } else
              state_ = dcs ? State::kDcsIgnore : State::kCsiIgnore;
            break;
          }
          Param(c);
          state_ = dcs ? State::kDcsParam : State::kCsiParam;
          break;
        }
        if (c >= 0x20 && c <= 0x2F) {
          Collect(c);
          state_ = dcs ? State::kDcsIntermediate : State::kCsiIntermediate;
          break;
        }
        if (c >= 0x40 && c <= 0x7E) {
          if ((have_param_ || params_.count > 0 || state_ == State::kCsiParam ||
               state_ == State::kDcsParam) &&
              params_.count < CsiParams::kMaxParams) {
            params_.values[params_.count++] = uint16_t(current_);
          }
          if (intermediate_count_ > 3) {
            state_ = dcs ? State::kDcsIgnore : State::kGround;
            break;
          }
          if (!dcs) {
            h_.CsiDispatch(params_, intermediates_, c);
            state_ = State::kGround;
          } else {
            dcs_params_ = params_;
            dcs_intermediates_ = intermediates_;
            dcs_final_ = c;
            payload_.clear();
            payload_overflow_ = false;
            string_esc_ = false;
            state_ = State::kDcsPassthrough;
          }
          break;
        }
        state_ = dcs ? State::kDcsIgnore : State::kCsiIgnore;
        break;
      }
      case State::kOscString:
      case State::kDcsPassthrough:
      case State::kSosPmApc: {
        if (string_esc_) {
          string_esc_ = false;
          if (c == '\\') {
            if (state_ == State::kOscString)
              FinishOsc(false);
            else if (state_ == State::kDcsPassthrough && !payload_overflow_)
              h_.DcsDispatch(dcs_params_, dcs_intermediates_, dcs_final_, payload_);
            payload_.clear();
            state_ = State::kGround;
            break;
          }
          // ESC followed by something else: the string is cancelled; ESC starts a sequence.
          payload_.clear();
          Clear();
          state_ = State::kEscape;
          continue;
        }
        if (c == 0x1B) {
          string_esc_ = true;
          break;
        }
        if (c == 0x07 && state_ == State::kOscString) {
          FinishOsc(true);
          state_ = State::kGround;
          break;
        }
        if (c == 0x18 || c == 0x1A) {
          payload_.clear();
          state_ = State::kGround;
          break;
        }
        if (state_ == State::kSosPmApc) {
          // Skip quickly to the next ESC, BEL, CAN or SUB.
          ++p;
          while (p < end && *p != 0x1B && *p != 0x18 && *p != 0x1A) ++p;
          continue;
        }
        // Other C0 controls and DEL inside a string are ignored: they never reach a handler, so
        // no answer that echoes part of a string can carry one to the program's input.
        if (c < 0x20 || c == 0x7F) break;
        size_t cap = state_ == State::kOscString ? kMaxOsc : kMaxDcs;
        const uint8_t* run = p;
        p = StringRunEnd(p, end);
        if (!payload_overflow_) {
          size_t n = size_t(p - run);
          if (payload_.size() + n > cap) {
            payload_overflow_ = true;
            payload_.clear();
            payload_.shrink_to_fit();
          } else {
            payload_.append(reinterpret_cast<const char*>(run), n);
          }
        }
        continue;
      }
    }
    ++p;
  }
}

}  // namespace vtlib
