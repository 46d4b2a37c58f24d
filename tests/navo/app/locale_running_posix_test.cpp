/*
 * Runs the application on an in-process loop and checks how the shown language is chosen, saved
 * and announced. NAVO_LOCALE outranks the choice saved in the locale file under userData, which
 * outranks the system's preferred languages. Each scenario sets up its environment, languages and
 * listeners first, then checks from inside the running loop. Checks that depend on queued work are
 * posted with postMain so that they run after it.
 */
#include "navo/app/locale.h"

#include <thread>

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/path.h"
#include "navo/app.h"
#include "navo/internal/surface/conn.h"
#include "navo/queue.h"
#include "navo/window.h"
#include "scenario.h"

namespace navo {
namespace {

using testing::Require;

// ---- with the application ----

void badEnvironmentIsIgnored() {
  testing::LoopBackend* b = testing::InstallLoopBackend();
  App.SetName("LocaleApp");
  SetAppLanguages({"en", "de", "fr"});
  // A saved choice exists, but an invalid override wins over it: the system decides.
  std::string dir = *App.Path("userData");
  base::WriteFile(base::filepath::Join(dir, "locale"), "de\n");
  ::setenv("NAVO_LOCALE", "!!bad!!", 1);
  // The three possible sources give different answers here: fr comes from the system, de would
  // mean the saved file was used, and en would mean the fallback.
  b->Controller().preferred = {"fr-FR"};
  App.WhenReady([] {
    Require(App.Locale() == "fr", "locale: " + App.Locale());
    App.Quit();
  });
  Require(App.Run().has_value(), "Run failed");
}

TEST(LocaleRunning, InvalidOverrideIsIgnoredWithoutFallingBackToTheSavedChoice) {
  NAVO_SCENARIO(badEnvironmentIsIgnored());
}

void savedChoiceAndLastSetLocaleWins() {
  testing::LoopBackend* b = testing::InstallLoopBackend();
  ::unsetenv("NAVO_LOCALE");
  App.SetName("LocaleApp");
  SetAppLanguages({"en", "de", "fr"});
  std::string file = base::filepath::Join(*App.Path("userData"), "locale");
  // The spaces and the newline test that the saved tag is trimmed when read.
  base::WriteFile(file, "  de \n");
  // Differs from the saved de, so a result of de can come only from the file.
  b->Controller().preferred = {"fr-FR"};
  std::vector<std::string> changes;
  int regionChanges = 0;
  App.OnLocaleChanged([&](const std::string& l) { changes.push_back(l); });
  App.OnRegionChanged([&](const i18n::Region&) { ++regionChanges; });
  App.WhenReady([&] {
    Require(App.Locale() == "de", "saved choice not used: " + App.Locale());
    Require(changes.empty(), "the first computation notified");
    // SetLocale may be called off the main thread. The main thread is blocked in join meanwhile,
    // so SetLocale must not wait for it, and the loop cannot handle fr before en has replaced it.
    std::thread t([] {
      App.SetLocale("fr");
      App.SetLocale("en");
    });
    t.join();
    // Queued after both calls, so their change has been applied when this runs. One notice, en, is
    // expected: the intermediate fr is never announced.
    postMain([&] {
      Require(App.Locale() == "en", "last SetLocale lost: " + App.Locale());
      Require(changes == std::vector<std::string>{"en"}, fmt::format("changes: {}", fmt::join(changes, ",")));
      Require(regionChanges == 0, "region listeners fired without a region change");
      auto saved = base::ReadFile(file);
      Require(saved && *saved == "en\n", "saved: " + saved.value_or("<none>"));
      App.SetLocale("   ");  // a blank choice clears it and removes the file
      Require(!base::Exists(file), "blank choice kept the file");
      // On the main thread the change takes effect before SetLocale returns, so no postMain is
      // needed. With the file gone, the system's fr-FR resolves to the supported fr.
      Require(App.Locale() == "fr", "system language after clearing: " + App.Locale());
      App.Quit();
    });
  });
  Require(App.Run().has_value(), "Run failed");
}

TEST(LocaleRunning, SavedChoiceLastSetLocaleWinsAndBlankClears) { NAVO_SCENARIO(savedChoiceAndLastSetLocaleWins()); }

void systemChangeNotifies() {
  testing::LoopBackend* b = testing::InstallLoopBackend();
  ::unsetenv("NAVO_LOCALE");
  App.SetName("LocaleApp2");
  SetAppLanguages({"en", "fr"});
  b->Controller().preferred = {"en-US"};
  b->Controller().region = {"en_US", 0, 12};
  std::vector<std::string> changes;
  int regionChanges = 0;
  App.OnLocaleChanged([&](const std::string& l) { changes.push_back(l); });
  App.OnRegionChanged([&](const i18n::Region&) { ++regionChanges; });
  App.WhenReady([&, b] {
    // Changing the controller only alters stored data; the LocaleChanged call is what makes the
    // application read it again.
    b->Controller().preferred = {"fr-FR"};
    b->Handler()->LocaleChanged();
    postMain([&, b] {
      Require(changes == std::vector<std::string>{"fr"}, fmt::format("changes: {}", fmt::join(changes, ",")));
      Require(regionChanges == 0, "region unchanged but notified");
      // The platform is handed a list with the shown language first. The emptiness check must come
      // before back(), which is undefined on an empty vector.
      Require(!b->Controller().languagesSet.empty() && b->Controller().languagesSet.back().front() == "fr",
              "platform not told");
      // The rg part overrides the US in en_US, giving en-GB. The preferred languages stay as they
      // were, so this step changes the region alone.
      b->Controller().region = {"en_US@rg=gbzzzz", 1, 24};
      b->Handler()->LocaleChanged();
      postMain([&] {
        Require(regionChanges == 1, "region change not notified");
        Require(App.Region().Locale == "en-GB", "region: " + App.Region().Locale);
        App.Quit();
      });
    });
  });
  Require(App.Run().has_value(), "Run failed");
}

TEST(LocaleRunning, SystemChangeNotifiesOnce) { NAVO_SCENARIO(systemChangeNotifies()); }

void contentHearsTheLanguage() {
  testing::InstallRecording();
  ::unsetenv("NAVO_LOCALE");
  App.SetName("LocaleApp3");
  SetAppLanguages({"en", "fr"});
  int notices = 0;
  testing::RunReady([&] {
    WindowOptions o;
    // The content hook receives the window's connection and hangs a counter on it. The counter is
    // declared outside the callback so that it outlives the window.
    o.Content = [&](surface::Conn* c) { c->LocaleChanged = [&] { ++notices; }; };
    auto w = NewWindow(o);
    App.SetLocale("fr");
    // Checked without postMain: the content must be told before SetLocale returns.
    Require(notices == 1, fmt::format("content told {} times of the new language", notices));
    App.SetLocale("fr");  // no change: no notice
    Require(notices == 1, "content told of an unchanged language");
    w->Destroy();
  });
}

TEST(LocaleRunning, WindowContentHearsANewLanguage) { NAVO_SCENARIO(contentHearsTheLanguage()); }

TEST(LocaleRunning, InvalidSetLocaleStops) {
  // This style runs the test binary afresh for the child instead of just forking, which matters
  // when threads may already exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The message shows the tag with its outer spaces trimmed.
  EXPECT_DEATH(App.SetLocale(" not a tag! "), "^navo: SetLocale: not a tag! is not a language tag");
}

TEST(AppName, FromTheExecutable) {
  // A lower-case .exe ending is dropped but an upper-case one is kept, and a failed path lookup
  // gives the default name.
  EXPECT_EQ(nameFromExecutable(std::string("/opt/x/tool.exe")), "tool");
  EXPECT_EQ(nameFromExecutable(std::string("/opt/x/TOOL.EXE")), "TOOL.EXE");
  EXPECT_EQ(nameFromExecutable(std::string("/usr/bin/pelko")), "pelko");
  EXPECT_EQ(nameFromExecutable(base::Result<std::string>(std::unexpected(base::Error("no")))), "Navo");
}

}  // namespace
}  // namespace navo
