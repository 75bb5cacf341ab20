// Every sheet, in either language: no box layout lays one widget over
// another, and no short one-line text is cut.

#include "app/views/sheets/settings_sheet.h"
#include "tests/gui/layout_checks.h"
#include "tests/gui/sheets/sheet_fixture.h"

namespace ostrel::testing {
namespace {

using SheetLayoutTest = SheetsTest;

// Each sheet opens in turn with two keys selected and a bucket copy that carries one public
// domain, so the rename, share and bucket settings sheets have content to lay out.
TEST_F(SheetLayoutTest, NoSheetLaysOneWidgetOverAnotherOrCutsAShortText) {
  state->select_keys({"a.txt", "b.txt"});
  BucketEntry bucket = *state->find_bucket(bucket_id);
  // The domain is added to a local copy only: the bucket held in state keeps its own domains, and
  // only the bucket settings sheet is given this copy.
  bucket.public_domains.push_back(PublicDomain{Uuid::random_v4(), "https", "cdn.example.com", false});
  const std::vector<std::pair<std::string, ActiveSheet>> sheets = {
      {"new folder", ActiveSheet{ActiveSheet::NewFolder{}}},
      {"rename", ActiveSheet{ActiveSheet::RenameMove{}}},
      {"account", ActiveSheet{ActiveSheet::AddAccount{}}},
      {"bucket settings", ActiveSheet{ActiveSheet::BucketSettings{bucket}}},
      {"settings", ActiveSheet{ActiveSheet::Settings{}}},
      {"history", ActiveSheet{ActiveSheet::History{}}},
      {"share", ActiveSheet{ActiveSheet::Share{}}},
      {"metadata", ActiveSheet{ActiveSheet::Metadata{}}},
      {"multipart", ActiveSheet{ActiveSheet::Multipart{}}},
      {"upload conflict", ActiveSheet{ActiveSheet::UploadConflict{}}},
  };
  // The inner LanguageGuard sets the texts' language for one pass over all sheets, so every sheet
  // is checked with both English and Chinese texts.
  for (Language language : {Language::English, Language::Chinese}) {
    LanguageGuard guard(language);
    for (const auto& [name, sheet] : sheets) {
      open(sheet);
      ASSERT_NE(window->sheet_view(), nullptr) << name;
      EXPECT_EQ(box_layout_overlaps(window->sheet_view()), std::vector<std::string>{}) << name;
      EXPECT_EQ(cut_labels(window->sheet_view()), std::vector<std::string>{}) << name;
      // Every tab of the settings sheet.
      if (auto* settings = qobject_cast<SettingsSheet*>(window->sheet_view())) {
        // Tabs 1 through 4 are selected in turn, and settle runs after each so its layout has
        // finished before it is measured.
        for (unsigned tab = 1; tab < 5; ++tab) {
          settings->select_tab(tab);
          settle();
          EXPECT_EQ(box_layout_overlaps(settings), std::vector<std::string>{}) << "settings tab " << tab;
          EXPECT_EQ(cut_labels(settings), std::vector<std::string>{}) << "settings tab " << tab;
        }
      }
      // Each sheet is closed and settled before the next one opens, so every check starts with no
      // sheet shown.
      state->close_sheet();
      settle();
    }
  }
}

}  // namespace
}  // namespace ostrel::testing
