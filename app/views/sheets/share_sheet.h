#pragma once
// Share links for the selected objects: the link kind, the public domain
// for the CDN kinds, the presigned expiry and download limit, the CDN token
// lifetime, the links one per line, and Generate / Copy All / Close.
//
// The count and the domain list follow AppState on every change; the links
// change only when the sheet opens, when an input changes, gains the focus
// or takes Enter, when a dropdown choice arrives and on "gen".

#include <QPlainTextEdit>
#include <cstddef>
#include <string>

#include "app/state/share_link_builder.h"
#include "app/views/sheets/sheet_widgets.h"

class QLabel;

namespace ostrel {

class AppState;
class AppStateBridge;

// The kind and domain the sheet opens with, from the current bucket's public
// domains: the first one whose CDN key is stored (CdnToken), else the first
// one (CdnAnonymous), else Anonymous with none.
struct ShareChoice {
  ShareLinkKind kind = ShareLinkKind::Anonymous;
  std::size_t domain_index = 0;
  bool operator==(const ShareChoice&) const = default;
};
ShareChoice initial_share_choice(AppState& state);

class ShareSheet final : public SheetFrame {
  Q_OBJECT
 public:
  ShareSheet(AppState& state, AppStateBridge& bridge, QWidget* parent = nullptr);

  // The sheet's state as the links are built from it.
  const ShareSheetState& share_state() const { return share_; }
  const std::string& links() const { return share_.link_text; }
  void on_menu_cmd(const std::string& cmd, const std::string& arg);
  void generate_links();
  void copy_link();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  SheetInput* number_input(const char* id, const char* initial, const char* placeholder_key);
  QWidget* form_row(const char* id, const std::string& label, QWidget* control);
  // The count and the domain dropdown, from AppState.
  void refresh_from_state();
  // Which rows the kind shows.
  void show_kind_rows();

  AppState& state_;
  ShareSheetState share_;
  QLabel* count_ = nullptr;
  SheetDropdown* kind_ = nullptr;
  SheetDropdown* domain_ = nullptr;
  QWidget* domain_row_ = nullptr;
  SheetInput* expires_ = nullptr;
  SheetInput* max_requests_ = nullptr;
  SheetInput* cdn_ttl_ = nullptr;
  QWidget* expires_row_ = nullptr;
  QWidget* max_requests_row_ = nullptr;
  QWidget* cdn_ttl_row_ = nullptr;
  QPlainTextEdit* links_box_ = nullptr;
};

}  // namespace ostrel
