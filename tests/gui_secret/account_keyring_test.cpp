// The account sheet in the program's main window over the real S3 server and
// the real Secret Service: what main builds (Qt executor, storage client,
// keyring store), with the provider table's first endpoint pointed at the
// loopback server. An account added through the sheet lists its bucket, is
// written to config.json and keeps its secret in the keyring, byte for byte,
// and in no file of the run; a wrong secret keeps the sheet open with the
// server's error in red and adds nothing.

#include <gtest/gtest.h>
// Before Qt's headers: glib names a field `signals`, which Qt defines as a word.
#include <libsecret/secret.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/l10n/l10n.h"
#include "app/runtime/qt_executor.h"
#include "app/state/app_state.h"
#include "core/storage/s3_client.h"
#include "app/views/app_state_bridge.h"
#include "app/views/main_window.h"
#include "app/views/sheets/account_sheet.h"
#include "app/views/style.h"
#include "app/views/view_factory.h"
#include "core/common/uuid.h"
#include "core/config/bucket_id.h"
#include "core/config/config_file.h"
#include "core/config/credential_store.h"
#include "core/storage/request_log.h"
#include "core/storage/url.h"
#include "tests/gui/gui_fixture.h"
#include "tests/support/fake_view_services.h"
#include "tests/support/qt_event_loop.h"
#include "tests/support/s3_test_bucket.h"
#include "tests/support/server_window_test.h"
#include "tests/support/storage_fixtures.h"
#include "tests/support/app_state_probe.h"

namespace ostrel::testing {
namespace {

constexpr std::chrono::seconds kWait{60};
// The keyring entries of the tests, apart from the program's own.
const std::string kTestService = std::string(kCredentialService) + ".test";

struct Lookup {
  int exit_code = -1;
  std::string secret;
};

// The keyring's own answer for the attributes our store writes, asked of the
// Secret Service directly rather than through our store. (Not through
// `secret-tool`: starting a process from this many-threaded test is what
// ThreadSanitizer cannot follow.) Exit codes as secret-tool's: 0 found,
// 1 nothing found, -1 the service failed.
Lookup keyring_lookup(const std::string& service, const std::string& account) {
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  GError* error = nullptr;
  gchar* secret = secret_password_lookupv_sync(nullptr, attributes, nullptr, &error);
  g_hash_table_unref(attributes);
  if (error) {
    g_error_free(error);
    return {};
  }
  if (!secret) return {1, ""};
  Lookup found{0, secret};
  secret_password_free(secret);
  return found;
}

// Every regular file below `root` whose bytes hold `needle`.
std::vector<std::filesystem::path> files_holding(const std::filesystem::path& root, const std::string& needle) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (bytes.str().find(needle) != std::string::npos) out.push_back(it->path());
  }
  return out;
}

class AccountKeyringTest : public ServerWindowTest {
 protected:
  void SetUp() override {
    if (!s3.available()) GTEST_SKIP() << s3.problem();
    const char* endpoint = std::getenv("S3_ENDPOINT");
    ASSERT_NE(endpoint, nullptr);
    endpoint_ = endpoint;
    access_key_ = s3.credentials().access_key_id;
    secret_ = s3.credentials().secret_access_key;
    ASSERT_FALSE(secret_.empty());

    // Every folder the program writes to lies in the scratch folder.
    for (const char* sub : {"config", "data", "cache", "tmp", "home"})
      std::filesystem::create_directories(dir.path() / sub);
    env_.emplace_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (dir.path() / "config").string()));
    env_.emplace_back(std::make_unique<ScopedEnv>("XDG_DATA_HOME", (dir.path() / "data").string()));
    env_.emplace_back(std::make_unique<ScopedEnv>("XDG_CACHE_HOME", (dir.path() / "cache").string()));
    env_.emplace_back(std::make_unique<ScopedEnv>("TMPDIR", (dir.path() / "tmp").string()));
    env_.emplace_back(std::make_unique<ScopedEnv>("HOME", (dir.path() / "home").string()));

    // The provider table as shipped, but its first provider's endpoint is the
    // loopback server (which takes any region, this one included).
    PresetTable presets = provider_presets();
    presets[0].endpoint_template = endpoint_;
    ASSERT_EQ(presets[0].regions.at(0).code, "cn-east-1");
    views = std::make_unique<ViewFactory>(std::move(presets));

    store = open_secret_service_store(service_);
    config_path = config_file_path();
    executor = std::make_unique<QtExecutor>();
    state = std::make_unique<AppState>(AppStateContext{
        *executor, std::make_shared<StorageClient>(StorageClient::create()), store, config_path, false});
    AppStateProbe(*state).system_temp_dir() = dir.path() / "tmp";
    // The request log of this run, under the scratch HOME: it must not hold the secret either.
    AppStateProbe(*state).request_log_cell() = &request_log;
    state->toggle_debug_logging(false);
    state->set_event_sink([this](const AppStateEvent& e) {
      if (const auto* t = e.get_if<AppStateEvent::Toast>()) toasts.push_back(t->text);
    });

    open_window(*state, *executor, *views);
  }

  void TearDown() override {
    close_window();
    state.reset();
    executor.reset();
    if (store) (void)store->remove(secret_name());
    env_.clear();
  }

  std::string secret_name() const { return s3_secret_account(endpoint_, "cn-east-1", access_key_); }

  // Presses "sb-add" and fills the sheet in; gives the sheet.
  AddAccountSheet* fill_sheet(const std::string& typed_key, const std::string& secret, const std::string& name) {
    click(window->findChild<QWidget*>(QStringLiteral("sb-add")));
    if (!pump_until([&] { return qobject_cast<AddAccountSheet*>(window->sheet_view()) != nullptr; }, kWait))
      return nullptr;
    auto* sheet = qobject_cast<AddAccountSheet*>(window->sheet_view());
    // The provider and region the sheet opens with are the first ones.
    EXPECT_EQ(sheet->provider_index(), 0u);
    EXPECT_EQ(sheet->region_index(), 0u);
    QTest::keyClicks(in_sheet<SheetInput>("access-key")->line_edit(), QString::fromStdString(typed_key));
    QTest::keyClicks(in_sheet<SheetInput>("secret")->line_edit(), QString::fromStdString(secret));
    QTest::keyClicks(in_sheet<SheetInput>("name")->line_edit(), QString::fromStdString(name));
    return sheet;
  }

  // No file of the run (configuration, data, cache, temporary folders and
  // the request log) holds `secret`.
  void expect_in_no_file(const std::string& secret) const {
    EXPECT_EQ(files_holding(dir.path(), secret), std::vector<std::filesystem::path>{});
  }

  ScratchDir dir;
  StorageClient client = StorageClient::create();
  S3TestBucket s3{client};
  std::string endpoint_, access_key_, secret_;
  // A service of this test alone: tests running at once add the same account.
  const std::string service_ = kTestService + "." + Uuid::random_v4().to_simple_string();
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  std::unique_ptr<ViewFactory> views;
  std::shared_ptr<CredentialStore> store;
  std::filesystem::path config_path;
  RequestLogCell request_log;
  std::unique_ptr<QtExecutor> executor;
  std::unique_ptr<AppState> state;
  std::vector<std::string> toasts;
};

TEST_F(AccountKeyringTest, AnAddedAccountListsItsBucketAndKeepsItsSecretInTheKeyringOnly) {
  AddAccountSheet* sheet = fill_sheet("  " + access_key_ + "  ", secret_, "Loopback ring");
  ASSERT_NE(sheet, nullptr);
  click(in_sheet("add"));
  // The check runs on the pool; its answer waits for the event loop.
  EXPECT_TRUE(sheet->busy());
  EXPECT_TRUE(in_sheet<Spinner>("spinner")->isVisible());

  ASSERT_TRUE(pump_until([&] { return !state->active_sheet && window->sheet_view() == nullptr; }, kWait))
      << "error shown: " << (in_sheet<QLabel>("error") ? in_sheet<QLabel>("error")->text().toStdString() : "");
  const std::string row_id =
      "sb-b-" + bucket_id_for_endpoint(endpoint_, "cn-east-1", access_key_, s3.bucket().bucket_name).to_string();
  EXPECT_TRUE(pump_until([&] { return window->findChild<QWidget*>(QString::fromStdString(row_id)) != nullptr; }, kWait))
      << row_id;
  EXPECT_TRUE(toasts.empty()) << toasts.front();

  auto loaded = load_config_file(config_path);
  ASSERT_TRUE(loaded.ok()) << loaded.error().fmt();
  ASSERT_NE(loaded->current(), nullptr);
  const std::vector<StorageProfile>& profiles = loaded->current()->profiles;
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0].name, "Loopback ring");
  EXPECT_EQ(profiles[0].endpoint, normalize_endpoint_url(endpoint_).value_or("?"));
  EXPECT_EQ(profiles[0].region, "cn-east-1");
  EXPECT_EQ(profiles[0].access_key_id, access_key_) << "the key is stored trimmed";
  EXPECT_NE(std::find(profiles[0].bucket_names.begin(), profiles[0].bucket_names.end(), s3.bucket().bucket_name),
            profiles[0].bucket_names.end());

  const Lookup found = keyring_lookup(service_, s3_secret_account(profiles[0]));
  EXPECT_EQ(found.exit_code, 0);
  EXPECT_EQ(found.secret, secret_);

  // The request log was written (the check went through it) and, like every
  // other file, does not hold the secret.
  const auto log = dir.path() / "home" / std::string(kRequestLogFileName);
  ASSERT_TRUE(std::filesystem::exists(log));
  const std::string logged = ScratchDir::read_file(log);
  EXPECT_NE(logged.find("listBuckets("), std::string::npos) << logged.substr(0, 600);
  expect_in_no_file(secret_);
}

TEST_F(AccountKeyringTest, AWrongSecretKeepsTheSheetOpenWithTheServersErrorInRedAndAddsNothing) {
  const std::string wrong = "wrong-" + secret_;
  AddAccountSheet* sheet = fill_sheet(access_key_, wrong, "Wrong");
  ASSERT_NE(sheet, nullptr);
  click(in_sheet("add"));
  ASSERT_TRUE(pump_until([&] { return !sheet->busy(); }, kWait));

  ASSERT_EQ(window->sheet_view(), sheet) << "the sheet stays open";
  auto* error = in_sheet<QLabel>("error");
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->text().contains(QStringLiteral("403"))) << error->text().toStdString();
  EXPECT_TRUE(error->text().contains(QStringLiteral("SignatureDoesNotMatch"))) << error->text().toStdString();
  EXPECT_EQ(error->palette().color(QPalette::WindowText), colors::failure());

  // On screen: inside the card, and red pixels where the window shows it
  // (the screen's copy of the window, not a fresh rendering of the label).
  QWidget* card = window->findChild<QWidget*>(QStringLiteral("sheet-host"));
  ASSERT_NE(card, nullptr);
  ASSERT_TRUE(error->isVisibleTo(window.get()));
  const QRect in_card(error->mapTo(card, QPoint(0, 0)), error->size());
  EXPECT_TRUE(card->rect().contains(in_card)) << "error at " << in_card.y() << "+" << in_card.height()
                                              << " in a card of height " << card->height();
  const QRect on_window(error->mapTo(window.get(), QPoint(0, 0)), error->size());
  auto red_on_screen = [&] {
    const QImage shot =
        window->screen()
            ->grabWindow(window->winId(), on_window.x(), on_window.y(), on_window.width(), on_window.height())
            .toImage();
    int red = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        if (c.red() > 160 && c.green() < 120 && c.blue() < 120) ++red;
      }
    return red;
  };
  EXPECT_TRUE(pump_until([&] { return red_on_screen() > 20; }, kWait))
      << "no red text on screen where the error is";

  EXPECT_TRUE(toasts.empty()) << toasts.front();
  EXPECT_TRUE(state->config.profiles.empty());
  if (std::filesystem::exists(config_path)) {
    auto loaded = load_config_file(config_path);
    ASSERT_TRUE(loaded.ok()) << loaded.error().fmt();
    ASSERT_NE(loaded->current(), nullptr);
    EXPECT_TRUE(loaded->current()->profiles.empty());
  }
  const Lookup found = keyring_lookup(service_, secret_name());
  EXPECT_EQ(found.exit_code, 1) << "secret-tool finds nothing";
  EXPECT_EQ(found.secret, "");
  expect_in_no_file(wrong);
}

}  // namespace
}  // namespace ostrel::testing
