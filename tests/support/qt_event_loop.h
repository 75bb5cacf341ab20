#pragma once
// For tests that run the program's Qt executor: the one QCoreApplication of
// the test program, and a way to turn its event loop until something holds.
// Header-only: only programs that link Qt include it.

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>

namespace ostrel::testing {

// Created on first use and kept for the whole program: Qt allows one.
inline QCoreApplication& qt_app() {
  static int argc = 1;
  static char name[] = "ostrel-tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// Runs the event loop until `done` holds; false after `limit`.
inline bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace ostrel::testing
