// Replace in files: the plan that proves the text is still what was searched, edits for open
// buffers, the guarded rewrite of files on disk, and the short previews.
#include <algorithm>

#include "base/crypto.h"
#include "base/strings.h"
#include "oskel/editor/editor.h"
#include "oskel/search/search.h"
#include "oskel/search/search_internal.h"
#include "oskel/vfs/vfs.h"

namespace oskel::search {
namespace {

constexpr int64_t kMaxTemplate = 4096;
// Limits the whole resulting text, not just the inserted part.
constexpr int64_t kMaxExpanded = 16LL << 20;
constexpr int64_t kMaxEdits = 500;
constexpr int64_t kPreviewChars = 240;
constexpr int64_t kPreviewExpansion = 16384;
// Counted in eight-byte units, which makes 8388608 the 64 MiB named in the error message.
constexpr int64_t kCapturePlan = 8388608;

const char kChanged[] = "file changed since search; refresh before replacing";

// Line breaks of inserted text as the file writes them: LF alone becomes CR LF.
void appendCRLF(std::string& out, std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    // A line feed that already follows a CR within s is left alone, so text with mixed breaks does
    // not get a doubled CR.
    if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) out.push_back('\r');
    out.push_back(s[i]);
  }
}

}  // namespace

std::string shortReplacementPreview(std::string_view text) {
  // The limit counts characters, and the cut is made at a character's byte offset, so a multi-byte
  // character is not split.
  if (static_cast<int64_t>(base::RuneCount(text)) <= kPreviewChars) return std::string(text);
  return std::string(text.substr(0, base::ByteOffsetOfRune(text, kPreviewChars))) + "…";
}

// Searches the text afresh and expands the template for each non-empty match, or just for the one
// equal to selected. The results keep the order of the search, which replaceText relies on.
base::Result<std::vector<Replacement>> replacementsIn(std::string_view text, const re2::RE2& re,
                                                      std::string_view tmpl, const Match* selected) {
  const int64_t groups = re.NumberOfCapturingGroups();
  // With this limit 208 capture groups pass, since 209 * 40002 is 8360418, and 209 groups are
  // refused.
  if ((groups + 1) * 40002 > kCapturePlan) {
    return base::Fail("capture plan may exceed 64 MiB; use fewer regex capture groups");
  }
  auto found = find::FindAll(re, text, kMatcherLimit, true);
  // The budget is the room left below the limit if the text stayed as it is; each replacement
  // gives back the bytes it removes and takes those it inserts.
  int64_t budget = kMaxExpanded - static_cast<int64_t>(text.size());
  const int64_t tlen = static_cast<int64_t>(tmpl.size());
  std::vector<Replacement> plan;
  for (const auto& o : found) {
    int64_t s = o[0], e = o[1], len = e - s;
    if (len == 0) continue;
    if (selected && (s != selected->Start || e != selected->End || text.substr(s, len) != selected->Text())) {
      continue;
    }
    // The worst case is checked before anything is expanded: each template byte is allowed to
    // yield the whole match plus one byte. A 10-byte template on a 20-byte match needs room for
    // 210 bytes, of which the removed match supplies 20.
    if (budget + len < tlen * (len + 1)) {
      return base::Fail("replacement expansion may exceed 16 MiB; use a smaller replacement");
    }
    Replacement r{s, e, {}};
    find::Expand(r.with, re, tmpl, text, o, 0);
    // The real size is charged, not the worst case, so a cautious estimate for one match does not
    // use up room for later ones.
    budget += len - static_cast<int64_t>(r.with.size());
    plan.push_back(std::move(r));
  }
  return plan;
}

// Gives a plan only if the text has the recorded digest and a fresh search yields the recorded
// matches. A sel of -1 means all matches of the file, otherwise it is an index into file.Matches.
base::Result<std::vector<Replacement>> replacementPlan(std::string_view text, std::string_view tmpl,
                                                       int64_t sel, const File& file, const Options& opts) {
  if (static_cast<int64_t>(text.size()) > kMaxSearchBytes || !base::ValidUTF8(text))
    return base::Fail(kChanged);
  base::Sha256 h;
  h.Update(text);
  if (h.Digest() != file.Fingerprint.Digest()) return base::Fail(kChanged);
  if (static_cast<int64_t>(tmpl.size()) > kMaxTemplate) {
    return base::Fail("replacement template exceeds 4096 bytes");
  }
  const int64_t n = static_cast<int64_t>(file.Matches.size());
  if (opts.Query.empty() || sel < -1 || sel >= n) return base::Fail("invalid replacement selection");
  find::Regexp re = TRY(compileQuery(opts));
  const Match* selected = sel == -1 ? nullptr : &file.Matches[sel];
  std::string prepared = find::ReplaceTemplate(tmpl, opts.Regex);
  std::vector<Replacement> plan = TRY(replacementsIn(text, *re, prepared, selected));
  int64_t expected = sel == -1 ? n : 1;
  // A plan is all or nothing: a file without matches is an error, as is a search that finds more
  // or fewer than recorded. Equal counts also keep file.Matches[i] in range below.
  if (static_cast<int64_t>(plan.size()) != expected || expected == 0 || expected > kMaxMatches) {
    return base::Fail("match changed or results incomplete; refresh before replacing");
  }
  // The digest vouches for the text but not for the query, so options that differ from those of
  // the recorded search are caught here by comparing spans and matched text.
  for (size_t i = 0; i < plan.size(); ++i) {
    const Match& m = sel == -1 ? file.Matches[i] : *selected;
    const Replacement& r = plan[i];
    if (r.start != m.Start || r.end != m.End || text.substr(r.start, r.end - r.start) != m.Text()) {
      return base::Fail("match changed; refresh before replacing");
    }
  }
  return plan;
}

// The plan must be in ascending order without overlaps, with byte offsets into the original text.
// Replacing bytes 1 to 2 of a-b with + copies a, adds + and then copies b.
std::string replaceText(std::string_view text, const std::vector<Replacement>& plan) {
  std::string out;
  out.reserve(text.size());
  int64_t at = 0;
  for (const Replacement& r : plan) {
    out.append(text.substr(at, r.start - at));
    out.append(r.with);
    at = r.end;
  }
  out.append(text.substr(at));
  return out;
}

base::Result<std::pair<std::string, int64_t>> ReplacementText(std::string_view text, std::string_view tmpl,
                                                              int64_t sel, const File& file,
                                                              const Options& opts) {
  std::vector<Replacement> plan = TRY(replacementPlan(text, tmpl, sel, file, opts));
  return std::pair{replaceText(text, plan), static_cast<int64_t>(plan.size())};
}

base::Result<std::pair<std::vector<find::Edit>, int64_t>> ReplacementEdits(std::string_view text,
                                                                           std::string_view tmpl, int64_t sel,
                                                                           const File& file,
                                                                           const Options& opts) {
  std::vector<Replacement> plan = TRY(replacementPlan(text, tmpl, sel, file, opts));
  std::vector<find::Edit> edits;
  const int64_t count = static_cast<int64_t>(plan.size());
  // Above the limit one edit replaces the whole text, while the returned count still gives the
  // number of replacements.
  if (count > kMaxEdits) {
    edits.push_back(find::Edit{0, static_cast<int64_t>(base::RuneCount(text)), replaceText(text, plan)});
    return std::pair{std::move(edits), count};
  }
  // Characters are counted once through the text, from one replacement to the next.
  int64_t chars = 0, at = 0;
  for (const Replacement& r : plan) {
    // Edits are measured in characters but the plan in bytes: in é=1 the digit is at byte 3 and
    // character 2.
    chars += static_cast<int64_t>(base::RuneCount(text.substr(at, r.start - at)));
    int64_t span = static_cast<int64_t>(base::RuneCount(text.substr(r.start, r.end - r.start)));
    edits.push_back(find::Edit{chars, chars + span, r.with});
    // Only the original span is added, not the length of the new text, so the positions of all
    // edits refer to the text before any of them is applied.
    chars += span;
    at = r.end;
  }
  return std::pair{std::move(edits), count};
}

namespace detail {

base::Result<DiskReplacement> replaceBytes(std::string_view raw, std::string_view tmpl, int64_t sel,
                                           const File& file, const Options& opts) {
  if (isBinary(raw)) return base::Fail("binary file cannot be replaced");
  // The searched text has LF for every CR LF; crlf_at lists, in order, the text offsets of the
  // line feeds that were CR LF on disk, so every text offset maps back to its disk offset.
  const bool crlf = raw.find("\r\n") != std::string::npos;
  std::string text = crlf ? CRLFToLF(raw) : std::string(raw);
  std::vector<int64_t> crlf_at;
  if (crlf) {
    int64_t removed = 0;
    for (size_t i = 0; i + 1 < raw.size(); ++i) {
      if (raw[i] == '\r' && raw[i + 1] == '\n') {
        // Subtracting the CRs dropped so far gives the offset in the LF text: in a, CR LF, b, CR
        // LF, c the pairs at disk offsets 1 and 4 become 1 and 3.
        crlf_at.push_back(static_cast<int64_t>(i) - removed);
        ++removed;
      }
    }
  }
  // The plan is made on the LF text, because the recorded offsets and digest are compared with
  // that form.
  std::vector<Replacement> plan = TRY(replacementPlan(text, tmpl, sel, file, opts));
  // A span starting at a line feed that was CR LF takes its CR too; one ending right before it
  // leaves the CR in place.
  auto toDisk = [&](int64_t t) {
    // Adds one for each converted line feed strictly before t. With crlf_at 1 and 3, offset 2 maps
    // to 3, while offset 1 stays 1 and so points at the CR.
    return t + (std::lower_bound(crlf_at.begin(), crlf_at.end(), t) - crlf_at.begin());
  };
  std::string out;
  out.reserve(raw.size());
  int64_t at = 0;
  for (const Replacement& r : plan) {
    int64_t s = toDisk(r.start), e = toDisk(r.end);
    // Text between replacements is copied from the raw bytes, so its line breaks stay as they
    // were, even in a file that mixes both kinds.
    out.append(raw.substr(at, s - at));
    if (crlf) {
      // Captured text comes from the LF form, so its line breaks need their CR back as well as
      // those of the template.
      appendCRLF(out, r.with);
    } else {
      out.append(r.with);
    }
    at = e;
    // Stops growing the output once it is too large; the check after the loop then reports the
    // error. The budget in replacementsIn counted the LF text, without the CRs added here.
    if (static_cast<int64_t>(out.size()) > kMaxExpanded) break;
  }
  out.append(raw.substr(at));
  if (static_cast<int64_t>(out.size()) > kMaxExpanded)
    return base::Fail("encoded replacement exceeds 16 MiB");
  return DiskReplacement{std::move(out), static_cast<int64_t>(plan.size()), crlf};
}

}  // namespace detail

base::Result<int64_t> ReplaceFile(const std::string& folder, std::string_view tmpl, int64_t sel,
                                  const File& file, const Options& opts) {
  // On a host: the read and the guarded write of ReplaceFiles, one ssh process each.
  if (vfs::IsRemote(folder)) {
    // One request goes in, so the first result is the one for this file.
    return std::move(detail::replaceOnHost(folder, tmpl, {FileReplace{&file, sel}}, opts).front());
  }
  return detail::replaceLocal(folder, tmpl, sel, file, opts);
}

std::vector<base::Result<int64_t>> ReplaceFiles(const std::string& folder, std::string_view tmpl,
                                                const std::vector<FileReplace>& files, const Options& opts) {
  if (vfs::IsRemote(folder)) return detail::replaceOnHost(folder, tmpl, files, opts);
  return detail::replaceLocalFiles(folder, tmpl, files, opts);
}

std::string PreviewReplacement(const find::Regexp& re, std::string_view tmpl, bool regex, const Match& m) {
  if (tmpl.empty()) return {};
  if (!regex) return shortReplacementPreview(tmpl);
  if (!re) return "…";
  const int64_t groups = re->NumberOfCapturingGroups();
  // Offsets are relative to the matched text. Without capture groups the whole match is the only
  // pair needed, so it is built here instead of being read from m.groups.
  std::vector<int64_t> offsets =
      groups > 0 ? m.groups : std::vector<int64_t>{0, static_cast<int64_t>(m.Text().size())};
  const int64_t tlen = static_cast<int64_t>(tmpl.size());
  // Expansion needs a pair for the whole match and one per group, so two groups require six
  // offsets. The size bound is the worst case used in replacementsIn: a 100-byte template on a
  // 200-byte match could reach 20100 bytes and shows just the ellipsis.
  if (static_cast<int64_t>(offsets.size()) != 2 * groups + 2 ||
      tlen * (static_cast<int64_t>(m.Text().size()) + 1) > kPreviewExpansion) {
    return "…";
  }
  std::string out;
  find::Expand(out, *re, tmpl, m.Text(), offsets, 0);
  return shortReplacementPreview(out);
}

}  // namespace oskel::search
