#pragma once
// The object sheets in a real main window over AppState on virtual time:
// one account with bucket "bkt" listed with a few objects, English texts.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "app/views/sheet_host.h"
#include "tests/gui/gui_fixture.h"
#include "tests/unit/l10n/language_guard.h"

namespace ostrel::testing {

class SheetsTest : public GuiTest {
 protected:
  explicit SheetsTest(int height = 800) : english_(Language::English) {
    bucket_id = add_account({"bkt"})[0];
    state->current_bucket = bucket_id;
    service->queue_list_reply(page({"a.txt", "b.txt", "c.txt"}, {"f/"}));
    state->load_prefix("");
    executor.run_until_idle();
    open_window(1240, height);
    QApplication::setActiveWindow(window.get());
    settle();
  }

  void open(ActiveSheet sheet) {
    state->set_sheet(std::move(sheet));
    settle();
  }
  template <class Sheet>
  Sheet* sheet() const {
    return qobject_cast<Sheet*>(window->sheet_view());
  }
  // Ids repeat across sheets ("cancel"): looked up within the open one.
  template <class W = QWidget>
  W* in_sheet(const QString& id) const {
    QWidget* view = window->sheet_view();
    return view ? view->findChild<W*>(id) : nullptr;
  }
  QWidget* card() const { return find("sheet-host"); }
  // The widget is on screen inside the card (not cut off).
  bool shown_in_card(QWidget* widget) const {
    if (!widget || !widget->isVisibleTo(window.get())) return false;
    const QRect in_card(widget->mapTo(card(), QPoint(0, 0)), widget->size());
    return card()->rect().contains(in_card);
  }

  LanguageGuard english_;
  Uuid bucket_id;
};

}  // namespace ostrel::testing
