/*
 * Builds the fixed 660 × 450 settings panel: a title, five side tabs, a divider, a stack of panes
 * and an OK button, all placed by absolute coordinates. Only the General pane is built in the
 * constructor. The other four are added by a zero-delay timer or by the first select_tab past
 * General, whichever comes first. refresh reads AppState on every bridge change: it updates the
 * language highlight, and once the later panes exist, the stepper values, the debug check and the
 * account rows, which are reused by profile id. Return or Enter closes the sheet, and focus moves
 * to the root once it is shown.
 */
#include "app/views/sheets/settings_sheet.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/l10n/l10n.h"
#include "app/state/app_state.h"
#include "app/views/app_state_bridge.h"
#include "app/views/home_page.h"
#include "app/views/sheets/account_sheets.h"
#include "app/views/sheets/pressable.h"
#include "app/views/sheets/sheet_widgets.h"
#include "app/views/style.h"
#include "app/views/view_factory.h"
#include "app/views/view_helpers.h"
#include "app/views/widgets/painting.h"
#include "assets/app_icon.h"
#include "core/storage/url.h"

namespace ostrel {

using namespace colors;

namespace {

constexpr int kWidth = 660;
constexpr int kHeight = 450;
// The pane starts right of the divider at x = 198; its width is 660 − 227 − 24 = 409 px.
constexpr int kPaneLeft = 227;
constexpr int kPaneTop = 50;
constexpr int kPaneWidth = kWidth - kPaneLeft - 24;
// The pane ends above the "ok" button, which stays visible whatever the pane holds.
constexpr int kPaneHeight = 350;
constexpr int kRowWidth = 380;

// Tab i shows pane i, so this order matches the order in which the panes are added: General,
// profiles, Transfer, Advanced, About.
const char* const kTabKeys[] = {"settings_general", "settings_profiles", "settings_transfer", "settings_advanced",
                                "settings_about"};

// A fixed horizontal policy with the hint as minimum width keeps layouts from squeezing or cutting
// the text.
QLabel* fixed_text(const std::string& text, double pixels, const QColor& colour, QWidget* parent) {
  QLabel* label = text_label_nowrap(text, pixels, colour, parent);
  label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  label->setMinimumWidth(label->sizeHint().width());
  return label;
}

// Skips identical text. Otherwise it sets the minimum width again from the new text, so a
// fixed_text label fits a longer or shorter value.
void set_text(QLabel* label, const std::string& text) {
  const QString value = QString::fromStdString(text);
  if (label->text() == value) return;
  label->setText(value);
  label->setMinimumWidth(0);
  label->setMinimumWidth(label->sizeHint().width());
}

// Pane rows are 18 px apart and packed top-left rather than spread over the pane's height.
QVBoxLayout* pane_column(QWidget* pane) {
  auto* column = new QVBoxLayout(pane);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(18);
  column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  return column;
}

QHBoxLayout* flat_row(QWidget* row, int gap) {
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(gap);
  return layout;
}

// A Pressable holding one line of text: the tabs, the language options and
// the account rows' small buttons.
Pressable* text_pressable(const std::string& id, const std::string& text, double pixels, const QColor& colour,
                          QMargins padding, std::function<void()> on_click, QWidget* parent, QLabel** label_out) {
  // The padding becomes the layout's margins around the label; label_out, when given, receives the
  // label so callers can recolour it.
  auto* box = new Pressable(id, std::move(on_click), parent);
  auto* layout = flat_row(box, 0);
  layout->setContentsMargins(padding);
  QLabel* label = fixed_text(text, pixels, colour, box);
  layout->addWidget(label, 0, Qt::AlignVCenter);
  if (label_out) *label_out = label;
  return box;
}

// A 20 px high button: white text on a faint white fill with a shadow, dimmed only to 80 % while
// pressed.
Pressable* small_button(const std::string& id, const std::string& text, std::function<void()> on_click,
                        QWidget* parent) {
  Pressable* button =
      text_pressable(id, text, 11, hsla(0, 0, 1, 0.92), QMargins(9, 0, 9, 1), std::move(on_click), parent, nullptr);
  button->setFixedHeight(20);
  button->set_background(hsla(0, 0, 1, 0.18));
  button->set_radius(5);
  button->set_shadow(true);
  button->set_pressed_opacity(0.8);
  return button;
}

// The host, region and bucket count joined by middle dots; when no host parses from the endpoint,
// the whole endpoint string is used.
std::string account_details(const StorageProfile& profile) {
  const HostAndPort parts = url_host_and_port(profile.endpoint);
  const std::string host = parts.host ? std::string(*parts.host) : profile.endpoint;
  return host + " · " + profile.region + " · " +
         t_args("profile_bucket_count", {static_cast<std::int64_t>(profile.bucket_names.size())});
}

}  // namespace

// Only answer 0, the first button "delete", deletes the profile; cancel or a dismissed prompt does
// nothing. The callback keeps a reference to AppState.
void confirm_delete_account(const ViewContext& context, const Uuid& account_id) {
  AppState& state = context.state;
  context.prompts.ask(
      PromptSpec{t("profile_delete_confirm_title"), t("profile_delete_confirm_message"), {t("delete"), t("cancel")}},
      [&state, account_id](std::optional<int> answer) {
        if (answer == 0) state.delete_profile(account_id);
      });
}

SettingsSheet::SettingsSheet(const ViewContext& context, QWidget* parent) : QWidget(parent), context_(context) {
  setObjectName(QStringLiteral("sheet-settings"));
  setFocusPolicy(Qt::StrongFocus);
  setFixedSize(kWidth, kHeight);
  // Filled through the palette, not a style sheet: a sheet on the root is
  // matched against every widget below it, which makes the sheet slow to open.
  QPalette background = palette();
  background.setColor(QPalette::Window, hsla(225, 0.0488, 0.1608));
  setPalette(background);
  setAutoFillBackground(true);

  QLabel* title = fixed_text(t("settings"), 15, muted(), this);
  title->setObjectName(QStringLiteral("sheet-title"));
  title->move(18, 16);

  auto* tab_column = new QWidget(this);
  auto* tab_layout = new QVBoxLayout(tab_column);
  tab_layout->setContentsMargins(0, 0, 0, 0);
  tab_layout->setSpacing(2);
  // Each tab captures its own index. Element ids are "side" combined with the index.
  for (unsigned i = 0; i < std::size(kTabKeys); ++i) {
    QLabel* label = nullptr;
    Pressable* tab = text_pressable(combined_id("side", std::to_string(i)), t(kTabKeys[i]), 13, muted(),
                                    QMargins(12, 0, 0, 0), [this, i] { select_tab(i); }, tab_column, &label);
    tab->setFixedSize(168, 32);
    // Left-aligned after the padding, not centred in the spare width.
    tab->layout()->setAlignment(label, Qt::AlignLeft | Qt::AlignVCenter);
    tab->set_radius(6);
    // Opacity 1.0 keeps tabs from dimming when pressed; the selection fill from refresh_tabs is
    // their only feedback.
    tab->set_pressed_opacity(1.0);
    tab_layout->addWidget(tab);
    tabs_.push_back(tab);
    tab_labels_.push_back(label);
  }
  tab_column->move(14, 48);
  // The tab column sits outside any layout, so it has to size itself to its tabs.
  tab_column->adjustSize();

  auto* divider = new QWidget(this);
  QPalette line = divider->palette();
  line.setColor(QPalette::Window, hsla(240, 0.0194, 0.3039));
  divider->setPalette(line);
  divider->setAutoFillBackground(true);
  // A 1 px line from y = 42 down to 16 px above the bottom edge: 450 − 42 − 16 = 392 px.
  divider->setGeometry(198, 42, 1, kHeight - 42 - 16);

  panes_ = new QStackedWidget(this);
  panes_->setGeometry(kPaneLeft, kPaneTop, kPaneWidth, kPaneHeight);
  panes_->addWidget(build_general());

  // OK sits 22 px from the right and 18 px from the bottom, below the pane area.
  auto* ok = new SheetButton("ok", "OK", true, [&state = context.state] { close_sheet_action(state); }, this);
  ok->move(kWidth - 22 - ok->width(), kHeight - 18 - ok->height());
  ok_ = ok;

  // Every AppState change reruns refresh; the two calls below show the current state before the
  // first notification.
  connect(&context.bridge, &AppStateBridge::changed, this, &SettingsSheet::refresh);
  refresh_tabs();
  refresh();
  // A timer fires on a later turn of the event loop than the opening's paint.
  other_panes_ = context.executor.after(Millis(0), lifetime_.token(), [this] { build_other_panes(); });
}

// The guard lets both the timer and select_tab call this; whichever runs second finds more than
// one pane and returns. Clearing other_panes_ drops the timer's handle once the panes are built.
void SettingsSheet::build_other_panes() {
  if (panes_->count() > 1) return;
  other_panes_ = TaskHandle();
  panes_->addWidget(build_accounts());
  panes_->addWidget(build_transfer());
  panes_->addWidget(build_advanced());
  panes_->addWidget(build_about());
  // Tab reaches the panes' widgets before "ok", as if they had been made first.
  QWidget* last_in_panes = nullptr;
  // Walks the whole focus chain from OK around to itself and keeps the last tab-focusable widget
  // inside the panes; moving OK after it means Tab leaves the panes for OK.
  for (QWidget* w = ok_->nextInFocusChain(); w && w != ok_; w = w->nextInFocusChain())
    if (panes_->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus)) last_in_panes = w;
  if (last_in_panes) QWidget::setTabOrder(last_in_panes, ok_);
  // debug_check_ now exists, so this refresh also fills the new panes' values and account rows.
  refresh();
}

// The label sits on the left and the control is pushed to the right edge of a fixed 380 px row.
// The control is reparented into the row.
QWidget* SettingsSheet::settings_row(const std::string& label, QWidget* control, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setFixedWidth(kRowWidth);
  auto* layout = flat_row(row, 10);
  layout->addWidget(fixed_text(label, 12, foreground(), row), 0, Qt::AlignVCenter);
  layout->addStretch(1);
  control->setParent(row);
  layout->addWidget(control, 0, Qt::AlignVCenter);
  return row;
}

QWidget* SettingsSheet::build_general() {
  auto* pane = new QWidget(this);
  QVBoxLayout* column = pane_column(pane);
  // The outer Pressable has no action; it only draws the rounded track behind the two options.
  auto* segmented = new Pressable("language-options", {}, pane);
  segmented->set_background(hsla(0, 0, 1, 0.10));
  segmented->set_radius(6);
  auto* options = flat_row(segmented, 0);
  options->setContentsMargins(1, 1, 1, 1);
  AppState& state = context_.state;
  // code is always a string literal, so the captured pointer outlives the option.
  auto option = [&](const char* code, const char* label) {
    Pressable* item = text_pressable(code, label, 13, hsla(0, 0, 1, 0.9), QMargins(10, 0, 10, 0),
                                     [&state, code] {
      state.set_language(code);
      state.notify();
    }, segmented, nullptr);
    item->setFixedHeight(20);
    item->set_radius(5);
    options->addWidget(item);
    return item;
  };
  zh_ = option("zh", "中文");
  en_ = option("en", "English");
  column->addWidget(settings_row(t("language"), segmented, pane));
  return pane;
}

// The scroll area itself becomes the stacked pane; the account rows go into account_rows_ and are
// filled by refresh_accounts.
QWidget* SettingsSheet::build_accounts() {
  // The list scrolls inside the pane, so "ok" stays in reach with many accounts.
  auto* scroll = sheet_scroll_area("accounts-scroll", this);
  auto* pane = new QWidget(scroll);
  QVBoxLayout* column = pane_column(pane);
  QLabel* hint = text_label(t("profiles_hint"), 10, muted(), pane);
  hint->setFixedWidth(kRowWidth);
  column->addWidget(hint);

  auto* rows = new QWidget(pane);
  account_rows_ = new QVBoxLayout(rows);
  account_rows_->setContentsMargins(0, 0, 0, 0);
  account_rows_->setSpacing(18);
  column->addWidget(rows);

  AppState& state = context_.state;
  Pressable* add = plus_link("add-profile", t("profile_add"), [&state] { state.add_profile_from_settings(); }, pane);
  column->addWidget(add, 0, Qt::AlignLeft);
  scroll->setWidget(pane);
  return scroll;
}

// Ignored horizontal size policy on the info column lets long names and details be cut by the
// fixed 400 px row instead of widening it. The edit and delete buttons carry the profile id in
// their element ids and callbacks.
SettingsSheet::AccountRow SettingsSheet::make_account_row(const Uuid& id, QWidget* parent) {
  AccountRow made;
  made.row = new QWidget(parent);
  made.row->setObjectName(QString::fromStdString(combined_id("account", id.to_string())));
  made.row->setFixedWidth(400);
  auto* layout = flat_row(made.row, 8);
  auto* info = new QWidget(made.row);
  auto* info_column = new QVBoxLayout(info);
  info_column->setContentsMargins(0, 0, 0, 0);
  info_column->setSpacing(2);
  made.name = text_label_nowrap(std::string(), 13, foreground(), info);
  made.name->setObjectName(QStringLiteral("name"));
  made.details = text_label_nowrap(std::string(), 10, muted(), info);
  made.details->setObjectName(QStringLiteral("details"));
  info_column->addWidget(made.name);
  info_column->addWidget(made.details);
  info->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  layout->addWidget(info, 1);
  AppState& state = context_.state;
  const ViewContext& context = context_;
  layout->addWidget(small_button(combined_id("edit", id.to_string()), t("edit"),
                                 [&state, id] { state.edit_profile_from_settings(id); }, made.row));
  layout->addWidget(small_button(combined_id("del", id.to_string()), t("delete"),
                                 [&context, id] { confirm_delete_account(context, id); }, made.row));
  return made;
}

// A 15 × 22 box split into two equal halves: the upper half calls up and the lower half calls
// down. Each half passes the value the sheet currently shows, for example 20 when the preview
// limit is 20 MiB. Both halves share one chevron icon, and the upper one is turned 180° about its
// centre.
QWidget* SettingsSheet::stepper(const std::string& id, void (AppState::*up)(std::int64_t),
                                void (AppState::*down)(std::int64_t), bool preview, QWidget* parent) {
  auto* box = new Pressable(id, {}, parent);
  box->setFixedSize(15, 22);
  box->set_background(hsla(0, 0, 1, 0.16));
  box->set_radius(4);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  AppState& state = context_.state;
  // What the sheet shows is what the operation steps from.
  auto shown = [&state, preview] {
    // The preview limit is stored in bytes and shown in whole MiB, so integer division drops any
    // remainder.
    return preview ? state.config.preview_size_limit_bytes / kMiB : state.config.multipart_part_size_mb;
  };
  for (int half = 0; half < 2; ++half) {
    auto method = half == 0 ? up : down;
    auto* part = new Pressable(combined_id(id, std::to_string(half)), [&state, method, shown] {
      (state.*method)(shown());
      state.notify();
    }, box);
    part->set_radius(4);
    part->set_pressed_background(hsla(0, 0, 1, 0.10));
    const bool upper = half == 0;
    part->set_painter([upper](QPainter& painter, const QRectF& area) {
      const SizedIcon chevron = app_icon(AppIcon::ChevronDown, 7, hsla(0, 0, 1, 0.85));
      painter.save();
      painter.translate(area.center());
      if (upper) painter.rotate(180);
      painter.translate(-area.center());
      chevron.paint(painter, area);
      painter.restore();
    });
    column->addWidget(part, 1);
  }
  return box;
}

QWidget* SettingsSheet::build_transfer() {
  auto* pane = new QWidget(this);
  QVBoxLayout* column = pane_column(pane);
  // Pairs a value label, written through the out-pointer and filled later by refresh, with its
  // stepper, reparented into the row.
  auto control = [&](QLabel** value, QWidget* step) {
    auto* row = new QWidget(pane);
    auto* layout = flat_row(row, 10);
    *value = fixed_text(std::string(), 12, foreground(), row);
    layout->addWidget(*value, 0, Qt::AlignVCenter);
    step->setParent(row);
    layout->addWidget(step, 0, Qt::AlignVCenter);
    return row;
  };
  column->addWidget(settings_row(
      t("preview_size_limit"),
      control(&preview_value_, stepper("preview-stepper", &AppState::increase_preview_limit,
                                       &AppState::decrease_preview_limit, true, pane)),
      pane));
  column->addWidget(settings_row(
      t("multipart_part_size"),
      control(&part_value_,
              stepper("part-stepper", &AppState::increase_part_size, &AppState::decrease_part_size, false, pane)),
      pane));
  return pane;
}

QWidget* SettingsSheet::build_advanced() {
  auto* pane = new QWidget(this);
  QVBoxLayout* column = pane_column(pane);
  AppState& state = context_.state;

  // The whole row is the click target and passes the current flag to toggle_debug_logging.
  auto* debug = new Pressable("debug", [&state] {
    state.toggle_debug_logging(state.config.debug_logging);
    state.notify();
  }, pane);
  auto* debug_row = flat_row(debug, 6);
  debug_check_ = new Pressable("debug-check", {}, debug);
  debug_check_->setFixedSize(14, 14);
  debug_check_->set_radius(3);
  // Clicks on the box fall through to the row, so the box and the text toggle alike.
  debug_check_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Reads the setting at paint time: a white check mark when on, a faint outline when off; refresh
  // sets the fill underneath.
  debug_check_->set_painter([&state](QPainter& painter, const QRectF& box) {
    if (state.config.debug_logging) {
      painter.setFont(pixel_font(painter.font(), 10));
      painter.setPen(hsla(0, 0, 1, 1));
      painter.drawText(box, Qt::AlignCenter, QStringLiteral("✓"));
    } else {
      painter.setBrush(Qt::NoBrush);
      painter.setPen(QPen(hsla(0, 0, 1, 0.2), 1));
      painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
  });
  debug_row->addWidget(debug_check_);
  debug_row->addWidget(fixed_text(t("debug_logging"), 13, foreground(), debug));
  debug->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  column->addWidget(debug, 0, Qt::AlignLeft);

  auto* config_row = new QWidget(pane);
  auto* config_layout = flat_row(config_row, 10);
  config_layout->addWidget(new SheetButton("export-config", t("export_config"), false,
                                           [&state] { state.export_config(); }, config_row));
  config_layout->addWidget(new SheetButton("import-config", t("import_config"), false,
                                           [&state] { state.import_config(); }, config_row));
  config_layout->addStretch(1);
  column->addWidget(config_row);

  QLabel* hint = text_label(t("config_transfer_hint"), 10, muted(), pane);
  hint->setFixedWidth(kRowWidth);
  column->addWidget(hint);

  auto* history_row = new QWidget(pane);
  auto* history_layout = flat_row(history_row, 0);
  history_layout->addWidget(
      new SheetButton("history", t("history"), false, [&state] { state.open_history(); }, history_row));
  history_layout->addStretch(1);
  column->addWidget(history_row);
  return pane;
}

QWidget* SettingsSheet::build_about() {
  auto* pane = new QWidget(this);
  QVBoxLayout* column = pane_column(pane);
  QLabel* name = fixed_text(t("app_name"), 22, foreground(), pane);
  QFont bold = name->font();
  bold.setWeight(QFont::DemiBold);
  name->setFont(bold);
  column->addWidget(name);
  column->addWidget(fixed_text(t("about_tagline"), 12, muted(), pane));
  UrlOpener& urls = context_.urls;
  // Drawn as a link only when there is a page to open.
  const bool link = has_home_page();
  Pressable* website = text_pressable("website", t("quelfin_website"), 13, link ? hsla(211.26, 1.0, 0.6275) : muted(),
                                      QMargins(), [&urls] { open_home_page(urls); }, pane, nullptr);
  if (link) website->setCursor(Qt::PointingHandCursor);
  website->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  column->addWidget(website, 0, Qt::AlignLeft);
  return pane;
}

void SettingsSheet::select_tab(unsigned index) {
  // Selecting any tab but General builds the remaining panes at once if the timer has not run yet.
  if (index != 0) build_other_panes();
  tab_ = index;
  refresh_tabs();
}

// Only the selected tab gets a fill and the foreground colour. Label palettes are set only on a
// change, which avoids needless repaints.
void SettingsSheet::refresh_tabs() {
  for (unsigned i = 0; i < tabs_.size(); ++i) {
    const bool selected = i == tab_;
    tabs_[i]->set_background(selected ? std::optional<QColor>(hsla(0, 0, 1, 0.13)) : std::nullopt);
    const QColor colour = selected ? foreground() : muted();
    if (tab_labels_[i]->palette().color(QPalette::WindowText) != colour) {
      QPalette palette = tab_labels_[i]->palette();
      palette.setColor(QPalette::WindowText, colour);
      tab_labels_[i]->setPalette(palette);
    }
  }
  // Any tab past Advanced shows About.
  panes_->setCurrentIndex(static_cast<int>(std::min<unsigned>(tab_, 4)));
}

void SettingsSheet::refresh() {
  const AppConfigRaw& config = context_.state.config;
  const bool english = config.language_code == "en";
  // Any language code other than "en" highlights the Chinese option.
  zh_->set_background(english ? std::nullopt : std::optional<QColor>(hsla(0, 0, 1, 0.25)));
  en_->set_background(english ? std::optional<QColor>(hsla(0, 0, 1, 0.25)) : std::nullopt);
  // The panes after General are not there until built.
  if (!debug_check_) return;
  // Same conversion as the stepper, so the value shown is the value the stepper sends.
  set_text(preview_value_, std::to_string(config.preview_size_limit_bytes / kMiB) + " MB");
  set_text(part_value_, std::to_string(config.multipart_part_size_mb) + " MB");
  const std::optional<QColor> check =
      config.debug_logging ? std::optional<QColor>(hsla(210.12, 1.0, 0.5196)) : std::optional<QColor>(hsla(0, 0, 1, 0.12));
  if (debug_check_->background() != check) {
    debug_check_->set_background(check);
  }
  // Repainted even when the fill is unchanged, because the check mark is drawn from the config at
  // paint time.
  debug_check_->update();
  refresh_accounts();
}

// Reconciles rows with profiles by id. Rows that exist move from accounts_ into kept, and new ids
// get new rows. Each row is placed at its profile's index, and whatever remains in accounts_
// belongs to deleted profiles. Example: profiles [A, B] becoming [B, C] moves B's row to index 0,
// makes C's row at index 1 and removes A's.
void SettingsSheet::refresh_accounts() {
  const std::vector<StorageProfile>& profiles = context_.state.config.profiles;
  QWidget* parent = account_rows_->parentWidget();
  std::map<Uuid, AccountRow> kept;
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    const StorageProfile& profile = profiles[i];
    auto found = accounts_.find(profile.id);
    AccountRow row;
    if (found != accounts_.end()) {
      row = found->second;
      accounts_.erase(found);
    } else {
      row = make_account_row(profile.id, parent);
    }
    set_text(row.name, profile.name);
    set_text(row.details, account_details(profile));
    // Moves the row only when it is not in its place already.
    if (account_rows_->indexOf(row.row) != static_cast<int>(i)) account_rows_->insertWidget(static_cast<int>(i), row.row);
    kept.emplace(profile.id, row);
  }
  // Rows of accounts that are gone; a row's own button may be on the stack.
  for (auto& [id, row] : accounts_) {
    account_rows_->removeWidget(row.row);
    row.row->hide();
    // deleteLater rather than delete, since the row's delete button may be the one whose click led
    // here.
    row.row->deleteLater();
  }
  accounts_ = std::move(kept);
}

void SettingsSheet::keyPressEvent(QKeyEvent* event) {
  // Return or Enter anywhere that reaches the sheet closes it, like OK.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    close_sheet_action(context_.state);
    return;
  }
  QWidget::keyPressEvent(event);
}

void SettingsSheet::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Focus is posted once per sheet; later shows keep whatever focus the user left.
  if (focus_posted_) return;
  focus_posted_ = true;
  // After the host has placed its own focus: the sheet's root takes the keys.
  QMetaObject::invokeMethod(this, [this] { setFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);
}

}  // namespace ostrel
