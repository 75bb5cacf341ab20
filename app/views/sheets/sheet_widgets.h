#pragma once
// The building blocks every sheet is made of: the sheet frame (a column with
// 24 px padding, the title first), the footer row of buttons, one painted
// look for every sheet button, the framed text input and the dropdown that
// opens a popup menu of options.
//
// Buttons, chips and shadows are painted here rather than styled: style
// sheets have no shadows, and a graphics effect per button is slow.

#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/views/widgets/clickable.h"

class QBoxLayout;
class QMenu;
class QVBoxLayout;

namespace ostrel {

class AppState;

// A dropdown's argument: an optional "+" then decimal digits only. Anything
// else (empty, a lone sign, "-1", "3a") and any value past 64 bits gives 0.
std::uint64_t read_dropdown_argument(std::string_view arg);

// The shared close action of every Cancel and Close button.
void close_sheet_action(AppState& state);

// The root of a sheet: a column with 24 px padding on every side and the
// sheet's own gap between rows, the title as its first row. The card around
// it follows its size hint whenever its rows change.
class SheetFrame : public QWidget {
  Q_OBJECT
 public:
  SheetFrame(const std::string& element_id, const std::string& title, int gap, QWidget* parent = nullptr);

  QVBoxLayout* column() const { return column_; }
  // Gives the card the sheet's current size (after rows appear or go).
  void fit_card();

 protected:
  // Where the keyboard focus goes once the sheet is on screen; the default
  // gives it to the sheet itself.
  virtual void apply_opening_focus();
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QVBoxLayout* column_;
  bool opening_focus_posted_ = false;
};

// A sheet button: primary (accent blue) or secondary (white at 18 %). Runs
// its action on a click (press and release on the button) or on Space.
class SheetButton final : public Clickable {
  Q_OBJECT
 public:
  SheetButton(const std::string& element_id, const std::string& label, bool primary, std::function<void()> on_click,
              QWidget* parent = nullptr);
  QString label() const { return label_; }
  bool primary() const { return primary_; }
  void set_text_color(const QColor& color);
  // An inert button (a save under way) is drawn dimmed and takes no press,
  // click or key until it is live again.
  void set_inert(bool inert);
  bool inert() const { return inert_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  // The painted face inside the widget's 1 px shadow margin.
  QRectF face() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool takes_press() const override { return !inert_; }
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QString label_;
  bool primary_;
  QColor text_color_;
  bool inert_ = false;
};

// The framed single-line input: a box of the given width, 24 px high, with
// its own frame around a frameless QLineEdit. Masked inputs echo dots and
// offer no way to reveal their text.
//
// A sheet with many inputs would spend most of its opening on making line
// edits, so the input paints its text itself at first, exactly as the line
// edit will, and makes the line edit on the turn after its first paint, or
// at once when it takes the focus or a press, or is asked for it.
class SheetInput final : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    std::string initial;
    std::string placeholder;
    bool masked = false;
    int width = 200;
    int text_pixels = 13;
  };
  SheetInput(const std::string& element_id, const Options& options, QWidget* parent = nullptr);
  // Makes the line edit if it is not made yet.
  QLineEdit* line_edit();
  bool has_line_edit() const { return edit_ != nullptr; }
  // What Tab stops at for this input: the line edit once it is made.
  QWidget* tab_stop() { return edit_ ? static_cast<QWidget*>(edit_) : this; }
  QString text() const;
  void set_text(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QRect edit_rect() const;
  void forward_mouse(QMouseEvent* event);
  void paint_text(QPainter& painter) const;

  QString text_;  // until the line edit is made
  QString placeholder_;
  bool masked_ = false;
  QFont text_font_;
  bool edit_scheduled_ = false;
  QLineEdit* edit_ = nullptr;
};

// A dropdown showing the selected label and a chevron chip. Enabled, a press
// (or Space, Return or Down) opens a popup menu of the options; each item
// sends MenuCmd (command, its index in decimal) from the dropdown up to its
// sheet. A disabled dropdown opens nothing and is drawn dimmed.
class SheetDropdown final : public QWidget {
  Q_OBJECT
 public:
  SheetDropdown(const std::string& element_id, std::string command, int width, QWidget* parent = nullptr);
  // The command its items send from now on (a dropdown in a list follows
  // its row's place).
  void set_command(std::string command) { command_ = std::move(command); }
  // Updates in place; repaints only when something changed.
  void set_state(const std::string& selected_label, std::vector<std::string> options, bool enabled);
  QString selected_label() const { return selected_; }
  const std::vector<std::string>& options() const { return options_; }
  // The label as painted: cut with "…" when it does not fit.
  QString shown_label() const;
  // The popup of the last opening (a child of the dropdown), or none.
  QMenu* menu() const { return menu_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void open_menu(const QPoint& local_position);
  QRectF face() const;
  QRectF label_rect() const;

  std::string command_;
  int width_;
  QString selected_;
  std::vector<std::string> options_;
  QMenu* menu_ = nullptr;
};

// The footer row of the given width: the left widgets at the left edge, the
// right widgets at the right edge, each group in its order, 10 px apart.
QWidget* sheet_footer(const std::vector<QWidget*>& left, const std::vector<QWidget*>& right, int width,
                      QWidget* parent = nullptr);

}  // namespace ostrel
