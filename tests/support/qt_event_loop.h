#pragma once
// For tests and benches that run the program's Qt executor: the one
// QCoreApplication of a test program, and the one way to turn the event loop
// until something holds. Header-only: only programs that link Qt include it.

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <functional>

namespace ostrel::testing {

// Created on first use and kept for the whole program: Qt allows one.
inline QCoreApplication& qt_app() {
  static int argc = 1;
  static char name[] = "ostrel-tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// Runs the event loop until `done` holds; false after `limit`. It waits in
// the loop itself: an event wakes it at once (so a bench times no extra
// delay), and a tick every millisecond checks what no event announces (a
// flag another thread sets) without spinning.
inline bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(120)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  QTimer tick;
  tick.start(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

}  // namespace ostrel::testing
