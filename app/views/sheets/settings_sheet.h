#pragma once
// The settings: five tabs in a side column over a stack of panes (General,
// Accounts, Transfer, Advanced, About). The sheet opens with the General
// pane; the others are built right after the opening frame, or at once when
// their tab is chosen before that. Every control runs one AppState
// operation; the sheet keeps only its tab and reads every value it shows
// from AppState again after each change.

#include <QWidget>
#include <map>
#include <string>
#include <vector>

#include "app/runtime/executor.h"
#include "app/views/view_factory.h"
#include "core/common/uuid.h"

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace ostrel {

struct ViewContext;
class AppState;
class Pressable;

enum class SettingsTab : unsigned { General = 0, Accounts = 1, Transfer = 2, Advanced = 3, About = 4 };

// Asks whether to delete the account; only the first answer deletes it,
// through AppState and the id (the sheet may be gone by the answer).
void confirm_delete_account(const ViewContext& context, const Uuid& account_id);

class SettingsSheet final : public QWidget {
  Q_OBJECT
 public:
  SettingsSheet(const ViewContext& context, QWidget* parent);
  void select_tab(unsigned index);
  unsigned tab() const { return tab_; }
  // Shows AppState's values again; widgets that did not change stay.
  void refresh();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  struct AccountRow {
    QWidget* row = nullptr;
    QLabel* name = nullptr;
    QLabel* details = nullptr;
  };
  QWidget* build_general();
  QWidget* build_accounts();
  QWidget* build_transfer();
  QWidget* build_advanced();
  QWidget* build_about();
  QWidget* settings_row(const std::string& label, QWidget* control, QWidget* parent);
  QWidget* stepper(const std::string& id, void (AppState::*up)(std::int64_t), void (AppState::*down)(std::int64_t),
                   bool preview, QWidget* parent);
  AccountRow make_account_row(const Uuid& id, QWidget* parent);
  // Builds the panes after General, in their order, once.
  void build_other_panes();
  void refresh_tabs();
  void refresh_accounts();

  // A copy: the context handed to build_sheet is a temporary.
  const ViewContext context_;
  unsigned tab_ = 0;
  bool focus_posted_ = false;
  std::vector<Pressable*> tabs_;
  std::vector<QLabel*> tab_labels_;
  QStackedWidget* panes_ = nullptr;
  Pressable* zh_ = nullptr;
  Pressable* en_ = nullptr;
  QVBoxLayout* account_rows_ = nullptr;
  std::map<Uuid, AccountRow> accounts_;
  QLabel* preview_value_ = nullptr;
  QLabel* part_value_ = nullptr;
  QWidget* debug_box_ = nullptr;
  Pressable* debug_check_ = nullptr;
  QWidget* ok_ = nullptr;
  Lifetime lifetime_;
  TaskHandle other_panes_;
};

}  // namespace ostrel
