#pragma once
// The frame writer: keeps one band-sized picture up to date from caption records and
// writes one picture per output frame to FFmpeg's caption input.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "export/batch.h"
#include "export/channel.h"
#include "export/plan.h"
#include "export/timings.h"

namespace lirvane::exporting {

inline constexpr std::size_t kFrameChannelCapacity = 24;
inline constexpr const char* kOutsideBand = "A caption frame fell outside the caption band.";
inline constexpr const char* kStoppedReading = "FFmpeg stopped reading frames.";
inline constexpr const char* kNoMemoryForBand = "There is not enough memory for the caption band's picture.";

// The writer's recorded failure, shared with the job.
struct WriterError {
  std::mutex mutex;
  std::optional<std::string> text;
  // The failure is FFmpeg no longer taking frames (which is no fault when FFmpeg ended
  // normally because the picture was shorter than the captions).
  bool ffmpeg_stopped = false;
};

// Writes one whole picture; false when the reader no longer accepts bytes.
using FrameSink = std::function<bool(const std::uint8_t* data, std::size_t size)>;

// Runs until the channel closes. After the first failure it drains records without
// writing, so senders are never left blocked. With `timings` it adds its waiting, drawing
// and writing times there. The pictures are written in `layout`; a cleared or never drawn
// pixel is all zero in every plane (transparent).
void run_frame_writer(Receiver<CaptionRecord> records, const FrameSink& sink, Band band,
                      const std::shared_ptr<WriterError>& error, ExportTimings* timings = nullptr,
                      CaptionPixels layout = CaptionPixels::rgba);

}  // namespace lirvane::exporting
