#include "workbench/chrome/status_fit.h"

#include <algorithm>

#include <fmt/format.h>

#include <vector>

namespace pelko {

namespace {

constexpr float kStatusItemPadding = 14;

#ifdef _WIN32
constexpr std::string_view kPlatformName = "windows";
#else
constexpr std::string_view kPlatformName = "linux";
#endif

struct FitPart {
  bool* on;
  float w;
};

}  // namespace

StatusVisibility statusFit(const DocumentStatus* doc, std::string_view vim, std::string_view folder,
                           std::string_view branchLabel, float width, float reserve,
                           std::string_view platform, const StatusSupplement& sup,
                           const StatusMeasure& measure) {
  StatusVisibility v;
  auto w = [&](std::string_view text) { return measure(text) + kStatusItemPadding; };
  float needed = 12 + reserve;
  std::vector<FitPart> parts;
  if (doc != nullptr) {
    std::string widest = fmt::format("Ln {}, Col 999", doc->Lines);
    if (doc->Selected >= 1) widest += fmt::format(" ({} selected)", doc->Selected);
    needed += std::max(w(widest), w(doc->Position));
    if (!vim.empty()) needed += w(vim);
    parts.push_back({&v.encoding, w("UTF-8")});
  }
  if (!folder.empty()) parts.push_back({&v.folder, w(folder)});
  if (!sup.imageBytes.empty()) parts.push_back({&v.bytes, w(sup.imageBytes)});
  if (!sup.terminalDir.empty()) parts.push_back({&v.terminal, w(sup.terminalDir)});
  for (const std::string* always : {&sup.imageSize, &sup.imageZoom, &sup.terminalGrid}) {
    if (!always->empty()) needed += w(*always);
  }
  if (doc != nullptr) {
    parts.push_back({&v.lines, w(statusLineCount(doc->Lines))});
    if (!doc->LineEndings.empty()) parts.push_back({&v.eol, w(doc->LineEndings)});
    if (!doc->Indentation.empty()) parts.push_back({&v.indent, w(doc->Indentation)});
    if (!doc->Language.empty()) parts.push_back({&v.language, w(doc->Language)});
  }
  if (!branchLabel.empty()) {
    needed += w("⑂");
    parts.push_back({&v.branchLabel, w(branchLabel)});
  }
  if (!platform.empty()) parts.push_back({&v.platform, w(platform)});
  for (FitPart& p : parts) {
    *p.on = true;
    needed += p.w;
  }
  for (FitPart& p : parts) {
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
  return std::min(120.0f, width / 4);
}

std::string statusSizeText(int64_t bytes) {
  if (bytes < 1000) return fmt::format("{} B", bytes);
  if (bytes >= 1000 * 1000) return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1000 / 1000);
  return fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1000);
}

std::string statusLineCount(int64_t lines) {
  if (lines == 1) return "1 line";
  return fmt::format("{} lines", lines);
}

std::string statusPosition(int64_t line, int64_t column) {
  return fmt::format("Ln {}, Col {}", line, column);
}

std::string_view statusSystemName() { return kPlatformName; }

std::string statusPlatform(std::string_view localWord, std::string_view sshHost, std::string_view system) {
  if (!sshHost.empty()) return fmt::format("SSH · {}", sshHost);
  return fmt::format("{} · {}", localWord, system);
}

}  // namespace pelko
