/*
 * Finds the checked-in model fixtures and the speech recording under the source tree, reads whole
 * files, and packs entries into a gzip tar with libarchive. It also gives tests a temporary folder
 * that is deleted on destruction. real_archive_entries reads the four fixture files, and
 * write_targz turns them, or altered copies, into an archive that the tests usually place inside a
 * TempDir.
 */
#include "model_files.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lirvane::dfnet::testing {

std::filesystem::path model_dir() {
  return std::filesystem::path(LIRVANE_SOURCE_DIR) / "tests" / "fixtures" / "models" / "deepfilternet3";
}

std::filesystem::path speech_wav() { return std::filesystem::path(LIRVANE_SOURCE_DIR) / "tests" / "fixtures" / "jfk.wav"; }

// Throws rather than returning an empty string, so a missing fixture fails loudly.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_targz(const std::filesystem::path& out, const std::vector<std::pair<std::string, std::string>>& entries) {
  struct archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  if (archive_write_open_filename(a, out.c_str()) != ARCHIVE_OK) {
    archive_write_free(a);
    throw std::runtime_error("cannot write " + out.string());
  }
  for (const auto& [name, data] : entries) {
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_write_header(a, e);
    archive_write_data(a, data.data(), data.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

std::vector<std::pair<std::string, std::string>> real_archive_entries() {
  std::vector<std::pair<std::string, std::string>> entries;
  // Order matters to the tests: entries[0] is config.ini and entries[1] is enc.onnx.
  for (const char* name : {"config.ini", "enc.onnx", "erb_dec.onnx", "df_dec.onnx"})
    entries.emplace_back(std::string("export/") + name, read_file(model_dir() / name));
  return entries;
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "lirvane-dfnet-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, which is why it gets the string's writable buffer.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing.
  std::filesystem::remove_all(path, ec);
}

}  // namespace lirvane::dfnet::testing
