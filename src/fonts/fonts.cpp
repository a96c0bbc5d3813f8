/*
 * Finds font files in application folders and in the user's folder, names each one by the family
 * in its name table (read with FreeType), and imports or deletes the user's own copies. list_fonts
 * walks the folders in order and keeps the first file for each name. import_font and remove_font
 * both consult list_fonts, to detect a duplicate and to find a user copy. An import is copied
 * exclusively to a .part file and then hard-linked to a name carrying a random token, so no
 * existing file is ever overwritten.
 */
#include "fonts/fonts.h"

#include <fcntl.h>
#include <ft2build.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cerrno>
#include <memory>

#include "base/fd.h"
#include "base/os_error.h"
#include "base/utf8.h"
#include "base/uuid.h"

namespace fs = std::filesystem;

namespace lirvane::fonts {
namespace {

// A FreeType library and face 0 of one file, freed on every path.
class FontFace {
 public:
  // A failed stat, a non-regular file or a file over kMaxFontBytes leaves both handles null, so
  // ok() reports false and FreeType never opens the file.
  explicit FontFace(const fs::path& file) {
    struct stat st {};
    // Only regular files of a sane size; FreeType maps the file rather than reading it.
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) > kMaxFontBytes)
      return;
    if (FT_Init_FreeType(&library_) != 0) {
      library_ = nullptr;
      return;
    }
    if (FT_New_Face(library_, file.c_str(), 0, &face_) != 0) face_ = nullptr;
  }
  ~FontFace() {
    if (face_ != nullptr) FT_Done_Face(face_);
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  // Only SFNT faces (TrueType or OpenType) count, since name() reads their name table.
  bool ok() const { return face_ != nullptr && FT_IS_SFNT(face_); }

  bool is_variable() const {
    FT_ULong length = 0;
    // Asking for the fvar table's length without a buffer only probes whether the table exists.
    return FT_Load_Sfnt_Table(face_, TTAG_fvar, 0, nullptr, &length) == 0;
  }

  // The first eligible entry with this name ID, in stored order.
  std::optional<std::string> name(FT_UShort name_id) const {
    FT_UInt count = FT_Get_Sfnt_Name_Count(face_);
    for (FT_UInt i = 0; i < count; ++i) {
      FT_SfntName entry;
      if (FT_Get_Sfnt_Name(face_, i, &entry) != 0 || entry.name_id != name_id) continue;
      // Platform 0 (Unicode) and platform 3 (Windows) with encoding 0 or 1 store UTF-16BE. Entries
      // of other platforms, such as Macintosh, are skipped so that they are not misdecoded.
      bool eligible = entry.platform_id == 0 || (entry.platform_id == 3 && (entry.encoding_id == 0 || entry.encoding_id == 1));
      if (!eligible) continue;
      // An entry that fails to decode does not end the search; a later entry with the same ID can
      // still be used.
      if (auto text = decode_utf16be(entry.string, entry.string_len)) return text;
    }
    return std::nullopt;
  }

 private:
  // Strict UTF-16 big-endian: an odd length or an unpaired surrogate does not decode.
  static std::optional<std::string> decode_utf16be(const FT_Byte* bytes, FT_UInt length) {
    if (length % 2 != 0) return std::nullopt;
    std::string out;
    for (FT_UInt i = 0; i < length; i += 2) {
      std::uint32_t unit = (std::uint32_t{bytes[i]} << 8) | bytes[i + 1];
      std::uint32_t cp = unit;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        // A high surrogate needs a whole low unit after it, so i + 3 must lie inside the bytes.
        if (i + 3 >= length) return std::nullopt;
        std::uint32_t low = (std::uint32_t{bytes[i + 2]} << 8) | bytes[i + 3];
        if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
        // For example, D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        return std::nullopt;
      }
      // Six bytes hold any sequence that g_unichar_to_utf8 writes.
      char buf[6];
      out.append(buf, static_cast<size_t>(g_unichar_to_utf8(cp, buf)));
    }
    return out;
  }

  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string lower_ascii(std::string s) {
  for (char& c : s) c = g_ascii_tolower(c);
  return s;
}

std::string extension_of(const fs::path& p) {
  std::string ext = p.extension().string();
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  return lower_ascii(ext);
}

bool is_font_extension(const std::string& ext) { return ext == "ttf" || ext == "otf"; }

std::string lossy(const fs::path& p) { return utf8_repair(p.string()); }

struct FontFolder {
  fs::path path;
  bool user;
};

// The order matters because list_fonts keeps the first file of each name: resource fonts win over
// fonts in the executable folder, which win over the working folder, which wins over the user
// folder. A folder that cannot be determined is left out, and the same folder can appear more than
// once.
std::vector<FontFolder> font_folders(const AppHandle& app, const std::optional<fs::path>& user_dir) {
  std::vector<FontFolder> folders;
  if (!app.resource_dir.empty()) folders.push_back({app.resource_dir / "fonts", false});
  std::error_code ec;
  // /proc/self/exe exists only on Linux; when it cannot be read, the executable folder is simply
  // left out.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) folders.push_back({exe.parent_path() / "fonts", false});
  fs::path cwd = fs::current_path(ec);
  if (!ec) folders.push_back({cwd / "fonts", false});
  if (user_dir) folders.push_back({*user_dir, true});
  return folders;
}

// Font files of one folder in file-name order; unreadable entries are skipped.
std::vector<fs::path> font_files(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  // Iteration stops at the first error and keeps the files found up to that point.
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (is_font_extension(extension_of(p))) files.push_back(p);
  }
  // Sorting by file name makes the duplicate that wins within a folder independent of directory
  // order.
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
  return files;
}

bool is_letter_or_number(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

// Copies `from` to a new exclusive file `to`. Returns 0 or the errno of the failure.
int copy_exclusive(const fs::path& from, const fs::path& to) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return errno;
  // O_EXCL makes an existing target fail with EEXIST, which import_font treats as a token clash
  // and retries.
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!out) return errno;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in.get(), buf, sizeof buf);
    // An interrupted read is retried. Any other read or write error removes the partial copy.
    if (n < 0 && errno == EINTR) continue;
    int err = n < 0 ? errno : 0;
    if (n > 0) err = write_all(out.get(), buf, static_cast<size_t>(n)).error_number;
    if (err != 0) {
      out.reset();
      ::unlink(to.c_str());
      return err;
    }
    // A read of 0 bytes is end of file; it is checked after err, so a clean end reaches the close.
    if (n == 0) break;
  }
  // The close is checked because a deferred write error can first appear there; on such an error
  // the copy is removed as well.
  if (::close(out.release()) != 0) {
    int err = errno;
    ::unlink(to.c_str());
    return err;
  }
  return 0;
}

}  // namespace

std::optional<std::string> find_family_name(const fs::path& file) {
  FontFace face(file);
  if (!face.ok()) return std::nullopt;
  // Row 0 gives the ID order for static fonts and row 1 the order for variable fonts.
  const FT_UShort order[2][2] = {{1, 16}, {16, 1}};
  for (FT_UShort id : order[face.is_variable() ? 1 : 0])
    if (auto name = face.name(id)) return name;
  return std::nullopt;
}

std::optional<std::string> read_font_family(const fs::path& file) {
  auto family = find_family_name(file);
  if (!family) return std::nullopt;
  // The file is opened a second time here, after find_family_name's open, to read the style.
  FontFace face(file);
  if (!face.ok()) return std::nullopt;
  if (face.is_variable()) return family;
  auto style = face.name(2);
  // The style is compared with Regular ignoring ASCII case. For example, a static Bold face with
  // family X and no full name (ID 4) is listed as "X Bold".
  if (!style || equals_ignoring_ascii_case(*style, "regular")) return family;
  if (auto full = face.name(4)) return full;
  return *family + " " + *style;
}

Result<fs::path> fonts_dir(const AppHandle& app) {
  if (app.data_dir.empty()) return fail("Failed to get app data directory: the data folder is unknown");
  fs::path dir = app.data_dir / "fonts";
  std::error_code ec;
  // create_directories reports no error when the folder already exists.
  fs::create_directories(dir, ec);
  if (ec) return fail("Failed to create fonts directory: " + os_error_text(ec));
  return dir;
}

std::vector<FontInfo> list_fonts(const AppHandle& app) {
  // Failing to get the user folder does not stop the listing; only the application folders are
  // read then.
  auto user = fonts_dir(app);
  std::optional<fs::path> user_dir;
  if (user) user_dir = user.value();
  std::vector<FontInfo> fonts;
  for (const auto& folder : font_folders(app, user_dir)) {
    // The user folder is recognised by its path, even when an earlier entry names it.
    bool is_user = user_dir && folder.path.lexically_normal() == user_dir->lexically_normal();
    for (const auto& file : font_files(folder.path)) {
      // Only user files get the style-qualified name. Application files go by their plain family,
      // so several styles of one bundled family collapse into the first file.
      auto family = is_user ? read_font_family(file) : find_family_name(file);
      // A file with no readable family is listed under its file stem.
      std::string name = family ? *family : lossy(file.stem());
      // This duplicate check is exact and case-sensitive, unlike import_font's check, which
      // ignores ASCII case.
      bool taken = std::any_of(fonts.begin(), fonts.end(), [&](const FontInfo& f) { return f.family_name == name; });
      if (taken) continue;
      fonts.push_back(FontInfo{name, lossy(file), name, is_user});
    }
  }
  // The comparison is bytewise, so uppercase initials sort before lowercase ones.
  std::stable_sort(fonts.begin(), fonts.end(), [](const FontInfo& a, const FontInfo& b) { return a.name < b.name; });
  return fonts;
}

std::string safe_family(const std::string& family) {
  // Invalid UTF-8 is repaired first so that g_utf8_next_char stays on character boundaries. For
  // example, "Noto Sans-Bold" becomes "Noto_Sans_Bold".
  std::string valid = utf8_repair(family);
  std::string out;
  for (const char* p = valid.c_str(); *p != '\0'; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if (is_letter_or_number(c)) {
      out.append(p, static_cast<size_t>(g_utf8_next_char(p) - p));
    } else {
      out += '_';
    }
  }
  return std::string(utf8_truncate(out, kMaxSafeFamilyBytes));
}

std::vector<FontInfo> get_fonts(const AppHandle& app) { return list_fonts(app); }

Result<FontInfo> import_font(const AppHandle& app, const std::string& path) {
  const fs::path source(path);
  std::string display = source.has_filename() ? lossy(source.filename()) : path;
  const std::string ext = extension_of(source);
  // The extension test ignores case, and the lowered extension is reused in the copy's name.
  if (!is_font_extension(ext)) return fail(display + " is not a .ttf or .otf font");
  auto family = read_font_family(source);
  if (!family) return fail(display + " could not be read as a font");
  // Any listed font with the same family, ignoring ASCII case, blocks the import, whether it is
  // bundled or the user's.
  for (const auto& f : list_fonts(app))
    if (equals_ignoring_ascii_case(f.family_name, *family)) return fail(*family + " is already in your fonts");
  const std::string safe = safe_family(*family);
  auto dir = fonts_dir(app);
  if (!dir) return std::move(dir).take_error();

  // Written to a ".part" sibling, then linked into place without replacing anything: a
  // clash of random tokens draws a new one instead of overwriting another font.
  for (int attempt = 0; attempt < 16; ++attempt) {
    // The token is eight hex digits from a fresh v4 UUID. A clash on either the .part name or the
    // final name retries, up to 16 times.
    const fs::path target = dir.value() / (safe + "_" + uuid_v4_hex().substr(0, 8) + "." + ext);
    fs::path part = target;
    part += ".part";
    if (int err = copy_exclusive(source, part); err != 0) {
      if (err == EEXIST) continue;
      return fail("Failed to copy " + display + ": " + os_error_text(err));
    }
    // link() never replaces an existing name.
    int err = ::link(part.c_str(), target.c_str()) == 0 ? 0 : errno;
    ::unlink(part.c_str());
    if (err == EEXIST) continue;
    if (err != 0) return fail("Failed to copy " + display + ": " + os_error_text(err));
    return FontInfo{*family, lossy(target), *family, true};
  }
  // Sixteen clashes in a row are reported as an EEXIST failure.
  return fail("Failed to copy " + display + ": " + os_error_text(EEXIST));
}

// Only a user font whose family matches exactly is deleted, and only the first match. A bundled
// font of that name is passed over.
Result<void> remove_font(const AppHandle& app, const std::string& family_name) {
  for (const auto& f : list_fonts(app)) {
    if (!f.custom || f.family_name != family_name) continue;
    if (::unlink(f.path.c_str()) != 0) return fail("Failed to remove " + family_name + ": " + os_error_text(errno));
    return {};
  }
  return fail(family_name + " is not one of your added fonts");
}

}  // namespace lirvane::fonts
