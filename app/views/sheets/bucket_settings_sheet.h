#pragma once
// A bucket's settings: its display name and its public (CDN) domains, each
// with a scheme, a host and an optional authentication key. Edits stay in
// the sheet until "save" hands them to AppState. Keys not read before fill
// their fields when the store has answered; until then (and when it fails)
// a field is empty, which saving does not take for a deleted key.

#include <memory>
#include <string>
#include <vector>

#include "app/runtime/executor.h"
#include "app/state/app_state.h"
#include "app/state/settings_values.h"
#include "app/views/sheets/sheet_widgets.h"
#include "app/views/view_factory.h"
#include "core/common/types.h"

class QScrollArea;
class QVBoxLayout;

namespace ostrel {

struct ViewContext;
class Pressable;

class BucketEditorSheet final : public SheetFrame {
  Q_OBJECT
 public:
  // Dropdowns past this many rows send "scheme_x", which changes nothing.
  static constexpr std::size_t kSchemeCommands = 32;

  BucketEditorSheet(const BucketEntry& bucket, const ViewContext& context, QWidget* parent);

  void on_menu_cmd(const std::string& cmd, const std::string& arg);
  void remove_domain(std::size_t index);
  void add_domain();
  void save();

  std::size_t row_count() const { return rows_.size(); }
  const std::string& row_scheme(std::size_t index) const { return rows_[index].scheme; }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void apply_opening_focus() override;

 private:
  struct CdnDomainRow {
    std::string scheme;
    QWidget* row = nullptr;
    SheetDropdown* dropdown = nullptr;
    SheetInput* host = nullptr;
    SheetInput* key = nullptr;
    Pressable* remove = nullptr;
    Uuid id;
    std::string loaded_key;  // what the key input was filled with
  };
  void append_row(std::string scheme, const std::string& host, std::string key, const Uuid& id);
  // The keys read from the store into the rows whose fields are still empty.
  void fill_read_keys(const AppState::SecretReads& keys);
  // The dropdown, its command and the delete button's id follow the row's place.
  void place_row(std::size_t index);
  void cap_list_height();

  // A copy: the context handed to build_sheet is a temporary.
  const ViewContext context_;
  BucketEntry bucket_;
  SheetInput* display_name_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* list_ = nullptr;
  std::vector<CdnDomainRow> rows_;
  Lifetime lifetime_;
  TaskHandle key_reads_;
};

}  // namespace ostrel
