/*
 * Derives a content type and several file-kind tests from the extension of an object key or local
 * file name, and names preview cache files. Extensions are lowered with unicode_lower and found by
 * binary search in a table kept sorted by bytes; an empty or unknown extension falls back to
 * kDefaultContentType. is_text_content prefers a stored content type over the key's guess, and
 * compares only the lowered type before any parameters. preview_cache_file_name hashes the key
 * with its ETag, or with its size and modification second, so a changed object gets a new name.
 */
#include "core/common/mime_type_detector.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include "core/common/digests.h"
#include "core/common/object_keys.h"
#include "core/common/text.h"

namespace ostrel {

namespace {

// One table row. Both views refer to string literals, so rows can sit in a constexpr array.
struct ExtensionType {
  std::string_view extension;
  std::string_view content_type;
};

// Sorted by the bytes of the extension, so it can be searched by halving.
constexpr std::array<ExtensionType, 221> kExtensionTable{{
    {"3g2", "video/3gpp2"},
    {"3gp", "video/3gpp"},
    {"7z", "application/x-7z-compressed"},
    {"aac", "audio/aac"},
    {"aif", "audio/aiff"},
    {"aiff", "audio/aiff"},
    {"apk", "application/vnd.android.package-archive"},
    {"arw", "image/x-sony-arw"},
    {"asf", "video/x-ms-asf"},
    {"ass", "text/plain"},
    {"asx", "video/x-ms-asx"},
    {"au", "audio/basic"},
    {"avi", "video/avi"},
    {"avif", "image/avif"},
    {"bin", "application/macbinary"},
    {"bmp", "image/bmp"},
    {"bz", "application/x-bzip2"},
    {"bz2", "application/x-bzip2"},
    {"cer", "application/x-x509-ca-cert"},
    {"cr2", "image/x-canon-cr2"},
    {"crt", "application/x-x509-ca-cert"},
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"dcr", "image/x-kodak-dcr"},
    {"der", "application/x-x509-ca-cert"},
    {"dif", "video/x-dv"},
    {"dll", "application/x-msdownload"},
    {"dmg", "application/x-apple-diskimage"},
    {"dng", "image/x-adobe-dng"},
    {"doc", "application/msword"},
    {"docm", "application/vnd.ms-word.document.macroenabled.12"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"dot", "application/msword"},
    {"dotm", "application/vnd.ms-word.template.macroenabled.12"},
    {"dotx", "application/vnd.openxmlformats-officedocument.wordprocessingml.template"},
    {"dv", "video/x-dv"},
    {"eml", "message/rfc822"},
    {"epub", "application/epub+zip"},
    {"exe", "application/x-msdownload"},
    {"f4v", "video/x-flv"},
    {"fig", "application/x-figma"},
    {"flac", "audio/flac"},
    {"fli", "video/flc"},
    {"flv", "video/x-flv"},
    {"fpx", "image/fpx"},
    {"gif", "image/gif"},
    {"gtar", "application/x-gtar"},
    {"gz", "application/x-gzip"},
    {"heic", "image/heic"},
    {"heics", "image/heic-sequence"},
    {"heif", "image/heif"},
    {"heifs", "image/heif-sequence"},
    {"hqx", "application/mac-binhex40"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"ics", "text/calendar"},
    {"jam", "application/x-figma"},
    {"jar", "application/java-archive"},
    {"jnlp", "application/x-java-jnlp-file"},
    {"jp2", "image/jp2"},
    {"jpe", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"jxl", "image/jxl"},
    {"kar", "audio/midi"},
    {"key", "application/x-iwork-keynote-sffkey"},
    {"lha", "application/x-lzh-compressed"},
    {"lzh", "application/x-lzh-compressed"},
    {"m2t", "video/m2ts"},
    {"m2v", "video/mpeg2"},
    {"m3u", "audio/mpegurl"},
    {"m3u8", "audio/mpegurl"},
    {"m4a", "audio/x-m4a"},
    {"m4v", "video/x-m4v"},
    {"markdown", "text/markdown"},
    {"md", "text/markdown"},
    {"mid", "audio/midi"},
    {"midi", "audio/midi"},
    {"mjs", "text/javascript"},
    {"mk3d", "video/x-matroska-3d"},
    {"mkv", "video/x-matroska"},
    {"mov", "video/quicktime"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"mpe", "video/mpeg"},
    {"mpeg", "video/mpeg"},
    {"mpg", "video/mpeg"},
    {"mpg4", "video/mp4"},
    {"mpga", "audio/mpeg"},
    {"mxf", "application/mxf"},
    {"nef", "image/x-nikon-nef"},
    {"numbers", "application/x-iwork-numbers-sffnumbers"},
    {"obj", "model/obj"},
    {"odb", "application/vnd.oasis.opendocument.database"},
    {"odc", "application/vnd.oasis.opendocument.chart"},
    {"odf", "application/vnd.oasis.opendocument.formula"},
    {"odg", "application/vnd.oasis.opendocument.graphics"},
    {"odi", "application/vnd.oasis.opendocument.image"},
    {"odm", "application/vnd.oasis.opendocument.text-master"},
    {"odp", "application/vnd.oasis.opendocument.presentation"},
    {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {"odt", "application/vnd.oasis.opendocument.text"},
    {"oga", "audio/ogg"},
    {"ogg", "audio/ogg"},
    {"ogv", "video/ogg"},
    {"opus", "audio/ogg"},
    {"otf", "font/otf"},
    {"otg", "application/vnd.oasis.opendocument.graphics-template"},
    {"oth", "application/vnd.oasis.opendocument.text-web"},
    {"oti", "application/vnd.oasis.opendocument.image-template"},
    {"otp", "application/vnd.oasis.opendocument.presentation-template"},
    {"ots", "application/vnd.oasis.opendocument.spreadsheet-template"},
    {"ott", "application/vnd.oasis.opendocument.text-template"},
    {"p12", "application/x-pkcs12"},
    {"pages", "application/x-iwork-pages-sffpages"},
    {"pct", "image/pict"},
    {"pdf", "application/pdf"},
    {"pfx", "application/x-pkcs12"},
    {"php", "text/php"},
    {"pic", "image/pict"},
    {"pict", "image/pict"},
    {"pl", "text/x-perl-script"},
    {"pls", "audio/x-scpls"},
    {"png", "image/png"},
    {"pot", "application/vnd.ms-powerpoint"},
    {"potm", "application/vnd.ms-powerpoint.template.macroenabled.12"},
    {"potx", "application/vnd.openxmlformats-officedocument.presentationml.template"},
    {"pps", "application/vnd.ms-powerpoint"},
    {"ppsm", "application/vnd.ms-powerpoint.slideshow.macroenabled.12"},
    {"ppsx", "application/vnd.openxmlformats-officedocument.presentationml.slideshow"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptm", "application/vnd.ms-powerpoint.presentation.macroenabled.12"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"ps", "application/postscript"},
    {"psd", "image/vnd.adobe.photoshop"},
    {"py", "text/x-python-script"},
    {"qt", "video/quicktime"},
    {"qti", "image/x-quicktime"},
    {"qtif", "image/x-quicktime"},
    {"ra", "audio/vnd.rn-realaudio"},
    {"ram", "audio/vnd.rn-realaudio"},
    {"raw", "image/x-panasonic-raw"},
    {"rb", "text/x-ruby-script"},
    {"rm", "application/vnd.rn-realmedia"},
    {"rmp", "application/vnd.rn-rn_music_package"},
    {"rmvb", "application/vnd.rn-realmedia-vbr"},
    {"rpm", "application/x-rpm"},
    {"rss", "application/rss+xml"},
    {"rtf", "text/rtf"},
    {"sda", "application/vnd.sun.xml.draw"},
    {"sdc", "application/vnd.sun.xml.calc"},
    {"sdd", "application/vnd.sun.xml.impress"},
    {"sdp", "application/vnd.sun.xml.impress"},
    {"sdw", "application/vnd.sun.xml.writer"},
    {"sgi", "image/sgi"},
    {"sit", "application/x-stuffit"},
    {"sitx", "application/x-stuffitx"},
    {"smf", "audio/midi"},
    {"smi", "text/plain"},
    {"snd", "audio/basic"},
    {"sqlite", "application/vnd.sqlite3"},
    {"sqlite3", "application/vnd.sqlite3"},
    {"srt", "text/plain"},
    {"stc", "application/vnd.sun.xml.calc.template"},
    {"std", "application/vnd.sun.xml.draw.template"},
    {"sti", "application/vnd.sun.xml.impress.template"},
    {"stw", "application/vnd.sun.xml.writer.template"},
    {"sub", "text/plain"},
    {"svg", "image/svg+xml"},
    {"svgz", "image/svg+xml"},
    {"sxc", "application/vnd.sun.xml.calc"},
    {"sxd", "application/vnd.sun.xml.draw"},
    {"sxg", "application/vnd.sun.xml.writer.global"},
    {"sxi", "application/vnd.sun.xml.impress"},
    {"sxm", "application/vnd.sun.xml.math"},
    {"sxw", "application/vnd.sun.xml.writer"},
    {"tar", "application/x-tar"},
    {"text", "text/plain"},
    {"tga", "image/targa"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"tsv", "text/tab-separated-values"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain"},
    {"uu", "text/x-uuencode"},
    {"vcard", "text/vcard"},
    {"vcf", "text/vcard"},
    {"vcs", "text/x-vcalendar"},
    {"vob", "video/x-ms-vob"},
    {"vtt", "text/vtt"},
    {"wav", "audio/vnd.wave"},
    {"wax", "video/x-ms-wax"},
    {"webm", "video/webm"},
    {"webp", "image/webp"},
    {"wm", "video/x-ms-wm"},
    {"wma", "video/x-ms-wma"},
    {"wmv", "video/x-ms-wmv"},
    {"wmx", "video/x-ms-wmx"},
    {"woff", "font/woff"},
    {"wvx", "video/x-ms-wvx"},
    {"xbm", "image/x-xbitmap"},
    {"xht", "application/xhtml+xml"},
    {"xhtml", "application/xhtml+xml"},
    {"xlam", "application/vnd.ms-excel.addin.macroenabled.12"},
    {"xlf", "application/x-xliff+xml"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsb", "application/vnd.ms-excel.sheet.binary.macroenabled.12"},
    {"xlsm", "application/vnd.ms-excel.sheet.macroenabled.12"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"xlt", "application/vnd.ms-excel"},
    {"xltm", "application/vnd.ms-excel.template.macroenabled.12"},
    {"xltx", "application/vnd.openxmlformats-officedocument.spreadsheetml.template"},
    {"xlw", "application/vnd.ms-excel"},
    {"xml", "application/xml"},
    {"xz", "application/x-xz"},
    {"yaml", "application/x-yaml"},
    {"yml", "application/x-yaml"},
    {"zip", "application/zip"},
}};

// Linear, exact comparison. The sets are written in lower case, so callers pass lowered
// extensions.
bool in_set(std::string_view ext, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), ext) != set.end();
}

// Lowering makes "JPG" and "jpg" reach the same table row and set members.
std::string lowered_extension_of(std::string_view name) { return unicode_lower(file_extension(name)); }

// An empty extension and one absent from the table both give kDefaultContentType. For example,
// "jpg" gives "image/jpeg", while "xyz" gives the default.
std::string type_for(std::string_view ext) {
  if (ext.empty()) return std::string(kDefaultContentType);
  return std::string(mime_type_for_extension(ext).value_or(kDefaultContentType));
}

}  // namespace

std::optional<std::string_view> mime_type_for_extension(std::string_view ext) {
  // lower_bound finds the first row not less than ext. The table must stay in byte order or rows
  // can be missed: "3g2" sorts before "7z" because '3' is below '7'.
  auto it = std::lower_bound(kExtensionTable.begin(), kExtensionTable.end(), ext,
                             [](const ExtensionType& row, std::string_view e) { return row.extension < e; });
  // Only an exact, case-sensitive match counts, so "JPG" finds nothing here while "jpg" finds its
  // row.
  if (it != kExtensionTable.end() && it->extension == ext) return it->content_type;
  return std::nullopt;
}

// The extension comes from the name that file_name_of_key returns, not from the whole key, and is
// then lowered.
std::string lowercase_extension(std::string_view key) { return lowered_extension_of(file_name_of_key(key)); }

// Guesses from the key alone, with no stored metadata.
std::string content_type_for_key(std::string_view key) { return type_for(lowercase_extension(key)); }

std::string upload_content_type(const std::filesystem::path& local_path) {
  // Both separators count, as on the platform the paths may come from.
  std::string path = utf8_lossy(local_path.string());
  // "C:\docs\a.PDF" is split after its last backslash into "a.PDF", lowered to "pdf", and gives
  // "application/pdf".
  std::size_t sep = path.find_last_of("/\\");
  std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
  // ".." is a folder step, not a file name, so no extension is taken from it.
  if (name == "..") name.clear();
  return type_for(lowered_extension_of(name));
}

bool is_text_content(std::string_view key, const std::optional<std::string>& content_type) {
  // A stored content type wins; the key's extension is used only when there is none.
  std::string type = content_type ? *content_type : content_type_for_key(key);
  std::string essence = unicode_lower(type);
  std::size_t semi = essence.find(';');
  // Parameters are cut at the first ';': "Text/HTML; charset=utf-8" is lowered and trimmed to
  // "text/html", which the next test accepts.
  if (semi != std::string::npos) essence.resize(semi);
  if (essence.starts_with("text/")) return true;
  static constexpr std::string_view kApplicationPrefix = "application/";
  // Other application types count as text only when the subtype after "application/" is listed
  // below exactly. "application/json" passes, "application/pdf" does not.
  if (!essence.starts_with(kApplicationPrefix)) return false;
  return in_set(std::string_view(essence).substr(kApplicationPrefix.size()),
                {"json", "javascript", "ecmascript", "typescript", "xml", "xhtml+xml", "yaml", "x-yaml", "toml",
                 "x-toml", "sql", "graphql", "x-sh", "x-shellscript", "x-python", "x-python-code", "x-ruby",
                 "x-perl", "x-httpd-php", "x-tex", "x-latex", "x-www-form-urlencoded"});
}

bool is_markup_document(std::string_view key) {
  // Lowering first means "Notes.MD" counts as markup.
  return in_set(lowercase_extension(key), {"md", "markdown", "htm", "html"});
}

bool is_image_file(std::string_view key) {
  // A fixed set, not the table's image/ types, so an extension such as "avif" is not counted here.
  return in_set(lowercase_extension(key), {"jpg", "jpeg", "png", "gif", "bmp", "heic", "webp", "tiff"});
}

bool is_media_file(std::string_view key) {
  // Audio and video are mixed in one set; "ogg" and "webm" are not in it.
  return in_set(lowercase_extension(key), {"mp4", "mov", "m4v", "mp3", "wav", "m4a", "flac"});
}

bool is_previewable_file(std::string_view key) {
  // Includes source-code extensions such as "c", "rs" or "go" that have no table row, so this set
  // is checked directly rather than through content types.
  return in_set(lowercase_extension(key),
                {"c",    "h",    "md",   "js",   "ts",   "py",   "rb",   "go",    "rs",      "kt",  "jpg",
                 "png",  "gif",  "bmp",  "txt",  "xml",  "csv",  "log",  "yml",   "htm",     "css", "cpp",
                 "hpp",  "mp4",  "mov",  "m4v",  "mp3",  "wav",  "m4a",  "pdf",   "jpeg",    "heic", "webp",
                 "tiff", "json", "yaml", "html", "java", "flac", "swift", "markdown"});
}

std::string preview_cache_file_name(std::string_view key, std::int64_t size, std::optional<DateTime> last_modified,
                                    const std::optional<std::string>& etag) {
  // Normalises the ETag so that `W/"abc"` and `"abc"` give the same tag. Whitespace is trimmed, a
  // weak marker is dropped, then every leading and trailing quote is removed.
  std::string_view tag = trim_whitespace(etag ? std::string_view(*etag) : std::string_view());
  if (tag.size() >= 2 && tag.starts_with("W/")) tag.remove_prefix(2);
  while (!tag.empty() && tag.front() == '"') tag.remove_prefix(1);
  while (!tag.empty() && tag.back() == '"') tag.remove_suffix(1);

  std::string version;
  // With a tag left, the version is "etag:abc". Without one it is "meta:<size>:<seconds>", using
  // "-" for an unknown time; size 10 with no date gives "meta:10:-".
  if (!tag.empty()) {
    version = "etag:" + std::string(tag);
  } else {
    version = "meta:" + std::to_string(size) + ":";
    if (last_modified) {
      // floor rounds toward the earlier second, so a pre-1970 time with a fraction lands on the
      // second below it rather than toward zero.
      version += std::to_string(std::chrono::floor<std::chrono::seconds>(*last_modified).time_since_epoch().count());
    } else {
      version += "-";
    }
  }

  // Key and version are joined by a newline before hashing. The name is then the 64 lower-case hex
  // digits of the SHA-256, so a different key or version gives a different name.
  std::string input(key);
  input += '\n';
  input += version;
  std::string name = hex_lower(sha256(input));

  // This extension is taken from the full key rather than the file name, then lowered.
  std::string ext = unicode_lower(file_extension(key));
  // Kept only when it has 1 to 16 ASCII lowercase letters or digits. "Clip.MP4" keeps ".mp4"; an
  // extension holding a space or any non-ASCII byte adds nothing.
  bool simple = !ext.empty() && ext.size() <= 16 &&
                std::all_of(ext.begin(), ext.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
  if (simple) name += "." + ext;
  return name;
}

}  // namespace ostrel
