#pragma once
// The system clipboard as AppState sees it: the program reads and writes it
// through Qt, tests through a fake.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ostrel {

enum class ClipboardImageFormat { Png, Jpeg, WebP, Gif, Svg, Bmp, Tiff, Ico, Pnm };

struct ClipboardImage {
  std::vector<std::uint8_t> bytes;
  ClipboardImageFormat format = ClipboardImageFormat::Png;
};

// One entry of the clipboard's item, in the order the platform gives them.
using ClipboardEntry = std::variant<std::string, ClipboardImage, std::vector<std::filesystem::path>>;

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Replaces the whole clipboard with one plain-text item. A failed write is
  // not reported.
  virtual void write_text(const std::string& text) = 0;
  // None: the clipboard holds nothing we can read.
  virtual std::optional<std::vector<ClipboardEntry>> read() = 0;
};

}  // namespace ostrel
