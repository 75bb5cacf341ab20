#pragma once
// The display texts of the storage and configuration errors in the interface
// language. Only our own wrapper is translated: the server's code and
// message, the HTTP client's and the system's own text stay as they came.

#include <cstddef>
#include <string>

namespace ostrel {

class StorageError;
struct ConfigError;
struct KeychainError;
struct UnsafeLocalPath;

std::string error_text(const StorageError& error);
std::string error_text(const ConfigError& error);
std::string error_text(const KeychainError& error);
std::string error_text(const UnsafeLocalPath& error);
// `count` keys refused as local names, `first` among them.
std::string unsafe_keys_text(std::size_t count, const UnsafeLocalPath& first);

}  // namespace ostrel
