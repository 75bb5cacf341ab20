/*
 * Declares the tagged values passed between AppState and its views. ActiveSheet names the one
 * modal sheet that is open. DeleteRequest carries the keys and prefixes awaiting confirmation.
 * AppStateEvent is what AppState emits for the main window to show or ask about. Each is a
 * std::variant of small structs with defaulted equality, so whole values compare member by member,
 * and callers query them through is<T>() or get_if<T>().
 */
#pragma once
// Which sheet is open, what a delete asks, and what AppState tells the main
// window: the values AppState shares with the views and sheets.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/common/types.h"
#include "core/common/uuid.h"

namespace ostrel {

struct ActiveSheet {
  struct NewFolder {
    bool operator==(const NewFolder&) const = default;
  };
  struct RenameMove {
    bool operator==(const RenameMove&) const = default;
  };
  struct AddAccount {
    std::optional<Uuid> account_id;  // none: a new account
    bool operator==(const AddAccount&) const = default;
  };
  struct BucketSettings {
    // Held by value, so the sheet keeps its own copy of the bucket as it was when this value was
    // made.
    BucketEntry bucket;
    bool operator==(const BucketSettings&) const = default;
  };
  struct Settings {
    bool operator==(const Settings&) const = default;
  };
  struct History {
    bool operator==(const History&) const = default;
  };
  struct Share {
    bool operator==(const Share&) const = default;
  };
  struct Metadata {
    bool operator==(const Metadata&) const = default;
  };
  struct Multipart {
    bool operator==(const Multipart&) const = default;
  };
  struct UploadConflict {
    bool operator==(const UploadConflict&) const = default;
  };
  std::variant<NewFolder, RenameMove, AddAccount, BucketSettings, Settings, History, Share, Metadata, Multipart,
               UploadConflict>
      value;

  // True when the variant currently holds T. T must appear exactly once among the listed sheets,
  // or the call does not compile.
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  bool operator==(const ActiveSheet&) const = default;
};

// The delete the user is asked to confirm.
struct DeleteRequest {
  std::vector<std::string> keys;
  std::vector<std::string> prefixes;
  std::string title;
  std::optional<Uuid> bucket_id;
  bool operator==(const DeleteRequest&) const = default;
};

struct AppStateEvent {
  struct Toast {
    std::string text;
    bool success = false;  // drawn blue; errors red
    bool operator==(const Toast&) const = default;
  };
  struct Flash {
    std::string text;
    bool operator==(const Flash&) const = default;
  };
  struct ConfirmDelete {
    DeleteRequest request;
    bool operator==(const ConfirmDelete&) const = default;
  };
  struct ConfirmImport {
    std::size_t account_count = 0;
    bool operator==(const ConfirmImport&) const = default;
  };
  struct ImportReport {
    std::string title;
    std::string message;
    bool operator==(const ImportReport&) const = default;
  };
  struct ConfirmAbortAllUploads {
    bool operator==(const ConfirmAbortAllUploads&) const = default;
  };
  struct RevealKey {
    std::string key;
    bool operator==(const RevealKey&) const = default;
  };
  struct LanguageChanged {
    bool operator==(const LanguageChanged&) const = default;
  };
  std::variant<Toast, Flash, ConfirmDelete, ConfirmImport, ImportReport, ConfirmAbortAllUploads, RevealKey,
               LanguageChanged>
      value;

  // Null when the event holds another alternative, so a handler can test each kind in turn.
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  bool operator==(const AppStateEvent&) const = default;
};

}  // namespace ostrel
