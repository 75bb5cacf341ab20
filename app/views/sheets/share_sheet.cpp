/*
 * Builds the share sheet and keeps one ShareSheetState, share_, as the single source the links are
 * built from. The input texts and the two dropdown choices are written into share_, then
 * share_.generate_links(state_) fills link_text, which the read-only box shows and "copy" hands
 * back to AppState. Dropdown choices come back as MenuCmdEvents through event() to on_menu_cmd.
 * AppStateBridge::changed only runs refresh_from_state, so the count and domain list follow
 * AppState while the links stay as they were.
 */
#include "app/views/sheets/share_sheet.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <vector>

#include "app/l10n/l10n.h"
#include "app/state/app_state.h"
#include "app/views/actions.h"
#include "app/views/app_state_bridge.h"
#include "app/views/style.h"
#include "app/views/view_factory.h"
#include "app/views/view_helpers.h"
#include "app/views/widgets/painting.h"
#include "core/config/credential_store.h"

namespace ostrel {

namespace {

constexpr int kContentWidth = 520;
constexpr int kControlWidth = 200;
constexpr int kInputWidth = 400;
// Shown in the domain dropdown when share_.domain_index is past the end of the current domain
// list, including when the list is empty.
constexpr const char* kNoDomain = "\u2014";

// Returns an empty list both when no bucket is current and when the current bucket id is not
// found.
std::vector<PublicDomain> current_domains(const AppState& state) {
  if (!state.current_bucket) return {};
  auto bucket = state.find_bucket(*state.current_bucket);
  return bucket ? bucket->public_domains : std::vector<PublicDomain>{};
}

// Option i is the label of kind i, from 0 up to CdnToken, so a dropdown index can go back through
// share_link_kind_from_index.
std::vector<std::string> kind_labels() {
  std::vector<std::string> out;
  for (int i = 0; i <= static_cast<int>(ShareLinkKind::CdnToken); ++i)
    out.push_back(share_link_kind_label(static_cast<ShareLinkKind>(i)));
  return out;
}

}  // namespace

// A domain qualifies only if it has has_cdn_auth_key and its stored secret is present and
// non-empty. For example, with three domains where only the third has a stored key, this returns
// {CdnToken, 2}.
ShareChoice initial_share_choice(AppState& state) {
  std::optional<BucketEntry> bucket;
  if (state.current_bucket) bucket = state.find_bucket(*state.current_bucket);
  if (!bucket || bucket->public_domains.empty()) return {};
  const std::vector<PublicDomain>& domains = bucket->public_domains;
  for (std::size_t i = 0; i < domains.size(); ++i) {
    if (!domains[i].has_cdn_auth_key) continue;
    auto key = state.secret(cdn_key_account(bucket->id, domains[i].id));
    if (key && !key->empty()) return {ShareLinkKind::CdnToken, i};
  }
  return {ShareLinkKind::CdnAnonymous, 0};
}

// The initial choice goes into share_ before any widget reads it, so the first refresh_from_state
// and show_kind_rows already reflect it.
ShareSheet::ShareSheet(AppState& state, AppStateBridge& bridge, QWidget* parent)
    : SheetFrame(sheet_element_id(ActiveSheet{ActiveSheet::Share{}}), "", 12, parent), state_(state) {
  const ShareChoice choice = initial_share_choice(state_);
  share_.kind = choice.kind;
  share_.domain_index = choice.domain_index;

  auto* header = new QWidget(this);
  auto* header_row = new QHBoxLayout(header);
  header_row->setContentsMargins(0, 0, 0, 0);
  header_row->setSpacing(10);
  QLabel* title = section_title(t("share_link"), header);
  title->setObjectName(QStringLiteral("sheet-title"));
  count_ = text_label_nowrap("", 11, colors::muted(), header);
  count_->setObjectName(QStringLiteral("share-count"));
  count_->setContentsMargins(0, 0, 0, 3);
  count_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  header_row->addWidget(title, 0, Qt::AlignBottom);
  header_row->addWidget(count_, 1, Qt::AlignBottom);
  column()->addWidget(header);

  // The command strings "share_kind" and "share_domain" are the two that event() routes to
  // on_menu_cmd; any other command falls through to SheetFrame.
  kind_ = new SheetDropdown("kind", "share_kind", kControlWidth, this);
  column()->addWidget(form_row("kind-row", t("link_kind"), kind_));
  domain_ = new SheetDropdown("domain", "share_domain", kControlWidth, this);
  domain_row_ = form_row("domain-row", t("cdn_domain"), domain_);
  column()->addWidget(domain_row_);

  // The initial texts are passed as strings and are not parsed here; share_.generate_links
  // receives whatever text the inputs hold.
  expires_ = number_input("expires", "3600", "expires_seconds");
  max_requests_ = number_input("max-requests", "0", "max_requests");
  cdn_ttl_ = number_input("cdn-ttl", "3600", "cdn_ttl_seconds");
  expires_row_ = form_row("expires-row", t("expires_seconds"), expires_);
  max_requests_row_ = form_row("max-requests-row", t("max_requests"), max_requests_);
  cdn_ttl_row_ = form_row("cdn-ttl-row", t("cdn_ttl_seconds"), cdn_ttl_);
  for (QWidget* row : {expires_row_, max_requests_row_, cdn_ttl_row_}) column()->addWidget(row);

  links_box_ = new QPlainTextEdit(this);
  links_box_->setObjectName(QStringLiteral("links"));
  links_box_->setFixedSize(kContentWidth, 160);
  links_box_->setReadOnly(true);
  // Copying goes through "copy": the box shows the links, nothing more.
  links_box_->setTextInteractionFlags(Qt::NoTextInteraction);
  links_box_->setFocusPolicy(Qt::NoFocus);
  links_box_->setContextMenuPolicy(Qt::NoContextMenu);
  links_box_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  links_box_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  links_box_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  links_box_->setWordWrapMode(QTextOption::WrapAnywhere);
  links_box_->setFont(pixel_font(links_box_->font(), 12));
  links_box_->setStyleSheet(QStringLiteral(
      "QPlainTextEdit { border: 1px solid rgba(255, 255, 255, 0.15); border-radius: 0px;"
      " background-color: rgba(0, 0, 0, 0.12); padding: 6px; color: %1; }")
                                .arg(colors::muted().name()));
  column()->addWidget(links_box_);

  auto* gen = new SheetButton("gen", t("generate_link"), false, [this] { generate_links(); }, this);
  auto* copy = new SheetButton("copy", t("copy_all"), false, [this] { copy_link(); }, this);
  // Closing goes through AppState, not by hiding the widget.
  auto* close = new SheetButton("close", t("close"), true, [this] { close_sheet_action(state_); }, this);
  column()->addWidget(sheet_footer({gen, copy}, {close}, kContentWidth, this));

  // Subscribed only now: the inputs' initial texts are no change.
  for (SheetInput* input : {expires_, max_requests_, cdn_ttl_}) {
    QLineEdit* edit = input->line_edit();
    connect(edit, &QLineEdit::textChanged, this, [this] { generate_links(); });
    connect(edit, &QLineEdit::returnPressed, this, [this] { generate_links(); });
    edit->installEventFilter(this);
  }
  // Only the count and the domain dropdown follow AppState changes; the links are rebuilt only by
  // the triggers wired above, a dropdown choice or "gen".
  connect(&bridge, &AppStateBridge::changed, this, [this] { refresh_from_state(); });

  // The order matters: the dropdowns are filled first, then the rows are shown for the kind, and
  // then the links are built from the inputs' initial texts.
  refresh_from_state();
  show_kind_rows();
  generate_links();
}

SheetInput* ShareSheet::number_input(const char* id, const char* initial, const char* placeholder_key) {
  return new SheetInput(id, {.initial = initial, .placeholder = t(placeholder_key), .width = kInputWidth,
                             .text_pixels = 12},
                        this);
}

// The control is reparented into the row. The fixed 110 px label width lines up every control in
// the column.
QWidget* ShareSheet::form_row(const char* id, const std::string& label, QWidget* control) {
  auto* row = new QWidget(this);
  row->setObjectName(QString::fromLatin1(id));
  row->setFixedWidth(kContentWidth);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(10);
  QLabel* text = text_label_nowrap(label, 12, colors::foreground(), row);
  text->setFixedWidth(110);
  text->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  control->setParent(row);
  line->addWidget(text, 0, Qt::AlignVCenter);
  line->addWidget(control, 0, Qt::AlignVCenter);
  line->addStretch(1);
  return row;
}

void ShareSheet::refresh_from_state() {
  // The text is compared before setText so that an unchanged count does not set the label again on
  // each AppState change.
  const std::string count = t_args("share_link_count", {state_.selected_objects().size()});
  if (count_->text() != QString::fromStdString(count)) count_->setText(QString::fromStdString(count));
  kind_->set_state(share_link_kind_label(share_.kind), kind_labels(), true);
  const std::vector<PublicDomain> domains = current_domains(state_);
  std::vector<std::string> hosts;
  hosts.reserve(domains.size());
  for (const PublicDomain& domain : domains) hosts.push_back(domain.host);
  // The index may point past the end of the list: that selects no domain.
  const std::string shown = share_.domain_index < hosts.size() ? hosts[share_.domain_index] : kNoDomain;
  domain_->set_state(shown, std::move(hosts), !domains.empty());
}

void ShareSheet::show_kind_rows() {
  const ShareLinkKind kind = share_.kind;
  // Both CDN kinds show the domain row. Only Presigned shows expiry and max requests, and only
  // CdnToken shows the TTL; Anonymous shows none of the four rows.
  domain_row_->setVisible(kind == ShareLinkKind::CdnAnonymous || kind == ShareLinkKind::CdnToken);
  expires_row_->setVisible(kind == ShareLinkKind::Presigned);
  max_requests_row_->setVisible(kind == ShareLinkKind::Presigned);
  cdn_ttl_row_->setVisible(kind == ShareLinkKind::CdnToken);
}

void ShareSheet::on_menu_cmd(const std::string& cmd, const std::string& arg) {
  // An argument that is not a plain unsigned number yields 0, so a malformed choice selects the
  // first option.
  const std::uint64_t number = read_dropdown_argument(arg);
  if (cmd == "share_domain") {
    // The index is stored unchecked. If it is out of range, refresh_from_state shows kNoDomain
    // rather than a host.
    share_.domain_index = static_cast<std::size_t>(number);
  } else if (cmd == "share_kind") {
    share_.kind = share_link_kind_from_index(number);
    show_kind_rows();
  } else {
    // An unknown command leaves the sheet untouched, with no refresh and no new links.
    return;
  }
  refresh_from_state();
  generate_links();
}

void ShareSheet::generate_links() {
  // All three texts are copied on every build, including those of hidden rows; which ones are used
  // is left to share_.generate_links.
  share_.expires_seconds = expires_->text().toStdString();
  share_.max_requests = max_requests_->text().toStdString();
  share_.cdn_ttl_seconds = cdn_ttl_->text().toStdString();
  share_.generate_links(state_);
  const QString text = QString::fromStdString(share_.link_text);
  // setPlainText runs only when the output differs, so rebuilding identical links leaves the box
  // as it is.
  if (links_box_->toPlainText() != text) links_box_->setPlainText(text);
}

void ShareSheet::copy_link() {
  // Nothing is copied when there are no links or when the text is the localized "unavailable"
  // message.
  if (share_.link_text.empty() || share_.link_text == t("share_link_unavailable")) return;
  state_.copy_share_links(share_.link_text);
}

bool ShareSheet::event(QEvent* event) {
  if (event->type() == MenuCmdEvent::type()) {
    const MenuCmd& command = static_cast<MenuCmdEvent*>(event)->command();
    // Other menu commands are left for SheetFrame to handle.
    if (command.cmd != "share_kind" && command.cmd != "share_domain") return SheetFrame::event(event);
    event->accept();
    on_menu_cmd(command.cmd, command.arg);
    return true;
  }
  return SheetFrame::event(event);
}

bool ShareSheet::eventFilter(QObject* watched, QEvent* event) {
  // An input that gains the focus builds the links afresh (a presigned
  // link's time starts again).
  if (event->type() == QEvent::FocusIn) generate_links();
  // The filter never consumes the event; the line edit still takes the focus normally.
  return SheetFrame::eventFilter(watched, event);
}

}  // namespace ostrel
