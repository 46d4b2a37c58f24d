// A VT500-style escape sequence parser with UTF-8 decoding. Bytes go in; printable code points,
// C0/C1 controls and complete sequences come out through a Handler. Bounded on hostile input:
// parameter values clamp at kMaxParamValue, at most kMaxParams parameters are kept, OSC and DCS
// payloads stop growing at their caps (the sequence is then dropped whole), so no input makes
// the parser's memory grow without limit. OSC and DCS payloads never hold C0 controls or DEL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vtlib {

struct CsiParams {
  static constexpr int kMaxParams = 32;
  static constexpr uint32_t kMaxParamValue = 65535;
  uint16_t values[kMaxParams];
  // Bit i set: parameter i was joined to the previous one by ':' (a sub-parameter).
  uint32_t colon_mask = 0;
  int count = 0;
  uint32_t Get(int i, uint32_t def) const { return i < count && values[i] ? values[i] : def; }
  uint32_t Raw(int i) const { return i < count ? values[i] : 0; }
  bool IsSub(int i) const { return i < count && (colon_mask >> i) & 1; }
};

// A cell of true-colour output: an SGR of one direct colour (as DirectColourThenAscii takes it)
// and the one printable ASCII character after it.
struct DirectColourCell {
  uint32_t rgb;
  bool background;
  uint8_t ch;
};

class Handler {
 public:
  virtual ~Handler() = default;
  // A run of printable code points (never empty); ASCII runs come as bytes for speed.
  virtual void PrintAscii(const uint8_t* data, size_t len) = 0;
  virtual void Print(uint32_t cp) = 0;
  virtual void Execute(uint8_t c) = 0;
  // `intermediates` holds up to two intermediate bytes (and the private marker, e.g. '?').
  virtual void CsiDispatch(const CsiParams& params, uint32_t intermediates, uint8_t final) = 0;
  // An SGR sequence (final 'm', no private marker or intermediate) and the run of printable
  // ASCII that follows it (`len` may be 0): the same as CsiDispatch(params, 0, 'm') and then
  // PrintAscii(data, len) when len is not 0, which a handler may do in one step.
  virtual void SgrThenAscii(const CsiParams& params, const uint8_t* data, size_t len) {
    CsiDispatch(params, 0, 'm');
    if (len != 0) PrintAscii(data, len);
  }
  // An SGR of one direct colour and nothing else (38;2;r;g;b for the foreground, 48;2;r;g;b for
  // the background, the components separated by ';' or ':'), its components clamped at 255 as
  // SGR clamps them (red in the low byte of `rgb`, then green, then blue), and the run of
  // printable ASCII after it: the same as SgrThenAscii with those five parameters. True-colour
  // output sends one before nearly every cell, and the parser tells it from the sequence's bytes
  // without handing the parameters over.
  virtual void DirectColourThenAscii(bool background, uint32_t rgb, const uint8_t* data, size_t len) {
    CsiParams params;
    params.values[0] = background ? 48 : 38;
    params.values[1] = 2;
    params.values[2] = uint16_t(rgb & 0xFF);
    params.values[3] = uint16_t((rgb >> 8) & 0xFF);
    params.values[4] = uint16_t((rgb >> 16) & 0xFF);
    params.count = 5;
    SgrThenAscii(params, data, len);
  }
  // Cells of true-colour output one after the other in the input (`n` of them, at least one):
  // the same as DirectColourThenAscii for each in turn, which a handler may do in one loop.
  virtual void DirectColourCells(const DirectColourCell* cells, size_t n) {
    for (size_t i = 0; i < n; ++i) DirectColourThenAscii(cells[i].background, cells[i].rgb, &cells[i].ch, 1);
  }
  virtual void EscDispatch(uint32_t intermediates, uint8_t final) = 0;
  virtual void OscDispatch(const std::string& data, bool bel_terminated) = 0;
  virtual void DcsDispatch(const CsiParams& params, uint32_t intermediates, uint8_t final,
                           const std::string& data) = 0;
};

class Parser {
 public:
  static constexpr size_t kMaxOsc = 8u << 20;  // OSC 52 clipboard payloads can be large
  static constexpr size_t kMaxDcs = 64u << 10;

  explicit Parser(Handler& handler) : h_(handler) {}
  void Feed(const uint8_t* data, size_t len);
  void Reset();

 private:
  enum class State : uint8_t {
    kGround,
    kEscape,
    kEscapeIntermediate,
    kCsiEntry,
    kCsiParam,
    kCsiIntermediate,
    kCsiIgnore,
    kOscString,
    kDcsEntry,
    kDcsParam,
    kDcsIntermediate,
    kDcsPassthrough,
    kDcsIgnore,
    kSosPmApc,
  };
  void Clear();
  void Control(uint8_t c);  // a C0 control in an escape sequence: CAN and SUB cancel it, others run
  void Param(uint8_t c);
  // Reads the parameters and final byte of a CSI sequence starting at p (after ESC [) and
  // dispatches it, when all of it is in [p, end) and it has no private marker, intermediate or
  // control inside; returns the byte after it (after the text an SGR took along), or null
  // (nothing done) for anything else.
  const uint8_t* WholeCsi(const uint8_t* p, const uint8_t* end);
  const uint8_t* DispatchWhole(const uint8_t* fin, const uint8_t* end);
  // The end of the run of printable ASCII an SGR ending just before `after` takes along.
  static const uint8_t* SgrTextEnd(const uint8_t* after, const uint8_t* end);
  // Hands the cells batched so far to the handler: before any other call to it, and when the
  // run of sequences read whole ends.
  void FlushCells() {
    if (batched_ != 0) {
      h_.DirectColourCells(batch_, batched_);
      batched_ = 0;
    }
  }
  void Collect(uint8_t c);
  void FinishOsc(bool bel);
  void Utf8Byte(uint8_t c);
  void FlushUtf8Invalid();

  Handler& h_;
  State state_ = State::kGround;
  CsiParams params_;
  uint32_t current_ = 0;
  bool have_param_ = false;
  uint32_t intermediates_ = 0;
  int intermediate_count_ = 0;
  std::string payload_;
  bool payload_overflow_ = false;
  bool string_esc_ = false;  // ESC seen inside a string: '\' ends it
  // Direct colours each followed by one character, read whole and not yet handed over (never
  // any outside Feed).
  static constexpr size_t kBatch = 64;
  DirectColourCell batch_[kBatch];
  size_t batched_ = 0;
  CsiParams dcs_params_;
  uint32_t dcs_intermediates_ = 0;
  uint8_t dcs_final_ = 0;
  // UTF-8 decoder
  uint32_t utf8_cp_ = 0;
  int utf8_need_ = 0;
  int utf8_seen_ = 0;
  uint32_t utf8_min_ = 0;
};

}  // namespace vtlib
