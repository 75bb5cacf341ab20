#pragma once
// The account, settings, history and bucket settings sheets, built for
// build_sheet over the view context.

#include <string>

#include "app/state/sheets_and_events.h"
#include "app/views/sheets/account_presets.h"

class QWidget;

namespace ostrel {

struct ViewContext;

// The sheet for AddAccount, BucketSettings, Settings or History; none for
// any other variant. `presets` is the account sheet's provider table.
QWidget* build_account_sheets(const ActiveSheet& sheet, const ViewContext& context, QWidget* parent,
                              const PresetTable& presets);

// A child's element id: the name and the part, joined by "-" ("side-0").
inline std::string combined_id(const std::string& name, const std::string& part) { return name + "-" + part; }

}  // namespace ostrel
