// Which files count as media, and the plain frames of audio-only projects.

export const video_extensions = ["mp4", "avi", "mkv", "mov", "webm", "wmv", "flv"];
export const audio_extensions = ["mp3", "wav", "m4a", "aac", "flac", "ogg", "opus"];

export const media_file_filters = [
  { name: "Video or audio", extensions: [...video_extensions, ...audio_extensions] },
  { name: "Video", extensions: video_extensions },
  { name: "Audio", extensions: audio_extensions },
];

export const media_format_labels = ["MP4", "MOV", "MKV", "WebM", "MP3", "WAV", "M4A"];

export const audio_frame_presets = [
  { label: "9:16", width: 1080, height: 1920 },
  { label: "1:1", width: 1080, height: 1080 },
  { label: "16:9", width: 1920, height: 1080 },
];

/** The text after the last "." (the whole path when there is none), compared in lower case. */
export function file_extension(path: string): string {
  const dot = path.lastIndexOf(".");
  return (dot < 0 ? path : path.slice(dot + 1)).toLowerCase();
}

export function is_media_file(path: string): boolean {
  const ext = file_extension(path);
  return video_extensions.includes(ext) || audio_extensions.includes(ext);
}

export function is_audio_file(path: string): boolean {
  return audio_extensions.includes(file_extension(path));
}
