// The Linux engine's fonts: start-up, family resolution with the generic table, face matching
// through fontconfig, Font records with their metrics, fallback lists, application fonts and the
// family listings.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/strings.h"
#include "navo/internal/text/ftengine.h"
#include "navo/internal/text/ftengine_posix.h"

namespace navo::text {

// Turns a style's family list into opened faces, sized Font records and fallback chains, using
// FreeType for the font tables, HarfBuzz for its own face and font objects, and fontconfig for the
// installed fonts. A request runs from family(), which picks a name, through matchFace() and
// openFace() to fontOf(), which adds size and metrics; font() joins these steps and chainOf()
// builds the fallbacks around its result. The results sit in caches on the engine, failed look-ups
// included. registerFont() adds application fonts and drops the cached answers they could change.
base::Result<std::unique_ptr<Engine>> newFontconfigEngine(const std::string& configFile) {
  // The engine's own configuration object (no dependence on fontconfig's process-wide one): the
  // given file, or the system's default file when none is given.
  FcConfig* config = FcConfigCreate();
  if (!config) return base::Fail("fontconfig: no configuration");
  const FcChar8* file = configFile.empty() ? nullptr : reinterpret_cast<const FcChar8*>(configFile.c_str());
  // On failure the configuration is released here, since no engine owns it yet.
  if (!FcConfigParseAndLoad(config, file, FcTrue) || !FcConfigBuildFonts(config)) {
    FcConfigDestroy(config);
    return base::Fail("fontconfig: cannot load " +
                      (configFile.empty() ? std::string("the system configuration") : configFile));
  }
  // From here the engine owns config, so the return below needs no release of its own.
  auto e = std::make_unique<ft::engine>(config);
  if (!e->lib->lib) return base::Fail("freetype: cannot start");
  return std::unique_ptr<Engine>(std::move(e));
}

namespace ft {

namespace {

// Order is preference: callers take the first candidate that is installed. g must be one of the
// four keys, as at() throws for anything else, so callers pass a non-empty result of generic() or
// the literal "system-ui".
const std::vector<std::string>& genericCandidates(const std::string& g) {
  static const std::map<std::string, std::vector<std::string>> table = {
      {"system-ui", {"Segoe UI", "Tahoma", "Arial", "DejaVu Sans", "Noto Sans"}},
      {"sans-serif", {"Segoe UI", "Arial", "DejaVu Sans", "Noto Sans"}},
      {"serif", {"Times New Roman", "Cambria", "Georgia", "DejaVu Serif", "Noto Serif"}},
      {"monospace", {"Cascadia Mono", "Consolas", "Courier New", "DejaVu Sans Mono", "Noto Sans Mono"}},
  };
  return table.at(g);
}

const char* const kThinFamilies[] = {"Courier New",
                                     "Rod",
                                     "Miriam Fixed",
                                     "Rod Transparent",
                                     "Simplified Arabic Fixed",
                                     "Fixed Miriam Transparent"};

// Zero and negative weights mean normal, 400, and 1000 or more becomes 999; 1 to 999 pass through
// unchanged.
int64_t normalWeight(int64_t w) { return w <= 0 ? 400 : w >= 1000 ? 999 : w; }

// Reads the first value of the property, or "" when there is none. The text belongs to the
// pattern, so it is copied out and stays usable after the caller destroys the pattern.
std::string patternString(FcPattern* p, const char* object) {
  FcChar8* s = nullptr;
  if (FcPatternGetString(p, object, 0, &s) != FcResultMatch || !s) return "";
  return reinterpret_cast<const char*>(s);
}

}  // namespace

std::string lowerASCII(std::string_view s) { return base::ToLowerASCII(s); }

// What the engine reads of a face once it is open.
static void readTraits(face& f) {
  f.family = f.ft->family_name ? f.ft->family_name : "";
  f.color = FT_HAS_COLOR(f.ft);
  f.scalable = FT_IS_SCALABLE(f.ft);
  f.monospaced = FT_IS_FIXED_WIDTH(f.ft);
  f.italic = (f.ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  // FreeType marks a missing OS/2 table with version 0xFFFF; the weight then keeps the value the
  // face already had.
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f.ft, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF)
    f.weight = os2->usWeightClass;
}

// Reduces a language tag to the form used in fontconfig patterns: "en_US" gives "en". Chinese
// keeps its region because the glyph shapes differ: "zh-Hant" gives "zh-tw", "zh-HK" gives "zh-hk"
// and plain "zh" gives "zh-cn". The Hant test comes first, so "zh-Hant-HK" gives "zh-tw".
std::string fcLang(std::string_view tag) {
  std::string t = lowerASCII(tag);
  for (char& c : t)
    if (c == '_') c = '-';
  if (t.empty()) return "";
  std::string primary = t.substr(0, t.find('-'));
  if (primary == "zh") {
    if (t.find("hant") != std::string::npos || t.find("-tw") != std::string::npos) return "zh-tw";
    if (t.find("-hk") != std::string::npos || t.find("-mo") != std::string::npos) return "zh-hk";
    return "zh-cn";
  }
  return primary;
}

// A null lib records that FreeType did not start; newFontconfigEngine() checks it before handing
// the engine out.
library::library() {
  if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
}

library::~library() {
  if (lib) FT_Done_FreeType(lib);
}

// Entries can be null, since outline() also remembers glyphs that gave no outline. Pointers it
// returned earlier are dead after this call.
void face::forgetOutlines() {
  for (auto& [k, g] : outlines)
    if (g) FT_Done_Glyph(g);
  outlines.clear();
}

// Members are released after this body, so the face's reference to the library, and to its bytes
// for an application font, still holds while FreeType and HarfBuzz let go.
face::~face() {
  forgetOutlines();
  if (hb) hb_face_destroy(hb);
  if (ft) FT_Done_Face(ft);
}

font::~font() {
  if (hb) hb_font_destroy(hb);
}

fallbackList::~fallbackList() {
  if (set) FcFontSetDestroy(set);
}

engine::engine(FcConfig* c) : lib(std::make_shared<library>()), config(c) {}

// Chains go before the sorted lists because each chain holds a raw pointer to one, and the
// configuration goes after the lists that were sorted from it.
engine::~engine() {
  pieces.clear();
  if (buffer) hb_buffer_destroy(buffer);
  if (bidi) ubidi_close(bidi);
  for (auto& [k, b] : breakers) ubrk_close(b);
  chains.clear();
  sortedLists.clear();
  if (config) FcConfigDestroy(config);
}

// Asks FcFontList, which reports real matches for the family, where FcFontMatch would offer the
// nearest substitute. Both answers are kept under the lower-case name, so each name is queried
// once.
bool engine::hasSystem(const std::string& name) {
  std::string key = lowerASCII(name);
  auto it = exists.find(key);
  if (it != exists.end()) return it->second;
  bool found = false;
  // A name with an embedded NUL counts as absent, because c_str() would cut it short and test a
  // different name.
  if (!name.empty() && name.find('\0') == std::string::npos) {
    FcPattern* p = FcPatternCreate();
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(config, p, os);
    found = set && set->nfont > 0;
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(os);
    FcPatternDestroy(p);
  }
  exists.emplace(key, found);
  return found;
}

// Returns the first entry that resolves, with true when it is an application font. With "Foo,
// monospace", where Foo is unknown and DejaVu Sans Mono is the only monospace candidate installed,
// the result is {"DejaVu Sans Mono", false}.
std::pair<std::string, bool> engine::family(const std::string& list) {
  for (const std::string& entry : familyList(list)) {
    std::string g = generic(entry);
    if (!g.empty()) {
      for (const std::string& c : genericCandidates(g))
        if (hasSystem(c)) return {c, false};
      continue;
    }
    // Application fonts are tried first, so a registered name hides an installed family of the
    // same name.
    if (auto a = aliases.find(lowerASCII(entry)); a != aliases.end()) return {a->second, true};
    if (hasSystem(entry)) return {entry, false};
  }
  for (const std::string& c : genericCandidates("system-ui"))
    if (hasSystem(c)) return {c, false};
  // This name is returned without a check; matchFace() then gets whatever fontconfig finds nearest
  // to it.
  return {"DejaVu Sans", false};
}

// Keeps one face per file and index, so sizes and styles that match the same font share it. A file
// that fails to open is stored as null and is not tried again.
faceRef engine::openFace(const std::string& file, int index) {
  auto key = std::make_pair(file, index);
  if (auto it = files.find(key); it != files.end()) return it->second;
  auto f = std::make_shared<face>();
  f->lib = lib;
  if (FT_New_Face(lib->lib, file.c_str(), index, &f->ft) != 0) {
    f->ft = nullptr;
    files.emplace(key, nullptr);
    return nullptr;
  }
  hb_blob_t* blob = hb_blob_create_from_file(file.c_str());
  f->hb = hb_face_create(blob, unsigned(index));
  // The HarfBuzz face holds its own reference to the blob, so this drops just the local one.
  hb_blob_destroy(blob);
  readTraits(*f);
  // The thin families are drawn with extra contrast; only installed fonts can be one.
  for (const char* t : kThinFamilies)
    if (f->family == t) f->thin = true;
  files.emplace(key, f);
  return f;
}

faceRef engine::matchFace(const std::string& name, bool isCustom, int64_t weight, bool italic) {
  if (isCustom) {
    faceRef best;
    int64_t bestScore = 0;
    for (const faceRef& f : custom) {
      if (lowerASCII(f->family) != lowerASCII(name)) continue;
      // Weight distance plus a large penalty for the wrong slant. Asked for 700 upright, a 400
      // upright face scores 300 and a 700 italic one 10000, so the upright face wins. On a tie the
      // face registered first stays.
      int64_t score = std::abs(f->weight - weight) + (f->italic != italic ? 10000 : 0);
      if (!best || score < bestScore) best = f, bestScore = score;
    }
    return best;
  }
  if (name.find('\0') != std::string::npos) return nullptr;
  FcPattern* p = FcPatternCreate();
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  // fontconfig has its own weight scale, where 400 becomes 80 and 700 becomes 200.
  FcPatternAddInteger(p, FC_WEIGHT, FcWeightFromOpenType(int(weight)));
  FcPatternAddInteger(p, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // Both substitution steps must come before FcFontMatch, which expects a pattern with the
  // configuration's rules and defaults filled in.
  FcConfigSubstitute(config, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult res;
  FcPattern* m = FcFontMatch(config, p, &res);
  FcPatternDestroy(p);
  if (!m) return nullptr;
  std::string file = patternString(m, FC_FILE);
  int index = 0;
  FcPatternGetInteger(m, FC_INDEX, 0, &index);
  FcPatternDestroy(m);
  if (file.empty()) return nullptr;
  return openFace(file, index);
}

// f must not be null. The key uses the face's address, which cannot be reused while the entry
// exists because the cached font holds a reference to the face.
FontRef engine::fontOf(const faceRef& f, float size) {
  auto key = std::make_pair(static_cast<const face*>(f.get()), size);
  if (auto it = fonts.find(key); it != fonts.end()) return it->second;
  auto out = std::make_shared<ft::font>();
  out->f = f;
  out->native = f.get();
  out->Size = size;
  FT_Face ftf = f->ft;
  // Bitmap-only faces report no units per em through FreeType; their head table still has it.
  float upem = float(ftf->units_per_EM);
  if (upem <= 0)
    if (auto* head = static_cast<TT_Header*>(FT_Get_Sfnt_Table(ftf, FT_SFNT_HEAD)))
      upem = float(head->Units_Per_EM);
  // Keeps the division below from dividing by zero.
  if (upem <= 0) upem = 1;
  // Converts font units to the requested size: with 2048 units per em and size 16, s is 1/128 and
  // an ascent of 1854 becomes about 14.5.
  float s = size / upem;
  // Metrics as DirectWrite reads the file: the OS/2 Windows metrics (the typographic ones when
  // the font asks for them), the post table's underline and the OS/2 strike-through.
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ftf, FT_SFNT_OS2));
  auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(ftf, FT_SFNT_HHEA));
  float ascent = 0, descent = 0, gap = 0;
  if (os2 && os2->version != 0xFFFF) {
    // Bit 7 is the font's request for its typographic metrics. The typographic descender is
    // negative below the baseline and is negated; the Windows descent is already positive.
    if (os2->fsSelection & (1 << 7)) {
      ascent = os2->sTypoAscender;
      descent = -os2->sTypoDescender;
      gap = os2->sTypoLineGap;
    } else {
      ascent = os2->usWinAscent;
      descent = os2->usWinDescent;
      // The gap is what the hhea line height has beyond the Windows height, and not less than 0.
      // With hhea 1854, -434 and 67 and Windows 1854 and 434, it is 2355 - 2288 = 67.
      if (hhea)
        gap = std::max(0.0f, float(hhea->Ascender - hhea->Descender + hhea->Line_Gap) - ascent - descent);
    }
    out->strikeTop = float(os2->yStrikeoutPosition) * s;
    out->strikeThick = float(os2->yStrikeoutSize) * s;
  } else if (hhea) {
    ascent = hhea->Ascender;
    descent = -hhea->Descender;
    gap = hhea->Line_Gap;
  } else {
    ascent = float(ftf->ascender);
    descent = -float(ftf->descender);
  }
  if (!f->scalable && ftf->num_fixed_sizes > 0) {
    // A bitmap font (colour emoji) has no outline metrics worth reading: its strikes' ascender
    // and descender give the proportions.
    if (ascent <= 0) ascent = upem * 0.95f, descent = upem * 0.25f;
  }
  out->Ascent = ascent * s;
  out->Descent = descent * s;
  out->LineGap = gap * s;
  // The post table's underline position is the stroke's top edge (FreeType reports its centre).
  if (auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(ftf, FT_SFNT_POST))) {
    out->underlineTop = float(post->underlinePosition) * s;
    out->underlineThick = float(post->underlineThickness) * s;
  } else {
    // Half the thickness is added to get from the centre to the top edge: a centre of -150 with
    // thickness 100 gives -100.
    out->underlineTop = float(ftf->underline_position + ftf->underline_thickness / 2) * s;
    out->underlineThick = float(ftf->underline_thickness) * s;
  }
  // Without a usable strike-through size, the line takes the underline's thickness and sits at 0.3
  // of the ascent.
  if (out->strikeThick <= 0) {
    out->strikeThick = out->underlineThick;
    out->strikeTop = out->Ascent * 0.3f;
  }
  out->thin = f->thin;
  out->hb = hb_font_create(f->hb);
  // HarfBuzz works in whole numbers, so the scale is in 1/64 units: size 16 gives 1024, and
  // advances come back in 64ths.
  int scale = int(std::lround(double(size) * 64));
  hb_font_set_scale(out->hb, scale, scale);
  FontRef ref = out;
  fonts.emplace(key, ref);
  return ref;
}

// Tries the last request first, then the faces by resolved style, then fontOf() for the size.
// Returns null when no face matched; callers must allow for that.
FontRef engine::font(const Style& s) {
  int64_t weight = normalWeight(s.Weight);
  // Sizes from outside stay in a range every library takes.
  float size = s.FontSize();
  if (!std::isfinite(size)) size = 14;
  size = std::min(size, 100000.0f);
  uint32_t sizeBits = std::bit_cast<uint32_t>(size);
  auto& last = lastFont;
  if (last.f && last.weight == weight && last.sizeBits == sizeBits && last.italic == s.Italic &&
      last.family == s.Family)
    return last.f;
  auto [name, isCustom] = family(s.Family);
  // The key holds the resolved name, so different lists that lead to the same family share a face.
  // isCustom lets registerFont() pick out the application entries.
  auto key = std::make_tuple(lowerASCII(name), isCustom, weight, s.Italic);
  auto it = faces.find(key);
  if (it == faces.end()) it = faces.emplace(key, matchFace(name, isCustom, weight, s.Italic)).first;
  if (!it->second) return nullptr;
  FontRef f = fontOf(it->second, size);
  last.family = s.Family, last.weight = weight, last.sizeBits = sizeBits, last.italic = s.Italic;
  last.f = f;
  return f;
}

// Builds or finds the fallback chain for a style and language. The returned reference belongs to
// chains and dies when that map is cleared, which happens here when it grows past 256 entries and
// in registerFont().
engine::chain& engine::chainOf(const Style& s, const std::string& lang) {
  // Key: family list, weight, slant, size (its bits) and language.
  int64_t w = normalWeight(s.Weight);
  float size = s.FontSize();
  uint32_t sizeBits = std::bit_cast<uint32_t>(size);
  auto& last = lastChain;
  if (last.c && last.weight == w && last.sizeBits == sizeBits && last.italic == s.Italic &&
      last.family == s.Family && last.lang == lang)
    return *last.c;
  auto remember = [&](chain& c) -> chain& {
    last.family = s.Family, last.lang = lang;
    last.weight = w, last.sizeBits = sizeBits, last.italic = s.Italic;
    last.c = &c;
    return c;
  };
  std::string key = s.Family;
  char bits[sizeof w + sizeof size + 1];
  std::memcpy(bits, &w, sizeof w);
  std::memcpy(bits + sizeof w, &size, sizeof size);
  bits[sizeof bits - 1] = s.Italic ? 'i' : 'r';
  key += '\0';
  // The bytes are appended with an explicit length because the weight and size can contain zero
  // bytes.
  key.append(bits, sizeof bits);
  key += lang;
  auto it = chains.find(key);
  if (it != chains.end()) return remember(*it->second);
  // The remembered pointers are reset together with the map, since they would otherwise point at
  // destroyed chains.
  if (chains.size() > 256) chains.clear(), last.c = nullptr, lastBase.c = nullptr;
  auto c = std::make_unique<chain>();
  c->size = s.FontSize();
  c->weight = normalWeight(s.Weight);
  c->italic = s.Italic;
  c->lang = lang;
  c->primary = font(s);
  auto [primaryName, primaryCustom] = family(s.Family);
  // The other entries of the list, in order (generic entries serve only as the primary).
  bool found = false;
  std::string genericOf;
  for (const std::string& entry : familyList(s.Family)) {
    std::string g = generic(entry);
    if (genericOf.empty() && !g.empty()) genericOf = g == "system-ui" ? "sans-serif" : g;
    std::string name;
    bool isCustom = false;
    if (!g.empty()) {
      if (!found)
        for (const std::string& cand : genericCandidates(g))
          if (hasSystem(cand)) {
            found = true;
            break;
          }
      continue;
    }
    if (auto a = aliases.find(lowerASCII(entry)); a != aliases.end())
      name = a->second, isCustom = true;
    else if (hasSystem(entry))
      name = entry;
    else
      continue;
    if (!found) {
      found = true;
      continue;
    }
    Style es = s;
    es.Family = name;
    // An application font is requested by its alias, so font() resolves it through the alias table
    // again.
    if (isCustom) es.Family = entry;
    if (FontRef f = font(es)) c->listed.push_back(f);
  }
  if (genericOf.empty()) genericOf = "sans-serif";
  // fontconfig's sorted fonts for the primary family in the language.
  std::string sortKey = lowerASCII(primaryName) + '\0' + genericOf + '\0' + std::to_string(c->weight) +
                        (c->italic ? "i" : "r") + lang;
  // Size is not part of the key because it does not affect the order, so chains that differ only
  // in size share one sort and the faces opened from it.
  auto sit = sortedLists.find(sortKey);
  if (sit == sortedLists.end()) {
    auto list = std::make_unique<fallbackList>();
    FcPattern* p = FcPatternCreate();
    // fontconfig does not know application fonts, so for those the sort goes by the generic family
    // alone.
    if (!primaryCustom && primaryName.find('\0') == std::string::npos)
      FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(primaryName.c_str()));
    // The generic family after it, so the configuration's per-language preferences for that
    // family (regional CJK faces, for one) take part.
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(genericOf.c_str()));
    FcPatternAddInteger(p, FC_WEIGHT, FcWeightFromOpenType(int(c->weight)));
    FcPatternAddInteger(p, FC_SLANT, c->italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    std::string fl = fcLang(lang);
    if (!fl.empty()) FcPatternAddString(p, FC_LANG, reinterpret_cast<const FcChar8*>(fl.c_str()));
    FcConfigSubstitute(config, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult res;
    // FcTrue trims fonts that add no characters beyond those before them, which keeps the list
    // short.
    list->set = FcFontSort(config, p, FcTrue, nullptr, &res);
    FcPatternDestroy(p);
    if (list->set) {
      for (int i = 0; i < list->set->nfont; i++) {
        FcPattern* fp = list->set->fonts[i];
        candidate cand;
        cand.file = patternString(fp, FC_FILE);
        FcPatternGetInteger(fp, FC_INDEX, 0, &cand.index);
        // The character set is borrowed from the pattern, not copied, so the set must live as long
        // as the candidates do.
        FcPatternGetCharSet(fp, FC_CHARSET, 0, &cand.chars);
        FcBool color = FcFalse;
        FcPatternGetBool(fp, FC_COLOR, 0, &color);
        cand.color = color;
        if (!cand.file.empty()) list->fonts.push_back(std::move(cand));
      }
    }
    sit = sortedLists.emplace(sortKey, std::move(list)).first;
  }
  // A raw pointer is enough: the list sits behind a unique_ptr and does not move when the map
  // grows.
  c->sorted = sit->second.get();
  return remember(*chains.emplace(key, std::move(c)).first->second);
}

// Opens a candidate's file when it is first needed, so building a chain does not open the whole
// list. i must be within sorted->fonts. Null means the file would not open, and openFace()
// remembers that.
FontRef engine::fromSorted(chain& c, size_t i) {
  candidate& cand = c.sorted->fonts[i];
  if (!cand.opened) cand.opened = openFace(cand.file, cand.index);
  if (!cand.opened) return nullptr;
  return fontOf(cand.opened, c.size);
}

// Reads every face before touching the engine's tables, so a failed call leaves them as they were.
base::Status engine::registerFont(std::string_view data, std::string_view name) {
  if (data.empty()) return base::Fail("navo: no font data");
  // FreeType and the HarfBuzz blob read this copy in place, so each face holds a reference to it.
  auto bytes = std::make_shared<const std::string>(data);
  std::vector<faceRef> added;
  // The real count is known once the first face is open: a collection of four then runs from 0 to
  // 3. An error ends the loop but keeps the faces already read.
  FT_Long count = 1;
  for (FT_Long i = 0; i < count; i++) {
    auto f = std::make_shared<face>();
    f->lib = lib;
    f->bytes = bytes;
    if (FT_New_Memory_Face(lib->lib, reinterpret_cast<const FT_Byte*>(bytes->data()), FT_Long(bytes->size()),
                           i, &f->ft) != 0) {
      f->ft = nullptr;
      break;
    }
    count = f->ft->num_faces;
    // A face without a family name could not be found by name, so it is skipped.
    if (!f->ft->family_name || !*f->ft->family_name) continue;
    hb_blob_t* blob =
        hb_blob_create(bytes->data(), unsigned(bytes->size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    f->hb = hb_face_create(blob, unsigned(i));
    hb_blob_destroy(blob);
    readTraits(*f);
    added.push_back(std::move(f));
  }
  if (added.empty()) return base::Fail("navo: cannot add font: not a font DirectWrite reads");
  std::vector<std::string> familiesOfFile;
  for (const faceRef& f : added)
    if (std::find(familiesOfFile.begin(), familiesOfFile.end(), f->family) == familiesOfFile.end())
      familiesOfFile.push_back(f->family);
  custom.insert(custom.end(), added.begin(), added.end());
  for (const std::string& fam : familiesOfFile) aliases[lowerASCII(fam)] = fam;
  if (!name.empty()) {
    // The caller's name leads to the first family in the file; the file's own family names work as
    // well.
    aliases[lowerASCII(name)] = familiesOfFile[0];
    names.emplace_back(name);
  } else {
    names.insert(names.end(), familiesOfFile.begin(), familiesOfFile.end());
  }
  // Only application entries go, since a new face may now be the better match for them. Chains and
  // remembered results depend on how names resolve, so they are all dropped below.
  std::erase_if(faces, [](const auto& e) { return std::get<1>(e.first); });
  chains.clear();
  lastChain.c = nullptr;
  lastFont.f = nullptr;
  lastBase.c = nullptr;
  return base::Ok();
}

// Lists the names under which fonts were registered. A family counts as monospaced when at least
// one of its faces is.
std::vector<FontFamily> engine::appFamilies() {
  std::vector<FontFamily> out;
  for (const std::string& n : names) {
    bool mono = false;
    auto a = aliases.find(lowerASCII(n));
    std::string fam = a != aliases.end() ? a->second : n;
    for (const faceRef& f : custom)
      if (f->family == fam) mono = mono || f->monospaced;
    out.push_back({n, mono, false});
  }
  return out;
}

// The returned function holds its own reference to the configuration, released with its last copy,
// so it can be called after the engine is gone.
std::function<std::vector<FontFamily>()> engine::systemFamilies() {
  FcConfig* c = config;
  FcConfigReference(c);
  auto holder = std::shared_ptr<FcConfig>(c, [](FcConfig* p) { FcConfigDestroy(p); });
  return [holder] {
    std::vector<FontFamily> out;
    // An empty pattern matches every font in the configuration.
    FcPattern* p = FcPatternCreate();
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_SPACING, nullptr);
    FcFontSet* set = FcFontList(holder.get(), p, os);
    if (set) {
      for (int i = 0; i < set->nfont; i++) {
        std::string name = patternString(set->fonts[i], FC_FAMILY);
        if (name.empty()) continue;
        // Stays proportional when the font states no spacing.
        int spacing = FC_PROPORTIONAL;
        FcPatternGetInteger(set->fonts[i], FC_SPACING, 0, &spacing);
        out.push_back({name, spacing == FC_MONO, false});
      }
      FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(p);
    return out;
  };
}

}  // namespace ft
}  // namespace navo::text
