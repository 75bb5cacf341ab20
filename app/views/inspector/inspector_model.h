#pragma once
// What the inspector shows, worked out from AppState without widgets: the
// detail rows of the selected folder or object and which preview element
// stands for the preview state.

#include <optional>
#include <string>
#include <vector>

#include "app/state/app_state.h"

namespace ostrel {

struct DetailRowSpec {
  std::string label;
  std::string value;
  // The text the row's copy button copies; none: no button.
  std::optional<std::string> copy;
  bool operator==(const DetailRowSpec&) const = default;
};

std::vector<DetailRowSpec> folder_detail_rows(const std::string& prefix);
// `head`: the inspected object's head once loaded.
std::vector<DetailRowSpec> object_detail_rows(const ObjectEntry& object, const std::optional<ObjectHead>& head);

// The head's content type when it has one, else the key's; cut at the first
// ";", trimmed and lower-cased.
std::string preview_content_type(const ObjectEntry& object, const std::optional<ObjectHead>& head);

struct PreviewElement {
  enum class Kind { Message, Ring, Image, Text };
  Kind kind = Kind::Message;
  std::string message;  // Message
  std::string path;     // Image and Text: the local copy
  double progress = 0;  // Ring: the unclamped progress
  bool tall = false;    // Text: 420 px rather than 380 px
  bool operator==(const PreviewElement&) const = default;
};

// A preview state of another key than `object` is shown as loading.
PreviewElement preview_element(const PreviewState& preview, const ObjectEntry& object,
                               const std::optional<ObjectHead>& head, double progress);

}  // namespace ostrel
