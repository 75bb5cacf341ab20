// The bucket settings sheet: rows from the entry and the credential store,
// the scheme commands by row, removing and adding rows, and what save hands
// on (rows without a host, keys the store could not read).

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QScrollArea>

#include "app/views/actions.h"
#include "app/views/sheets/bucket_settings_sheet.h"
#include "core/config/credential_store.h"
#include "tests/gui/gui_fixture.h"

namespace ostrel::testing {
namespace {

// Every test here works on the first bucket of a freshly added account holding one bucket,
// "photos".
class BucketSettingsSheetTest : public GuiTest {
 protected:
  BucketSettingsSheetTest() { bucket_id = add_account({"photos"})[0]; }

  // This replaces the bucket's settings with one public domain per (scheme, host) pair. Each
  // domain gets a random id and its key flag is false.
  void add_domains(std::vector<std::pair<std::string, std::string>> domains) {
    BucketSettings settings;
    for (auto& [scheme, host] : domains) settings.public_domains.push_back({Uuid::random_v4(), scheme, host, false});
    state->config.bucket_settings[bucket_id.to_string()] = settings;
  }
  // The window is built only on the first call, so a later call's height is ignored.
  BucketEditorSheet* open_sheet(int height = 800) {
    if (!window) open_window(1240, height);
    state->set_sheet(ActiveSheet{ActiveSheet::BucketSettings{*state->find_bucket(bucket_id)}});
    settle();
    return find<BucketEditorSheet>("sheet-bucket-settings");
  }
  // Finds an input by id inside the row container "domain-N", or null when that input is absent.
  QLineEdit* row_input(std::size_t row, const char* id) const {
    auto* input = find<QWidget>(QString::fromStdString("domain-" + std::to_string(row)))->findChild<SheetInput*>(id);
    return input ? input->line_edit() : nullptr;
  }
  std::vector<PublicDomain>& stored() { return state->config.bucket_settings[bucket_id.to_string()].public_domains; }

  Uuid bucket_id;
};

// "HTTP" is not taken as http; the row shows https. A key stored in the credential store is shown
// even though the domain's flag says it has none, and it is masked. Saving with the display name
// left equal to the bucket's name stores no display name.
TEST_F(BucketSettingsSheetTest, OpensWithTheBucketNameAndStoredKeysWhateverTheFlag) {
  add_domains({{"HTTP", "cdn.a"}, {"http", "cdn.b"}});
  const PublicDomain second = state->config.bucket_settings[bucket_id.to_string()].public_domains[1];
  (void)store->inner.set(cdn_key_account(bucket_id, second.id), "k2");
  BucketEditorSheet* sheet = open_sheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(find<SheetInput>("display-name")->text(), "photos");
  EXPECT_EQ(sheet->row_scheme(0), "https");
  EXPECT_EQ(sheet->row_scheme(1), "http");
  EXPECT_EQ(row_input(1, "auth-key")->text(), "k2");
  EXPECT_EQ(row_input(1, "auth-key")->echoMode(), QLineEdit::Password);
  click(find<QWidget>("save"));
  settle();
  EXPECT_FALSE(state->config.bucket_settings[bucket_id.to_string()].display_name.has_value());
}

TEST_F(BucketSettingsSheetTest, SchemeCommandsNameTheirRowAndFollowARemoval) {
  add_domains({{"https", "a"}, {"https", "b"}, {"https", "c"}});
  BucketEditorSheet* sheet = open_sheet();
  // "scheme_2" with argument "1" sets row 2 to the second option, http, and leaves other rows
  // alone.
  dispatch_menu_cmd(find<QWidget>("domain-2"), menu_cmd("scheme_2", "1"));
  EXPECT_EQ(sheet->row_scheme(2), "http");
  EXPECT_EQ(sheet->row_scheme(1), "https");
  // A non-number, a leading zero, an index past the rows (32 or 9 with three rows) are each
  // ignored.
  for (const char* ignored : {"scheme_x", "scheme_02", "scheme_32", "scheme_9"})
    dispatch_menu_cmd(find<QWidget>("domain-0"), menu_cmd(ignored, "1"));
  EXPECT_EQ(sheet->row_scheme(0), "https");

  // Removing row 0 shifts b and c down to rows 0 and 1. Row 1 keeps the http set on c earlier.
  click(find<QWidget>("del-domain-0"));
  settle();
  ASSERT_EQ(sheet->row_count(), 2u);
  EXPECT_EQ(row_input(0, "host")->text(), "b");
  // The moved row's own dropdown now names its new place.
  auto* moved = find<QWidget>("domain-0")->findChild<SheetDropdown*>();
  click(moved);
  ASSERT_NE(moved->menu(), nullptr);
  moved->menu()->actions().at(1)->trigger();
  moved->menu()->close();
  EXPECT_EQ(sheet->row_scheme(0), "http");
  EXPECT_EQ(sheet->row_scheme(1), "http");
  EXPECT_EQ(find<QWidget>("domain-1")->findChild<SheetDropdown*>()->selected_label(), "http");
}

// With reads failing, the stored key is not shown. The added row has only spaces for its host, so
// it is dropped along with its key. The kept row's stored key and its flag stay as they were,
// since the empty field was never a loaded value.
TEST_F(BucketSettingsSheetTest, SavePassesOnlyRowsWithAHostAndKeepsAKeyTheStoreCouldNotRead) {
  add_domains({{"https", "cdn.kept"}});
  const Uuid kept = stored()[0].id;
  (void)store->inner.set(cdn_key_account(bucket_id, kept), "stored-key");
  stored()[0].has_cdn_auth_key = true;
  store->fail_reads = true;
  open_sheet();
  EXPECT_TRUE(row_input(0, "auth-key")->text().isEmpty());
  click(find<QWidget>("add-domain"));
  settle();
  row_input(1, "host")->setText("   ");
  row_input(1, "auth-key")->setText("orphan-key");
  click(find<QWidget>("save"));
  settle();
  store->fail_reads = false;
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_TRUE(stored()[0].has_cdn_auth_key);
  EXPECT_EQ(store->inner.get(cdn_key_account(bucket_id, kept)).value(), "stored-key");
  EXPECT_FALSE(state->active_sheet.has_value());
}

// Keys load after the sheet is built. A loaded key fills only a field the user has not typed in,
// so row 1 keeps "typed". Clearing a field that holds a loaded key deletes that key on save and
// clears the flag.
TEST_F(BucketSettingsSheetTest, KeysReadAfterTheOpeningFillOnlyTheFieldsStillEmpty) {
  add_domains({{"https", "cdn.a"}, {"https", "cdn.b"}});
  std::vector<std::string> names;
  for (PublicDomain& domain : stored()) {
    domain.has_cdn_auth_key = true;
    names.push_back(cdn_key_account(bucket_id, domain.id));
    (void)store->inner.set(names.back(), "stored-" + domain.host);
  }
  open_window(1240, 800);
  state->set_sheet(ActiveSheet{ActiveSheet::BucketSettings{*state->find_bucket(bucket_id)}});
  window->render();  // the sheet is built; the store has not answered yet
  ASSERT_NE(row_input(1, "auth-key"), nullptr);
  EXPECT_TRUE(row_input(0, "auth-key")->text().isEmpty());
  row_input(1, "auth-key")->setText("typed");
  settle();
  EXPECT_EQ(row_input(0, "auth-key")->text(), "stored-cdn.a");
  EXPECT_EQ(row_input(1, "auth-key")->text(), "typed");
  // The key shown is a loaded one: cleared, it is deleted.
  row_input(0, "auth-key")->clear();
  click(find<QWidget>("save"));
  settle();
  EXPECT_EQ(store->inner.get(names[0]).value(), std::nullopt);
  EXPECT_EQ(store->inner.get(names[1]).value(), "typed");
  EXPECT_FALSE(stored()[0].has_cdn_auth_key);
}

// Saving before the store answers treats the empty field as unknown. The sheet closes, the stored
// key and the flag are kept, and the row stays.
TEST_F(BucketSettingsSheetTest, SavingBeforeTheKeysAreReadDeletesNoKey) {
  add_domains({{"https", "cdn.a"}});
  stored()[0].has_cdn_auth_key = true;
  const std::string name = cdn_key_account(bucket_id, stored()[0].id);
  (void)store->inner.set(name, "stored-key");
  open_window(1240, 800);
  state->set_sheet(ActiveSheet{ActiveSheet::BucketSettings{*state->find_bucket(bucket_id)}});
  window->render();
  ASSERT_NE(row_input(0, "auth-key"), nullptr);
  EXPECT_TRUE(row_input(0, "auth-key")->text().isEmpty());
  click(find<QWidget>("save"));
  settle();
  EXPECT_FALSE(state->active_sheet.has_value());
  EXPECT_EQ(store->inner.get(name).value(), "stored-key");
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_TRUE(stored()[0].has_cdn_auth_key);
}

// Tab follows the rows as they are drawn, whether or not their inputs have
// made their line edits yet (they make them after their first paint), and
// back the same way.
TEST_F(BucketSettingsSheetTest, TabWalksEachRowFromItsSchemeToItsKey) {
  add_domains({{"https", "a"}, {"http", "b"}});
  open_sheet();
  // Focus and key clicks only move between widgets of the active window.
  QApplication::setActiveWindow(window.get());
  // Each stop's id, and its row's when it is in one.
  const auto walk = [](Qt::Key key, std::size_t stops) {
    std::vector<std::string> seen;
    // The walk stops after the given number of stops, or earlier if nothing holds the focus.
    for (QWidget* at = QApplication::focusWidget(); at && seen.size() < stops; at = QApplication::focusWidget()) {
      std::string id = at->objectName().toStdString();
      for (QWidget* up = at->parentWidget(); up; up = up->parentWidget())
        if (up->objectName().startsWith("domain-")) id += "@" + up->objectName().toStdString();
      seen.push_back(id);
      QTest::keyClick(at, key);
    }
    return seen;
  };
  // The scroll area itself is a stop, between the display name and the first row.
  const std::vector<std::string> expected = {
      "display-name",    "domains-scroll",  "scheme@domain-0", "host@domain-0", "auth-key@domain-0",
      "scheme@domain-1", "host@domain-1", "auth-key@domain-1", "cancel",        "save"};
  find<SheetInput>("display-name")->line_edit()->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(walk(Qt::Key_Tab, expected.size()), expected);
  find<QWidget>("save")->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(walk(Qt::Key_Backtab, expected.size()), std::vector<std::string>(expected.rbegin(), expected.rend()));
  // A row moved up by a removal keeps its order; a row added comes last of
  // the rows, not after "save".
  click(find<QWidget>("del-domain-0"));
  settle();
  click(find<QWidget>("add-domain"));
  settle();
  find<SheetInput>("display-name")->line_edit()->setFocus(Qt::TabFocusReason);
  // After removing "a" and adding a row, there are again two rows, so the same ids are expected.
  EXPECT_EQ(walk(Qt::Key_Tab, expected.size()), expected);
}

// A row added while the sheet is open is shown whole: the list grows to
// hold it (up to the window), with the card around it.
TEST_F(BucketSettingsSheetTest, AnAddedRowIsShownWholeAndTheCardGrowsAroundIt) {
  // The run is repeated with no rows and with two rows. Each run opens with freshly replaced
  // settings and ends with cancel, so the next run reopens the sheet. Each time the added row must
  // lie wholly in the scroll viewport, the card must be taller, and "save" must still fit inside
  // the card.
  for (std::size_t existing : {0u, 2u}) {
    std::vector<std::pair<std::string, std::string>> domains;
    for (std::size_t i = 0; i < existing; ++i) domains.emplace_back("https", "cdn" + std::to_string(i));
    add_domains(domains);
    open_sheet();
    QWidget* card = find<QWidget>("sheet-host");
    const int card_height = card->height();
    click(find<QWidget>("add-domain"));
    settle();
    QWidget* added = find<QWidget>(QString::fromStdString("domain-" + std::to_string(existing)));
    ASSERT_NE(added, nullptr) << existing;
    auto* scroll = find<QScrollArea>("domains-scroll");
    const QRect in_view(added->mapTo(scroll->viewport(), QPoint(0, 0)), added->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(in_view)) << existing << " rows before";
    EXPECT_GT(card->height(), card_height) << existing << " rows before";
    QWidget* save = find<QWidget>("save");
    EXPECT_TRUE(card->rect().contains(QRect(save->mapTo(card, QPoint(0, 0)), save->size()))) << existing;
    click(find<QWidget>("cancel"));
    settle();
  }
}

// Edits, a removed row and a changed host are dropped on cancel; the stored domain is unchanged.
TEST_F(BucketSettingsSheetTest, CancelStoresNothing) {
  add_domains({{"https", "cdn.a"}});
  open_sheet();
  row_input(0, "host")->setText("changed");
  click(find<QWidget>("del-domain-0"));
  settle();
  click(find<QWidget>("cancel"));
  settle();
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored()[0].host, "cdn.a");
}

// Forty rows do not fit in a window 640 pixels high. The list scrolls, and "save" stays inside the
// window. The last row's delete button can still be scrolled into view and pressed, leaving 39
// rows.
TEST_F(BucketSettingsSheetTest, FortyDomainsInA640PixelWindowKeepSaveInReach) {
  std::vector<std::pair<std::string, std::string>> many;
  for (int i = 0; i < 40; ++i) many.emplace_back("https", "cdn" + std::to_string(i) + ".example.com");
  add_domains(many);
  open_sheet(640);
  QWidget* save = find<QWidget>("save");
  const QRect in_window(save->mapTo(window.get(), QPoint(0, 0)), save->size());
  EXPECT_TRUE(window->rect().contains(in_window));
  auto* scroll = find<QScrollArea>("domains-scroll");
  QWidget* last = find<QWidget>("del-domain-39");
  scroll->ensureWidgetVisible(last);
  settle();
  click(last);
  settle();
  EXPECT_EQ(find<BucketEditorSheet>("sheet-bucket-settings")->row_count(), 39u);
}

}  // namespace
}  // namespace ostrel::testing
