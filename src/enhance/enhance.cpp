/*
 * Runs the sound cleanup for one media file and returns the path of the cached result.
 * enhance_audio first checks that a cleanup is switched on and that the file has sound, and it
 * returns an existing cached file at once. Otherwise it takes a named slot, which cancels the job
 * that held it, and runs run_job. run_job denoises into an intermediate cached file when enhance
 * is on, then hum removal, boost and loudness write the final file. Exceptions become failure
 * results through guarded, the slot is given back only while this job still holds it, and the
 * cache is pruned after a success.
 */
#include "enhance/enhance.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <exception>
#include <functional>
#include <memory>
#include <system_error>

#include "base/number.h"
#include "base/process.h"
#include "base/utf8.h"
#include "enhance/cache.h"
#include "enhance/polish.h"
#include "media/probe.h"

namespace lirvane::enhance {

namespace fs = std::filesystem;

namespace {

// Strength alone does not count as a cleanup.
bool nothing_on(const records::Cleanup& c) {
  return !c.enhance && !c.boost && !c.loudness && c.hum == records::Hum::off;
}

// A blocking job's failure that is not a returned result becomes "Enhancement crashed: ...".
Result<void> guarded(const std::function<Result<void>()>& job) {
  try {
    return job();
  } catch (const std::exception& e) {
    return fail(std::string("Enhancement crashed: ") + e.what());
  } catch (...) {
    return fail("Enhancement crashed: unknown failure");
  }
}

// The slot's entry is removed only while it still holds this job's token.
void release_slot(Enhancer& enhancer, const std::string& slot, const std::shared_ptr<CancelToken>& token) {
  std::lock_guard lock(enhancer.mutex);
  auto it = enhancer.slots.find(slot);
  // If a newer request has taken the slot, its token replaced this one, and erasing the entry
  // would lose the newer job's token.
  if (it != enhancer.slots.end() && it->second == token) enhancer.slots.erase(it);
}

// The previous holder's token is cancelled, so a new request for the same slot stops the older job
// at its next cancellation check.
std::shared_ptr<CancelToken> take_slot(Enhancer& enhancer, const std::string& slot) {
  auto token = std::make_shared<CancelToken>();
  std::lock_guard lock(enhancer.mutex);
  auto& entry = enhancer.slots[slot];
  if (entry) entry->cancel();
  entry = token;
  return token;
}

bool file_exists(const fs::path& p) {
  std::error_code ec;
  // An error while checking, such as a permission failure, counts as the file not existing.
  return fs::exists(p, ec);
}

Result<void> run_job(const AppHandle& app, const std::string& path, const records::Cleanup& cleanup,
                     const fs::path& final_path, const records::VideoInfo& info, int channels,
                     const std::shared_ptr<CancelToken>& token, const ProgressContext& progress,
                     const EnhanceDeps& deps) {
  std::string input = path;
  if (cleanup.enhance) {
    auto intermediate = enhanced_cache_path(app, path, intermediate_options(cleanup));
    if (!intermediate) return std::move(intermediate).take_error();
    // An intermediate file already in the cache is reused, so denoising and the model download are
    // skipped.
    if (!file_exists(*intermediate)) {
      auto archive = ensure_enhance_model(app, progress, deps.model);
      if (!archive) return std::move(archive).take_error();
      // Cancellation is checked after the model is ensured, which may take a while.
      if (cancelled(token)) return fail(kCancelledText);
      DenoiseJob job;
      job.source = path;
      job.output = *intermediate;
      job.archive = *archive;
      job.strength = static_cast<int>(cleanup.strength);
      job.channels = channels;
      job.duration = info.duration;
      job.token = token;
      job.progress = progress;
      job.ffmpeg = deps.tools.ffmpeg;
      job.runtime = deps.runtime;
      if (auto done = guarded([&] { return denoise_to_flac(job); }); !done) return done;
    }
    // The polish step reads the denoised file instead of the source.
    input = intermediate->string();
  }
  if (cleanup.hum != records::Hum::off || cleanup.boost || cleanup.loudness) {
    PolishJob job;
    job.input = input;
    job.output = final_path;
    job.options = cleanup;
    job.duration = info.duration;
    job.channels = channels;
    job.token = token;
    job.progress = progress;
    job.ffmpeg = deps.tools.ffmpeg;
    if (auto done = guarded([&] { return polish_audio(job); }); !done) return done;
  }
  return {};
}

}  // namespace

EnhanceDeps default_enhance_deps() { return {media::locate_tools(), dfnet_runtime(), enhance_model_source()}; }

// Trims white space and allows one leading plus. Empty text, a second sign, text that is not a
// number, zero and negatives give 1, and higher counts are capped at 2: "6" gives 2, "+2" gives 2,
// "++2" gives 1.
int parse_channel_count(std::string_view text) {
  std::string_view t = trim_white_space(text);
  if (t.starts_with('+')) t.remove_prefix(1);
  if (t.empty() || t.front() == '-' || t.front() == '+') return 1;
  auto n = parse_int(t);
  if (!n || *n <= 0) return 1;
  return *n > 2 ? 2 : 1 + (*n == 2);
}

// Asks ffprobe for the channel count of the first audio stream as a bare CSV value. A failed run
// counts as one channel.
int probe_channels(const std::string& ffprobe, const std::string& path) {
  auto run = run_collect(ffprobe, {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=channels",
                                   "-of", "csv=p=0", media::input_arg(path)});
  if (!run) return 1;
  return parse_channel_count(run->out);
}

Result<std::string> enhance_audio(const AppHandle& app, Enhancer& enhancer, const std::string& path,
                                  const records::Cleanup& cleanup, const std::optional<std::string>& slot_arg,
                                  const EnhanceDeps& deps) {
  if (nothing_on(cleanup)) return fail("No sound cleanup is switched on.");
  const std::string slot = slot_arg.value_or(default_enhance_slot);

  auto info = media::get_video_info(path, deps.tools);
  if (!info) return std::move(info).take_error();
  if (!info->has_audio) return fail("This file has no sound to enhance.");

  auto final_path = enhanced_cache_path(app, path, cleanup);
  if (!final_path) return std::move(final_path).take_error();
  if (file_exists(*final_path)) {
    // Refresh the use time, so pruning removes the least recently used files.
    ::utimensat(AT_FDCWD, final_path->c_str(), nullptr, 0);
    return final_path->string();
  }

  // A slot is taken only when there is work to do.
  const auto token = take_slot(enhancer, slot);
  const ProgressContext progress{app, slot};
  const int channels = probe_channels(deps.tools.ffprobe, path);
  Result<void> done = guarded(
      [&] { return run_job(app, path, cleanup, *final_path, *info, channels, token, progress, deps); });
  // The slot is released before the result is checked, so failed and cancelled jobs also free it.
  release_slot(enhancer, slot, token);
  if (!done) return std::move(done).take_error();

  // Pruning runs only after a success, and it is given the new file's path along with the limit.
  prune_enhanced_cache(final_path->parent_path(), enhanced_cache_limit, *final_path);
  return final_path->string();
}

}  // namespace lirvane::enhance
