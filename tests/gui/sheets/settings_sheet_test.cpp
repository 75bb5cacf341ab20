// The settings sheet: tabs, the values it shows, the account rows kept in
// place by id, the delete prompt, the deferred openings and Enter.

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>

#include "app/views/sheets/pressable.h"
#include "app/views/sheets/settings_sheet.h"
#include "app/views/style.h"
#include "tests/gui/gui_fixture.h"
#include "tests/unit/l10n/language_guard.h"

namespace ostrel::testing {
namespace {

// Exercises the settings sheet in a GUI window: open_sheet opens the window once at the given
// height and then sets the Settings sheet, so later calls reuse the window and only reopen the
// sheet. label_text reads the first label inside a widget found by id, and click_id clicks a
// widget and lets events settle. The tests cover tab switching, how config values are shown and
// stepped, account rows updated in place, the delete prompt, sheets opened after a delay, focus
// order and scrolling in a short window.
class SettingsSheetTest : public GuiTest {
 protected:
  SettingsSheet* open_sheet(int height = 800) {
    // The window is created only once, so the height passed to a later call has no effect.
    if (!window) open_window(1240, height);
    state->set_sheet(ActiveSheet{ActiveSheet::Settings{}});
    settle();
    return find<SettingsSheet>("sheet-settings");
  }
  QString label_text(const QString& id) const {
    auto* row = find<QWidget>(id);
    auto* label = row ? row->findChild<QLabel*>() : nullptr;
    return label ? label->text() : QString();
  }
  void click_id(const QString& id) {
    click(find<QWidget>(id));
    settle();
  }
};

TEST_F(SettingsSheetTest, TabsSwitchPanesAndEveryOpeningStartsOnGeneral) {
  SettingsSheet* sheet = open_sheet();
  ASSERT_NE(sheet, nullptr);
  auto* panes = sheet->findChild<QStackedWidget*>();
  EXPECT_EQ(panes->currentIndex(), 0);
  click_id("side-3");
  EXPECT_EQ(sheet->tab(), 3u);
  EXPECT_EQ(panes->currentIndex(), 3);
  // An index past the last tab ends on the last of the five panes, index 4.
  sheet->select_tab(7);
  EXPECT_EQ(panes->currentIndex(), 4);
  state->close_sheet();
  settle();
  // Closing and reopening starts on the General pane again, not on the tab last chosen.
  EXPECT_EQ(open_sheet()->tab(), 0u);
}

TEST_F(SettingsSheetTest, TabLabelsStartTwelvePixelsInFromTheLeft) {
  for (Language language : {Language::English, Language::Chinese}) {
    LanguageGuard guard(language);
    open_sheet();
    for (int i = 0; i < 5; ++i) {
      const QString id = QStringLiteral("side-%1").arg(i);
      SCOPED_TRACE(id.toStdString());
      auto* tab = find<QWidget>(id);
      ASSERT_NE(tab, nullptr);
      auto* label = tab->findChild<QLabel*>();
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->x(), 12);
      // Each label is narrower than its tab less the 12 px inset, so it sizes to its text instead
      // of filling the tab.
      EXPECT_LT(label->width(), tab->width() - 12) << "a label as wide as its text";
    }
    state->close_sheet();
    settle();
    // The window is destroyed and deferred deletes are run so that the next language gets a new
    // window through open_sheet.
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(SettingsSheetTest, ValuesComeFromTheConfigurationAndTheControlsStepThem) {
  // 5 bytes above 50 MiB still shows as 50 MB, and the increase below lands exactly on 60 MiB, not
  // 60 MiB plus 5.
  state->config.preview_size_limit_bytes = 52428800 + 5;
  state->config.language_code = "fr";
  open_sheet();
  // The code fr has no button of its own, and the zh button is the one drawn as selected.
  EXPECT_TRUE(find<Pressable>("zh")->background().has_value());
  EXPECT_FALSE(find<Pressable>("en")->background().has_value());
  auto* value = find<QWidget>("preview-stepper")->parentWidget()->findChild<QLabel*>();
  EXPECT_EQ(value->text(), "50 MB");
  click_id("preview-stepper-0");
  EXPECT_EQ(state->config.preview_size_limit_bytes, 60 * kMiB);
  EXPECT_EQ(value->text(), "60 MB");
  click_id("part-stepper-0");
  EXPECT_EQ(state->config.multipart_part_size_mb, 15);
  // Two decreases from 15 end at 10, so the second press leaves the value unchanged.
  click_id("part-stepper-1");
  click_id("part-stepper-1");
  EXPECT_EQ(state->config.multipart_part_size_mb, 10);
  click_id("debug");
  EXPECT_TRUE(state->config.debug_logging);
  click_id("en");
  EXPECT_EQ(state->config.language_code, "en");
  // Clicking en changed the language; it is set back to Chinese, which the account texts in the
  // other tests expect.
  set_language(Language::Chinese);
}

TEST_F(SettingsSheetTest, AccountRowsAreUpdatedInPlaceByIdAndDeleteAsks) {
  add_account({"a", "b"}, "https://s3.example.com");
  add_account({"c"}, "not-a-url");
  open_sheet();
  const std::string first = state->config.profiles[0].id.to_string();
  const std::string second = state->config.profiles[1].id.to_string();
  auto* row = find<QWidget>(QString::fromStdString("account-" + first));
  ASSERT_NE(row, nullptr);
  // The details join the endpoint host, the region and the bucket count; an endpoint that does not
  // parse as a URL is shown as typed.
  EXPECT_EQ(row->findChild<QLabel*>("details")->text(), "s3.example.com · us-east-1 · 2 个 Bucket");
  EXPECT_TRUE(find<QWidget>(QString::fromStdString("account-" + second))
                  ->findChild<QLabel*>("details")
                  ->text()
                  .startsWith("not-a-url · "));

  state->config.profiles[0].name = "renamed";
  state->notify();
  settle();
  // The renamed profile keeps the same row widget, found again by its id, with only its texts
  // updated.
  EXPECT_EQ(find<QWidget>(QString::fromStdString("account-" + first)), row);
  EXPECT_EQ(row->findChild<QLabel*>("name")->text(), "renamed");

  click_id(QString::fromStdString("del-" + first));
  ASSERT_EQ(prompts.open.size(), 1u);
  EXPECT_EQ(prompts.open.front().spec.buttons.size(), 2u);
  // Answer 1 declines and an answer of nullopt dismisses the prompt; neither deletes the profile.
  prompts.answer(1);
  settle();
  EXPECT_EQ(state->config.profiles.size(), 2u);
  click_id(QString::fromStdString("del-" + first));
  prompts.answer(std::nullopt);
  EXPECT_EQ(state->config.profiles.size(), 2u);
  click_id(QString::fromStdString("del-" + first));
  // The sheet is gone before the answer: it still acts.
  state->close_sheet();
  settle();
  // Answer 0 confirms, and the deletion still happens though the sheet was closed first, leaving
  // only the second profile.
  prompts.answer(0);
  settle();
  ASSERT_EQ(state->config.profiles.size(), 1u);
  EXPECT_EQ(state->config.profiles[0].id.to_string(), second);
}

TEST_F(SettingsSheetTest, EditAddAndHistoryOpenTheirSheetAfter250Milliseconds) {
  add_account({"a"});
  struct Case {
    std::string id;
    unsigned tab;
    ActiveSheet expected;
  };
  const Case cases[] = {
      {"edit-" + state->config.profiles[0].id.to_string(), 1, {ActiveSheet::AddAccount{state->config.profiles[0].id}}},
      {"add-profile", 1, {ActiveSheet::AddAccount{}}},
      {"history", 3, {ActiveSheet::History{}}},
  };
  for (const Case& c : cases) {
    open_sheet()->select_tab(c.tab);
    settle();
    click_id(QString::fromStdString(c.id));
    // Right after the click no sheet is active; the new one appears only once 250 ms have passed.
    EXPECT_FALSE(state->active_sheet.has_value()) << c.id;
    advance(Millis(250));
    EXPECT_EQ(state->active_sheet, c.expected) << c.id;
  }
}

TEST_F(SettingsSheetTest, EnterOkAndTheWebsiteLink) {
  open_sheet()->select_tab(4);
  settle();
  click_id("website");
  EXPECT_TRUE(urls.opened.empty());  // no address is configured
  // ...so it is not drawn as a link: no pointing hand, not the link blue.
  auto* website = find<QWidget>("website");
  EXPECT_NE(website->cursor().shape(), Qt::PointingHandCursor);
  auto* website_label = website->findChild<QLabel*>();
  ASSERT_NE(website_label, nullptr);
  // The label's text colour must differ from the link colour given by hsla.
  EXPECT_NE(website_label->palette().color(QPalette::WindowText), hsla(211.26, 1.0, 0.6275));
  // Enter on the sheet closes it, as does the ok button after reopening.
  QTest::keyClick(find<QWidget>("sheet-settings"), Qt::Key_Enter);
  settle();
  EXPECT_FALSE(state->active_sheet.has_value());
  open_sheet();
  click_id("ok");
  EXPECT_FALSE(state->active_sheet.has_value());
}

TEST_F(SettingsSheetTest, TabGoesThroughThePaneShownAndThenToOk) {
  SettingsSheet* sheet = open_sheet();
  sheet->select_tab(3);
  settle();
  QApplication::setActiveWindow(window.get());
  const std::vector<QString> order = {"export-config", "import-config", "history", "ok"};
  // Focus starts on the pane's first button; each Tab then moves through that pane's buttons in
  // order and ends on ok, with no stop in the other panes.
  find<QWidget>(order.front())->setFocus(Qt::TabFocusReason);
  for (std::size_t i = 1; i < order.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), order[i]);
  }
  // Back again from "ok" to the pane's last button.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "history");
}

TEST_F(SettingsSheetTest, ANotifyThatChangesNothingCreatesNoWidget) {
  for (int i = 0; i < 3; ++i) add_account({"b"});
  SettingsSheet* sheet = open_sheet();
  const auto before = sheet->findChildren<QWidget*>();
  state->notify();
  settle();
  // The child widget list, compared pointer by pointer, must be the same after a notify that
  // changed nothing.
  EXPECT_EQ(sheet->findChildren<QWidget*>(), before);
}

TEST_F(SettingsSheetTest, TwelveAccountsInA640PixelWindowScrollAndOkStaysInReach) {
  for (int i = 0; i < 12; ++i) add_account({"b"});
  SettingsSheet* sheet = open_sheet(640);
  sheet->select_tab(1);
  settle();
  auto* scroll = find<QScrollArea>("accounts-scroll");
  ASSERT_NE(scroll, nullptr);
  // The rows' wanted height exceeds the viewport, so the account list must scroll.
  EXPECT_GT(scroll->widget()->sizeHint().height(), scroll->viewport()->height());
  QWidget* ok = find<QWidget>("ok");
  const QRect in_window(ok->mapTo(window.get(), QPoint(0, 0)), ok->size());
  // The ok button lies wholly inside the window even at 640 px.
  EXPECT_TRUE(window->rect().contains(in_window));
  // The last row's delete button can be scrolled to and pressed.
  const std::string last = state->config.profiles.back().id.to_string();
  QWidget* del = find<QWidget>(QString::fromStdString("del-" + last));
  scroll->ensureWidgetVisible(del);
  settle();
  click_id(QString::fromStdString("del-" + last));
  // The delete click reached the button after scrolling, so exactly one prompt is open.
  EXPECT_EQ(prompts.open.size(), 1u);
}

}  // namespace
}  // namespace ostrel::testing
