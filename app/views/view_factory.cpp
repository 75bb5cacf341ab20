#include "app/views/view_factory.h"

#include <QWidget>

#include "app/views/sheets/account_sheets.h"

namespace ostrel {

namespace {

QWidget* plain_pane(const char* id, QWidget* parent) {
  auto* pane = new QWidget(parent);
  pane->setObjectName(QString::fromLatin1(id));
  pane->setFocusPolicy(Qt::StrongFocus);
  return pane;
}

constexpr const char* kSheetNames[] = {"new-folder", "rename-move", "add-account", "bucket-settings", "settings",
                                       "history",    "share",       "metadata",    "multipart",       "upload-conflict"};
static_assert(std::size(kSheetNames) == std::variant_size_v<decltype(ActiveSheet::value)>);

}  // namespace

std::string sheet_element_id(const ActiveSheet& sheet) {
  return std::string("sheet-") + kSheetNames[sheet.value.index()];
}

QWidget* ViewFactory::make_sidebar(const ViewContext&, QWidget* parent) {
  QWidget* pane = plain_pane("sidebar", parent);
  pane->setFocus();
  return pane;
}

QWidget* ViewFactory::make_browser(const ViewContext&, QWidget* parent) { return plain_pane("browser", parent); }

QWidget* ViewFactory::make_inspector(const ViewContext&, QWidget* parent) { return plain_pane("inspector", parent); }

ViewFactory::ViewFactory() : presets_(provider_presets()) {}

ViewFactory::ViewFactory(PresetTable presets) : presets_(std::move(presets)) {}

QWidget* ViewFactory::build_sheet(const ActiveSheet& sheet, const ViewContext& context, QWidget* parent) {
  if (QWidget* view = build_account_sheets(sheet, context, parent, presets_)) return view;
  auto* view = new QWidget(parent);
  view->setObjectName(QString::fromStdString(sheet_element_id(sheet)));
  view->setFocusPolicy(Qt::StrongFocus);
  view->setFixedSize(480, 320);
  return view;
}

void ViewFactory::reveal_row(QWidget*, const std::string&) {}

void ViewFactory::set_sidebar_width(QWidget* sidebar, float width) {
  sidebar->setProperty("layout_width", static_cast<double>(width));
}

}  // namespace ostrel
