#pragma once
// The user font library: which font files exist and under which family name the web
// interface registers each, and the user's own imported copies.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/app_handle.h"
#include "base/result.h"
#include "records/records.h"

namespace lirvane::fonts {

using records::FontInfo;

// Largest font file we open.
inline constexpr std::uintmax_t kMaxFontBytes = std::uintmax_t{64} << 20;
// Longest safe family in an imported copy's name, in bytes.
inline constexpr size_t kMaxSafeFamilyBytes = 100;

// Family name from the name table: a variable font ("fvar") tries name IDs 16 then 1,
// any other font 1 then 16. None for a file that is not a readable font.
std::optional<std::string> find_family_name(const std::filesystem::path& file);
// The family a user font is listed under: a static style other than Regular gets its
// full name (ID 4), or family + " " + style.
std::optional<std::string> read_font_family(const std::filesystem::path& file);

// `data_dir`/fonts, created when missing. Errors: "Failed to get app data directory: ...",
// "Failed to create fonts directory: ...".
Result<std::filesystem::path> fonts_dir(const AppHandle& app);

// Every usable font: application fonts (resource folder, executable folder, working
// folder, each joined with "fonts") then the user's, one per family (the first folder
// wins), sorted by name bytewise.
std::vector<FontInfo> list_fonts(const AppHandle& app);

// Every character that is not a Unicode letter or number becomes "_"; the result is cut
// to at most kMaxSafeFamilyBytes at a character boundary.
std::string safe_family(const std::string& family);

std::vector<FontInfo> get_fonts(const AppHandle& app);
// Copies a .ttf/.otf file into the user fonts folder as "<safe family>_<token>.<ext>".
Result<FontInfo> import_font(const AppHandle& app, const std::string& path);
// Deletes the user font of that family.
Result<void> remove_font(const AppHandle& app, const std::string& family_name);

}  // namespace lirvane::fonts
