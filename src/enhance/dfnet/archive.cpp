/*
 * Reads the model archive with libarchive as a gzip-compressed tar and takes out the three ONNX
 * networks and config.ini, matched by their base file names. parse_ini splits the configuration
 * text into sections of trimmed keys and values; parse_model_config reads the typed values from
 * those maps and checks them against each other and against the ceilings in archive.h before any
 * buffer is sized from them. read_archive returns raw bytes only; parsing them is left to the
 * caller.
 */
#include "enhance/dfnet/archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <charconv>
#include <cmath>
#include <memory>

namespace lirvane::dfnet {
namespace {

// Carriage returns are trimmed so that files with CRLF line endings parse like LF ones; newlines
// are already split off by the caller.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Returns a pointer into the map, or null when the section or the key is missing; it stays valid
// while `ini` lives.
const std::string* find_value(const IniSections& ini, const std::string& section, const std::string& key) {
  auto s = ini.find(section);
  if (s == ini.end()) return nullptr;
  auto k = s->second.find(key);
  return k == s->second.end() ? nullptr : &k->second;
}

Result<int> int_value(const IniSections& ini, const std::string& section, const std::string& key) {
  const std::string* v = find_value(ini, section, key);
  if (!v) return fail("the configuration has no " + key + " in [" + section + "]");
  int out = 0;
  // from_chars must consume the whole value: "960" gives 960, while "960x", "1.5", "+960" or a
  // number out of int range fail.
  auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), out);
  if (ec != std::errc() || end != v->data() + v->size())
    return fail("the configuration value " + key + " is not a whole number: " + *v);
  return out;
}

Result<float> float_value(const IniSections& ini, const std::string& section, const std::string& key) {
  const std::string* v = find_value(ini, section, key);
  if (!v) return fail("the configuration has no " + key + " in [" + section + "]");
  float out = 0;
  // from_chars accepts "inf" and "nan", so the finiteness test is what rejects them; parsing is
  // independent of the locale, with '.' as the decimal point.
  auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), out);
  if (ec != std::errc() || end != v->data() + v->size() || !std::isfinite(out))
    return fail("the configuration value " + key + " is not a number: " + *v);
  return out;
}

struct ArchiveCloser {
  void operator()(struct archive* a) const { archive_read_free(a); }
};

// "models/v3/enc.onnx" gives "enc.onnx"; a name without a slash is returned unchanged.
std::string_view file_name(std::string_view path) {
  auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Keys before any section header go under an empty section name. A repeated key keeps its last
// value, and a repeated section is merged. Line numbers in errors count from 1.
Result<IniSections> parse_ini(std::string_view text) {
  IniSections out;
  std::string section;
  int line_no = 0;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = trim(text.substr(0, nl));
    // The final line needs no trailing newline: with no '\n' the rest of the text is consumed.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    ++line_no;
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      // A lone "[" fails because its last character is not ']', while "[]" is accepted as an empty
      // section name.
      if (line.back() != ']') return fail("the configuration has a bad section line " + std::to_string(line_no));
      section = std::string(trim(line.substr(1, line.size() - 2)));
      // Creates the section even when it has no keys, so that it exists in the map.
      out[section];
      continue;
    }
    auto eq = line.find('=');
    if (eq == std::string_view::npos) return fail("the configuration has a bad line " + std::to_string(line_no));
    // Only the first '=' splits, so "a = b=c" stores key "a" with value "b=c".
    out[section][std::string(trim(line.substr(0, eq)))] = std::string(trim(line.substr(eq + 1)));
  }
  return out;
}

Result<ModelConfig> parse_model_config(std::string_view ini_text) {
  auto ini = parse_ini(ini_text);
  if (!ini) return std::move(ini).take_error();
  ModelConfig c;
  const std::string* type = find_value(*ini, "train", "model");
  if (!type) return fail("the configuration does not name the model type");
  if (*type != "deepfilternet3") return fail("unsupported model type " + *type + " (only deepfilternet3 runs)");
  c.model_type = *type;

  // Pointers to members let one loop fill every field; the first missing or malformed value ends
  // parsing with its error.
  struct IntField { const char* section; const char* key; int ModelConfig::*field; };
  static constexpr IntField ints[] = {
      {"df", "sr", &ModelConfig::sample_rate},
      {"df", "fft_size", &ModelConfig::fft_size},
      {"df", "hop_size", &ModelConfig::hop_size},
      {"df", "nb_erb", &ModelConfig::nb_erb},
      {"df", "nb_df", &ModelConfig::nb_df},
      {"df", "min_nb_erb_freqs", &ModelConfig::min_nb_erb_freqs},
      {"df", "df_order", &ModelConfig::df_order},
      {"df", "df_lookahead", &ModelConfig::df_lookahead},
      {"deepfilternet", "conv_lookahead", &ModelConfig::conv_lookahead},
  };
  for (const auto& f : ints) {
    auto v = int_value(*ini, f.section, f.key);
    if (!v) return std::move(v).take_error();
    c.*(f.field) = *v;
  }
  struct FloatField { const char* section; const char* key; float ModelConfig::*field; };
  static constexpr FloatField floats[] = {
      {"df", "norm_tau", &ModelConfig::norm_tau},
      {"df", "lsnr_max", &ModelConfig::lsnr_max},
      {"df", "lsnr_min", &ModelConfig::lsnr_min},
  };
  for (const auto& f : floats) {
    auto v = float_value(*ini, f.section, f.key);
    if (!v) return std::move(v).take_error();
    c.*(f.field) = *v;
  }
  // The runtime is fed 48 kHz audio. Its buffers grow with the FFT size and the deep-filter
  // order, so a value far beyond any network (a damaged digit) is refused here, before any
  // buffer of that size is made.
  if (c.sample_rate != kSampleRate)
    return fail("the configuration's sample rate " + std::to_string(c.sample_rate) + " Hz is beyond what this runtime runs (" +
                std::to_string(kSampleRate) + " Hz)");
  // These ceilings are tested before the derived checks, so a huge FFT size or order never reaches
  // the buffers sized from them.
  if (c.fft_size > kMaxFftSize)
    return fail("the configuration's FFT size " + std::to_string(c.fft_size) + " is beyond what this runtime runs (at most " +
                std::to_string(kMaxFftSize) + ")");
  if (c.df_order > kMaxDfOrder)
    return fail("the configuration's deep-filter order " + std::to_string(c.df_order) +
                " is beyond what this runtime runs (at most " + std::to_string(kMaxDfOrder) + ")");
  const int n_freqs = c.fft_size / 2 + 1;
  // With an FFT of 960 there are 481 frequency bins and the hop may be at most 480. Sizes of 0 or
  // 1 fail here because no positive hop fits half of them.
  if (c.hop_size <= 0 || c.hop_size > c.fft_size / 2 || c.fft_size % 2 != 0)
    return fail("the configuration's sample rate, FFT and hop sizes do not fit together");
  if (c.nb_erb < 2 || c.nb_erb > n_freqs || c.nb_df < 2 || c.nb_df > n_freqs || c.min_nb_erb_freqs < 1 ||
      c.min_nb_erb_freqs > n_freqs)
    return fail("the configuration's band counts do not fit the FFT size");
  // The lookahead must stay below the order, because dfnet.cpp reads the frame `lookahead` slots
  // behind the newest one out of a ring of df_order spectra.
  if (c.df_order < 1 || c.df_lookahead < 0 || c.conv_lookahead < 0 || c.df_lookahead >= c.df_order)
    return fail("the configuration's deep-filter order and lookahead do not fit together");
  // The time constant feeds norm_alpha in dfnet.cpp and must be above zero.
  if (c.norm_tau <= 0.f) return fail("the configuration's normalisation time constant must be above 0");
  return c;
}

Result<ArchiveFiles> read_archive(const std::filesystem::path& path) {
  std::unique_ptr<struct archive, ArchiveCloser> a(archive_read_new());
  if (!a) return fail("could not start the archive reader");
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  // The file is read in 64 KiB blocks; only gzip and tar are enabled, so other formats fail here
  // or at the first header.
  if (archive_read_open_filename(a.get(), path.c_str(), 1 << 16) != ARCHIVE_OK)
    return fail("could not open the model archive " + path.string() + ": " + archive_error_string(a.get()));

  ArchiveFiles files;
  bool seen[4] = {false, false, false, false};
  struct archive_entry* entry = nullptr;
  for (;;) {
    int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    // Warnings are tolerated; only worse codes end the read.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
      return fail(std::string("the model archive is damaged: ") + archive_error_string(a.get()));
    // Folders, links and other non-regular entries are skipped.
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    const char* raw_name = archive_entry_pathname(entry);
    std::string_view name = file_name(raw_name ? raw_name : "");
    std::string* target = nullptr;
    int slot = -1;
    if (name == "enc.onnx") target = &files.enc, slot = 0;
    else if (name == "erb_dec.onnx") target = &files.erb_dec, slot = 1;
    else if (name == "df_dec.onnx") target = &files.df_dec, slot = 2;
    else if (name == "config.ini") target = &files.config, slot = 3;
    if (!target) continue;
    // An entry with a name already seen replaces the earlier bytes, so the last one in the archive
    // wins.
    target->clear();
    char buf[1 << 16];
    for (;;) {
      la_ssize_t n = archive_read_data(a.get(), buf, sizeof buf);
      if (n == 0) break;
      if (n < 0) return fail(std::string("the model archive is damaged: ") + archive_error_string(a.get()));
      target->append(buf, static_cast<size_t>(n));
    }
    seen[slot] = true;
  }
  static constexpr const char* names[] = {"enc.onnx", "erb_dec.onnx", "df_dec.onnx", "config.ini"};
  for (int i = 0; i < 4; ++i)
    if (!seen[i]) return fail(std::string("the model archive has no ") + names[i]);
  return files;
}

}  // namespace lirvane::dfnet
