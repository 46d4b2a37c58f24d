/*
 * Works out which UI language and regional conventions the application shows, and publishes them
 * as one immutable snapshot. The inputs are the program's or user's choice, the system's preferred
 * languages and the supported languages. recomputeLocale combines them, swaps the snapshot in and
 * reports what changed; fireLocaleListeners passes that on. Readers load the snapshot without a
 * lock, while the inputs sit behind the locale mutex. startLocale must run after the back end is
 * initialised, since it reads from the back end and hands it the language list.
 */
#include "navo/app/locale.h"

#include <atomic>
#include <mutex>

#include "base/file.h"
#include "base/log.h"
#include "base/path.h"
#include "base/strings.h"
#include "navo/app/application.h"
#include "navo/app/paths.h"
#include "navo/core/backend.h"
#include "navo/core/queue.h"
#include "navo/i18n/catalog.h"
#include "navo/i18n/pseudo.h"
#include "navo/i18n/tags.h"
#include "navo/i18n/week.h"
#include "navo/internal/l10n/messages/framework.h"

namespace navo {
namespace {

struct LocaleState {
  std::mutex mu;  // the locale lock: the fields below only, never held while calling out
  std::string chosen;
  // Whether the environment or saved choice has been taken up; startLocale clears it to force a
  // second read.
  bool loaded = false;
  // Set once applyLocaleChoice succeeds, so that startLocale does not replace the program's choice
  // with the saved one.
  bool chosenByProgram = false;
  // The choice came from a usable NAVO_LOCALE. It then withstands program choices until the
  // application is ready, and later choices are not saved.
  bool pinned = false;
  // Number of the newest choice handed out by nextLocaleChoice; a choice with an older number is
  // dropped.
  uint64_t generation = 0;
  std::vector<std::string> languages;
};

LocaleState& state() {
  static LocaleState s;
  return s;
}

// Holds null until the first recomputeLocale. Afterwards each change swaps in a new object, so a
// reader that loaded the old one keeps a consistent language and region.
std::atomic<std::shared_ptr<const ShownLocale>>& current() {
  static std::atomic<std::shared_ptr<const ShownLocale>> c;
  return c;
}

Listeners<const std::string&>& localeListeners() {
  static Listeners<const std::string&> l;
  return l;
}

Listeners<const i18n::Region&>& regionListeners() {
  static Listeners<const i18n::Region&> l;
  return l;
}

// The catalogs ask the framework for the current language.
const bool kLocaleSource = (i18n::SetLocaleFunc([] { return currentLocale(); }), true);

std::string localeFilePath() {
  auto dir = App.Path("userData");
  if (!dir) return "";
  return base::filepath::Join(*dir, "locale");
}

std::string savedLocale() {
  // An answer from the platform is final even if it is an empty string; the file is read only when
  // the platform gives none.
  if (auto saved = CurrentBackend().App().SavedLocale()) return *saved;
  return readLocaleFile();
}

void saveLocale(const std::string& tag) {
  // The file is the fallback for a platform that does not store the choice itself.
  if (CurrentBackend().App().SaveLocale(tag)) return;
  writeLocaleFile(tag);
}

void loadLocale() {
  LocaleState& s = state();
  {
    std::lock_guard lock(s.mu);
    if (s.loaded) return;
    // The flag is set before the reading starts, so the environment and the saved choice are read
    // without holding the lock.
    s.loaded = true;
  }
  std::optional<std::string> env = base::GetEnv("NAVO_LOCALE");
  bool fromEnv = env && !base::TrimSpace(*env).empty();
  // A non-blank NAVO_LOCALE hides the saved choice even when it is not a valid tag. The choice is
  // then empty and, by the test below, not pinned.
  std::string value = fromEnv ? *env : savedLocale();
  std::string tag = i18n::Normalize(value);
  std::lock_guard lock(s.mu);
  s.chosen = tag;
  s.pinned = fromEnv && !tag.empty();
}

// The caller must hold s.mu. The result is never empty: the program's list comes first, then the
// catalogs' languages, then "en".
std::vector<std::string> languagesLocked(const LocaleState& s) {
  if (!s.languages.empty()) return s.languages;
  std::vector<std::string> cat = i18n::Languages();
  if (!cat.empty()) return cat;
  return {"en"};
}

}  // namespace

std::vector<std::string> normalizeTags(const std::vector<std::string>& tags) {
  std::vector<std::string> out;
  for (const std::string& t : tags) {
    // Normalising comes before the duplicate test, so two spellings of one tag collapse into the
    // first; tags that normalise to nothing are dropped.
    std::string n = i18n::Normalize(t);
    if (n.empty() || std::find(out.begin(), out.end(), n) != out.end()) continue;
    out.push_back(n);
  }
  return out;
}

std::string resolveLocale(std::string_view chosen, const std::vector<std::string>& preferred,
                          const std::vector<std::string>& supported) {
  // A pseudo-locale is taken as chosen, without having to be in the supported list.
  if (!chosen.empty() && i18n::IsPseudo(chosen)) return std::string(chosen);
  std::vector<std::string> desired;
  // The choice goes ahead of the system's languages but does not replace them, so an unsupported
  // choice can still fall through to a preferred language.
  if (!chosen.empty()) desired.emplace_back(chosen);
  desired.insert(desired.end(), preferred.begin(), preferred.end());
  std::string match = i18n::Match(desired, supported);
  if (!match.empty()) return match;
  // When nothing matches, the first supported language is shown, which makes the order of that
  // list matter.
  return supported.empty() ? "" : supported.front();
}

std::string regionCode(std::string_view tag) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dash = tag.find('-', start);
    parts.push_back(tag.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  // Part 0 is the language and is skipped. "zh-Hant-TW" gives "TW", since "Hant" has four letters,
  // and "es-419" gives "419". The first letter must be upper case, so the tag should be normalised
  // beforehand.
  for (size_t i = 1; i < parts.size(); ++i) {
    std::string_view p = parts[i];
    if (p.size() == 2 && p[0] >= 'A' && p[0] <= 'Z') return std::string(p);
    if (p.size() == 3 && p[0] >= '0' && p[0] <= '9') return std::string(p);
  }
  return "";
}

// Applies a region override given after the "@". For "en-US@rg=gbzzzz" the base is "en-US", its
// region is cut off to leave "en", the first two letters of the value give "GB", and the result is
// "en-GB".
std::string regionLocale(std::string_view text) {
  size_t at = text.find('@');
  if (at == std::string_view::npos) return i18n::Normalize(text);
  std::string base = i18n::Normalize(text.substr(0, at));
  std::string rg;
  std::string_view keywords = text.substr(at + 1);
  size_t start = 0;
  while (start <= keywords.size()) {
    size_t semi = keywords.find(';', start);
    if (semi == std::string_view::npos) semi = keywords.size();
    std::string_view pair = keywords.substr(start, semi - start);
    size_t eq = pair.find('=');
    if (eq != std::string_view::npos && base::ToLowerASCII(pair.substr(0, eq)) == "rg") {
      // If the keyword is repeated, the last one wins.
      rg = std::string(pair.substr(eq + 1));
    }
    start = semi + 1;
  }
  if (rg.size() >= 2 && !base.empty()) {
    std::string code = regionCode(base);
    std::string stem = base;
    // The region is removed only when it ends the tag; the extra 1 takes away the dash as well.
    if (!code.empty() && stem.ends_with("-" + code)) stem.resize(stem.size() - code.size() - 1);
    std::string region = base::ToUpperASCII(rg.substr(0, 2));
    std::string result = i18n::Normalize(stem + "-" + region);
    // If the combined tag is not valid, the override is ignored and the base is returned.
    if (!result.empty()) return result;
  }
  return base;
}

i18n::Region regionOf(std::string_view text, int firstWeekday, int hourCycle,
                      const std::vector<std::string>& preferred) {
  i18n::Region r;
  r.Locale = regionLocale(text);
  if (r.Locale.empty() && !preferred.empty()) r.Locale = preferred.front();
  // Values outside 0 to 6, such as -1, mean the system gave no first weekday. The locale then
  // decides, or 1 is used when there is no locale either.
  if (firstWeekday < 0 || firstWeekday > 6) firstWeekday = r.Locale.empty() ? 1 : i18n::FirstWeekday(r.Locale);
  // Only 12 and 24 are accepted as given. Anything else is taken from the locale, or becomes 24
  // without one.
  if (hourCycle != 12 && hourCycle != 24) hourCycle = r.Locale.empty() ? 24 : i18n::HourCycle(r.Locale);
  r.FirstWeekday = firstWeekday;
  r.HourCycle = hourCycle;
  return r;
}

std::vector<std::string> appLanguages() {
  LocaleState& s = state();
  std::lock_guard lock(s.mu);
  return languagesLocked(s);
}

void SetAppLanguages(std::vector<std::string> languages) {
  std::lock_guard lock(state().mu);
  // This only stores the list. The shown language stays as it is until the next recomputeLocale.
  state().languages = std::move(languages);
}

bool appRightToLeft() {
  std::optional<std::string> dir = base::GetEnv("NAVO_DIRECTION");
  // Only the exact values "ltr" and "rtl" override the direction. Otherwise it follows the shown
  // language, and is left to right while none has been computed.
  if (dir && *dir == "ltr") return false;
  if (dir && *dir == "rtl") return true;
  auto shown = current().load();
  return shown && i18n::Direction(shown->locale);
}

std::vector<std::string> webLanguages(const ShownLocale& shown) {
  // The shown language leads, then the system's languages in their order, without repeats in any
  // letter case: "de" shown with "en" and "DE" preferred gives "de", "en".
  std::vector<std::string> out{shown.locale};
  for (const std::string& p : shown.preferred) {
    bool seen = false;
    for (const std::string& o : out) seen = seen || base::ToLowerASCII(o) == base::ToLowerASCII(p);
    if (!seen) out.push_back(p);
  }
  return out;
}

std::string readLocaleFile() {
  std::string path = localeFilePath();
  if (path.empty()) return "";
  auto data = readAppFile(path);
  // A missing or unreadable file counts as no choice, not as an error.
  if (!data) return "";
  return std::string(base::TrimSpace(*data));
}

void writeLocaleFile(std::string_view tag) {
  std::string path = localeFilePath();
  if (path.empty()) return;
  // An empty tag means the choice was cleared, so the file is removed and the next start follows
  // the system again.
  if (tag.empty()) {
    (void)base::Remove(path);
    return;
  }
  (void)base::MakeDirAll(base::filepath::Dir(path), 0755);
  std::string content = std::string(tag) + "\n";
  // Through a flushed temporary sibling, so a crash never leaves a half-written choice.
  (void)writeAppFile(path, [&](const base::ChunkWriter& w) { return w(content); });
}

std::string shownLocaleTag() {
  auto shown = current().load();
  return shown ? shown->locale : "";
}

LocaleChange recomputeLocale() {
  loadLocale();
  platform::Backend& b = CurrentBackend();
  std::vector<std::string> preferred = normalizeTags(b.App().PreferredLanguages());
  std::string locale;
  {
    LocaleState& s = state();
    std::lock_guard lock(s.mu);
    locale = resolveLocale(s.chosen, preferred, languagesLocked(s));
  }
  platform::Region pr = b.App().Region();
  auto next = std::make_shared<ShownLocale>();
  next->locale = locale;
  next->preferred = preferred;
  next->region = regionOf(pr.Locale, pr.FirstWeekday, pr.HourCycle, preferred);
  // The exchange publishes the new snapshot and returns the one it replaced, so the comparison
  // below is against exactly what was shown before.
  std::shared_ptr<const ShownLocale> old = current().exchange(next);
  LocaleChange change;
  change.shown = next;
  bool localeChanged = !old || old->locale != next->locale;
  if (localeChanged) platform::SetTexts(platformTexts(next->locale));
  // The first computation has nothing to compare with, so it returns with only shown filled in.
  // The platform's texts are set by then, but its language list is left to startLocale.
  if (!old) return change;
  bool preferredChanged = old->preferred != next->preferred;
  // The preferred languages matter even when the shown one stays the same, because webLanguages
  // includes them.
  if ((localeChanged || preferredChanged) && App.initialized()) {
    b.App().SetLanguages(webLanguages(*next), appRightToLeft());
  }
  change.locale = localeChanged;
  change.region = old->region != next->region;
  return change;
}

void fireLocaleListeners(const LocaleChange& change) {
  // The two kinds of listener are independent: a new regional format alone does not fire the
  // language listeners.
  if (change.locale) localeListeners().Fire(change.shown->locale);
  if (change.region) regionListeners().Fire(change.shown->region);
}

std::shared_ptr<const ShownLocale> shownLocale() {
  if (auto shown = current().load()) return shown;
  return onMainValue<std::shared_ptr<const ShownLocale>>([] {
    // Checked again on the main thread, because another caller may have computed the snapshot
    // while this one was waiting its turn.
    if (auto shown = current().load()) return shown;
    recomputeLocale();
    return current().load();
  });
}

std::string currentLocale() {
  if (auto shown = current().load()) return shown->locale;
  // Before initialisation another thread cannot count on the main thread to answer. It gets a
  // provisional result from NAVO_LOCALE and the supported languages alone, which is not stored and
  // ignores the saved choice.
  if (App.initialized() || isMainThread()) {
    auto shown = shownLocale();
    return shown ? shown->locale : "";
  }
  std::optional<std::string> env = base::GetEnv("NAVO_LOCALE");
  return resolveLocale(i18n::Normalize(env.value_or("")), {}, appLanguages());
}

void startLocale() {
  {
    LocaleState& s = state();
    std::lock_guard lock(s.mu);
    // An earlier load may have happened before the back end was ready, so the saved choice is read
    // again, unless the program has already made its own.
    if (!s.chosenByProgram) s.loaded = false;
  }
  recomputeLocale();
  auto shown = current().load();
  // Sent unconditionally, since recomputeLocale skips this step on the first computation and when
  // nothing changed.
  CurrentBackend().App().SetLanguages(webLanguages(*shown), appRightToLeft());
  const std::vector<std::string> framework = {"zh-Hans", "zh-Hant"};
  for (const std::string& lang : appLanguages()) {
    std::string match = i18n::Match({lang}, framework);
    if (match.empty()) continue;
    base::Log(
        "navo: the application supports {} but the framework's own strings are shown in English there; "
        "link the framework's {} translations or translate the \"navo.\" keys in the application's catalog",
        lang, match);
  }
}

void resetLocaleForTest() {
  {
    LocaleState& s = state();
    std::lock_guard lock(s.mu);
    // generation is not reset, so a choice numbered before the reset cannot match a number handed
    // out afterwards.
    s.chosen.clear();
    s.loaded = false;
    s.chosenByProgram = false;
    s.pinned = false;
    s.languages.clear();
  }
  current().store(nullptr);
}

// ---- Application ----

uint64_t nextLocaleChoice() {
  std::lock_guard lock(state().mu);
  // Two choices made in a row get, say, 1 and 2. If number 1 is applied after 2 was handed out,
  // applyLocaleChoice rejects it, so the latest call wins.
  return ++state().generation;
}

bool applyLocaleChoice(const std::string& normalized, uint64_t generation) {
  // Loading comes first; otherwise a later first load would overwrite the choice stored here.
  loadLocale();
  bool pinned;
  {
    LocaleState& s = state();
    std::lock_guard lock(s.mu);
    // False tells the caller that nothing changed: either a newer choice exists, or NAVO_LOCALE
    // still holds because the application is not ready.
    if (s.generation != generation || (s.pinned && !App.IsReady())) return false;
    s.chosen = normalized;
    s.chosenByProgram = true;
    pinned = s.pinned;
  }
  // With NAVO_LOCALE in force the choice lasts for this run only, and the saved one is left alone.
  // Saving happens after the lock is released because it calls the back end or writes a file.
  if (!pinned) saveLocale(normalized);
  return true;
}

platform::Texts platformTexts(std::string_view locale) {
  auto& cat = l10n::FrameworkCatalog();
  platform::Texts t;
  t.OK = cat->Format(locale, "ok");
  t.Cancel = cat->Format(locale, "cancel");
  t.Open = cat->Format(locale, "open");
  t.Save = cat->Format(locale, "save");
  t.SelectFolder = cat->Format(locale, "selectFolder");
  // A single NUL character is left where the application's name belongs. It is built with a length
  // because the literal "\0" would convert to an empty string.
  t.About = cat->Format(locale, "menuAbout", {{"app", std::string(1, '\0')}});
  return t;
}

// The temporary pointer keeps the snapshot alive while the string is copied. Before the first
// computation this call goes through the main thread.
std::string Application::Locale() { return shownLocale()->locale; }

i18n::Region Application::Region() { return shownLocale()->region; }

std::function<void()> Application::OnLocaleChanged(std::function<void(const std::string&)> fn) {
  return localeListeners().Add(std::move(fn));
}

std::function<void()> Application::OnRegionChanged(std::function<void(const i18n::Region&)> fn) {
  return regionListeners().Add(std::move(fn));
}

}  // namespace navo
