// The desktop opener: xdg-open's failure, or its absence, is reported.

#include <QTest>
#include <filesystem>

#include "app/views/qt_platform.h"
#include "tests/gui/gui_fixture.h"

namespace ostrel::testing {
namespace {

TEST(QtShellOpen, ReportsWhenNoProgramTakesTheFile) {
  ScratchDir dir;
  const auto file = dir.write_file("report.odt", "text");
  const auto with_opener = dir.path() / "with-opener";
  const auto without_opener = dir.path() / "without-opener";
  std::filesystem::create_directories(with_opener);
  std::filesystem::create_directories(without_opener);
  // xdg-open's answer when no application is set up for the type.
  dir.write_file("with-opener/xdg-open", "#!/bin/sh\nexit 3\n");
  std::filesystem::permissions(with_opener / "xdg-open", std::filesystem::perms::owner_all);
  for (const auto& path : {with_opener, without_opener}) {
    SCOPED_TRACE(path.filename().string());
    ScopedEnv search("PATH", path.string());
    int failures = 0;
    QtShell().open_path(file, [&] { ++failures; });
    // Waits for the report, however long a loaded machine takes.
    QTRY_VERIFY_WITH_TIMEOUT(failures > 0, 600000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(failures, 1);
  }
}

}  // namespace
}  // namespace ostrel::testing
