/*
 * Decodes the source with one FFmpeg process into interleaved 32-bit float samples at 48 kHz,
 * splits each hop into one block per channel, runs every block through that channel's own model
 * instance, and pipes the clamped, re-interleaved result into a second FFmpeg that writes FLAC to
 * a temporary file, which is moved onto the output only at the end. Pipeline owns both processes,
 * their log drains and the temporary path, so every early return kills the processes, and a return
 * through abort also deletes the partial file. The model runtime is swappable through
 * DenoiseRuntime. Progress goes out in whole-percent steps, held at 99 until the file is in place.
 */
#include "enhance/denoise.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "base/number.h"
#include "base/os_error.h"
#include "base/process.h"
#include "base/utf8.h"
#include "enhance/cache.h"
#include "enhance/polish.h"
#include "media/tools.h"

namespace lirvane::enhance {

namespace fs = std::filesystem;

namespace {

// Matches the "-ar 48000" of both FFmpeg argument lists; turns the duration in seconds into an
// expected count of sample frames.
constexpr double kSampleRate = 48000;

// The two FFmpeg processes and the threads that drain their logs. Destroying it kills what
// still runs first, so the drains always see their streams end.
struct Pipeline {
  std::optional<Child> decoder, encoder;
  std::optional<StreamDrain> decoder_log, encoder_log;
  fs::path temp;

  ~Pipeline() {
    if (decoder) decoder->kill();
    if (encoder) encoder->kill();
    // Without these explicit resets the members would be destroyed in reverse order, so the
    // drains, declared after the children, would be torn down before the kills above ran.
    decoder_log.reset();
    encoder_log.reset();
  }
  // Kills both processes, waits for them and deletes the temporary file.
  Error abort(std::string message) {
    if (decoder) {
      decoder->kill();
      decoder->wait();
    }
    if (encoder) {
      encoder->kill();
      encoder->wait();
    }
    std::error_code ec;
    // The error_code overload keeps a failed delete from throwing; an empty path means no file was
    // made yet or it was already moved into place.
    if (!temp.empty()) fs::remove(temp, ec);
    return fail(std::move(message));
  }
};

// Reads until `buf` is full or the stream ends. The count read, or the errno of a failure.
Result<std::size_t> fill(int fd, std::vector<char>& buf) {
  std::size_t got = 0;
  while (got < buf.size()) {
    const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

}  // namespace

// The model travels as a type-erased shared_ptr<const void>, and create_instance casts it back, so
// only models from this runtime's load_model may be passed to it.
DenoiseRuntime dfnet_runtime() {
  DenoiseRuntime rt;
  rt.load_model = [](const fs::path& archive) -> Result<DenoiseRuntime::Model> {
    auto model = dfnet::load_model(archive);
    if (!model) return std::move(model).take_error();
    return DenoiseRuntime::Model(*model);
  };
  rt.create_instance = [](const DenoiseRuntime::Model& model,
                          const dfnet::RuntimeParams& params) -> Result<DenoiseInstance> {
    auto typed = std::static_pointer_cast<const dfnet::Model>(model);
    auto created = dfnet::create_instance(typed, params);
    if (!created) return std::move(created).take_error();
    // The instance is moved into a shared_ptr because the lambda below must be copyable to fit in
    // std::function, which a captured unique_ptr would not be.
    std::shared_ptr<dfnet::Instance> instance(created->release(), dfnet::InstanceDeleter{});
    DenoiseInstance out;
    out.sizes = dfnet::frame_sizes(*instance);
    out.process = [instance](std::span<const float> in, std::span<float> out_samples) -> Result<void> {
      // The local SNR that process_hop returns is discarded here.
      auto snr = dfnet::process_hop(*instance, in, out_samples);
      if (!snr) return std::move(snr).take_error();
      return {};
    };
    return out;
  };
  return rt;
}

float attenuation_limit_db(int strength_index) {
  static constexpr float limits[3] = {12.f, 24.f, 100.f};
  // An out-of-range index takes the nearest strength: 5 gives 100 dB, which create_instance treats
  // as no limit at all.
  return limits[std::clamp(strength_index, 0, 2)];
}

dfnet::RuntimeParams denoise_params(int strength_index) {
  dfnet::RuntimeParams p;
  // One channel per instance, because denoise_to_flac creates a separate instance for each channel
  // of the audio.
  p.channels = 1;
  p.post_filter = false;
  p.post_filter_beta = 0.02f;
  p.atten_lim_db = attenuation_limit_db(strength_index);
  // These three thresholds are compared with each frame's local SNR in process_hop: below -15 dB
  // the frame counts as noise only, and above 35 dB the band gains and the deep filter are
  // skipped.
  p.min_db_thresh = -15.f;
  p.max_db_erb_thresh = 35.f;
  p.max_db_df_thresh = 35.f;
  p.reduce_mask = dfnet::MaskReduction::mean;
  return p;
}

DenoiseDelay denoise_delay(const dfnet::FrameSizes& s) {
  DenoiseDelay d;
  // With a lookahead of 2, a hop of 480 and an FFT of 960: 2 * 480 + 960 - 480 = 1440 samples
  // dropped, and 1440 / 480 + 2 = 5 silent frames at most. The hop guard avoids a division by
  // zero; denoise_to_flac rejects such hops anyway.
  d.delay = s.lookahead * s.hop_size + s.fft_size - s.hop_size;
  d.flush_frames = s.hop_size > 0 ? d.delay / s.hop_size + 2 : 2;
  return d;
}

std::vector<std::string> decoder_args(const std::string& source, int channels) {
  // Only the first audio stream is taken, resampled and mixed to the channel count, and written
  // raw as f32le to stdout.
  return {"-nostdin", "-v", "error", "-i", media::input_arg(source), "-vn", "-map", "0:a:0",
          "-ar", "48000", "-ac", format_int(channels), "-f", "f32le", "-"};
}

std::vector<std::string> encoder_args(int channels, const std::string& output) {
  // "-y" is needed because the output is the private file already created empty, and overwriting
  // it keeps that file's mode.
  return {"-nostdin", "-v", "error", "-y", "-f", "f32le", "-ar", "48000", "-ac", format_int(channels),
          "-i", "-", "-c:a", "flac", media::input_arg(output)};
}

Result<void> denoise_to_flac(const DenoiseJob& job) {
  // A job whose runtime has no load_model gets the real runtime.
  const DenoiseRuntime runtime = job.runtime.load_model ? job.runtime : dfnet_runtime();
  const int N = std::clamp(job.channels, 1, 2);

  auto model = runtime.load_model(job.archive);
  if (!model) return fail("The voice model could not be loaded: " + model.error());
  std::vector<DenoiseInstance> instances;
  for (int c = 0; c < N; ++c) {
    auto instance = runtime.create_instance(*model, denoise_params(job.strength));
    if (!instance) return fail("The voice model could not start: " + instance.error());
    instances.push_back(std::move(*instance));
  }
  // Every instance comes from the same model with the same settings, so the first one's sizes hold
  // for all.
  const dfnet::FrameSizes sizes = instances[0].sizes;
  // This guard protects the flush count and the hop-sized buffers below, which need a positive
  // hop.
  if (sizes.hop_size <= 0) return fail("The voice model could not start: its hop size is not positive");
  const auto [delay, flush_frames] = denoise_delay(sizes);
  const std::size_t H = static_cast<std::size_t>(sizes.hop_size);

  Pipeline p;
  {
    SpawnOptions options;
    options.pipe_stdout = true;
    options.pipe_stderr = true;
    auto decoder = Child::spawn(job.ffmpeg, decoder_args(job.source, N), options);
    if (!decoder) return fail("FFmpeg could not start: " + decoder.error());
    p.decoder.emplace(std::move(*decoder));
  }
  // Decoder messages are drained from the start so that FFmpeg cannot block on a full stderr pipe.
  p.decoder_log.emplace(std::move(p.decoder->stderr_pipe()));
  p.temp = part_flac_name(job.output);
  // From here on, failures go through abort, because the decoder is already running.
  if (auto made = create_private_file(p.temp); !made) return p.abort("FFmpeg could not start: " + made.error());
  {
    SpawnOptions options;
    options.pipe_stdin = true;
    options.pipe_stdout = false;
    options.pipe_stderr = true;
    auto encoder = Child::spawn(job.ffmpeg, encoder_args(N, p.temp.string()), options);
    if (!encoder) return p.abort("FFmpeg could not start: " + encoder.error());
    p.encoder.emplace(std::move(*encoder));
  }
  p.encoder_log.emplace(std::move(p.encoder->stderr_pipe()));
  if (!p.decoder->stdout_pipe()) return p.abort("No audio from ffmpeg");
  if (!p.encoder->stdin_pipe()) return p.abort("Cannot write to ffmpeg");
  const int from_decoder = p.decoder->stdout_pipe().get();

  // One hop of interleaved input frames at 4 bytes per float. The float buffers are planar:
  // channel c occupies [c*H, c*H + H).
  std::vector<char> in_bytes(H * static_cast<std::size_t>(N) * 4);
  std::vector<float> in(H * static_cast<std::size_t>(N)), out(in.size());
  std::vector<char> out_bytes;
  out_bytes.reserve(in_bytes.size());
  // Both counts are in sample frames per channel; the output is cut to exactly read_samples
  // frames.
  std::uint64_t read_samples = 0, written = 0;
  // to_drop spans hops: with a delay of 1440 and H of 480, the first three hops write nothing.
  int to_drop = delay, flush_left = flush_frames;
  bool ended = false;
  double last_pct = -1;
  // The floor of 1 keeps an unknown duration of 0 from dividing by zero.
  const double expected = std::max(job.duration * kSampleRate, 1.0);

  for (;;) {
    if (cancelled(job.token)) return p.abort(kCancelledText);
    std::size_t got = 0;
    // Once the stream has ended, nothing more is read, and each hop feeds zeros to let the model's
    // delayed tail out.
    if (!ended) {
      auto filled = fill(from_decoder, in_bytes);
      if (!filled) return p.abort(filled.error());
      got = *filled;
    }
    const std::size_t s = got / (static_cast<std::size_t>(N) * 4);
    // A short read can only mean the end of the stream, as fill shows.
    if (got < in_bytes.size()) ended = true;
    // Only hops with no samples at all use up the flush allowance, so the last partial hop is
    // always processed; the loop stops when the allowance runs out even if fewer than read_samples
    // frames were written.
    if (ended && s == 0) {
      if (flush_left == 0) break;
      --flush_left;
    }
    for (std::size_t t = 0; t < H; ++t)
      for (int c = 0; c < N; ++c) {
        float v = 0;
        // memcpy reads each float out of the char buffer without alignment or aliasing problems;
        // positions past s stay zero.
        if (t < s) std::memcpy(&v, in_bytes.data() + (t * N + c) * 4, 4);
        in[c * H + t] = v;
      }
    read_samples += s;
    for (int c = 0; c < N; ++c) {
      auto done = instances[c].process(std::span<const float>(in.data() + c * H, H),
                                       std::span<float>(out.data() + c * H, H));
      if (!done) return p.abort("The voice model failed: " + done.error());
    }
    out_bytes.clear();
    for (std::size_t t = 0; t < H; ++t) {
      if (to_drop > 0) {
        --to_drop;
        continue;
      }
      // Before the end, written always trails read_samples because of the dropped delay, so this
      // cut only trims the tail after the end.
      if (written >= read_samples && ended) break;
      for (int c = 0; c < N; ++c) {
        const float v = std::clamp(out[c * H + t], -1.f, 1.f);
        const char* b = reinterpret_cast<const char*>(&v);
        out_bytes.insert(out_bytes.end(), b, b + 4);
      }
      ++written;
    }
    // Hops lying entirely inside the dropped delay produce no bytes and are not written.
    if (!out_bytes.empty() && !p.encoder->write_stdin(out_bytes.data(), out_bytes.size()))
      return p.abort("FFmpeg stopped taking the cleaned audio");
    // Held at 99 here; 100 is sent only after the file is moved into place. Only a rise of a full
    // point sends progress.
    const double pct = std::min(static_cast<double>(read_samples) / expected * 100.0, 99.0);
    if (pct - last_pct >= 1) {
      send_progress(job.progress, "process", pct);
      last_pct = pct;
    }
    if (ended && written >= read_samples) break;
  }

  // Closing stdin tells the encoder its input is over so it can finish the file; both loop exits
  // come after the decoder's stream ended.
  p.encoder->close_stdin();
  p.decoder->stdout_pipe().reset();
  const ExitStatus decoded = p.decoder->wait();
  const std::string decoder_log = utf8_repair(p.decoder_log->finish());
  // An exit with success but zero samples is also a failure. The message uses the last four log
  // lines, or the exit description, or "no samples".
  if (!decoded.success() || read_samples == 0) {
    std::string message = "FFmpeg could not read the sound: ";
    const std::string tail = last_lines(trim_white_space(decoder_log), 4);
    message += tail.empty() ? (decoded.success() ? "no samples" : describe(decoded)) : tail;
    return p.abort(std::move(message));
  }
  const std::string encoder_log = utf8_repair(p.encoder_log->finish());
  const ExitStatus encoded = p.encoder->wait();
  if (!encoded.success()) {
    std::string tail(trim_white_space(encoder_log));
    return p.abort("FFmpeg could not save the cleaned audio: " + (tail.empty() ? describe(encoded) : tail));
  }
  // Both processes have already exited here, so this failure returns directly instead of going
  // through abort.
  if (auto moved = replace_file(p.temp, job.output); !moved) return moved;
  p.temp.clear();
  // Full progress is reported only once the finished file stands at the output path.
  send_progress(job.progress, "process", 100);
  return {};
}

}  // namespace lirvane::enhance
