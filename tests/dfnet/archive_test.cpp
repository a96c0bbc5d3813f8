/*
 * read_archive opens a gzip-compressed tar, picks out the three network files and config.ini by
 * file name in any folder, and returns their bytes. parse_model_config turns the config text into
 * typed settings through parse_ini and refuses values that do not fit together. The tests build
 * archives in temporary folders from the real model files, then drop, move, cut or corrupt
 * entries. The error text names what was missing or wrong.
 */
#include "enhance/dfnet/archive.h"

#include <gtest/gtest.h>

#include <fstream>

#include "model_files.h"

namespace lirvane::dfnet {
namespace {

using testing::TempDir;

// The real config text, which every archive built from the real entries also holds.
std::string real_config() { return testing::read_file(testing::model_dir() / "config.ini"); }

// Replaces the first occurrence only. A pattern that is missing fails the test, so a stale case
// cannot pass against an unchanged config.
std::string replace_line(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(DfnetArchive, ReadsTheRealArchiveAndItsConfiguration) {
  TempDir dir;
  auto path = dir.path / "DeepFilterNet3_onnx.tar.gz";
  testing::write_targz(path, testing::real_archive_entries());
  auto files = read_archive(path);
  ASSERT_TRUE(files.ok()) << files.error();
  auto dirp = testing::model_dir();
  EXPECT_EQ(files->enc, testing::read_file(dirp / "enc.onnx"));
  EXPECT_EQ(files->erb_dec, testing::read_file(dirp / "erb_dec.onnx"));
  EXPECT_EQ(files->df_dec, testing::read_file(dirp / "df_dec.onnx"));
  // The configuration comes back as raw text and is parsed separately below.
  EXPECT_EQ(files->config, real_config());

  auto c = parse_model_config(files->config);
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->model_type, "deepfilternet3");
  EXPECT_EQ(c->sample_rate, 48000);
  EXPECT_EQ(c->fft_size, 960);
  EXPECT_EQ(c->hop_size, 480);
  EXPECT_EQ(c->nb_erb, 32);
  EXPECT_EQ(c->nb_df, 96);
  EXPECT_EQ(c->min_nb_erb_freqs, 2);
  EXPECT_EQ(c->df_order, 5);
  EXPECT_EQ(c->df_lookahead, 2);
  EXPECT_EQ(c->conv_lookahead, 2);
  EXPECT_FLOAT_EQ(c->norm_tau, 1.f);
  EXPECT_FLOAT_EQ(c->lsnr_max, 35.f);
  EXPECT_FLOAT_EQ(c->lsnr_min, -15.f);
}

// An unrelated entry is ignored, and entries are found at the top level or deeper. After the
// insert, entries[2] is the moved enc.onnx, which is why its size is compared.
TEST(DfnetArchive, EntriesAreMatchedByFileNameInAnyFolder) {
  TempDir dir;
  auto entries = testing::real_archive_entries();
  entries[0].first = "config.ini";                 // at the top
  entries[1].first = "a/b/enc.onnx";               // deeper
  entries.insert(entries.begin(), {"README.md", "not a network"});
  auto path = dir.path / "m.tar.gz";
  testing::write_targz(path, entries);
  auto files = read_archive(path);
  ASSERT_TRUE(files.ok()) << files.error();
  EXPECT_EQ(files->config, real_config());
  EXPECT_EQ(files->enc.size(), entries[2].second.size());
}

TEST(DfnetArchive, AMissingEntryIsNamed) {
  for (const char* missing : {"enc.onnx", "erb_dec.onnx", "df_dec.onnx", "config.ini"}) {
    SCOPED_TRACE(missing);
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> entries;
    for (auto& e : testing::real_archive_entries())
      if (e.first != std::string("export/") + missing) entries.push_back(e);
    auto path = dir.path / "m.tar.gz";
    testing::write_targz(path, entries);
    auto files = read_archive(path);
    ASSERT_FALSE(files.ok());
    EXPECT_EQ(files.error(), std::string("the model archive has no ") + missing);
  }
}

TEST(DfnetArchive, UnreadableFilesAreErrors) {
  TempDir dir;
  auto missing = read_archive(dir.path / "absent.tar.gz");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("could not open the model archive"), std::string::npos) << missing.error();

  auto junk = dir.path / "junk.tar.gz";
  // The temporary stream is flushed and closed at the end of the statement, before read_archive
  // opens the file.
  std::ofstream(junk) << "this is not a gzip tar file at all, just some text";
  auto bad = read_archive(junk);
  ASSERT_FALSE(bad.ok());

  // A truncated archive: the reader stops with an error, never with a partial network.
  auto good = dir.path / "good.tar.gz";
  testing::write_targz(good, testing::real_archive_entries());
  std::string bytes = testing::read_file(good);
  auto cut = dir.path / "cut.tar.gz";
  // Only the first half of the bytes is kept, which cuts the archive partway through.
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  auto truncated = read_archive(cut);
  ASSERT_FALSE(truncated.ok());
  EXPECT_NE(truncated.error().find("damaged"), std::string::npos) << truncated.error();
}

// Each case edits one line of the real config and expects its own error fragment. Replacing "nb_df
// = 96\n" with nothing removes the key, newline included.
TEST(DfnetConfig, RefusesBadConfigurations) {
  struct Case { const char* what; std::string from, to, error_part; };
  const Case cases[] = {
      {"other model type", "model = deepfilternet3", "model = deepfilternet2", "unsupported model type deepfilternet2"},
      {"missing key", "nb_df = 96\n", "", "no nb_df in [df]"},
      {"not a number", "hop_size = 480", "hop_size = 48O", "hop_size is not a whole number"},
      {"float not a number", "norm_tau = 1", "norm_tau = fast", "norm_tau is not a number"},
      {"hop too large", "hop_size = 480", "hop_size = 600", "do not fit together"},
      {"more DF bins than FFT bins", "nb_df = 96", "nb_df = 900", "band counts"},
      {"lookahead beyond the filter", "df_lookahead = 2", "df_lookahead = 5", "deep-filter order"},
      {"bad section line", "[df]", "[df", "bad section line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = parse_model_config(replace_line(real_config(), c.from, c.to));
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
  }
}

// Lines starting with ";" are comments, and keys and values are trimmed. A CR before the newline
// is dropped, and an empty value is kept as "". The same key in two sections stays separate, and a
// line without "=" is an error.
TEST(DfnetConfig, IniParsingKeepsSectionsApart) {
  auto ini = parse_ini("; comment\n[a]\nx = 1\n  y=two words  \n\n[b]\nx = 3\r\nempty =\n");
  ASSERT_TRUE(ini.ok()) << ini.error();
  EXPECT_EQ((*ini)["a"]["x"], "1");
  EXPECT_EQ((*ini)["a"]["y"], "two words");
  EXPECT_EQ((*ini)["b"]["x"], "3");
  EXPECT_EQ((*ini)["b"]["empty"], "");
  EXPECT_FALSE(parse_ini("[a]\nno equals sign\n").ok());
}

}  // namespace
}  // namespace lirvane::dfnet
