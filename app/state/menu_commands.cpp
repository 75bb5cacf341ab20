// Context-menu commands: one dispatcher from (command, argument) to the
// operation it names, the operations only the menus use (connection test,
// favourite folders) and the clipboard writes of browser, inspector and
// share sheet.

#include <algorithm>
#include <string_view>

#include "app/l10n/error_text.h"
#include "app/l10n/l10n.h"
#include "app/state/app_state.h"
#include "core/common/text.h"

namespace ostrel {

namespace {

// The bucket id text and the prefix joined by ':'; remove_favorite_directory matches its argument
// against this form.
std::string favorite_directory_id_text(const FavoriteDirectory& favorite) {
  return favorite.bucket_id.to_string() + ":" + favorite.prefix;
}

}  // namespace

// The first entry whose id text equals text is returned; when none matches the result is nullopt.
std::optional<BucketEntry> AppState::find_bucket_by_id_text(std::string_view text) const {
  for (BucketEntry& entry : bucket_entries())
    if (entry.id.to_string() == text) return std::move(entry);
  return std::nullopt;
}

// Commands are compared in order, and the first equal one runs. "refresh" reloads the current
// prefix, and "copy_url" opens the share sheet rather than copying. "bucket_settings" and
// "bucket_favorite" do nothing when the argument names no listed bucket.
void AppState::handle_menu_command(const std::string& cmd, const std::string& arg) {
  if (cmd == "upload") {
    pick_files_to_upload();
  } else if (cmd == "delete") {
    request_delete_selection();
  } else if (cmd == "refresh") {
    load_prefix(prefix);
  } else if (cmd == "download") {
    download_selection();
  } else if (cmd == "copy_key") {
    copy_to_clipboard(arg);
  } else if (cmd == "copy_url") {
    open_share_sheet();
  } else if (cmd == "new_folder") {
    set_sheet(ActiveSheet{ActiveSheet::NewFolder{}});
  } else if (cmd == "bucket_test") {
    test_bucket_connection(arg);
  } else if (cmd == "open_prefix") {
    navigate_to(arg);
  } else if (cmd == "open_object") {
    open_object();
  } else if (cmd == "rename_move") {
    open_rename_sheet();
  } else if (cmd == "favorite_dir") {
    toggle_favorite_directory(arg);
  } else if (cmd == "unfavorite_dir") {
    remove_favorite_directory(arg);
  } else if (cmd == "bucket_settings") {
    if (auto entry = find_bucket_by_id_text(arg)) set_sheet(ActiveSheet{ActiveSheet::BucketSettings{std::move(*entry)}});
  } else if (cmd == "bucket_favorite") {
    if (auto entry = find_bucket_by_id_text(arg)) toggle_favorite_bucket(entry->id);
  }
  // Anything else (the sheets' dropdown commands among them) is not ours.
}

// A missing bucket ends the test silently, while unreadable credentials give a failure toast at
// once, without starting the busy operation.
void AppState::test_bucket_connection(const std::string& id_text) {
  auto entry = find_bucket_by_id_text(id_text);
  if (!entry) return;
  auto credentials = bucket_credentials(*entry);
  if (!credentials) {
    emit_event(AppStateEvent{AppStateEvent::Toast{credentials.error(), false}});
    return;
  }
  run_busy_operation(
      "status_loading",
      [service = storage, bucket = *entry, credentials = std::move(*credentials)]() -> Result<void, std::string> {
        // The test lists the bucket's root, with an empty prefix and "/" as delimiter, through
        // every page; any listing error is its failure.
        auto listed = service->list_objects_all_pages(bucket, credentials, "", std::string("/"), nullptr);
        if (!listed) return fail(error_text(listed.error()));
        return {};
      },
      [this](Result<void, std::string> result) {
        if (result) {
          emit_event(AppStateEvent{AppStateEvent::Toast{t("connection_ok"), true}});
        } else {
          emit_event(AppStateEvent{AppStateEvent::Toast{result.error(), false}});
        }
        notify();
      });
}

// Toggles the folder for the current bucket: a matching favorite is removed, otherwise a new one
// goes first in the list. The config is saved either way, and an empty folder or a missing bucket
// changes nothing.
void AppState::toggle_favorite_directory(const std::string& folder) {
  if (!current_bucket || folder.empty()) return;
  auto entry = find_bucket(*current_bucket);
  if (!entry) return;
  auto& favorites = config.favorite_directories;
  auto found = std::find_if(favorites.begin(), favorites.end(), [&](const FavoriteDirectory& favorite) {
    return favorite.bucket_id == *current_bucket && favorite.prefix == folder;
  });
  if (found != favorites.end()) {
    favorites.erase(found);
  } else {
    favorites.insert(favorites.begin(), FavoriteDirectory{*current_bucket, entry->bucket_name, folder});
  }
  save_config();
}

// Only favorites listed by favorite_directory_entries can match. The first match erases every
// favorite with the same bucket and prefix, repeats included, and saves once. With no match
// nothing is saved.
void AppState::remove_favorite_directory(const std::string& id_text) {
  for (const auto& [favorite, entry] : favorite_directory_entries()) {
    if (favorite_directory_id_text(favorite) != id_text) continue;
    std::erase_if(config.favorite_directories, [&](const FavoriteDirectory& other) {
      return other.bucket_id == favorite.bucket_id && other.prefix == favorite.prefix;
    });
    save_config();
    return;
  }
}

// The "copied" status is set even when no clipboard is present.
void AppState::copy_to_clipboard(const std::string& text) {
  if (clipboard) clipboard->write_text(text);
  status_text = t("copied");
  notify();
}

void AppState::copy_share_links(const std::string& text) { copy_to_clipboard(text); }

// Each selected key becomes one line.
void AppState::copy_selected_keys(const std::vector<std::string>& keys) { copy_to_clipboard(join_texts(keys, "\n")); }

void AppState::delete_key_pressed() { request_delete_selection(); }

void AppState::inspector_action(std::string_view id) {
  if (id == "download") {
    download_selection();
  } else if (id == "rename") {
    open_rename_sheet();
  } else if (id == "open") {
    // A single selected folder is opened by navigating into it; anything else goes to open_object.
    if (auto folder = single_selected_prefix()) {
      navigate_to(*folder);
    } else {
      open_object();
    }
  } else if (id == "delete") {
    request_delete_selection();
  }
  // An unknown id is a programming slip in a view: it must not ask to
  // delete the user's selection.
}

}  // namespace ostrel
