// The account sheet: a new account through the connection check, the
// dropdown commands, the busy state, and editing an account's name.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "app/views/actions.h"
#include "app/views/sheets/account_sheet.h"
#include "core/config/credential_store.h"
#include "tests/gui/gui_fixture.h"
#include "tests/unit/l10n/language_guard.h"

namespace ostrel::testing {
namespace {

// In this fixture each bucket listing stands in for the sheet's connection check. The listing
// records the endpoint it was given, in call order. It fails with a 403 carrying check_error when
// that is set, and otherwise answers with one bucket "photos".
class AccountSheetTest : public GuiTest {
 protected:
  AccountSheetTest() {
    service->on_list_buckets([this](std::string_view endpoint) -> StorageResult<std::vector<BucketSummary>> {
      checked_endpoints.emplace_back(endpoint);
      if (check_error) return fail(StorageError::request_failed(403, *check_error));
      return std::vector<BucketSummary>{{"photos", 0, 0}};
    });
  }

  // With no id the sheet opens for a new account. With an id it opens to edit that account.
  AddAccountSheet* open_sheet(std::optional<Uuid> id = std::nullopt) {
    if (!window) open_window();
    // Gives the window the keyboard focus, as a user's window has.
    window->browser()->setFocus();
    // The sheet only exists once settle() has let the window render the new state.
    state->set_sheet(ActiveSheet{ActiveSheet::AddAccount{id}});
    settle();
    return find<AddAccountSheet>("sheet-add-account");
  }
  QLineEdit* edit(const char* id) const {
    auto* input = find<SheetInput>(id);
    return input ? input->line_edit() : nullptr;
  }
  void type(const char* id, const QString& text) { QTest::keyClicks(edit(id), text); }
  // Every command goes through the provider dropdown's widget. cmd picks which list the argument
  // applies to ("provider", "region"), and other names are ignored.
  void command(const std::string& cmd, const std::string& arg) {
    dispatch_menu_cmd(find<QWidget>("provider"), menu_cmd(cmd, arg));
    settle();
  }
  void press_enter_in(const char* id) {
    QTest::keyClick(edit(id), Qt::Key_Return);
    settle();
  }

  // Endpoints seen by the check, one per check that ran.
  std::vector<std::string> checked_endpoints;
  // When set, every check fails with this message.
  std::optional<std::string> check_error;
};

// Provider "1" is Aliyun, so the endpoint comes from its first region. The empty name becomes the
// preset's default_name, "阿里云 OSS", even while English is the language. The access key loses its
// spaces; the secret keeps them. The secret is stored under s3_secret_account(endpoint, region,
// key), and the sheet closes.
TEST_F(AccountSheetTest, ANewAccountWithAnEmptyNameTakesThePresetsNameAndTrimsOnlyTheKey) {
  LanguageGuard english(Language::English);
  AddAccountSheet* sheet = open_sheet();
  ASSERT_NE(sheet, nullptr);
  // A new account starts with the focus in the access key field.
  EXPECT_EQ(window->focusWidget(), edit("access-key"));
  command("provider", "1");
  type("access-key", "  AKID1  ");
  type("secret", " s3 cret ");
  click(find<QWidget>("add"));
  settle();

  EXPECT_EQ(checked_endpoints, std::vector<std::string>{"https://oss-cn-hangzhou.aliyuncs.com"});
  ASSERT_EQ(state->config.profiles.size(), 1u);
  const StorageProfile& added = state->config.profiles[0];
  EXPECT_EQ(added.name, "阿里云 OSS");
  EXPECT_EQ(added.region, "oss-cn-hangzhou");
  EXPECT_EQ(added.access_key_id, "AKID1");
  EXPECT_EQ(store->inner.get(s3_secret_account(added.endpoint, added.region, "AKID1")).value(), " s3 cret ");
  EXPECT_FALSE(state->active_sheet.has_value());
}

// A key of only spaces counts as missing, and so does an empty secret. Enter then starts no check,
// and the sheet stays open.
TEST_F(AccountSheetTest, MissingKeyOrSecretDoesNothing) {
  open_sheet();
  type("access-key", "   ");
  type("secret", "x");
  // Secret is present but the key is blank.
  press_enter_in("secret");
  edit("access-key")->setText("AKID");
  edit("secret")->clear();
  // Key is present but the secret is empty.
  press_enter_in("access-key");
  EXPECT_TRUE(checked_endpoints.empty());
  EXPECT_NE(find<QWidget>("sheet-add-account"), nullptr);
}

// The first Enter, from the name field, starts a check that has not yet answered. While busy, the
// spinner shows and "add" is inert. The keypad Enter and the click that follow start nothing, so
// only one endpoint is checked.
TEST_F(AccountSheetTest, WhileBusyTheSpinnerShowsAndNeitherEnterNorAddSavesAgain) {
  AddAccountSheet* sheet = open_sheet();
  type("access-key", "AKID");
  type("secret", "s");
  // No settle: the check is queued and has not run yet.
  QTest::keyClick(edit("name"), Qt::Key_Return);
  ASSERT_TRUE(sheet->busy());
  EXPECT_TRUE(find<Spinner>("spinner")->isVisible());
  EXPECT_TRUE(find<SheetButton>("add")->inert());
  QTest::keyClick(edit("secret"), Qt::Key_Enter);
  click(find<QWidget>("add"));
  settle();
  EXPECT_EQ(checked_endpoints.size(), 1u);
}

// The spinner's fraction follows the fixture clock. After 304 ms it is 304/900 of a turn, and
// another 900 ms, one full turn, brings it back to 304/900. Stopping it hides it.
TEST_F(AccountSheetTest, TheSpinnerTurnsOnceEvery900Milliseconds) {
  open_window();
  QWidget host;
  Spinner spinner(clock, &host);
  spinner.set_running(true);
  advance(Millis(304));
  EXPECT_NEAR(spinner.fraction(), 304.0 / 900.0, 1e-9);
  advance(Millis(900));
  EXPECT_NEAR(spinner.fraction(), 304.0 / 900.0, 1e-9);
  spinner.set_running(false);
  EXPECT_FALSE(spinner.isVisible());
}

// A failed check leaves the sheet open and not busy, with the server's message in the error label.
// It adds no profile, shows no toast and hides the spinner.
TEST_F(AccountSheetTest, AFailedCheckShowsItsErrorAndAddsNothing) {
  check_error = "SignatureDoesNotMatch";
  AddAccountSheet* sheet = open_sheet();
  type("access-key", "AKID");
  type("secret", "wrong");
  click(find<QWidget>("add"));
  settle();
  ASSERT_NE(find<QWidget>("sheet-add-account"), nullptr);
  EXPECT_FALSE(sheet->busy());
  auto* error = find<QLabel>("error");
  ASSERT_TRUE(error->isVisible());
  EXPECT_TRUE(error->text().contains("SignatureDoesNotMatch")) << error->text().toStdString();
  EXPECT_TRUE(state->config.profiles.empty());
  EXPECT_TRUE(toasts().empty());
  EXPECT_FALSE(find<Spinner>("spinner")->isVisible());

  // A region keeps the error; a provider clears it.
  command("region", "0");
  EXPECT_TRUE(sheet->error().has_value());
  command("provider", "2");
  EXPECT_FALSE(sheet->error().has_value());
  EXPECT_FALSE(error->isVisible());
}

// The label is set to plain text, so markup in the server's message is shown as written rather
// than drawn.
TEST_F(AccountSheetTest, AnHtmlErrorPageFromTheServerIsShownAsTextNotRendered) {
  // What a proxy in front of the storage answers.
  check_error = "<html><body><h1>Forbidden</h1></body></html>";
  open_sheet();
  type("access-key", "AKID");
  type("secret", "s");
  click(find<QWidget>("add"));
  settle();
  auto* error = find<QLabel>("error");
  ASSERT_TRUE(error->isVisible());
  EXPECT_TRUE(error->text().contains("<h1>Forbidden</h1>")) << error->text().toStdString();
  EXPECT_EQ(error->textFormat(), Qt::PlainText);
}

// Out-of-range arguments are clamped, and a new provider resets the region to 0. "9" becomes
// provider 4. Region "999" becomes 16, the last of provider 4's 17 regions. The unparseable "x"
// gives provider 0. Region "5" under provider 0, which has one region, gives 0. "+1" parses as 1.
// Region "25" fits provider 1's 26 regions. "other" changes nothing.
TEST_F(AccountSheetTest, DropdownArgumentsAreHeldToTheLists) {
  AddAccountSheet* sheet = open_sheet();
  struct Case {
    std::string cmd, arg;
    std::size_t provider, region;
  };
  const Case cases[] = {
      {"provider", "9", 4, 0},  {"region", "3", 4, 3},   {"region", "999", 4, 16}, {"provider", "x", 0, 0},
      {"region", "5", 0, 0},    {"provider", "+1", 1, 0}, {"region", "25", 1, 25},  {"other", "2", 1, 25},
  };
  for (const Case& c : cases) {
    command(c.cmd, c.arg);
    EXPECT_EQ(sheet->provider_index(), c.provider) << c.cmd << " " << c.arg;
    EXPECT_EQ(sheet->region_index(), c.region) << c.cmd << " " << c.arg;
  }
  LanguageGuard english(Language::English);
  // Provider 3 is Qiniu, with six regions.
  command("provider", "3");
  EXPECT_EQ(find<SheetDropdown>("provider")->selected_label(), "Qiniu (S3)");
  EXPECT_EQ(find<SheetDropdown>("region")->options().size(), 6u);
}

// The stored endpoint and region equal Qiniu's first filled template, so the sheet selects
// provider 3, region 0. An edit has no secret field, a read-only key and the focus on the name. A
// blank name is refused and the sheet stays open. A padded name is trimmed and saved without any
// connection check.
TEST_F(AccountSheetTest, EditingFindsThePresetLocksTheKeyAndOnlyRenames) {
  add_account({"b"}, "https://s3.cn-east-1.qiniucs.com");
  state->config.profiles[0].region = "cn-east-1";
  const Uuid id = state->config.profiles[0].id;
  AddAccountSheet* sheet = open_sheet(id);
  EXPECT_EQ(sheet->provider_index(), 3u);
  EXPECT_EQ(sheet->region_index(), 0u);
  EXPECT_EQ(find<SheetInput>("secret"), nullptr);
  EXPECT_TRUE(edit("access-key")->isReadOnly());
  EXPECT_EQ(window->focusWidget(), edit("name"));

  edit("name")->setText("   ");
  press_enter_in("name");
  EXPECT_NE(find<QWidget>("sheet-add-account"), nullptr);
  edit("name")->setText(" Renamed ");
  press_enter_in("name");
  EXPECT_EQ(state->config.profiles[0].name, "Renamed");
  EXPECT_TRUE(checked_endpoints.empty());
}

// An endpoint that matches no preset shows its host, without the port, as the provider, and the
// account's region as the region. The provider dropdown is disabled and the index stays 0.
TEST_F(AccountSheetTest, AnAccountAtNoPresetShowsItsHostAndRegion) {
  add_account({"b"}, "https://storage.example.net:8443");
  AddAccountSheet* sheet = open_sheet(state->config.profiles[0].id);
  auto* provider = find<SheetDropdown>("provider");
  auto* region = find<SheetDropdown>("region");
  EXPECT_EQ(provider->selected_label(), "storage.example.net");
  EXPECT_EQ(region->selected_label(), "us-east-1");
  // Disabled: a press opens no menu.
  click(provider);
  EXPECT_EQ(provider->menu(), nullptr);
  EXPECT_EQ(sheet->provider_index(), 0u);
}

// A random id matches no account, so the sheet has an empty, editable key field with the focus.
// Like an edit, it has no secret input.
TEST_F(AccountSheetTest, AnIdThatIsGoneOpensLikeANewAccount) {
  open_sheet(Uuid::random_v4());
  EXPECT_TRUE(edit("access-key")->text().isEmpty());
  EXPECT_FALSE(edit("access-key")->isReadOnly());
  EXPECT_EQ(window->focusWidget(), edit("access-key"));
  EXPECT_EQ(find<SheetInput>("secret"), nullptr);
}

// The sheet is closed right after "add" queues the check. The check still runs once and its
// success still adds the account.
TEST_F(AccountSheetTest, ClosingDuringTheCheckStillAddsTheAccount) {
  open_sheet();
  type("access-key", "AKID");
  type("secret", "s");
  click(find<QWidget>("add"));
  state->close_sheet();
  // The render drops the sheet before the check's answer arrives.
  settle();
  EXPECT_EQ(find<QWidget>("sheet-add-account"), nullptr);
  EXPECT_EQ(checked_endpoints.size(), 1u);
  EXPECT_EQ(state->config.profiles.size(), 1u);
}

}  // namespace
}  // namespace ostrel::testing
