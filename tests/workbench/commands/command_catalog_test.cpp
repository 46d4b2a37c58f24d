// The command titles and the palette's texts in the five UI catalogs.
#include <gtest/gtest.h>

#include "localization/localization.h"
#include "workbench/commands/command_table.h"

namespace pelko {
namespace {

// Language names and two brand names stay as they are in every language.
bool untranslated(std::string_view id) {
  // view.language.system is carved out of its prefix, so its Japanese title must differ from the
  // label like an ordinary command's.
  return (id.starts_with("view.language.") && id != "view.language.system") || id == "view.theme.claude" ||
         id == "view.theme.qoder" || id == "view.theme.oskel";
}

TEST(CommandCatalog, EveryCommandHasATitleInEveryLanguage) {
  int translated = 0;
  for (const CommandRow& r : commandRows()) {
    // The English title must equal the label in the command table, so rewording one alone fails
    // here.
    EXPECT_EQ(localization::Command("en", r.id, r.label), r.label) << r.id;
    for (std::string_view tag : {"ja", "zh-Hans", "zh-Hant", "es"}) {
      std::string title = localization::Command(tag, r.id, r.label);
      EXPECT_FALSE(title.empty()) << tag << " " << r.id;
      if (tag == "ja" && title != r.label) ++translated;
      // Only Japanese has to differ from the English label; in the other three languages a title
      // equal to the label still passes, as long as it is not empty.
      if (tag == "ja" && !untranslated(r.id) && r.id != "git.blame" && r.id != "view.vim") {
        EXPECT_NE(title, r.label) << tag << " " << r.id;
      }
    }
  }
  // A floor, not an exact count: with the 142 rows the availability test expects, up to 12
  // Japanese titles may equal their labels.
  EXPECT_GE(translated, 130);
  EXPECT_EQ(localization::Command("ja", "file.installCLI", "Install 'pelko' Command"),
            "「pelko」 コマンドをインストール");
  EXPECT_EQ(localization::Command("es", "view.zoomIn", "Zoom In"), "Acercar");
  EXPECT_EQ(localization::Command("zh-Hans", "go.commands", "Command Palette…"), "命令面板…");
  EXPECT_EQ(localization::Command("zh-Hant", "git.commitPush", "Commit & Push"), "認可並推送");
}

TEST(CommandCatalog, PaletteAndPickerTexts) {
  struct Case {
    std::string_view tag, english, want;
  };
  const Case cases[] = {
      {"ja", "Command Palette", "コマンド パレット"},
      {"ja", "Theme", "テーマ"},
      {"es", "No matching commands", "No hay comandos coincidentes"},
      {"zh-Hans", "Open Recent", "打开最近的文件夹"},
      {"zh-Hant", "Selection", "選取項目"},
      {"en", "Find a recent folder", "Find a recent folder"},
  };
  // Label gets no command id, only the English text, so each case must spell that text exactly;
  // the "en" case expects it back unchanged.
  for (const Case& c : cases) EXPECT_EQ(localization::Label(c.tag, c.english), c.want) << c.tag << c.english;
}

}  // namespace
}  // namespace pelko
