// The metadata sheet: its rows come from a head read for the selected key,
// and saving replaces the object's user metadata by copying the object onto
// itself, keeping its content type and standard headers.

#include "app/state/object_metadata.h"

#include "app/l10n/error_text.h"
#include "app/l10n/l10n.h"
#include "app/state/app_state.h"
#include "core/common/mime_type_detector.h"
#include "core/common/text.h"

namespace ostrel {

MetadataRows metadata_rows_of(const ObjectMetadata& metadata) {
  // The map's order is that of std::string, which compares bytes unsigned.
  return MetadataRows(metadata.begin(), metadata.end());
}

ObjectMetadata metadata_from_rows(const MetadataRows& rows) {
  ObjectMetadata metadata;
  for (const auto& [key, value] : rows) {
    const std::string_view trimmed = trim_unicode_whitespace(key);
    if (trimmed.empty()) continue;
    metadata[std::string(trimmed)] = value;
  }
  return metadata;
}

Result<void, std::string> write_object_metadata(StorageService& service, const MetadataWrite& write,
                                                const BucketEntry& bucket, const Credentials& credentials) {
  auto written = service.update_object_metadata_with_headers(bucket, credentials, write.key, write.metadata,
                                                             write.content_type, write.object_headers);
  if (!written) return fail(error_text(written.error()));
  return {};
}

void AppState::open_metadata_sheet() {
  auto object = single_selected_object();
  if (!object || !current_bucket) return;
  // The inspector's head is current only while the inspector is shown (a
  // hidden one keeps the head of an earlier selection).
  if (inspector_visible && inspector.inspected_head && inspector.inspected_head->entry.key == object->key) {
    show_metadata_sheet(*current_bucket, *inspector.inspected_head);
    return;
  }
  // No head of this key (its read failed or has not come back): editing
  // without one would wipe the metadata on save, so it is read first.
  auto bucket = find_bucket(*current_bucket);
  if (!bucket) return;
  auto credentials = bucket_credentials(*bucket);
  if (!credentials) {
    toast(std::move(credentials).error(), false);
    return;
  }
  run_busy_operation(
      "status_loading",
      [service = storage, entry = *object, bucket = *bucket,
       credentials = *credentials]() -> Result<ObjectHead, std::string> {
        auto head = service->get_object_metadata(bucket, credentials, entry);
        if (!head) return fail(error_text(head.error()));
        return std::move(*head);
      },
      [this, bucket_id = bucket->id, key = object->key](Result<ObjectHead, std::string> head) {
        apply_metadata_head(bucket_id, key, std::move(head));
      });
}

void AppState::apply_metadata_head(const Uuid& bucket_id, const std::string& key,
                                   Result<ObjectHead, std::string> head) {
  if (!head) {
    toast(std::move(head).error(), false);
    notify();
    return;
  }
  // Too late when the user has moved on: another object, bucket or sheet.
  auto object = single_selected_object();
  if (current_bucket != bucket_id || !object || object->key != key || active_sheet) {
    notify();
    return;
  }
  show_metadata_sheet(bucket_id, std::move(*head));
}

void AppState::show_metadata_sheet(const Uuid& bucket_id, ObjectHead head) {
  metadata_editing.metadata_rows = metadata_rows_of(head.metadata);
  metadata_editing.metadata_subject = MetadataEditing::MetadataSubject{bucket_id, std::move(head)};
  set_sheet(ActiveSheet{ActiveSheet::Metadata{}});
}

void AppState::save_metadata(MetadataRows rows) {
  if (!current_bucket) return;
  auto bucket = find_bucket(*current_bucket);
  auto object = single_selected_object();
  if (!bucket || !object) return;
  // Only rows shown from this object's own head are written: anything else
  // would replace metadata the user never saw.
  if (!metadata_editing.metadata_subject || metadata_editing.metadata_subject->bucket != *current_bucket ||
      metadata_editing.metadata_subject->head.entry.key != object->key) {
    toast(t("metadata_not_read"), false);
    return;
  }
  const ObjectHead& head = metadata_editing.metadata_subject->head;
  MetadataWrite write{object->key, metadata_from_rows(rows),
                      head.content_type ? *head.content_type : content_type_for_key(object->key),
                      head.object_headers};
  active_sheet.reset();

  auto credentials = bucket_credentials(*bucket);
  if (!credentials) {
    toast(std::move(credentials).error(), false);
    notify();
    return;
  }
  run_busy_operation(
      "status_loading",
      [service = storage, write = std::move(write), bucket = *bucket, credentials = *credentials] {
        return write_object_metadata(*service, write, bucket, credentials);
      },
      [this, key = object->key, bucket_name = bucket->bucket_name](Result<void, std::string> result) {
        finish_save_metadata(key, bucket_name, std::move(result));
      });
}

void AppState::finish_save_metadata(const std::string& key, const std::string& bucket_name,
                                    Result<void, std::string> result) {
  if (!result) {
    toast(std::move(result).error(), false);
    notify();
    return;
  }
  record_history(t("edit_metadata"), key, bucket_name, true, std::nullopt, std::nullopt);
  // The head the sheet showed is out of date: the next edit reads again.
  if (metadata_editing.metadata_subject && metadata_editing.metadata_subject->head.entry.key == key)
    metadata_editing.metadata_subject.reset();
  refresh_preview();
  notify();
}

}  // namespace ostrel
