#pragma once
// How the parts of one multipart upload went: every part sent, cancelled,
// or the part that failed for good; and the call made as each part is done.

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "core/storage/bucket_contents.h"
#include "core/storage/retry_policy.h"

namespace ostrel {

// Called on the worker that finished the part, before anything else learns
// of it, with no lock held.
using PartDoneCallback = std::function<void(std::uint32_t part_number, const std::string& etag)>;

struct MultipartOutcome {
  // Every part of the file, resumed and new, ascending, one per number.
  struct Completed {
    std::vector<CompletedPart> parts;
  };
  struct Cancelled {};
  // The first part that failed for good.
  struct Failed {
    PartFailure failure;
    std::uint32_t part_number = 0;
    std::uint32_t attempts = 0;
  };

  std::variant<Completed, Cancelled, Failed> value;

  template <class T>
  bool is() const { return std::holds_alternative<T>(value); }
  template <class T>
  const T* get_if() const { return std::get_if<T>(&value); }
};

}  // namespace ostrel
