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
// Recomputes the shown locale (main thread).
void updateLocale(bool notify);
// Called once by Run after the back end's Init.
void startLocale();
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
