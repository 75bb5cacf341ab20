#pragma once
// The application state: the one entity every view observes and every
// operation on accounts, buckets, the listing and the transfer list updates.
// Plain C++ on the UI thread; it reaches the event loop only through the
// executor, the storage service only through its interface, and secrets only
// through the credential store.
//
// The fields views read on every render are public, grouped in parts named
// for what they hold; views change them only through the operations below.
// What no view reads is private to AppState or to its part.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/runtime/executor.h"
#include "app/state/bucket_sync.h"
#include "app/state/bucket_usage.h"
#include "app/state/clipboard.h"
#include "app/state/credentials.h"
#include "app/state/file_dialogs.h"
#include "app/state/listing.h"
#include "app/state/multipart_uploads.h"
#include "app/state/navigation.h"
#include "app/state/object_metadata.h"
#include "app/state/preview.h"
#include "app/state/settings_values.h"
#include "app/state/sheets_and_events.h"
#include "app/state/shell.h"
#include "app/state/transfer_queue.h"
#include "app/transfer/transfer_job.h"
#include "core/config/config_migrator.h"
#include "core/config/config_records.h"
#include "core/config/credential_store.h"
#include "core/config/known_folders.h"
#include "core/storage/storage_service.h"

namespace ostrel {

// With a "/" at the end ("" gives "/").
std::string ensure_trailing_slash(std::string text);

// What AppState needs from the program around it.
struct AppStateContext {
  Executor& executor;
  std::shared_ptr<StorageService> storage;
  std::shared_ptr<CredentialStore> credential_store;
  std::filesystem::path config_path;
  bool demo = false;
};

class AppState {
 public:
  explicit AppState(AppStateContext context);
  ~AppState();
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // --- observers and events -------------------------------------------
  // Called on every notify (views render again).
  void set_observer(std::function<void()> observer) { observer_ = std::move(observer); }
  // The main window: the one subscriber of events.
  void set_event_sink(std::function<void(const AppStateEvent&)> sink) { event_sink_ = std::move(sink); }
  void notify();
  void emit_event(AppStateEvent event);
  void toast(std::string text, bool success);
  std::uint64_t notify_count() const { return notify_count_; }

  Executor& executor() { return executor_; }
  OwnerToken token() const { return lifetime_.token(); }

  // --- bucket entries and credentials -----------------------------------
  std::vector<BucketEntry> bucket_entries() const;
  std::optional<BucketEntry> find_bucket(const Uuid& id) const;
  // The credentials of the bucket's account, or the text of the failure.
  Result<Credentials, std::string> bucket_credentials(const BucketEntry& entry);
  std::optional<std::string> secret(const std::string& name);
  // What secret() would give without asking the store: the outer none when
  // the secret has not been read yet.
  std::optional<std::optional<std::string>> cached_secret(const std::string& name) const;
  // Reads the secrets off the UI thread. Back on it, caches what was read as
  // secret() does and, unless `owner` is gone, hands `then` each name's value
  // (none: no entry, or the read failed).
  using SecretReads = std::map<std::string, std::optional<std::string>>;
  TaskHandle read_secrets(std::vector<std::string> names, OwnerToken owner, std::function<void(SecretReads)> then);
  void forget_secret(const std::string& name);
  // Nothing, or the credential store's error text.
  std::optional<std::string> store_secret(const std::string& secret, const std::string& name);
  std::optional<std::string> delete_secret(const std::string& name);
  void move_cdn_keys(const std::vector<CdnKeyMove>& moves);
  std::vector<AccountWithSecret> accounts_with_secret();

  // --- configuration and history -----------------------------------------
  void save_config();
  void record_history(std::string action, std::string detail, std::string bucket_name, bool succeeded,
                      std::optional<std::int64_t> bytes, std::optional<double> duration);
  void flush_history();

  // --- bucket selection -------------------------------------------------
  void select_bucket(std::optional<Uuid> bucket, std::string prefix);
  void open_bucket(std::optional<Uuid> bucket);
  void remember_recent_bucket();

  // --- listing ----------------------------------------------------------
  // The counted background operation: counter, busy flag and status text,
  // then `completion(result)` in an update once `work()` has returned.
  template <typename Work, typename Completion>
  void run_busy_operation(std::string_view status_key, Work work, Completion completion);

  // What a navigation does to the back and forward stacks once its listing
  // is shown: a listing that fails or is overtaken leaves them as they were.
  enum class StackMove { None, Push, Back, Forward };
  struct FirstPageRequest {
    std::string prefix;
    std::string effective_prefix;
    StackMove move = StackMove::None;
    BucketEntry bucket;
    std::uint64_t generation = 0;
    Uuid bucket_id;
    DateTime started{};
  };
  void load_prefix(std::string prefix, StackMove move = StackMove::None);
  void apply_first_page(const FirstPageRequest& request, Result<ObjectListPage, std::string> result);
  std::string listing_prefix(std::string_view prefix, std::string_view filter) const;
  void load_next_page();
  // True when the same page must be asked for again.
  bool append_page(std::uint64_t generation, StorageResult<ObjectListPage> result);
  // Takes what follows a page shown: the next token, or the end of paging
  // (with a toast when the service would not let it advance).
  void follow_page(const ObjectListPage& page);
  void filter_changed(std::string text);

  // --- navigation and selection -----------------------------------------
  void navigate_to(std::string prefix);
  void set_prefix(std::string prefix, StackMove move = StackMove::None);
  void go_back();
  void go_forward();
  void go_up();
  void select_keys(std::unordered_set<std::string> ids);
  std::vector<ObjectEntry> selected_objects() const;
  std::vector<std::string> selected_prefixes() const;
  std::size_t selection_count() const;
  // selected_objects() / selection_count() not empty, without building them.
  bool has_selected_object() const;
  bool has_selection() const;
  std::optional<ObjectEntry> single_selected_object() const;
  std::optional<std::string> single_selected_prefix() const;
  std::vector<MultipartUploadInfo> selected_multipart_uploads() const;
  std::optional<std::string> known_etag(const std::string& key) const;
  std::uint64_t known_size(const std::string& key) const;
  std::string relative_key(const std::string& key) const;

  // --- sheets -------------------------------------------------------------
  void close_sheet();
  void set_sheet(ActiveSheet sheet);
  void open_sheet_deferred(ActiveSheet sheet);
  void open_add_account();
  void open_settings();
  void open_share_sheet();
  void open_rename_sheet();

  // --- hooks the preview and usage work fills in ------------------------
  void refresh_preview();
  void refresh_usage(const BucketEntry& bucket);

  // --- inspector preview ---------------------------------------------------
  void toggle_inspector();
  void apply_preview_head(const ObjectEntry& entry, const BucketEntry& bucket, const Credentials& credentials,
                          std::uint64_t generation, std::optional<ObjectHead> head);
  // False once the generation is stale (the progress stops being applied).
  bool store_preview_progress(std::uint64_t generation, double progress);
  // The preview file's path, or the error text.
  void store_preview_content(const std::string& key, std::uint64_t generation,
                             Result<std::string, std::string> result);

  // --- favourites and sidebar clicks --------------------------------------
  void open_bucket_root(const Uuid& bucket);
  void open_favorite_directory(const std::pair<FavoriteDirectory, BucketEntry>& entry);
  void toggle_favorite_bucket(const Uuid& bucket);
  std::vector<std::pair<FavoriteDirectory, BucketEntry>> favorite_directory_entries() const;

  // --- bucket synchronisation and usage -----------------------------------
  // Runs sync_buckets now and then every 60 s while the handle in
  // sync_loop_task lives.
  void start_sync_loop();
  void sync_buckets();
  void merge_synced_buckets(std::vector<SyncedAccount> results);
  void refresh_current_usage();

  // --- transfer queue and event handling (transfer_queue.cpp) -----------
  // Starts the next queued job on the transfer thread unless one runs.
  void start_next_transfer();
  void on_transfer_event(const TransferId& id, const std::string& bucket_name, TransferEvent event);
  // The job's event channel closed: the next job may start.
  void on_transfer_worker_done(const TransferId& id);
  void fail_transfer(const TransferId& id, std::string error);
  // Queues a Failed job again; any other job is left alone.
  void retry_transfer(const TransferId& id);
  // Cancels (when running) and removes a job.
  void remove_transfer(const TransferId& id);
  // Aborts, in the background, an incomplete upload no job will finish.
  void abort_abandoned_upload(const Uuid& bucket_id, const MultipartResume& resume);
  void clear_finished_transfers();
  void expand_failed_transfers();
  // The keys of the current listing as the transfers change them.
  std::unordered_set<std::string> listing_key_snapshot() const;
  // Some Failed job has not been seen in the Transfers window.
  bool has_unseen_failed_transfers() const;

  // --- settings, language and request logging (settings.cpp) ------------
  // Each takes the value the settings sheet shows and saves at once.
  void decrease_preview_limit(std::int64_t shown_mib);
  void increase_preview_limit(std::int64_t shown_mib);
  void decrease_part_size(std::int64_t shown_mb);
  void increase_part_size(std::int64_t shown_mb);
  void toggle_debug_logging(bool shown);
  void set_language(const std::string& code);
  // Attaches the request log to a new storage handle, or detaches it, as
  // "debugLogging" says. Operations already running keep their handle.
  void apply_debug_logging();

  // --- start-up load (startup.cpp) --------------------------------------
  void load_on_start();

  // --- accounts and bucket settings (accounts.cpp) -----------------------
  void save_account(std::string name, std::string endpoint, std::string region, std::string access_key_id,
                    std::string secret_access_key, std::weak_ptr<AccountSheetHandle> sheet);
  void rename_profile(const Uuid& account_id, const std::string& new_name);
  void delete_profile(const Uuid& account_id);
  void save_bucket_settings(const BucketEntry& entry, const std::string& display_name,
                            const std::vector<DomainRow>& rows);
  // The completion of save_account's check: the listed bucket names, or the
  // error text to show in the sheet.
  void finish_save_account(const std::string& name, const std::string& endpoint, const std::string& region,
                           const std::string& access_key_id, const std::string& secret_access_key,
                           const std::weak_ptr<AccountSheetHandle>& sheet,
                           Result<std::vector<std::string>, std::string> checked);

  // --- configuration import and export (import_export.cpp) ---------------
  void export_config();
  void import_config();
  // Reads and checks a chosen file; on success it waits in pending_import.
  void check_import_file(const std::filesystem::path& path);
  void apply_pending_import(bool confirmed);

  // --- incomplete multipart uploads (multipart_uploads.cpp) -------------
  // The toolbar's incomplete-uploads button: an empty list in the loading
  // state, the sheet open, then the first load.
  void open_multipart_sheet();
  // The first page (at most 1,000) of the current bucket's incomplete
  // uploads; a reply for a bucket no longer current is dropped.
  void load_multipart_uploads();
  // The page after the list shown, appended to it; the sheet asks for it
  // when its list is scrolled to the end. Nothing unless multipart_has_more
  // and no list request runs.
  void load_more_multipart_uploads();
  // Marks exactly `upload_ids` and aborts the listed ones among them.
  void abort_selected_uploads(std::set<std::string> upload_ids);
  // Asks the main window to confirm; it calls abort_all_uploads on yes.
  void request_abort_all_uploads();
  void abort_all_uploads();
  // Aborts every listed upload (`all`) or the selected listed ones, one
  // after another; the first failure stops the rest.
  void abort_multipart_uploads(bool all);

  // --- download, delete, rename and new-folder requests (transfer_requests.cpp, name_requests.cpp) ---
  // Asks for a folder, then queues one download per selected object and folder.
  void download_selection();
  // The folder prompt's answer: what was selected, and the bucket current, at
  // the request. A name that is not a safe local name gets no job.
  void enqueue_downloads(const std::filesystem::path& folder, const std::vector<ObjectEntry>& selected,
                         const std::vector<std::string>& selected_folders, std::optional<Uuid> bucket);
  // Emits ConfirmDelete for the selection; the shell answers with enqueue_delete.
  void request_delete_selection();
  void enqueue_delete(const DeleteRequest& request);
  TransferId enqueue_rename(const std::string& source, std::string destination, bool is_folder, std::uint64_t size,
                            std::optional<std::string> etag);
  // The new-folder or rename/move sheet confirmed with `text`.
  void submit_text_input(const ActiveSheet& sheet, const std::string& text);
  // Enter in a row's name input; `source` ends with "/" for a folder.
  void rename_inline(const std::string& typed_name, const std::string& source, std::optional<std::uint64_t> size);

  // --- upload requests and clipboard paste (upload_requests.cpp, clipboard_paste.cpp) ---
  // Into the current bucket and prefix; nothing without a bucket.
  void upload_paths(std::vector<std::filesystem::path> paths, UploadConflictPolicy policy);
  // Into `bucket` at `prefix`, after the existence check unless the policy
  // is Replace. The request keeps this destination whatever the user opens
  // meanwhile.
  void upload_with_conflict_check(std::vector<std::filesystem::path> paths, UploadConflictPolicy policy,
                                  BucketEntry bucket, std::string prefix);
  // One job per requested path that has files, or the conflict sheet, or the
  // skipped-files notice. `check_error`: the existence check failed, so the
  // keys may be incomplete and the user is asked before anything is queued.
  void enqueue_uploads(const std::vector<std::filesystem::path>& paths, const std::string& dest_prefix,
                       UploadConflictPolicy policy, const std::unordered_set<std::string>& existing_keys,
                       std::optional<Uuid> bucket, std::optional<std::string> check_error = std::nullopt);
  // The conflict sheet's choice for the held-back upload.
  void resolve_upload_conflict(UploadConflictPolicy policy);
  // The open dialog (files and folders, several); policy Ask.
  void pick_files_to_upload();
  // Files, file URLs, an image or a text from the clipboard.
  void paste_from_clipboard();
  // Writes the data to a new file of its own in our paste folder and
  // uploads it with policy AutoRename.
  void upload_clipboard_content(const std::vector<std::uint8_t>& data, std::string_view extension);

  // --- opening objects and object metadata (open_object.cpp, object_metadata.cpp) ---
  // Downloads the first selected object into the bucket's temporary folder
  // and hands it to the desktop's opener.
  void open_object();
  // A double click on an object row: that row alone is selected, then opened.
  void select_and_open_object(std::string key);
  // The local file's path, or the text to show.
  void finish_open_object(const std::string& key, const std::string& bucket_name,
                          Result<std::string, std::string> result);
  // Opens the metadata sheet on a head read for the single selected object:
  // the inspector's when it is that object's, otherwise one read first.
  void open_metadata_sheet();
  void apply_metadata_head(const Uuid& bucket_id, const std::string& key, Result<ObjectHead, std::string> head);
  void show_metadata_sheet(const Uuid& bucket_id, ObjectHead head);
  // Replaces the object's user metadata with the sheet's rows; refused
  // unless the sheet shows this object's head.
  void save_metadata(std::vector<std::pair<std::string, std::string>> rows);
  void finish_save_metadata(const std::string& key, const std::string& bucket_name,
                            Result<void, std::string> result);

  // --- context-menu commands and clipboard (menu_commands.cpp) ----------
  // Every menu item's (command, argument); unknown commands do nothing.
  void handle_menu_command(const std::string& cmd, const std::string& arg);
  // The bucket whose id text (lower-case, hyphenated) is exactly `text`.
  std::optional<BucketEntry> find_bucket_by_id_text(std::string_view text) const;
  // Lists the bucket's top level, every page, and toasts the outcome.
  void test_bucket_connection(const std::string& id_text);
  // Removes the current bucket's favourite `folder`, or adds it in front.
  void toggle_favorite_directory(const std::string& folder);
  // Removes every favourite folder with the id text "<bucket id>:<prefix>".
  void remove_favorite_directory(const std::string& id_text);
  void copy_to_clipboard(const std::string& text);
  void copy_share_links(const std::string& text);
  // The keys one per line, no line feed after the last.
  void copy_selected_keys(const std::vector<std::string>& keys);
  void delete_key_pressed();
  // The inspector's "open", "download", "rename" and "delete" buttons.
  void inspector_action(std::string_view id);

  // --- demo mode (demo_data.cpp) --------------------------------------
  // Replaces the accounts by the built-in demo account and lists its first
  // bucket from built-in data; no request is made.
  void load_demo_data();

  // --- the settings sheet's openings of other sheets (settings_sheet_actions.cpp) ---
  // Each closes the open sheet at once and opens the next one 250 ms later.
  void edit_profile_from_settings(const Uuid& account_id);
  void add_profile_from_settings();
  // Saves the history entries still waiting for the batched save first, so
  // the log is complete when it opens.
  void open_history();

  // ====================================================================
  // Fields.

  // Configuration.
  AppConfigRaw config = AppConfigRaw::defaults();

  // The bucket and prefix shown, and their listing.
  std::optional<Uuid> current_bucket;
  std::string prefix;
  Listing listing;
  std::string status_text;
  bool busy = false;

  // Navigation and selection.
  Navigation navigation;
  std::unordered_set<std::string> selection;

  // Sheets.
  std::optional<ActiveSheet> active_sheet;
  std::string rename_source;

  // The transfer list and the job running from it.
  TransferQueue transfer_queue;

  // The inspector and its preview.
  InspectorPreview inspector;
  bool inspector_visible = true;

  // Incomplete multipart uploads and usage figures.
  MultipartUploads multipart;
  BucketUsages bucket_usage;

  // The held-back upload of the upload-conflict sheet.
  struct PendingUpload {
    std::vector<std::filesystem::path> paths;
    std::string dest_prefix;
    std::set<std::string> existing_keys;
    std::optional<Uuid> bucket;
    // Why the check for existing names failed, when it did: then the
    // existing keys above are only part of what may be there.
    std::optional<std::string> check_error;
  } pending_upload;

  // The metadata sheet's rows and the head they were read from.
  MetadataEditing metadata_editing;

  // The save and open dialogs; none: export and import do nothing.
  std::shared_ptr<FileDialogs> file_dialogs;
  // The system clipboard and the desktop opener; none: reads find nothing,
  // writes and opens do nothing.
  std::shared_ptr<Clipboard> clipboard;
  std::shared_ptr<Shell> shell;

  // The listing's objects and folders (kept with their lookup sets).
  const ListingIndex::Objects& objects() const { return listing.index.objects(); }
  const std::vector<std::string>& common_prefixes() const { return listing.index.prefixes(); }

 private:
  // Sets up and checks what no view reads, in tests and benches.
  friend class AppStateProbe;

  // What a selected job row of the current bucket stands for.
  std::optional<ObjectEntry> job_row_object(const TransferJob& job) const;
  std::optional<std::string> job_row_prefix(const TransferJob& job) const;

  // Accounts and credentials.
  std::shared_ptr<CredentialStore> credential_store;
  SecretCache secrets;
  bool demo = false;

  // Configuration and history.
  std::filesystem::path config_path;
  std::vector<OperationHistoryEntry> pending_history;
  TaskHandle history_save_task;

  // The storage service every background call goes through.
  std::shared_ptr<StorageService> storage;

  // Counted background operations still running (busy while any runs).
  std::uint64_t pending_operations = 0;

  // The system temporary folder our per-user folder lives in.
  std::filesystem::path system_temp_dir = system_known_folders().temp();

  BucketSync bucket_sync;

  // Where the request log and the export dialog's start folder are (tests
  // point it at a scratch folder).
  const KnownFolders* known_folders = &system_known_folders();
  // The cell of the process's request log (tests use one of their own).
  RequestLogCell* request_log_cell = &process_request_log_cell();
  // An import the user has not answered yet.
  std::optional<PendingImport> pending_import;

  Executor& executor_;
  Lifetime lifetime_;
  std::function<void()> observer_;
  std::function<void(const AppStateEvent&)> event_sink_;
  std::uint64_t notify_count_ = 0;

  void begin_counted(std::string_view status_key);
  void end_counted();
  // The new-folder sheet confirmed with `text`.
  void submit_new_folder(const std::string& text);
  void start_paging_task(std::uint64_t generation, BucketEntry bucket, Credentials credentials,
                         std::string effective_prefix, std::optional<std::string> token);
};

template <typename Work, typename Completion>
void AppState::run_busy_operation(std::string_view status_key, Work work, Completion completion) {
  begin_counted(status_key);
  executor_.spawn(token(), std::move(work),
                  [this, completion = std::move(completion)](auto result) mutable {
                    end_counted();
                    completion(std::move(result));
                  })
      .detach();
}

}  // namespace ostrel
