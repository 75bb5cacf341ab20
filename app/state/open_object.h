#pragma once
// Opening an object with the desktop: the object is downloaded into its
// bucket's temporary folder and the local file handed to the desktop's
// opener, unless the file would start a program.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/storage/storage_service.h"

namespace ostrel {

// True for a file name whose type the desktop runs instead of showing it: a
// desktop entry, a script or an executable (by extension, any letter case).
bool opening_runs_program_by_name(std::string_view file_name);
// True for a file whose first bytes make it a script ("#!").
bool opening_runs_program_by_content(std::string_view first_bytes);

// Background work: downloads `key` into the bucket's temporary folder below
// `system_temp`, under the key's file name, without execute permission.
// Returns the local file's path, or the text to show: a folder, name or
// download failure, or the "open_would_run_program" text.
Result<std::string, std::string> download_for_open(StorageService& service, const std::filesystem::path& system_temp,
                                                   const std::string& key, const BucketEntry& bucket,
                                                   const Credentials& credentials);

}  // namespace ostrel
