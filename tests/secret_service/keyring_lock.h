#pragma once
// Locking and unlocking the private session's login collection from outside
// the program, as a screen lock and the user's own unlock would. The
// headless keyring cannot show its unlock prompt, so a prompt the program
// asks for is always dismissed here.

#include <string>

namespace ostrel::testing {

// Empty on success, otherwise what went wrong.
std::string lock_login_collection();
// With the password scripts/with-secret-service.sh gave the collection.
std::string unlock_login_collection();

// Unlocks the collection again however a test ends, for the tests after it.
struct UnlockAtEnd {
  UnlockAtEnd() = default;
  UnlockAtEnd(const UnlockAtEnd&) = delete;
  UnlockAtEnd& operator=(const UnlockAtEnd&) = delete;
  ~UnlockAtEnd() { (void)unlock_login_collection(); }
};

}  // namespace ostrel::testing
