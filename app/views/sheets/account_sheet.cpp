/*
 * Implements the account sheet and its spinner. AddAccountSheet builds every row once in its
 * constructor and keeps the selection, error and busy state in fields; refresh() pushes that state
 * into the dropdowns, error label, spinner and save button after each change. Dropdown picks
 * arrive as MenuCmdEvents through event(), and Return arrives through keyPressEvent. Both Return
 * and the save button go through save(), which either renames the profile at once or hands a new
 * account to AppState::save_account together with link_. AppState answers through
 * Link::show_error, which ends the busy state. Spinner animates on the shared AnimationClock,
 * asking for one frame at a time while it runs.
 */
#include "app/views/sheets/account_sheet.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/l10n/l10n.h"
#include "app/state/app_state.h"
#include "app/views/actions.h"
#include "app/views/style.h"
#include "app/views/view_factory.h"
#include "app/views/view_helpers.h"
#include "assets/app_icon.h"
#include "core/common/text.h"

namespace ostrel {

using namespace colors;

namespace {

// Inputs, rows and the error label are all fixed to this width. A form row fills it with the 96 px
// label, 10 px of spacing and the 366 px dropdown: 96 + 10 + 366 = 472.
constexpr int kContentWidth = 472;
constexpr int kLabelWidth = 96;
constexpr int kDropdownWidth = 366;
constexpr int kSpinnerSize = 14;
// One full turn takes 900 ms; fraction() takes the elapsed time modulo this.
constexpr std::chrono::milliseconds kSpinnerTurn{900};

bool is_enter_key(const QKeyEvent& event) { return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter; }

// Returns null when no id is given (adding), or when the id names no profile in the configuration.
// A stale id still makes the sheet an editing sheet through editing_profile_, but its fields start
// empty.
const StorageProfile* find_profile(const AppState& state, const std::optional<Uuid>& id) {
  if (!id) return nullptr;
  for (const StorageProfile& profile : state.config.profiles)
    if (profile.id == *id) return &profile;
  return nullptr;
}

}  // namespace

// --- Spinner -----------------------------------------------------------------

Spinner::Spinner(AnimationClock& clock, QWidget* parent) : QWidget(parent), clock_(clock) {
  setObjectName(QStringLiteral("spinner"));
  setFixedSize(kSpinnerSize, kSpinnerSize);
  // The spinner starts hidden; only set_running shows or hides it.
  hide();
}

void Spinner::set_running(bool running) {
  // Repeated calls with the same value do nothing. refresh() can therefore call this every time
  // without restarting the turn or starting a second chain of frame callbacks.
  if (running == running_) return;
  running_ = running;
  setVisible(running);
  if (!running) {
    // running_ is already false at this point, so a frame callback that still fires repaints once
    // and schedules nothing more.
    frame_ = {};
    return;
  }
  // started_ is the zero of the turn, so each run begins at angle 0.
  started_ = clock_.now();
  schedule();
}

double Spinner::fraction() const {
  // Worked example: 2250 ms after the start, 2250 % 900 = 450, so the fraction is 0.5, a half turn
  // of 180 degrees.
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - started_);
  return static_cast<double>(elapsed.count() % kSpinnerTurn.count()) / static_cast<double>(kSpinnerTurn.count());
}

void Spinner::schedule() {
  // Each callback repaints and then asks for the next frame only while running_ is true. The
  // request carries the token from this spinner's lifetime_.
  frame_ = clock_.next_frame(lifetime_.token(), [this] {
    update();
    if (running_) schedule();
  });
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The painter moves to the centre, rotates and moves back, so the icon turns in place rather
  // than about the widget's top-left corner.
  const QPointF centre = QRectF(rect()).center();
  painter.translate(centre);
  painter.rotate(fraction() * 360.0);
  painter.translate(-centre);
  // 14 px box: the icon's nominal size is the box over 1.18.
  app_icon(AppIcon::RotateCw, kSpinnerSize / 1.18f, muted()).paint(painter, QRectF(rect()));
}

// --- AddAccountSheet ---------------------------------------------------------

AddAccountSheet::AddAccountSheet(const ActiveSheet::AddAccount& request, const ViewContext& context,
                                 const PresetTable& presets, QWidget* parent)
    : SheetFrame("sheet-add-account", request.account_id ? t("edit_account") : t("profile_add"), 14, parent),
      context_(context),
      presets_(presets),
      editing_profile_(request.account_id),
      link_(std::make_shared<Link>(this)) {
  // The preset match happens before any widget is built, so the refresh() at the end of the
  // constructor already shows the preset or custom labels.
  const StorageProfile* profile = find_profile(context.state, request.account_id);
  found_ = profile != nullptr;
  if (profile) {
    const PresetMatch match = match_preset(presets_, profile->endpoint, profile->region);
    provider_index_ = match.provider;
    region_index_ = match.region;
    custom_labels_ = match.custom_labels;
  }
  // Editing means an id was given, even when found_ is false because the profile is gone.
  const bool editing = editing_profile_.has_value();

  provider_ = new SheetDropdown("provider", "provider", kDropdownWidth, this);
  region_ = new SheetDropdown("region", "region", kDropdownWidth, this);
  column()->addWidget(form_row(t("select_provider"), provider_));
  column()->addWidget(form_row(t("select_zone"), region_));

  access_key_ = new SheetInput(
      "access-key", {profile ? profile->access_key_id : std::string(), t("access_key"), false, kContentWidth, 12}, this);
  column()->addWidget(access_key_);
  // An existing account's access key is shown greyed out and cannot be edited.
  if (found_) {
    access_key_->line_edit()->setReadOnly(true);
    access_key_->line_edit()->setStyleSheet(QStringLiteral("color: %1;").arg(muted().name(QColor::HexArgb)));
  }
  // The secret input exists only when adding. When editing, secret_ stays null, and save() returns
  // through its rename branch before it would read it.
  if (!editing) {
    secret_ = new SheetInput("secret", {std::string(), t("secret_key"), true, kContentWidth, 12}, this);
    column()->addWidget(secret_);
  }
  name_ = new SheetInput("name", {profile ? profile->name : std::string(), t("profile_name"), false, kContentWidth, 12},
                         this);
  column()->addWidget(name_);

  error_label_ = text_label(std::string(), 11, failure(), this);
  error_label_->setObjectName(QStringLiteral("error"));
  // The text may hold a server's reply: an HTML error page is shown as it came, never rendered.
  error_label_->setTextFormat(Qt::PlainText);
  error_label_->setFixedWidth(kContentWidth);
  error_label_->hide();
  column()->addWidget(error_label_);

  spinner_ = new Spinner(context.clock, this);
  auto* cancel = new SheetButton("cancel", t("cancel"), false, [&state = context.state] { close_sheet_action(state); },
                                 this);
  save_button_ = new SheetButton("add", editing ? t("save") : t("add_bucket"), true, [this] { save(); }, this);
  column()->addWidget(sheet_footer({spinner_}, {cancel, save_button_}, kContentWidth, this));
  // The first refresh shows the initial labels, hides the empty error label and leaves the spinner
  // stopped.
  refresh();
}

QWidget* AddAccountSheet::form_row(const std::string& label, QWidget* control) {
  auto* row = new QWidget(this);
  row->setFixedWidth(kContentWidth);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  QLabel* text = text_label_nowrap(label, 12, foreground(), row);
  text->setFixedWidth(kLabelWidth);
  layout->addWidget(text);
  // The control was created with the sheet as its parent, so it is moved into the row. The stretch
  // keeps the label and control packed to the left.
  control->setParent(row);
  layout->addWidget(control);
  layout->addStretch(1);
  return row;
}

void AddAccountSheet::refresh() {
  // The dropdowns are enabled only when adding, because a rename never changes the provider or
  // region.
  const bool enabled = !editing_profile_.has_value();
  const ProviderPreset& provider = presets_[provider_index_];
  std::vector<std::string> providers;
  for (const ProviderPreset& p : presets_) providers.push_back(provider_label(p));
  std::vector<std::string> regions;
  for (const RegionPreset& r : provider.regions) regions.push_back(region_label(r));
  // Only the shown text is replaced by the custom labels; the dropdown lists still hold every
  // preset. custom_labels_ is set only when editing, which is when the dropdowns are disabled.
  provider_->set_state(custom_labels_ ? custom_labels_->first : provider_label(provider), std::move(providers), enabled);
  region_->set_state(custom_labels_ ? custom_labels_->second : region_label(provider.regions[region_index_]),
                     std::move(regions), enabled);

  error_label_->setText(QString::fromStdString(error_.value_or(std::string())));
  error_label_->setVisible(error_.has_value());
  // While busy, the spinner turns and the save button is inert; save() also checks busy_ itself.
  spinner_->set_running(busy_);
  save_button_->set_inert(busy_);
}

void AddAccountSheet::on_menu_cmd(const std::string& cmd, const std::string& arg) {
  const std::uint64_t number = read_dropdown_argument(arg);
  if (cmd == "provider") {
    // Worked example: with five providers, an argument of 9 is clamped to 4, the last provider.
    // Changing the provider resets the region to the first one and clears the error, since the old
    // region index may not exist in the new list.
    provider_index_ = static_cast<std::size_t>(std::min<std::uint64_t>(number, presets_.size() - 1));
    region_index_ = 0;
    error_.reset();
  } else if (cmd == "region") {
    // Clamped like the provider: the argument comes from outside the sheet.
    const std::size_t last = presets_[provider_index_].regions.size() - 1;
    region_index_ = static_cast<std::size_t>(std::min<std::uint64_t>(number, last));
  } else {
    return;
  }
  refresh();
}

void AddAccountSheet::save() {
  // A second click or Return while the connection check runs is ignored.
  if (busy_) return;
  AppState& state = context_.state;
  if (editing_profile_) {
    const std::string name(trim_unicode_whitespace(name_->text().toStdString()));
    // A name that is empty after trimming is ignored without any message, and the sheet stays
    // open.
    if (name.empty()) return;
    state.rename_profile(*editing_profile_, name);
    return;
  }
  const ProviderPreset& provider = presets_[provider_index_];
  const std::string& region = provider.regions[region_index_].code;
  // The endpoint is always rebuilt from the currently selected preset, never typed in by the user.
  std::string endpoint = fill_region_template(provider.endpoint_template, region);
  // Only the access key is trimmed. The secret and the name are kept as typed, so a name of only
  // spaces is not empty and does not fall back to default_name.
  std::string access_key(trim_unicode_whitespace(access_key_->text().toStdString()));
  std::string secret = secret_->text().toStdString();
  std::string name = name_->text().toStdString();
  if (name.empty()) name = provider.default_name;
  // When the key or the secret is missing, nothing happens and no error is shown.
  if (access_key.empty() || secret.empty()) return;
  error_.reset();
  // busy_ is set before calling save_account. If the answer came back at once through link_,
  // show_error's reset of busy_ still happens last.
  busy_ = true;
  refresh();
  state.save_account(std::move(name), std::move(endpoint), region, std::move(access_key), std::move(secret), link_);
}

// Any answer, whether an error or none, ends the busy state.
void AddAccountSheet::show_error(std::optional<std::string> text) {
  error_ = std::move(text);
  busy_ = false;
  refresh();
}

bool AddAccountSheet::event(QEvent* event) {
  // Only the provider and region commands are handled here; every other event goes on to
  // SheetFrame.
  if (event->type() == MenuCmdEvent::type()) {
    const MenuCmd& command = static_cast<MenuCmdEvent*>(event)->command();
    if (command.cmd == "provider" || command.cmd == "region") {
      on_menu_cmd(command.cmd, command.arg);
      event->accept();
      return true;
    }
  }
  return SheetFrame::event(event);
}

void AddAccountSheet::keyPressEvent(QKeyEvent* event) {
  // The inputs hand Return on to the sheet: this is the only place it saves.
  if (is_enter_key(*event)) {
    event->accept();
    save();
    return;
  }
  SheetFrame::keyPressEvent(event);
}

void AddAccountSheet::apply_opening_focus() {
  // An existing account opens on the name field, since its key is read-only. Otherwise, including
  // with a stale id, it opens on the access key.
  SheetInput* first = found_ ? name_ : access_key_;
  first->line_edit()->setFocus(Qt::OtherFocusReason);
}

}  // namespace ostrel
