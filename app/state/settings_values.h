#pragma once
// Values of the settings, start-up, account and import/export operations
// that live beside AppState: the account sheet's handle, a bucket settings
// row, the imported configuration waiting for confirmation and the cell
// that holds the request log once it is made.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/common/uuid.h"
#include "core/config/config_migrator.h"
#include "core/config/config_records.h"
#include "core/config/known_folders.h"
#include "core/storage/request_log.h"

namespace ostrel {

// What AppState may do to an open account sheet. The sheet owns the object
// and hands out a weak_ptr, so AppState never keeps a closed sheet alive.
class AccountSheetHandle {
 public:
  virtual ~AccountSheetHandle() = default;
  // Shows the text as the sheet's error (none clears it) and ends its busy state.
  virtual void show_error(std::optional<std::string> text) = 0;
};

// One public domain row of the bucket settings sheet.
struct DomainRow {
  std::string scheme;  // "http" or "https"
  std::string host;
  std::string key;  // the CDN authentication key as the input holds it now
  Uuid id;
  // What the sheet filled the key input with when it opened (empty: nothing
  // stored, or the store could not be read). An input left empty is only a
  // request to delete the key when it held one.
  std::string loaded_key;
  bool operator==(const DomainRow&) const = default;
};

// An imported configuration waiting for the user's answer.
struct PendingImport {
  AppConfigRaw config;  // already converted to schema version 2
  std::vector<CdnKeyMove> cdn_key_moves;
  bool operator==(const PendingImport&) const = default;
};

// The request log, made at most once: on the first request while debug
// logging is on, as "quelfin.log" in the profile folder. When that folder
// is unknown then, it stays without a sink for good. Thread-safe.
class RequestLogCell {
 public:
  // The sink (empty: none). Only the first call looks at `folders`.
  RequestLogSink get(const KnownFolders& folders);

 private:
  std::once_flag once_;
  RequestLogSink sink_;  // written once, inside call_once
};

// The cell the program uses.
RequestLogCell& process_request_log_cell();

}  // namespace ostrel
