#pragma once
// The current bucket's incomplete multipart uploads, as the incomplete-uploads
// sheet shows them, and where their list continues on the server.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/storage/xml_reply.h"

namespace ostrel {

class AppState;

class MultipartUploads {
 public:
  std::vector<MultipartUploadInfo> multipart_uploads;
  // A list request is under way while this is on.
  bool multipart_loading = false;

  // Another bucket: its list is not loaded, and the old bucket's list
  // requests no longer decide anything shown. The markers stay until the
  // next first page replaces them; nothing follows them meanwhile.
  void reset() {
    multipart_uploads.clear();
    selected_upload_ids.clear();
    multipart_loading = false;
    multipart_has_more = false;
    ++multipart_list_generation;
  }

 private:
  friend class AppState;
  friend class AppStateProbe;

  // The upload ids to abort.
  std::set<std::string> selected_upload_ids;
  // Where the list shown continues on the server: set by the last page
  // applied, forgotten when a first page is asked for.
  bool multipart_has_more = false;

  std::optional<std::string> multipart_key_marker;
  std::optional<std::string> multipart_upload_id_marker;
  // Changes whenever the list starts over, so a further page of the list
  // before is dropped.
  std::uint64_t multipart_list_generation = 0;
};

}  // namespace ostrel
