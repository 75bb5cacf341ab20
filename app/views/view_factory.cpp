/*
 * Builds the main window's pane views and sheet views, and forwards a few calls to them by their
 * concrete type. build_sheet first lets build_account_sheets claim the sheet, then tests the
 * remaining ActiveSheet alternatives in turn. A sheet that nothing claims gets a fixed-size
 * placeholder named after it. Because the builders are virtual and may return other widgets,
 * reveal_row and set_sidebar_width check the concrete type first.
 */
#include "app/views/view_factory.h"

#include <QWidget>

#include "app/l10n/l10n.h"
#include "app/views/browser/browser_view.h"
#include "app/views/inspector/inspector_view.h"
#include "app/views/sheets/account_sheets.h"
#include "app/views/sheets/metadata_sheet.h"
#include "app/views/sheets/multipart_sheet.h"
#include "app/views/sheets/share_sheet.h"
#include "app/views/sheets/text_input_sheet.h"
#include "app/views/sheets/upload_conflict_sheet.h"
#include "app/views/sidebar/sidebar_view.h"

namespace ostrel {

namespace {

// Indexed by the variant's alternative index, so these names must keep the order of ActiveSheet's
// alternatives. The static_assert catches a count mismatch but not a reordering.
constexpr const char* kSheetNames[] = {"new-folder", "rename-move", "add-account", "bucket-settings", "settings",
                                       "history",    "share",       "metadata",    "multipart",       "upload-conflict"};
static_assert(std::size(kSheetNames) == std::variant_size_v<decltype(ActiveSheet::value)>);

}  // namespace

std::string sheet_element_id(const ActiveSheet& sheet) {
  // For example, a sheet holding the third alternative gives "sheet-add-account".
  return std::string("sheet-") + kSheetNames[sheet.value.index()];
}

QWidget* ViewFactory::make_sidebar(const ViewContext& context, QWidget* parent) {
  // Takes the keyboard focus as it is made.
  return new SidebarView(context, parent);
}

QWidget* ViewFactory::make_browser(const ViewContext& context, QWidget* parent) { return new BrowserView(context, parent); }

QWidget* ViewFactory::make_inspector(const ViewContext& context, QWidget* parent) {
  return new InspectorView(context, parent);
}

// presets_ is handed to build_account_sheets on every build_sheet call.
ViewFactory::ViewFactory() : presets_(provider_presets()) {}

ViewFactory::ViewFactory(PresetTable presets) : presets_(std::move(presets)) {}

// Everything a sheet starts with is read here, once; each sheet places its
// opening focus itself once it is on screen.
QWidget* ViewFactory::build_sheet(const ActiveSheet& sheet, const ViewContext& context, QWidget* parent) {
  // A non-null result means the account builder handled the sheet, and the checks below are
  // skipped.
  if (QWidget* view = build_account_sheets(sheet, context, parent, presets_)) return view;
  AppState& state = context.state;
  if (sheet.is<ActiveSheet::NewFolder>()) {
    return new TextInputSheet(state, sheet, {t("new_folder"), t("folder_name"), "", t("create")}, parent);
  }
  if (sheet.is<ActiveSheet::RenameMove>()) {
    // Rename/move opens with state.rename_source filled in, while a new folder opens with an empty
    // field.
    return new TextInputSheet(state, sheet, {t("rename_move"), t("destination_key"), state.rename_source, t("move")},
                              parent);
  }
  if (sheet.is<ActiveSheet::Share>()) return new ShareSheet(state, context.bridge, parent);
  if (sheet.is<ActiveSheet::Metadata>()) return new MetadataSheet(state, state.metadata_editing.metadata_rows, parent);
  if (sheet.is<ActiveSheet::Multipart>()) return new MultipartSheet(state, context.bridge, parent);
  if (sheet.is<ActiveSheet::UploadConflict>()) return new UploadConflictSheet(state, parent);
  // The fallback for any sheet no builder claims: a plain 480 by 320 widget that carries the
  // sheet's element id and takes focus by tab and by click.
  auto* view = new QWidget(parent);
  view->setObjectName(QString::fromStdString(sheet_element_id(sheet)));
  view->setFocusPolicy(Qt::StrongFocus);
  view->setFixedSize(480, 320);
  return view;
}

void ViewFactory::reveal_row(QWidget* browser, const std::string& key) {
  // qobject_cast yields null for any widget that is not a BrowserView, and then the call does
  // nothing.
  if (auto* view = qobject_cast<BrowserView*>(browser)) view->reveal_row(key);
}

void ViewFactory::set_sidebar_width(QWidget* sidebar, float width) {
  // Any other widget receives the width as a double in its "layout_width" property.
  if (auto* view = qobject_cast<SidebarView*>(sidebar))
    view->set_width(width);
  else
    sidebar->setProperty("layout_width", static_cast<double>(width));
}

}  // namespace ostrel
