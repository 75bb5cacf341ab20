/*
 * Maps an ActiveSheet variant to its sheet widget. AddAccount gets the account sheet with the
 * given preset table, BucketSettings gets the bucket editor for its bucket, and Settings and
 * History get their own sheets. Any other variant gets null, which the caller has to handle.
 */
#include "app/views/sheets/account_sheets.h"

#include "app/views/sheets/account_sheet.h"
#include "app/views/sheets/bucket_settings_sheet.h"
#include "app/views/sheets/history_sheet.h"
#include "app/views/sheets/settings_sheet.h"
#include "app/views/view_factory.h"

namespace ostrel {

QWidget* build_account_sheets(const ActiveSheet& sheet, const ViewContext& context, QWidget* parent,
                              const PresetTable& presets) {
  if (const auto* request = std::get_if<ActiveSheet::AddAccount>(&sheet.value))
    return new AddAccountSheet(*request, context, presets, parent);
  if (const auto* settings = std::get_if<ActiveSheet::BucketSettings>(&sheet.value))
    return new BucketEditorSheet(settings->bucket, context, parent);
  if (sheet.is<ActiveSheet::Settings>()) return new SettingsSheet(context, parent);
  if (sheet.is<ActiveSheet::History>()) return new HistorySheet(context, parent);
  return nullptr;
}

}  // namespace ostrel
