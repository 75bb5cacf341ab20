/*
 * Builds an AppState on virtual time over fakes that the test keeps handles to, collects every
 * event it emits, and gives helpers to add accounts and to make listing pages. The credential
 * store wraps the in-memory one and can refuse reads or writes, or run a hook between a read and
 * its answer. make_state can be called again to rebuild the state on the same executor, fakes and
 * configuration file, so a new AppState sees what the one before it left behind.
 */
#pragma once
// AppState on virtual time: the manual executor, a scripted storage service,
// the in-memory credential store and a configuration file in a scratch
// folder; one account with one bucket and a stored secret.

#include <functional>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "core/config/config_file.h"
#include "tests/support/fake_clipboard.h"
#include "tests/support/fake_file_dialogs.h"
#include "tests/support/fake_storage_service.h"
#include "tests/support/manual_executor.h"
#include "tests/support/storage_fixtures.h"
#include "tests/support/test_account.h"

namespace ostrel::testing {

// A credential store whose reads can be made to fail.
class FlakyCredentialStore final : public CredentialStore {
 public:
  // Every call is counted, refused ones included; a refused read never reaches inner, and then
  // after_read does not run.
  KeychainResult<std::optional<std::string>> get(std::string_view account) override {
    ++reads;
    if (fail_reads) return fail(KeychainError::platform_failure("read refused"));
    auto read = inner.get(account);
    // Lets a test change things after the store has answered but before the caller sees that
    // answer.
    if (after_read) after_read();
    return read;
  }
  KeychainResult<void> set(std::string_view account, std::string_view secret) override {
    if (fail_writes) return fail(KeychainError::platform_failure("write refused"));
    return inner.set(account, secret);
  }
  // Removal is never refused.
  KeychainResult<void> remove(std::string_view account) override { return inner.remove(account); }

  // Public so that add_account can store secrets straight into it, past fail_writes.
  MemoryCredentialStore inner;
  bool fail_reads = false;
  bool fail_writes = false;
  int reads = 0;
  // Runs once a read has its answer, before it is returned.
  std::function<void()> after_read;
};

class AppStateTest : public ::testing::Test {
 protected:
  AppStateTest() { make_state(); }

  void make_state(bool demo = false) {
    // The old state is destroyed before the new one is built, so the two never exist at the same
    // time over the same configuration file.
    state.reset();
    state = std::make_unique<AppState>(
        AppStateContext{executor, service, store, dir.path() / "OstrelManager" / "config.json", demo});
    // Events pile up across make_state calls; nothing clears them.
    state->set_event_sink([this](const AppStateEvent& e) { events.push_back(e); });
    state->file_dialogs = dialogs;
    state->clipboard = clipboard;
    state->shell = shell;
  }

  // An account with `buckets`, its secret stored; returns the bucket ids.
  std::vector<Uuid> add_account(std::vector<std::string> buckets, std::string endpoint = "https://s3.example.com",
                                std::string secret = "s3cret") {
    // The key id comes from the number of profiles so far, so each account gets its own: AKID0 for
    // the first, AKID1 for the second.
    return TestAccount()
        .endpoint(std::move(endpoint))
        .access_key_id("AKID" + std::to_string(state->config.profiles.size()))
        .buckets(std::move(buckets))
        .add_to(*state, store->inner, secret);
  }

  // Only the toasts' texts, in the order they were emitted.
  std::vector<std::string> toasts() const {
    std::vector<std::string> out;
    for (const auto& e : events)
      if (const auto* t = e.get_if<AppStateEvent::Toast>()) out.push_back(t->text);
    return out;
  }

  static ObjectEntry object(std::string key, std::int64_t size = 1) {
    ObjectEntry e;
    e.key = std::move(key);
    e.size = size;
    return e;
  }

  // Each key becomes an object of size 1.
  static ObjectListPage page(std::vector<std::string> keys, std::vector<std::string> prefixes = {},
                             bool truncated = false, std::optional<std::string> token = std::nullopt) {
    ObjectListPage p;
    for (auto& k : keys) p.objects.push_back(object(k));
    p.common_prefixes = std::move(prefixes);
    p.is_truncated = truncated;
    p.next_continuation_token = std::move(token);
    return p;
  }

  std::vector<std::string> listed_keys() const {
    std::vector<std::string> out;
    for (const auto& o : state->objects()) out.push_back(o.key);
    return out;
  }

  ScratchDir dir;
  ManualExecutor executor;
  std::shared_ptr<FakeStorageService> service = std::make_shared<FakeStorageService>();
  std::shared_ptr<FlakyCredentialStore> store = std::make_shared<FlakyCredentialStore>();
  std::shared_ptr<FakeFileDialogs> dialogs = std::make_shared<FakeFileDialogs>();
  std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
  std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
  std::vector<AppStateEvent> events;
  // Declared last, so it is destroyed first, ahead of the executor, fakes and folder it was given.
  std::unique_ptr<AppState> state;
};

}  // namespace ostrel::testing
