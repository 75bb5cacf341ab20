#pragma once
// The sidebar inside a real main window on virtual time, with helpers that
// find rows within their group and press them as the pointer would.

#include <QApplication>
#include <QTest>

#include "app/views/sidebar/sidebar_rows.h"
#include "app/views/sidebar/sidebar_view.h"
#include "tests/gui/gui_fixture.h"

namespace ostrel::testing {

class SidebarTest : public GuiTest {
 protected:
  void open() {
    open_window();
    QApplication::setActiveWindow(window.get());
    settle();
  }

  SidebarView* sidebar() const { return qobject_cast<SidebarView*>(window->sidebar()); }

  // The row of `id` in the group `group_key`.
  BucketRow* bucket_row(const std::string& group_key, const Uuid& id) const {
    GroupView* group = sidebar()->group(group_key);
    if (!group) return nullptr;
    return group->findChild<BucketRow*>(QString::fromStdString("sb-b-" + id.to_string()));
  }
  FavoriteFolderRow* folder_row(const std::string& folder_id) const {
    GroupView* group = sidebar()->group("__favdir");
    if (!group) return nullptr;
    return group->findChild<FavoriteFolderRow*>(QString::fromStdString("sb-d-" + folder_id));
  }
  std::string account_key(std::size_t index) const { return state->config.profiles.at(index).id.to_string(); }

  static void press(QWidget* widget, Qt::MouseButton button = Qt::LeftButton) {
    ASSERT_NE(widget, nullptr);
    QTest::mousePress(widget, button, Qt::NoModifier, widget->rect().center());
    QTest::mouseRelease(widget, button, Qt::NoModifier, widget->rect().center());
  }

  std::size_t listings() const { return service->list_calls().size(); }
};

}  // namespace ostrel::testing
