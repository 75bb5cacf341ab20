#pragma once
// The share-link benches' selection: `count` photos in one folder, with
// keys that need percent-encoding (a space) and sizes of about 1 MiB.

#include <cstdio>
#include <vector>

#include "core/storage/bucket_contents.h"

namespace ostrel::bench {

inline std::vector<ObjectEntry> photo_objects(int count) {
  std::vector<ObjectEntry> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    char key[64];
    std::snprintf(key, sizeof key, "photos/2024/summer/IMG %07d.jpg", i);
    ObjectEntry e;
    e.key = key;
    e.size = 1048576 + i;
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace ostrel::bench
