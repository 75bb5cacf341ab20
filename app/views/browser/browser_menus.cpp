/*
 * Decides which context menu items each kind of browser row gets and turns such a list into a
 * popup menu. Each item is a translation key plus a command built with `menu_cmd`, and triggering
 * an item dispatches that command from the widget that opened the menu. The view's right press
 * below chooses the list: the background list when no row was hit, otherwise the row's own list,
 * after first making the pressed row the selection when it was not already part of it.
 */
#include "app/views/browser/browser_menus.h"

#include <QMenu>
#include <QPointer>

#include "app/l10n/l10n.h"
#include "app/state/app_state.h"

namespace ostrel {

namespace {

MenuItem item(const char* label_key, const char* cmd, std::string arg = {}) {
  return MenuItem{label_key, menu_cmd(cmd, std::move(arg))};
}
// A default `MenuItem` has an empty label key, which is exactly what `separator()` tests for.
MenuItem separator() { return MenuItem{}; }

}  // namespace

std::vector<MenuItem> folder_menu_items(const std::string& key) {
  return {item("open", "open_prefix", key),       item("copy_key", "copy_key", key), separator(),
          item("favorite_directory", "favorite_dir", key), separator(),
          item("rename_move", "rename_move"),     item("delete", "delete")};
}

std::vector<MenuItem> object_menu_items(const std::string& key) {
  return {item("open", "open_object", key), item("download", "download"), separator(),
          item("copy_key", "copy_key", key), item("copy_url", "copy_url"),  separator(),
          item("rename_move", "rename_move"), item("delete", "delete")};
}

std::vector<MenuItem> background_menu_items() {
  return {item("refresh", "refresh"), item("upload", "upload"), item("new_folder", "new_folder")};
}

// A finished upload gets the folder menu at `dest_prefix + title + "/"` or the object menu at its
// final key, which is "" when unset. A finished rename gets the menu for its target key.
// Unfinished transfers get no menu.
std::optional<std::vector<MenuItem>> row_menu_items(const BrowserRow& row) {
  if (const std::string* prefix = row.folder()) return folder_menu_items(*prefix);
  if (const ObjectEntry* object = row.object()) return object_menu_items(object->key);
  const TransferJob* job = row.job();
  if (!job || job->status != TransferStatus::Done) return std::nullopt;
  if (const UploadSpec* up = job->upload()) {
    if (job->is_folder) return folder_menu_items(up->dest_prefix + job->title + "/");
    return object_menu_items(job->final_key.value_or(std::string()));
  }
  if (job->rename()) {
    std::optional<std::string> key = job->target_key();
    if (!key) return std::nullopt;
    if (job->is_folder) return folder_menu_items(ensure_trailing_slash(*key));
    return object_menu_items(*key);
  }
  return std::nullopt;
}

// The menu belongs to `origin` and is deleted when it closes. `popup` does not block, so the
// caller regains control at once. Each action holds a `QPointer` to `origin`, so the command is
// dropped if `origin` is gone by the time the item is triggered.
QMenu* popup_menu(const std::vector<MenuItem>& items, QWidget* origin, const QPoint& global_position) {
  auto* menu = new QMenu(origin);
  menu->setObjectName(QStringLiteral("browser-menu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<QWidget> from(origin);
  for (const MenuItem& entry : items) {
    if (entry.separator()) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(QString::fromStdString(t(entry.label_key)));
    QObject::connect(action, &QAction::triggered, menu, [command = entry.command, from] {
      if (from) dispatch_menu_cmd(from, command);
    });
  }
  menu->popup(global_position);
  return menu;
}

}  // namespace ostrel

// --- the view's right press ---------------------------------------------------------

#include "app/views/browser/browser_view.h"

namespace ostrel {

// No index means the press hit the background. An index past the rows, or the parent row, opens
// nothing.
void BrowserView::show_context_menu(std::optional<std::size_t> index, const QPoint& global_position) {
  if (!index) {
    popup_menu(background_menu_items(), this, global_position);
    return;
  }
  if (*index >= rows().size()) return;
  const BrowserRow row = rows()[*index];
  if (row.is_parent()) return;
  // The menu acts on the row clicked, or on all selected rows when it is one of them.
  if (!state_.selection.contains(row.id()) && !row.is_unfinished_transfer()) {
    anchor_ = *index;
    select_rows({*index});
  }
  if (std::optional<std::vector<MenuItem>> items = row_menu_items(row)) popup_menu(*items, this, global_position);
}

}  // namespace ostrel
