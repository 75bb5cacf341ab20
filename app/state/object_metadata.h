#pragma once
// Editing an object's user metadata: the rows of the metadata sheet, the map
// they make, and the copy of the object onto itself that stores it.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/storage/storage_service.h"

namespace ostrel {

using MetadataRows = std::vector<std::pair<std::string, std::string>>;

class AppState;

// What the metadata sheet edits.
class MetadataEditing {
 public:
  // The rows the sheet starts with, set each time it opens.
  MetadataRows metadata_rows;
  // The head the sheet was opened on, and its bucket: a save writes only
  // over the object this head was read for.
  struct MetadataSubject {
    Uuid bucket;
    ObjectHead head;
  };

 private:
  friend class AppState;
  friend class AppStateProbe;

  std::optional<MetadataSubject> metadata_subject;
};

// One row per entry, in ascending byte order of the keys.
MetadataRows metadata_rows_of(const ObjectMetadata& metadata);

// The map the rows make, in order: keys trimmed (Unicode white space), rows
// with an empty key skipped, values as entered; a later row wins.
ObjectMetadata metadata_from_rows(const MetadataRows& rows);

// What a metadata save sends: the new user metadata, and what of the
// object's head the copy must keep.
struct MetadataWrite {
  std::string key;
  ObjectMetadata metadata;
  std::string content_type;
  HeaderList object_headers;
};

// Background work: the copy onto itself with the metadata replaced.
// Nothing, or the error's display text.
Result<void, std::string> write_object_metadata(StorageService& service, const MetadataWrite& write,
                                                const BucketEntry& bucket, const Credentials& credentials);

}  // namespace ostrel
