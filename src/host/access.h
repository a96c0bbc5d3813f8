#pragma once
// Rules of the desktop layer's commands that need no toolkit: the paths the interface may
// write (those the user picked in a dialog during this run), which addresses a link may open
// and where the view may navigate, dialog filter patterns, and the file list of a drop.
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace lirvane::host {

// The path with "." and ".." resolved by text alone (no file-system access) and no trailing
// "/"; none for a relative path or one holding a NUL character.
std::optional<std::filesystem::path> lexically_absolute(std::string_view path);

// The absolute path as the system reaches it: "." and ".." resolved by text, then its longest
// existing part resolved by the system (every symbolic link along it followed, the last
// component too when it exists) and the rest appended as written. None for a relative path,
// one holding a NUL character, or one whose existing part cannot be resolved (a loop of links,
// a folder that cannot be searched). Checks compare resolved paths, so a link inside a picked
// folder cannot carry a write or a test to somewhere else.
std::optional<std::filesystem::path> resolved_path(std::string_view path);

// Paths picked in open and save dialogs; a picked folder covers everything below it. Picks are
// kept resolved (resolved_path) as they were when picked, and every check resolves the path it
// is given and answers that resolved path: the one to write, with no link followed
// (write_file_atomic_without_links).
class PickedPaths {
 public:
  // A save target chosen in the save dialog.
  void add_file(const std::filesystem::path& path);
  // A folder dropped on the window.
  void add_folder(const std::filesystem::path& path);
  // A file the user chose to work on (opened in a dialog or dropped on the window), as
  // opposed to a save target: it is picked, and its folder may receive new text files.
  void add_source(const std::filesystem::path& path);
  // Keeps folders picked in a folder dialog in `store` (a JSON list, the most recent last,
  // at most kKeptFolders), and takes back those kept by earlier runs: a folder the user chose
  // once, such as a batch's output folder held in the settings, stays usable after a restart.
  // Only dialog picks are kept; a drop or a file pick is not. A missing or unreadable store
  // is an empty list.
  void keep_folders_in(std::filesystem::path store);
  // A folder chosen in a folder dialog (the batch's output folder).
  void add_picked_folder(const std::filesystem::path& path);
  static constexpr size_t kKeptFolders = 64;
  // The resolved path when it is picked or lies below a picked folder; otherwise
  // "forbidden path: " + the path as given.
  Result<std::filesystem::path> check(std::string_view path) const;
  // The resolved path when it lies directly in the folder of a picked source (the batch
  // writes its subtitles and tests its output names beside each picked source); otherwise
  // "forbidden path: " + the path as given.
  Result<std::filesystem::path> check_beside(std::string_view path) const;
  // The resolved path when the page may test that it exists: a picked path, or a name directly
  // in the folder of a picked file or source. The export adds its extension to the name picked
  // in the save dialog and must learn whether that file is already there before replacing it.
  std::optional<std::filesystem::path> may_test(std::string_view path) const;
  // Where an export may put its output (a file, or the folder of a PNG sequence), resolved:
  // a save target, or a save target with "." + `extension` added (the export adds the format's
  // extension to the name typed in the save dialog; empty for none); or a name where nothing
  // is yet, directly in a folder chosen in a folder dialog (the batch's output folder) or in
  // the folder of a picked source (the batch's "beside each file"). Only a save target is
  // ever replaced. Otherwise kExportOutputRelative + the path, kExportOutputNotChosen + the
  // path, the path + kExportOutputTaken, or "Could not check whether <path> exists: " + the
  // system's error text.
  Result<std::filesystem::path> check_export_output(std::string_view path, std::string_view extension) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> files_;           // save targets and sources
  std::set<std::filesystem::path> save_targets_;    // picked in the save dialog
  std::set<std::filesystem::path> folders_;         // dropped or picked in a folder dialog
  std::set<std::filesystem::path> output_folders_;  // picked in a folder dialog, this run or an earlier one
  std::set<std::filesystem::path> source_folders_;
  std::set<std::filesystem::path> file_folders_;  // folders holding a picked file
  std::filesystem::path store_;
  std::vector<std::filesystem::path> kept_;  // as picked, for the store
};

inline constexpr const char* kExportOutputRelative =
    "The export needs the full path of its output, starting at the root folder \"/\": ";
inline constexpr const char* kExportOutputNotChosen =
    "The export writes only where you chose: a file named in the save dialog, or a new file in the batch's "
    "output folder or beside a chosen video. This is neither: ";
inline constexpr const char* kExportOutputTaken =
    " already exists, and an export replaces only a file named in the save dialog. Choose another name.";

// Read-only queries (exists) may also look inside the user's home folder: whether the resolved
// path `resolved` is the home folder or lies below it (the home folder resolved too).
bool inside_home(const std::filesystem::path& resolved, const std::filesystem::path& home);

// An address the system's handler may open: http(s), mailto or tel followed by a word
// character and at least one more character.
bool is_openable_link(std::string_view url);

// What the view does with a navigation it is asked to make (a link followed, a location set, a
// new window asked for).
enum class NavigationVerdict {
  load,          // the application's own document (or about:blank), loaded in the view itself
  open_outside,  // an address for the system's handler; the view stays where it is
  refuse,        // nothing happens
};
// The view loads only the application's own documents and never opens a window of its own. An
// address the system's handler may open (is_openable_link) goes to that handler when the user's
// click asked for it, whether the page would follow it in place or in a new window; scripts
// cannot send the user out. Everything else is refused.
NavigationVerdict navigation_verdict(std::string_view uri, bool new_window, bool user_gesture);

// A file-chooser glob that matches an extension in any letter case: "mp4" -> "*.[mM][pP]4".
std::string extension_pattern(std::string_view extension);

// The local paths of a text/uri-list (RFC 2483): comments and blank lines skipped,
// percent-escapes decoded, anything but file: URIs ignored.
std::vector<std::string> parse_uri_list(std::string_view text);

}  // namespace lirvane::host
