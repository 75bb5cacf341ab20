#pragma once
// Layout checks shared by the view tests.

#include <QBoxLayout>
#include <QWidget>
#include <string>
#include <vector>

#include "app/views/view_helpers.h"

namespace ostrel::testing {

// "parent: a | b" for each pair of shown widgets that one box layout under
// `root` places over each other. An over-full row does that (a label under
// its input) without any other sign.
inline std::vector<std::string> box_layout_overlaps(QWidget* root) {
  auto name = [](const QWidget* w) { return w->objectName().toStdString() + " " + w->metaObject()->className(); };
  std::vector<std::string> found;
  QList<QWidget*> all = root->findChildren<QWidget*>();
  all.prepend(root);
  for (QWidget* parent : all) {
    auto* box = qobject_cast<QBoxLayout*>(parent->layout());
    if (!box || !parent->isVisibleTo(root)) continue;
    std::vector<QWidget*> placed;
    for (int i = 0; i < box->count(); ++i)
      if (QWidget* w = box->itemAt(i)->widget(); w && w->isVisibleTo(root)) placed.push_back(w);
    for (std::size_t a = 0; a < placed.size(); ++a)
      for (std::size_t b = a + 1; b < placed.size(); ++b)
        if (placed[a]->geometry().intersects(placed[b]->geometry()))
          found.push_back(name(parent) + ": " + name(placed[a]) + " | " + name(placed[b]));
  }
  return found;
}

// The texts of the shown one-line texts under `root` (labels and the
// buttons that draw their own label) that are cut though nothing long was
// put in them: "text: shown".
inline std::vector<std::string> cut_labels(QWidget* root) {
  std::vector<std::string> found;
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    const auto* text = dynamic_cast<const OneLineText*>(widget);
    if (text && widget->isVisibleTo(root) && text->shown_text() != text->full_text())
      found.push_back(text->full_text().toStdString() + ": " + text->shown_text().toStdString());
  }
  return found;
}

}  // namespace ostrel::testing
