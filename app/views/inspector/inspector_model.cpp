/*
 * Turns AppState's selection into plain values for the inspector: the label, value and copy rows
 * of a folder or object, and the PreviewElement that stands for the preview state. Nothing here
 * touches widgets, so the view only lays out what these functions return.
 */
#include "app/views/inspector/inspector_model.h"

#include "app/l10n/l10n.h"
#include "app/l10n/time_text.h"
#include "core/common/mime_type_detector.h"
#include "core/common/size_text.h"
#include "core/common/text.h"

namespace ostrel {

std::vector<DetailRowSpec> folder_detail_rows(const std::string& prefix) {
  return {{t("name"), prefix, prefix}, {t("kind"), t("folder"), std::nullopt}};
}

// Rows keep a fixed order: name, kind, content type, size, storage class, then modified and etag
// when known, then each metadata pair. Only the name row gets a copy button.
std::vector<DetailRowSpec> object_detail_rows(const ObjectEntry& object, const std::optional<ObjectHead>& head) {
  std::vector<DetailRowSpec> rows;
  rows.push_back({t("name"), object.key, object.key});
  rows.push_back({t("kind"), t("object"), std::nullopt});
  // A loaded head's content type wins; without one, the type is guessed from the key.
  const std::string type =
      head && head->content_type ? *head->content_type : content_type_for_key(object.key);
  rows.push_back({t("content_type"), type, std::nullopt});
  rows.push_back({t("size"), format_size(object.size), std::nullopt});
  rows.push_back({t("storage_class"), object.storage_class.value_or("STANDARD"), std::nullopt});
  if (object.last_modified) rows.push_back({t("modified"), format_date_time(*object.last_modified), std::nullopt});
  // The head's etag is preferred, and the listing's etag is used when the head has none.
  const std::optional<std::string>& etag = head && head->etag ? head->etag : object.etag;
  if (etag) rows.push_back({t("etag"), *etag, std::nullopt});
  // ObjectMetadata is ordered by name, byte by byte.
  if (head)
    for (const auto& [name, value] : head->metadata) rows.push_back({name, value, std::nullopt});
  return rows;
}

std::string preview_content_type(const ObjectEntry& object, const std::optional<ObjectHead>& head) {
  std::string type = head && head->content_type ? *head->content_type : content_type_for_key(object.key);
  // Parameters after the first ';' are dropped before trimming and lower-casing, so "Text/HTML;
  // charset=utf-8" gives "text/html".
  if (auto semicolon = type.find(';'); semicolon != std::string::npos) type.resize(semicolon);
  return ascii_lower(trim_whitespace(type));
}

namespace {

PreviewElement element_of(PreviewElement::Kind kind, std::string message, std::string path, double progress = 0,
                          bool tall = false) {
  PreviewElement element;
  element.kind = kind;
  element.message = std::move(message);
  element.path = std::move(path);
  element.progress = progress;
  element.tall = tall;
  return element;
}

}  // namespace

// The checks run in order and the first match wins. A large load or a loaded copy counts only when
// its key is the object's. Failed and Unsupported show their message whatever the key. Anything
// else, such as another key's loaded copy, shows the loading text.
PreviewElement preview_element(const PreviewState& preview, const ObjectEntry& object,
                               const std::optional<ObjectHead>& head, double progress) {
  using Kind = PreviewElement::Kind;
  if (const auto* large = std::get_if<PreviewState::LoadingLarge>(&preview.value); large && large->key == object.key)
    return element_of(Kind::Ring, "", "", progress);
  if (const auto* loaded = std::get_if<PreviewState::Loaded>(&preview.value); loaded && loaded->key == object.key) {
    // Any one of three signs makes it an image: an image/ content type, an image file key, or a
    // local copy whose path ends in that suffix. Everything else is shown as text, tall for markup
    // documents.
    const bool image = preview_content_type(object, head).starts_with("image/") || is_image_file(object.key) ||
                       loaded->path.ends_with("_w1000.jpg");
    if (image) return element_of(Kind::Image, "", loaded->path);
    return element_of(Kind::Text, "", loaded->path, 0, is_markup_document(object.key));
  }
  if (const auto* failed = std::get_if<PreviewState::Failed>(&preview.value))
    return element_of(Kind::Message, failed->message, "");
  if (const auto* unsupported = std::get_if<PreviewState::Unsupported>(&preview.value))
    return element_of(Kind::Message, unsupported->message, "");
  return element_of(Kind::Message, t("preview_loading"), "");
}

}  // namespace ostrel
