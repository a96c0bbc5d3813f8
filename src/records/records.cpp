/*
 * Converts the app's records to JSON and reads them back. Writers build ordered_json objects whose
 * keys come out in the order they are assigned, and pass floating-point fields through
 * finite_or_null. Readers are table-driven: each struct has an array of FieldRule entries that
 * read_struct applies to either a keyed object or a positional array. Each enum has a name table
 * that read_enum accepts as a bare string or as a one-key object with a null value. Every reader
 * stops at the first failing value and returns its error.
 */
#include "records/records.h"

#include <string>

namespace lirvane::records {

// ---- writing ----

ordered_json to_json(const Word& w) {
  ordered_json o = ordered_json::object();
  o["text"] = w.text;
  o["start"] = finite_or_null(w.start);
  o["end"] = finite_or_null(w.end);
  o["confidence"] = finite_or_null(w.confidence);
  return o;
}

ordered_json to_json(const std::vector<Word>& words) {
  ordered_json a = ordered_json::array();
  for (const auto& w : words) a.push_back(to_json(w));
  return a;
}

ordered_json to_json(const VideoInfo& v) {
  ordered_json o = ordered_json::object();
  o["path"] = v.path;
  o["filename"] = v.filename;
  o["width"] = v.width;
  o["height"] = v.height;
  o["duration"] = finite_or_null(v.duration);
  o["file_size_mb"] = finite_or_null(v.file_size_mb);
  o["fps"] = finite_or_null(v.fps);
  o["codec"] = v.codec;
  o["audio_only"] = v.audio_only;
  o["has_audio"] = v.has_audio;
  return o;
}

ordered_json to_json(const ModelInfo& m) {
  ordered_json o = ordered_json::object();
  o["name"] = m.name;
  o["display_name"] = m.display_name;
  o["size_mb"] = m.size_mb;
  o["is_installed"] = m.is_installed;
  // An absent size is written as null rather than left out, so the key is present in every model
  // object.
  o["file_size_bytes"] = m.file_size_bytes ? ordered_json(*m.file_size_bytes) : ordered_json(nullptr);
  o["download_url"] = m.download_url;
  return o;
}

ordered_json to_json(const FontInfo& f) {
  ordered_json o = ordered_json::object();
  o["name"] = f.name;
  o["path"] = f.path;
  o["family_name"] = f.family_name;
  o["custom"] = f.custom;
  return o;
}

ordered_json to_json(const GpuInfo& g) {
  ordered_json o = ordered_json::object();
  o["available"] = g.available;
  o["encoder"] = g.encoder;
  o["name"] = g.name;
  return o;
}

ordered_json to_json(const TranslationResult& r) {
  ordered_json o = ordered_json::object();
  o["words"] = to_json(r.words);
  o["sentences"] = to_json(r.sentences);
  return o;
}

ordered_json to_json(const TransliterationResult& r) {
  ordered_json o = ordered_json::object();
  o["words"] = to_json(r.words);
  o["converted"] = r.converted;
  o["total"] = r.total;
  return o;
}

ordered_json to_json(const ExportProgress& p) {
  ordered_json o = ordered_json::object();
  o["percent"] = finite_or_null(p.percent);
  o["current_time"] = finite_or_null(p.current_time);
  o["total_duration"] = finite_or_null(p.total_duration);
  return o;
}

// ---- reading ----

namespace {

// The rule's place in its array is also the element index in the array form. `required` is checked
// only for the object form; the array form uses `min_elements` instead.
template <typename T>
struct FieldRule {
  std::string_view name;
  bool required;
  Result<void> (*read)(T& record, const json& value);
};

// On failure the field is left as it was and the read error is passed on unchanged.
template <typename F, typename R>
Result<void> assign(F& field, Result<R> read) {
  if (!read) return std::move(read).take_error();
  field = std::move(*read);
  return {};
}

// The two forms of a record: an object read by key, or an array read in field order.
// `min_elements` is how many leading array elements are required (the rest have defaults).
template <typename T, std::size_t N>
Result<T> read_struct(const json& v, std::string_view struct_name, const std::array<FieldRule<T>, N>& fields,
                      std::size_t min_elements = N) {
  T record{};
  if (v.is_object()) {
    // Keys that match no rule are skipped without error; `seen` marks only the rules that matched.
    std::array<bool, N> seen{};
    for (auto it = v.begin(); it != v.end(); ++it) {
      for (std::size_t i = 0; i < N; ++i) {
        if (it.key() != fields[i].name) continue;
        // The first bad value aborts the whole record, even if a required field is also missing.
        if (auto r = fields[i].read(record, it.value()); !r) return std::move(r).take_error();
        seen[i] = true;
        break;
      }
    }
    // Optional fields that were not seen keep the value they got from `T record{}`.
    for (std::size_t i = 0; i < N; ++i)
      if (fields[i].required && !seen[i]) return fail(missing_field(fields[i].name));
    return record;
  }
  if (v.is_array()) {
    const std::size_t n = v.size();
    // Elements are read before the length is checked, so a bad element is reported ahead of a
    // wrong length. For example, with Cleanup's minimum of 2, `[true]` reads "enhance" and then
    // fails with "struct Cleanup with 5 elements". A 6-element array reads all five fields and
    // then fails on the excess.
    for (std::size_t i = 0; i < n && i < N; ++i)
      if (auto r = fields[i].read(record, v[i]); !r) return std::move(r).take_error();
    if (n < min_elements) {
      return fail(invalid_length(n, std::string(struct_name) + " with " + std::to_string(N) + " elements"));
    }
    if (n > N) return fail(invalid_length(n, "fewer elements in array"));
    return record;
  }
  // Strings, numbers, booleans and null are all refused here.
  return fail(invalid_type(v, struct_name));
}

// A unit-variant enumeration: the value's string, or {"variant": null}.
template <typename E, std::size_t N>
Result<E> read_enum(const json& v, std::string_view enum_name, const std::array<std::string_view, N>& names) {
  // The index of a name in `names` is cast to E, so the table must list names in the enum's
  // declaration order.
  auto lookup = [&](const std::string& s) -> std::optional<E> {
    for (std::size_t i = 0; i < N; ++i)
      if (s == names[i]) return static_cast<E>(i);
    return std::nullopt;
  };
  auto unknown = [&]() { return fail(unknown_variant(names)); };
  if (v.is_string()) {
    if (auto e = lookup(v.get_ref<const std::string&>())) return *e;
    return unknown();
  }
  // An object must hold exactly one key: `{}` falls through to the type error. A variant with a
  // non-null payload is refused as not a unit variant.
  if (v.is_object() && v.size() == 1) {
    auto it = v.begin();
    auto e = lookup(it.key());
    if (!e) return unknown();
    if (!it.value().is_null()) return fail(invalid_type(it.value(), "unit variant"));
    return *e;
  }
  return fail(invalid_type(v, enum_name));
}

// All four fields are required, so the array form needs exactly four elements.
const std::array<FieldRule<Word>, 4> word_fields{{
    {"text", true, [](Word& w, const json& v) { return assign(w.text, read_string(v)); }},
    {"start", true, [](Word& w, const json& v) { return assign(w.start, read_f64(v)); }},
    {"end", true, [](Word& w, const json& v) { return assign(w.end, read_f64(v)); }},
    {"confidence", true, [](Word& w, const json& v) { return assign(w.confidence, read_f64(v)); }},
}};

// The JSON key is "apiKey", while the struct member is `api_key`.
const std::array<FieldRule<LlmConfig>, 3> llm_fields{{
    {"provider", true, [](LlmConfig& c, const json& v) { return assign(c.provider, read_string(v)); }},
    {"apiKey", true, [](LlmConfig& c, const json& v) { return assign(c.api_key, read_string(v)); }},
    {"model", true, [](LlmConfig& c, const json& v) { return assign(c.model, read_string(v)); }},
}};

// Band and Crop share these rules, so both need `x`, `y`, `w` and `h` members that can take the
// result of read_u32.
template <typename R>
const std::array<FieldRule<R>, 4> rect_fields{{
    {"x", true, [](R& r, const json& v) { return assign(r.x, read_u32(v)); }},
    {"y", true, [](R& r, const json& v) { return assign(r.y, read_u32(v)); }},
    {"w", true, [](R& r, const json& v) { return assign(r.w, read_u32(v)); }},
    {"h", true, [](R& r, const json& v) { return assign(r.h, read_u32(v)); }},
}};

const std::array<FieldRule<Glass>, 2> glass_fields{{
    {"sigma", true, [](Glass& g, const json& v) { return assign(g.sigma, read_f64(v)); }},
    {"opacity", true, [](Glass& g, const json& v) { return assign(g.opacity, read_f64(v)); }},
}};

// Only "enhance" and "strength" are required. In the array form this order fixes the positions, so
// reordering these rules changes how existing arrays are read.
const std::array<FieldRule<Cleanup>, 5> cleanup_fields{{
    {"enhance", true, [](Cleanup& c, const json& v) { return assign(c.enhance, read_bool(v)); }},
    {"strength", true, [](Cleanup& c, const json& v) { return assign(c.strength, read_strength(v)); }},
    {"hum", false, [](Cleanup& c, const json& v) { return assign(c.hum, read_hum(v)); }},
    {"boost", false, [](Cleanup& c, const json& v) { return assign(c.boost, read_bool(v)); }},
    {"loudness", false, [](Cleanup& c, const json& v) { return assign(c.loudness, read_bool(v)); }},
}};

}  // namespace

Result<Word> read_word(const json& v) { return read_struct(v, "struct Word", word_fields); }

// One bad item fails the whole list; no partial list is returned.
Result<std::vector<Word>> read_word_list(const json& v) {
  if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
  std::vector<Word> words;
  words.reserve(v.size());
  for (const auto& item : v) {
    auto w = read_word(item);
    if (!w) return std::move(w).take_error();
    words.push_back(std::move(*w));
  }
  return words;
}

Result<LlmConfig> read_llm_config(const json& v) { return read_struct(v, "struct LlmConfig", llm_fields); }
Result<Band> read_band(const json& v) { return read_struct(v, "struct Band", rect_fields<Band>); }
Result<Crop> read_crop(const json& v) { return read_struct(v, "struct Crop", rect_fields<Crop>); }
Result<Glass> read_glass(const json& v) { return read_struct(v, "struct Glass", glass_fields); }

Result<OutputFormat> read_output_format(const json& v) {
  return read_enum<OutputFormat>(v, "enum OutputFormat", output_format_names);
}
Result<Strength> read_strength(const json& v) { return read_enum<Strength>(v, "enum Strength", strength_names); }
Result<Hum> read_hum(const json& v) { return read_enum<Hum>(v, "enum Hum", hum_names); }

// Passing 2 lets the array form stop after "strength"; `[true, s]` then reads with defaults for
// the last three fields.
Result<Cleanup> read_cleanup(const json& v) { return read_struct(v, "struct Cleanup", cleanup_fields, 2); }

}  // namespace lirvane::records
