// The share sheet over 1,000 selected objects, presigned links, in the real
// main window on the program's Qt executor: keys typed into the expiry field,
// each timed from the key press to the end of the link box's next paint.
// That time splits into the links' generation (the signing of 1,000 URLs,
// measured again on a copy of the sheet's inputs, goal < 50 ms in
// bench_share_link_generation) and the sheet's own part: putting the text in
// the box, laying it out and painting it (goal < 10 ms). The box's text
// replacement alone is timed as well. Offscreen unless a display is set.

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QKeyEvent>
#include <cstdio>
#include <unordered_set>

#include "app/views/sheets/share_sheet.h"
#include "app/views/style.h"
#include "bench/photo_objects.h"
#include "bench/sheet_bench.h"

namespace {

using namespace ostrel;
using namespace ostrel::bench;

constexpr int kObjects = 1000;
constexpr int kRounds = 6;
// Typed after the field is emptied: every key changes the expiry.
constexpr char kTyped[] = "36000";

// A key press and release with its text, as the platform delivers a typed key.
void type_key(QWidget* target, char digit) {
  const auto key = static_cast<int>(Qt::Key_0) + (digit - '0');
  const QString text(QChar::fromLatin1(digit));
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &press);
  QApplication::sendEvent(target, &release);
}

ObjectListPage listing_page() {
  ObjectListPage page;
  page.objects = photo_objects(kObjects);
  return page;
}

}  // namespace

int main(int argc, char** argv) {
  SheetBench setup(argc, argv, "ostrel-share-sheet", {"photos"});
  BenchWindow& bench = setup.window;
  AppState& state = bench.state;
  const Uuid bucket = setup.bucket;
  const ObjectListPage page = listing_page();
  bench.service->on_list([&page](const auto&) { return ostrel::testing::FakeStorageService::ListReply(page); });
  bench.open();
  MainWindow& window = *bench.window;
  state.open_bucket_root(bucket);
  pump_until([&] { return !state.busy && state.objects().size() == kObjects; });
  std::unordered_set<std::string> all;
  for (const ObjectEntry& e : state.objects()) all.insert(e.key);
  state.select_keys(std::move(all));
  drain();

  state.open_share_sheet();
  pump_until([&] { return qobject_cast<ShareSheet*>(window.sheet_view()) != nullptr; });
  auto* sheet = qobject_cast<ShareSheet*>(window.sheet_view());
  sheet->on_menu_cmd("share_kind", "1");
  drain();
  auto* expires = sheet->findChild<QLineEdit*>(QStringLiteral("expires"));
  auto* links = sheet->findChild<QPlainTextEdit*>(QStringLiteral("links"));
  if (!expires || !links || !expires->isVisible()) {
    std::fprintf(stderr, "no expiry field or link box\n");
    return 1;
  }
  expires->setFocus();
  drain();

  PaintWatch watch([&]() -> const QObject* { return links->viewport(); });
  std::vector<double> keystrokes, generations, own_parts;
  for (int round = 0; round < kRounds; ++round) {
    expires->clear();
    drain();
    for (const char* key = kTyped; *key != '\0'; ++key) {
      const std::string before = sheet->links();
      watch.reset();
      const Steady::time_point started = Steady::now();
      type_key(expires, *key);
      const Steady::time_point painted = watch.wait();
      if (sheet->links() == before) {
        std::fprintf(stderr, "a keystroke left the links unchanged\n");
        return 1;
      }
      // The same generation again, on a copy of what the sheet built from.
      ShareSheetState copy = sheet->share_state();
      const Steady::time_point generation_started = Steady::now();
      copy.generate_links(state);
      const double generation = ms(Steady::now() - generation_started);
      const double keystroke = ms(painted - started);
      keystrokes.push_back(keystroke);
      generations.push_back(generation);
      own_parts.push_back(std::max(0.0, keystroke - generation));
      drain();
    }
  }

  // The box's text replaced by another 1,000 lines, as a keystroke does it.
  const QString shown = links->toPlainText();
  const QString other = QString(shown).replace(QStringLiteral("X-Amz-Expires="), QStringLiteral("X-Amz-Expires=1"));
  std::vector<double> replacements;
  for (int i = 0; i < 30; ++i) {
    const Steady::time_point started = Steady::now();
    links->setPlainText(i % 2 == 0 ? other : shown);
    replacements.push_back(ms(Steady::now() - started));
    drain();
  }

  std::printf("share sheet, %d objects, presigned: keystroke to painted link box (%zu paints) %s\n", kObjects,
              keystrokes.size(), median_worst(keystrokes).c_str());
  std::printf("share sheet, %d objects: of which link generation %s (goal < 50 ms)\n", kObjects,
              median_worst(generations).c_str());
  std::printf("share sheet, %d objects: the sheet's own part (text, layout, paint) %s (goal < 10 ms)\n", kObjects,
              median_worst(own_parts).c_str());
  std::printf("share sheet, %d objects: link box text replaced (the call alone, %zu times, no paint) %s\n", kObjects,
              replacements.size(), median_worst(replacements).c_str());
  return 0;
}
