// The application's UI language and region conventions.
//
// The shown locale combines the program's choice (App.SetLocale), the NAVO_LOCALE override, the
// choice saved by an earlier run (the "locale" file in userData), the system's preferred
// languages and the languages the application has messages for. It is published by an atomic
// reference swap, so any thread reads it without a lock; it is recomputed on the main thread when
// the system settings change or the program chooses, and the menus, native content and listeners
// are told.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "navo/i18n/regional.h"
#include "navo/internal/platform/records.h"

namespace navo {

struct ShownLocale {
  std::string locale;                  // the resolved language tag
  std::vector<std::string> preferred;  // the system's preferred languages, normalised
  i18n::Region region;
};

// The current shown locale's tag, or empty when none has been computed yet (never computes).
std::string shownLocaleTag();
// The current shown locale; computed on the main thread when there is none yet.
std::shared_ptr<const ShownLocale> shownLocale();

// What a recomputation of the shown locale changed. The first computation changes nothing.
struct LocaleChange {
  bool locale = false;  // another language
  bool region = false;  // other region conventions
  std::shared_ptr<const ShownLocale> shown;
};
// Recomputes and publishes the shown locale (main thread). A new language replaces the platform
// texts; once the back end runs, a new language or new preferred languages go to the platform.
// Telling the windows and menus is the life cycle's part (updateLocale).
LocaleChange recomputeLocale();
// Fires the locale listeners for a new language, then the region listeners for new conventions.
void fireLocaleListeners(const LocaleChange& change);
// Called once by Run after the back end's Init.
void startLocale();

// A new choice of the program (App.SetLocale) gets the next generation (any thread); applying it
// on the main thread stores the normalised tag (empty clears the choice) and saves it unless
// NAVO_LOCALE pins the language. False when a later choice superseded it, or when the pinned
// language holds because the application is not ready yet: nothing changed.
uint64_t nextLocaleChoice();
bool applyLocaleChoice(const std::string& normalized, uint64_t generation);
// The platform texts in a language.
platform::Texts platformTexts(std::string_view locale);
// The locale source of the message catalogs.
std::string currentLocale();

std::vector<std::string> normalizeTags(const std::vector<std::string>& tags);
std::string resolveLocale(std::string_view chosen, const std::vector<std::string>& preferred,
                          const std::vector<std::string>& supported);
std::string regionLocale(std::string_view text);
std::string regionCode(std::string_view tag);
i18n::Region regionOf(std::string_view text, int firstWeekday, int hourCycle,
                      const std::vector<std::string>& preferred);
// The supported languages: the program's list, else the catalogs' languages, else "en".
std::vector<std::string> appLanguages();
// Declares the program's own languages.
void SetAppLanguages(std::vector<std::string> languages);
bool appRightToLeft();
std::vector<std::string> webLanguages(const ShownLocale& shown);

// The locale file: read (trimmed; "" on any failure) and replaced ("" removes it).
std::string readLocaleFile();
void writeLocaleFile(std::string_view tag);

// Forgets the loaded choice and the shown locale (tests).
void resetLocaleForTest();

}  // namespace navo
