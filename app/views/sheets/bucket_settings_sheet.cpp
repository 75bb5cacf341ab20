/*
 * Edits a bucket's display name and its list of CDN domains, each shown as a row with a scheme
 * dropdown, host, auth key and remove button. Rows live in rows_ in display order. place_row gives
 * each row its index-based command ("scheme_<i>") and object names, so every later row is placed
 * again after a removal. Keys already cached in AppState fill their rows at once; the rest are
 * read off the UI thread, and fill_read_keys fills in only the keys the user has not typed.
 * cap_list_height limits the scrolling list so the card fits the window, and runs again on add,
 * remove, show and window resize.
 */
#include "app/views/sheets/bucket_settings_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/l10n/l10n.h"
#include "app/state/app_state.h"
#include "app/views/actions.h"
#include "app/views/sheets/account_sheets.h"
#include "app/views/sheets/pressable.h"
#include "app/views/style.h"
#include "app/views/view_factory.h"
#include "app/views/view_helpers.h"
#include "assets/app_icon.h"
#include "core/common/text.h"
#include "core/config/credential_store.h"

namespace ostrel {

using namespace colors;

namespace {

constexpr int kContentWidth = 560;
constexpr int kRowWidth = 540;
constexpr std::string_view kSchemePrefix = "scheme_";
// The card is at most the window's height less 40.
constexpr int kCardMargin = 40;

// The row index of "scheme_<i>" (decimal, no leading zeros, below 32).
std::optional<std::size_t> scheme_command_index(std::string_view cmd) {
  if (!cmd.starts_with(kSchemePrefix)) return std::nullopt;
  const std::string_view digits = cmd.substr(kSchemePrefix.size());
  // A leading zero is rejected so each index has one spelling ("scheme_03" is not row 3). More
  // than two digits are rejected before the loop, so value stays below 100. Worked example:
  // "scheme_7" gives 7.
  if (digits.empty() || digits.size() > 2 || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
  std::size_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  // This is the same bound scheme_command checks, so the two functions agree on which indices have
  // a command.
  if (value >= BucketEditorSheet::kSchemeCommands) return std::nullopt;
  return value;
}

// A row at or past kSchemeCommands gets "scheme_x". scheme_command_index rejects that command, so
// scheme picks from such a row are dropped.
std::string scheme_command(std::size_t index) {
  return index < BucketEditorSheet::kSchemeCommands ? std::string(kSchemePrefix) + std::to_string(index)
                                                    : std::string(kSchemePrefix) + "x";
}

}  // namespace

BucketEditorSheet::BucketEditorSheet(const BucketEntry& bucket, const ViewContext& context, QWidget* parent)
    : SheetFrame("sheet-bucket-settings", t("edit_bucket"), 12, parent), context_(context), bucket_(bucket) {
  auto* name_row = new QWidget(this);
  name_row->setFixedWidth(kContentWidth);
  auto* name_layout = new QHBoxLayout(name_row);
  name_layout->setContentsMargins(0, 0, 0, 0);
  name_layout->setSpacing(10);
  QLabel* label = text_label_nowrap(t("display_name"), 12, foreground(), name_row);
  // The 110 px label, 10 px of spacing and the 430 px input come to 550 px, which fits the 560 px
  // row.
  label->setFixedWidth(110);
  // The elided label's own policy lets the row give it no room at all, and
  // the input is then laid over it.
  label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  name_layout->addWidget(label);
  display_name_ = new SheetInput("display-name", {bucket_.display_name.value_or(bucket_.bucket_name), std::string(), false, 430, 12}, name_row);
  name_layout->addWidget(display_name_);
  name_layout->addStretch(1);
  column()->addWidget(name_row);

  column()->addWidget(text_label_nowrap(t("cdn_domains"), 13, foreground(), this));
  QLabel* hint = text_label(t("cdn_domains_hint"), 10, muted(), this);
  hint->setFixedWidth(kContentWidth);
  column()->addWidget(hint);

  // The rows scroll once they would push "save" off the card.
  scroll_ = sheet_scroll_area("domains-scroll", this);
  auto* list = new QWidget(scroll_);
  list_ = new QVBoxLayout(list);
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(8);
  // SetMinAndMaxSize makes the list widget follow its layout's size, so the adjustSize in
  // cap_list_height measures every row.
  list_->setSizeConstraint(QLayout::SetMinAndMaxSize);
  scroll_->setWidget(list);
  scroll_->setFixedWidth(kContentWidth);
  column()->addWidget(scroll_);

  std::vector<std::string> unread;
  for (const PublicDomain& domain : bucket_.public_domains) {
    // Read whatever the flag says; a failed read leaves the field empty.
    // Keys not read before come from the store off the UI thread: a keyring
    // takes milliseconds a key.
    const std::string name = cdn_key_account(bucket_.id, domain.id);
    // The outer optional says whether this key was read before, and the inner one whether a key
    // was found. Only keys never read are queued, and a read that found nothing leaves the field
    // empty.
    const std::optional<std::optional<std::string>> known = context.state.cached_secret(name);
    if (!known) unread.push_back(name);
    // Any stored scheme other than "http" is shown as https.
    append_row(domain.scheme == "http" ? "http" : "https", domain.host,
               known ? known->value_or(std::string()) : std::string(), domain.id);
  }
  // All unread keys go in one batch. The callback is tied to lifetime_'s token, and key_reads_
  // keeps the handle of the read.
  if (!unread.empty())
    key_reads_ = context.state.read_secrets(std::move(unread), lifetime_.token(),
                                            [this](AppState::SecretReads keys) { fill_read_keys(keys); });

  Pressable* add = plus_link("add-domain", t("cdn_domain_add"), [this] { add_domain(); }, this);
  column()->addWidget(add, 0, Qt::AlignLeft);

  auto* cancel = new SheetButton("cancel", t("cancel"), false, [&state = context.state] { close_sheet_action(state); },
                                 this);
  auto* save_button = new SheetButton("save", t("save"), true, [this] { save(); }, this);
  column()->addWidget(sheet_footer({}, {cancel, save_button}, kContentWidth, this));
  // This first measurement may come before the window's height is final; the Show event measures
  // again.
  cap_list_height();
}

void BucketEditorSheet::append_row(std::string scheme, const std::string& host, std::string key, const Uuid& id) {
  CdnDomainRow row;
  row.scheme = std::move(scheme);
  row.id = id;
  // loaded_key keeps the key as it was first put in the row. save() sends it alongside the current
  // text.
  row.loaded_key = key;
  QWidget* list = list_->parentWidget();
  row.row = new QWidget(list);
  row.row->setFixedWidth(kRowWidth);
  auto* layout = new QHBoxLayout(row.row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  row.dropdown = new SheetDropdown("scheme", std::string(), 78, row.row);
  row.host = new SheetInput("host", {host, t("cdn_domain_host"), false, 200, 12}, row.row);
  row.key = new SheetInput("auth-key", {std::move(key), t("cdn_auth_key"), true, 220, 12}, row.row);
  row.remove = new Pressable("del-domain", {}, row.row);
  row.remove->setFixedSize(18, 18);
  row.remove->set_radius(9);
  row.remove->set_background(hsla(0, 0, 1, 0.55));
  // The remove button is drawn as a minus: an 8 by 1.5 bar centred in the 18 px circle.
  row.remove->set_painter([](QPainter& painter, const QRectF& box) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(hsla(225, 0.0455, 0.1725));
    painter.drawRect(QRectF(box.center().x() - 4, box.center().y() - 0.75, 8, 1.5));
  });
  layout->addWidget(row.dropdown);
  layout->addWidget(row.host);
  layout->addWidget(row.key);
  layout->addWidget(row.remove);
  layout->addStretch(1);
  list_->addWidget(row.row);
  // Tab takes the rows in the order drawn, a row added later too (made
  // last, it would come after "save").
  QWidget* before = rows_.empty() ? static_cast<QWidget*>(scroll_) : rows_.back().key->tab_stop();
  QWidget::setTabOrder(before, row.dropdown);
  QWidget::setTabOrder(row.dropdown, row.host);
  QWidget::setTabOrder(row.host, row.key);
  // Shown now, not on the layout's queued show: a hidden row takes no room
  // when the list is measured for it.
  row.row->show();
  rows_.push_back(std::move(row));
  // The new row gets its command and names for its index.
  place_row(rows_.size() - 1);
}

void BucketEditorSheet::fill_read_keys(const AppState::SecretReads& keys) {
  for (CdnDomainRow& row : rows_) {
    auto read = keys.find(cdn_key_account(bucket_.id, row.id));
    // Skipped keys are those missing from the batch, reads that failed, and keys that came back
    // empty.
    if (read == keys.end() || !read->second || read->second->empty()) continue;
    // What the user typed meanwhile stays; the stored key was never shown.
    if (!row.key->text().isEmpty()) continue;
    row.key->set_text(QString::fromStdString(*read->second));
    // loaded_key is updated so it matches what the row now shows.
    row.loaded_key = *read->second;
  }
}

void BucketEditorSheet::place_row(std::size_t index) {
  CdnDomainRow& row = rows_[index];
  row.dropdown->set_command(scheme_command(index));
  row.dropdown->set_state(row.scheme, {"https", "http"}, true);
  row.remove->setObjectName(QString::fromStdString(combined_id("del-domain", std::to_string(index))));
  // The click handler captures the index. After a removal, every later row must be placed again,
  // or its button would remove the wrong row. For example, removing row 1 of 3 turns the old row 2
  // into "scheme_1" and "del-domain-1".
  row.remove->set_on_click([this, index] { remove_domain(index); });
  row.row->setObjectName(QString::fromStdString(combined_id("domain", std::to_string(index))));
}

void BucketEditorSheet::on_menu_cmd(const std::string& cmd, const std::string& arg) {
  const std::optional<std::size_t> index = scheme_command_index(cmd);
  if (!index) return;
  if (*index < rows_.size()) {
    // "1" is the second entry of {"https", "http"}; any other argument means https. A command for
    // an index past the end of rows_ is ignored.
    rows_[*index].scheme = arg == "1" ? "http" : "https";
    place_row(*index);
  }
}

void BucketEditorSheet::remove_domain(std::size_t index) {
  if (index >= rows_.size()) return;
  // The press that asked is still being delivered to the row's button.
  QWidget* gone = rows_[index].row;
  list_->removeWidget(gone);
  gone->hide();
  // The row is hidden at once so it disappears and takes no room. deleteLater is used because the
  // row's button is still handling the press.
  gone->deleteLater();
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
  // Renumbering starts at the removed index; the rows before it keep their indices.
  for (std::size_t i = index; i < rows_.size(); ++i) place_row(i);
  cap_list_height();
}

void BucketEditorSheet::add_domain() {
  append_row("https", std::string(), std::string(), Uuid::random_v4());
  cap_list_height();
}

void BucketEditorSheet::save() {
  std::vector<DomainRow> rows;
  for (const CdnDomainRow& row : rows_) {
    // The host is checked after trimming but sent as typed, and the display name is sent as typed
    // too.
    const std::string host = row.host->text().toStdString();
    // A row without a host is no domain, and its key goes nowhere.
    if (trim_unicode_whitespace(host).empty()) continue;
    rows.push_back(DomainRow{row.scheme, host, row.key->text().toStdString(), row.id, row.loaded_key});
  }
  context_.state.save_bucket_settings(bucket_, display_name_->text().toStdString(), rows);
}

void BucketEditorSheet::cap_list_height() {
  QWidget* list = list_->parentWidget();
  list->adjustSize();
  // An empty list gets no height, since its size hint would still have one.
  const int wanted = list_->count() == 0 ? 0 : list->sizeHint().height();
  int room = wanted;
  if (QWidget* top = window()) {
    // Everything but the list, and the card's margin to the window's edge.
    const int others = sizeHint().height() - scroll_->height();
    // Worked example: rows that want 300 px, a window 600 px high and 350 px for everything else
    // leave room = 600 - 40 - 350 = 210. The scroll area gets 210 px and the rows scroll. The
    // result is clamped at 0 for a very short window.
    room = std::max(0, top->height() - kCardMargin - others);
  }
  scroll_->setFixedHeight(std::min(wanted, room));
}

bool BucketEditorSheet::event(QEvent* event) {
  if (event->type() == MenuCmdEvent::type()) {
    const MenuCmd& command = static_cast<MenuCmdEvent*>(event)->command();
    if (command.cmd.starts_with(kSchemePrefix)) {
      on_menu_cmd(command.cmd, command.arg);
      event->accept();
      return true;
    }
  }
  // The window is watched for resizes once the sheet shows. Qt does not add the same filter twice
  // when it is installed again on a later Show.
  if (event->type() == QEvent::Show && window() != this) {
    window()->installEventFilter(this);
    cap_list_height();
  }
  return SheetFrame::event(event);
}

bool BucketEditorSheet::eventFilter(QObject* watched, QEvent* event) {
  // A window resize changes the room left for the card, so the list is measured again.
  if (watched == window() && event->type() == QEvent::Resize) cap_list_height();
  return SheetFrame::eventFilter(watched, event);
}

void BucketEditorSheet::apply_opening_focus() { display_name_->line_edit()->setFocus(Qt::OtherFocusReason); }

}  // namespace ostrel
