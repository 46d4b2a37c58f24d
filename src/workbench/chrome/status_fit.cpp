/*
 * Decides which optional status items fit a given width and formats the bar's short texts. The fit
 * works on estimates alone: it adds up what must be shown, adds each optional item that has text,
 * then drops optional items one by one until the total fits. Nothing here keeps state between
 * calls, so the caller can reuse a result while the inputs are unchanged.
 */
#include "workbench/chrome/status_fit.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <span>

#include <fmt/format.h>

namespace pelko {

namespace {

constexpr float kStatusItemPadding = 14;

#ifdef _WIN32
constexpr std::string_view kPlatformName = "windows";
#else
constexpr std::string_view kPlatformName = "linux";
#endif

struct FitPart {
  // Points into the StatusVisibility that statusFit is filling, so a part must not outlive that
  // call.
  bool* on;
  float w;
};

// The optional items of the bar, at most one part each.
constexpr size_t kMaxFitParts = 10;

// "1 line" or "N lines" appended to out.
void appendLineCount(fmt::memory_buffer& out, int64_t lines) {
  if (lines == 1) {
    fmt::format_to(std::back_inserter(out), "1 line");
  } else {
    fmt::format_to(std::back_inserter(out), "{} lines", lines);
  }
}

std::string_view viewOf(const fmt::memory_buffer& b) { return {b.data(), b.size()}; }

}  // namespace

StatusVisibility statusFit(const DocumentStatus* doc, std::string_view vim, std::string_view folder,
                           std::string_view branchLabel, float width, float reserve,
                           std::string_view platform, const StatusSupplement& sup,
                           const StatusMeasure& measure) {
  StatusVisibility v;
  auto w = [&](std::string_view text) { return measure(text) + kStatusItemPadding; };
  // The 12 matches the bar row's horizontal padding of 6 on both sides.
  float needed = 12 + reserve;
  // Every frame fits the bar: the parts and the texts made here stay on the stack (the buffers
  // keep up to 500 bytes inline), so the fit allocates nothing.
  std::array<FitPart, kMaxFitParts> parts{};
  size_t count = 0;
  // Call order is hiding order: the first part added is the first dropped. There is no bounds
  // check, so a new optional item needs a larger kMaxFitParts.
  auto add = [&](bool* on, float width) { parts[count++] = {on, width}; };
  if (doc != nullptr) {
    fmt::memory_buffer widest;
    // Sized for the last line and a three-digit column, so moving the cursor rarely changes the
    // fit; the max below covers a longer actual position.
    fmt::format_to(std::back_inserter(widest), "Ln {}, Col 999", doc->Lines);
    if (doc->Selected >= 1) fmt::format_to(std::back_inserter(widest), " ({} selected)", doc->Selected);
    needed += std::max(w(viewOf(widest)), w(doc->Position));
    if (!vim.empty()) needed += w(vim);
    add(&v.encoding, w("UTF-8"));
  }
  if (!folder.empty()) add(&v.folder, w(folder));
  if (!sup.imageBytes.empty()) add(&v.bytes, w(sup.imageBytes));
  if (!sup.terminalDir.empty()) add(&v.terminal, w(sup.terminalDir));
  for (const std::string* always : {&sup.imageSize, &sup.imageZoom, &sup.terminalGrid}) {
    if (!always->empty()) needed += w(*always);
  }
  if (doc != nullptr) {
    fmt::memory_buffer lines;
    appendLineCount(lines, doc->Lines);
    add(&v.lines, w(viewOf(lines)));
    if (!doc->LineEndings.empty()) add(&v.eol, w(doc->LineEndings));
    if (!doc->Indentation.empty()) add(&v.indent, w(doc->Indentation));
    if (!doc->Language.empty()) add(&v.language, w(doc->Language));
  }
  if (!branchLabel.empty()) {
    // The mark stays when the label is hidden, so it counts as required and the label is charged
    // on top.
    needed += w("⑂");
    add(&v.branchLabel, w(branchLabel));
  }
  if (!platform.empty()) add(&v.platform, w(platform));
  const std::span<FitPart> shown(parts.data(), count);
  for (FitPart& p : shown) {
    *p.on = true;
    needed += p.w;
  }
  for (FitPart& p : shown) {
    // An exact fit hides nothing. With width 300, needed 340 and a first part of 46, that part
    // goes, needed becomes 294 and the loop stops.
    if (!(width < needed)) break;
    *p.on = false;
    needed -= p.w;
  }
  return v;
}

std::pair<std::string, std::string> statusBranchOf(const oskel::git::Status& st) {
  std::string name = !st.Branch.empty() ? st.Branch : st.Head.substr(0, std::min<size_t>(st.Head.size(), 7));
  if (name.empty()) return {};
  std::string label = name;
  if (!st.Upstream.empty()) {
    if (st.Behind > 0) label += " ↓" + std::to_string(st.Behind);
    if (st.Ahead > 0) label += " ↑" + std::to_string(st.Ahead);
  }
  return {name, label};
}

float statusReserve(float width, std::string_view status) {
  if (status.empty()) return 0;
  // A width of 400 reserves 100; from 480 upwards the reserve stays at 120.
  return std::min(120.0f, width / 4);
}

std::string statusSizeText(int64_t bytes) {
  if (bytes < 1000) return fmt::format("{} B", bytes);
  if (bytes >= 1000 * 1000) return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1000 / 1000);
  return fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1000);
}

std::string statusLineCount(int64_t lines) {
  fmt::memory_buffer out;
  appendLineCount(out, lines);
  return fmt::to_string(out);
}

std::string statusPosition(int64_t line, int64_t column) {
  return fmt::format("Ln {}, Col {}", line, column);
}

std::string_view statusSystemName() { return kPlatformName; }

std::string statusPlatform(std::string_view localWord, std::string_view sshHost, std::string_view system) {
  // A host takes precedence, and localWord and system are then ignored.
  if (!sshHost.empty()) return fmt::format("SSH · {}", sshHost);
  return fmt::format("{} · {}", localWord, system);
}

}  // namespace pelko
