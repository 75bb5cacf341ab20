// The settings sheet's controls: preview size limit, multipart part size,
// debug logging of storage requests and the interface language.

#include <algorithm>
#include <limits>

#include "app/l10n/l10n.h"
#include "app/state/app_state.h"

namespace ostrel {

namespace {

constexpr std::int64_t kPreviewStepMiB = 10;
constexpr std::int64_t kPreviewMinMiB = kMinPreviewSizeLimitBytes / kMiB;
constexpr std::int64_t kPreviewMaxMiB = kMaxPreviewSizeLimitBytes / kMiB;
constexpr std::int64_t kPartStepMB = 5;
constexpr std::int64_t kPartMinMB = kMinMultipartPartSizeMB;
constexpr std::int64_t kPartMaxMB = kMaxMultipartPartSizeMB;

// The shown value comes from an edited file at worst; adding a step to the
// extremes of int64 must still not overflow.
std::int64_t add_saturating(std::int64_t v, std::int64_t delta) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(v, delta, &out))
    return delta > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return out;
}

std::int64_t preview_limit_bytes(std::int64_t mib) { return std::clamp(mib, kPreviewMinMiB, kPreviewMaxMiB) * kMiB; }

}  // namespace

RequestLogSink RequestLogCell::get(const KnownFolders& folders) {
  std::call_once(once_, [&] {
    if (auto profile = folders.profile()) {
      sink_ = RequestLog::create(*profile / std::string(kRequestLogFileName), kRequestLogMaxBytes);
    }
  });
  return sink_;
}

RequestLogCell& process_request_log_cell() {
  static RequestLogCell cell;
  return cell;
}

void AppState::decrease_preview_limit(std::int64_t shown_mib) {
  config.preview_size_limit_bytes = preview_limit_bytes(add_saturating(shown_mib, -kPreviewStepMiB));
  save_config();
}

void AppState::increase_preview_limit(std::int64_t shown_mib) {
  config.preview_size_limit_bytes = preview_limit_bytes(add_saturating(shown_mib, kPreviewStepMiB));
  save_config();
}

// Snapped down onto the grid 10, 15, 20, ...; no upper cap, so a size above
// the maximum (from an edited file) only comes back with an increase.
void AppState::decrease_part_size(std::int64_t shown_mb) {
  std::int64_t m = std::max(add_saturating(shown_mb, -kPartStepMB), kPartMinMB);
  config.multipart_part_size_mb = kPartMinMB + kPartStepMB * ((m - kPartMinMB) / kPartStepMB);
  save_config();
}

// The cap snaps down onto the grid too: the largest step is 1020.
void AppState::increase_part_size(std::int64_t shown_mb) {
  std::int64_t m = std::clamp(add_saturating(shown_mb, kPartStepMB), kPartMinMB, kPartMaxMB);
  config.multipart_part_size_mb = m - (m - kPartMinMB) % kPartStepMB;
  save_config();
}

void AppState::toggle_debug_logging(bool shown) {
  config.debug_logging = !shown;
  apply_debug_logging();
  save_config();
}

void AppState::apply_debug_logging() {
  RequestLogSink sink;
  if (config.debug_logging && request_log_cell && known_folders) sink = request_log_cell->get(*known_folders);
  // A new handle: work that copied the old one keeps logging as it did.
  storage = storage->with_request_log(std::move(sink));
}

void AppState::set_language(const std::string& code) {
  config.language_code = code;
  ostrel::set_language(code);
  status_text = t("status_ready");
  save_config();
  emit_event(AppStateEvent{AppStateEvent::LanguageChanged{}});
}

}  // namespace ostrel
