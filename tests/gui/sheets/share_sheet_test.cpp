// The share sheet: the kind and domain it opens with, the dropdown commands,
// the expiry rule, what follows AppState and what copying does.

#include "app/views/sheets/share_sheet.h"

#include <QMenu>

#include "app/views/actions.h"
#include "core/config/credential_store.h"
#include "tests/gui/sheets/sheet_fixture.h"
#include "tests/support/link_checks.h"
#include "tests/support/app_state_probe.h"

namespace ostrel::testing {
namespace {

// Tests the share sheet for the selected keys of the fixture's bucket: set_domains stores public
// domains in the bucket settings, store_key puts a CDN key into the credential store, and
// open_share selects keys and opens the sheet. choose picks a dropdown option through its menu as
// a user would, and the tests read the chosen labels, which rows are visible, the link text and
// the clipboard. domain() marks a domain as keyed only by its flag; whether a key is actually
// stored is set separately through store_key.
PublicDomain domain(const char* host, bool keyed) {
  PublicDomain d;
  d.id = Uuid::random_v4();
  d.scheme = "https";
  d.host = host;
  d.has_cdn_auth_key = keyed;
  return d;
}

class ShareSheetTest : public SheetsTest {
 protected:
  void set_domains(std::vector<PublicDomain> domains) {
    state->config.bucket_settings[bucket_id.to_string()].public_domains = std::move(domains);
  }
  void store_key(const PublicDomain& d, const char* key) { (void)store->inner.set(cdn_key_account(bucket_id, d.id), key); }
  void open_share(std::unordered_set<std::string> keys = {"a.txt"}) {
    state->select_keys(std::move(keys));
    state->open_share_sheet();
    settle();
    ASSERT_NE(share(), nullptr);
  }
  ShareSheet* share() const { return sheet<ShareSheet>(); }
  SheetDropdown* dropdown(const char* id) const { return in_sheet<SheetDropdown>(id); }
  // A row counts as shown only if it exists and is visible within the sheet view.
  bool row_shown(const char* id) const { return in_sheet(id) && in_sheet(id)->isVisibleTo(window->sheet_view()); }
  // Chooses option `index` of a dropdown through its menu, as a user does.
  void choose(const char* id, int index) {
    SheetDropdown* d = dropdown(id);
    ASSERT_NE(d, nullptr);
    click(d);
    ASSERT_NE(d->menu(), nullptr);
    ASSERT_LT(index, d->menu()->actions().size());
    d->menu()->actions()[index]->trigger();
    d->menu()->hide();
    settle();
  }
  QString links_box() const { return in_sheet<QPlainTextEdit>("links")->toPlainText(); }
};

TEST_F(ShareSheetTest, TheFirstKindAndDomainComeFromTheBucketsDomains) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> domains;  // host, stored key (nullptr: unmarked)
    const char* kind;
    const char* shown_domain;
  };
  // A key of nullptr leaves the domain unmarked, "-" marks it without storing a key, and "" stores
  // an empty key. Token auth is chosen for the first marked domain with a non-empty stored key;
  // otherwise the first domain with CDN (anonymous), and with no domains Anonymous (direct).
  const Case cases[] = {
      {"no domains", {}, "Anonymous (direct)", nullptr},
      {"second keyed", {{"one.cdn", nullptr}, {"two.cdn", "k2"}}, "CDN (token auth)", "two.cdn"},
      {"marked, key missing", {{"one.cdn", "-"}}, "CDN (anonymous)", "one.cdn"},
      {"marked, key empty", {{"one.cdn", ""}}, "CDN (anonymous)", "one.cdn"},
      {"first of two keyed", {{"one.cdn", "k1"}, {"two.cdn", "k2"}}, "CDN (token auth)", "one.cdn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PublicDomain> domains;
    for (const auto& [host, key] : c.domains) {
      domains.push_back(domain(host, key != nullptr));
      if (key && std::string(key) != "-") store_key(domains.back(), key);
    }
    set_domains(domains);
    // The secret cache is cleared so each case reads the keys just stored rather than any cached
    // by the previous opening.
    AppStateProbe(*state).secret_cache().clear();
    open_share();
    EXPECT_EQ(dropdown("kind")->selected_label(), c.kind);
    EXPECT_EQ(row_shown("domain-row"), c.shown_domain != nullptr);
    if (c.shown_domain) { EXPECT_EQ(dropdown("domain")->selected_label(), c.shown_domain); }
    const bool token = std::string(c.kind) == "CDN (token auth)";
    EXPECT_EQ(row_shown("cdn-ttl-row"), token);
    if (token) { EXPECT_EQ(in_sheet<QLineEdit>("cdn-ttl")->text(), "3600"); }
    // The expiry row belongs to the presigned kind, which none of these openings chooses.
    EXPECT_FALSE(row_shown("expires-row"));
    state->close_sheet();
    settle();
  }
}

TEST_F(ShareSheetTest, WithoutDomainsACdnKindShowsADisabledDashAndUnavailableLines) {
  open_share();
  // Index 2 of the kind menu is CDN (anonymous).
  choose("kind", 2);
  EXPECT_EQ(dropdown("kind")->selected_label(), "CDN (anonymous)");
  ASSERT_TRUE(row_shown("domain-row"));
  EXPECT_FALSE(dropdown("domain")->isEnabled());
  EXPECT_EQ(dropdown("domain")->selected_label(), "\u2014");
  // With no domain to use, the link text is the unavailable message.
  EXPECT_EQ(share()->links(), t("share_link_unavailable"));
}

TEST_F(ShareSheetTest, DropdownArgumentsAreReadAsIndicesAndAnIndexPastTheEndSelectsNoDomain) {
  const PublicDomain only = domain("one.cdn", false);
  set_domains({only});
  open_share();
  struct Case {
    const char* cmd;
    const char* arg;
    const char* kind;
    const char* domain;
  };
  // Kind arguments are clamped to the last kind, so 7 gives token auth; a non-number gives the
  // first kind and a leading plus is accepted. A domain index past the end selects no domain and
  // shows a dash, and an overflowing number then ends on the first domain again.
  const Case cases[] = {
      {"share_kind", "7", "CDN (token auth)", "one.cdn"},
      {"share_kind", "abc", "Anonymous (direct)", "one.cdn"},
      {"share_kind", "+2", "CDN (anonymous)", "one.cdn"},
      {"share_domain", "5", "CDN (anonymous)", "\u2014"},
      {"share_domain", "99999999999999999999", "CDN (anonymous)", "one.cdn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + c.arg);
    // From the dropdown, as its menu items send it.
    EXPECT_TRUE(dispatch_menu_cmd(dropdown("kind"), menu_cmd(c.cmd, c.arg)));
    settle();
    EXPECT_EQ(dropdown("kind")->selected_label(), c.kind);
    EXPECT_EQ(dropdown("domain")->selected_label(), c.domain);
    if (std::string(c.domain) == "\u2014") { EXPECT_EQ(share()->links(), t("share_link_unavailable")); }
  }
  // Commands of others change nothing here.
  const ShareSheetState before = share()->share_state();
  // A command the sheet does not handle leaves kind, domain and links unchanged.
  dispatch_menu_cmd(share(), menu_cmd("provider", "1"));
  settle();
  EXPECT_EQ(share()->share_state().kind, before.kind);
  EXPECT_EQ(share()->share_state().domain_index, before.domain_index);
  EXPECT_EQ(share()->links(), before.link_text);
}

TEST_F(ShareSheetTest, PresignedShowsItsFieldsAndTheExpiryTextDecidesTheLinksLifetime) {
  executor.set_utc_now(DateTime(std::chrono::seconds(1717236000)));
  open_share();
  // Index 1 is the presigned kind, which shows the expiry and max-requests fields filled with 3600
  // and 0.
  choose("kind", 1);
  ASSERT_TRUE(row_shown("expires-row"));
  ASSERT_TRUE(row_shown("max-requests-row"));
  QLineEdit* expires = in_sheet<QLineEdit>("expires");
  EXPECT_EQ(expires->text(), "3600");
  EXPECT_EQ(in_sheet<QLineEdit>("max-requests")->text(), "0");
  EXPECT_EQ(query_value(share()->links(), "X-Amz-Expires"), "3600");
  // The text is trimmed and read as seconds: 1 to 604800 passes through, and a leading plus is
  // accepted, while larger, zero, negative, empty, non-numeric or overflowing text all give
  // 604800.
  const std::pair<const char*, const char*> cases[] = {
      {"120", "120"},       {" 60 ", "60"},        {"1", "1"},          {"604799", "604799"}, {"604800", "604800"},
      {"604801", "604800"}, {"0", "604800"},       {"-5", "604800"},    {"", "604800"},       {"12a", "604800"},
      {"+30", "30"},        {"99999999999999999999", "604800"},
  };
  for (const auto& [typed, expected] : cases) {
    SCOPED_TRACE(typed);
    expires->setText(QString::fromUtf8(typed));
    EXPECT_EQ(query_value(share()->links(), "X-Amz-Expires"), expected);
  }
  // Typing regenerates at each keystroke.
  expires->clear();
  // Each key click changes the text and regenerates the links at once, and the links box shows the
  // same text.
  QTest::keyClicks(expires, "9");
  EXPECT_EQ(query_value(share()->links(), "X-Amz-Expires"), "9");
  QTest::keyClicks(expires, "0");
  EXPECT_EQ(query_value(share()->links(), "X-Amz-Expires"), "90");
  EXPECT_EQ(links_box(), QString::fromStdString(share()->links()));
}

TEST_F(ShareSheetTest, TheCountFollowsAppStateButTheLinksOnlyTheirTriggers) {
  // Keys are given out of order, but the links follow listing order.
  open_share({"c.txt", "a.txt", "b.txt"});
  EXPECT_EQ(in_sheet<QLabel>("share-count")->text(), "3 file(s)");
  const auto lines = lines_of(share()->links());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("a.txt"), std::string::npos);  // listing order
  EXPECT_NE(lines[2].find("c.txt"), std::string::npos);

  // Changing the selection updates the count at once, but the links stay at three lines until gen
  // is clicked.
  state->select_keys({"a.txt"});
  settle();
  EXPECT_EQ(in_sheet<QLabel>("share-count")->text(), "1 file(s)");
  EXPECT_EQ(lines_of(share()->links()).size(), 3u);
  click(in_sheet("gen"));
  EXPECT_EQ(lines_of(share()->links()).size(), 1u);
}

TEST_F(ShareSheetTest, CopyWritesTheLinksButNeverTheUnavailableText) {
  open_share();
  choose("kind", 3);  // no domains: unavailable
  click(in_sheet("copy"));
  settle();
  // Copying the unavailable message writes nothing and does not set the copied status.
  EXPECT_TRUE(clipboard->written.empty());
  EXPECT_NE(state->status_text, t("copied"));

  choose("kind", 0);
  click(in_sheet("copy"));
  settle();
  ASSERT_EQ(clipboard->written.size(), 1u);
  // Back on the first kind, one copy writes the links as they stand and reports copied.
  EXPECT_EQ(clipboard->written[0], share()->links());
  EXPECT_EQ(state->status_text, t("copied"));
}

TEST_F(ShareSheetTest, TheLinkBoxOnlyShowsAndCloseCloses) {
  open_share();
  auto* box = in_sheet<QPlainTextEdit>("links");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isReadOnly());
  // The box takes no mouse or keyboard text interaction and keeps a fixed 520 by 160 size, while
  // focus stays on the sheet itself.
  EXPECT_EQ(box->textInteractionFlags(), Qt::NoTextInteraction);
  EXPECT_EQ(box->size(), QSize(520, 160));
  EXPECT_TRUE(share()->hasFocus());
  click(in_sheet("close"));
  settle();
  EXPECT_FALSE(state->active_sheet.has_value());
}

}  // namespace
}  // namespace ostrel::testing
