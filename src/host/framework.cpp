/*
 * Turns the page's "plugin:" command calls into desktop actions. handle_framework_call first lets
 * the automation drop through, then checks the allow-list for window "main", then picks a branch
 * by name: dialogs, an existence test, a text write or opening a link. The argument readers take
 * only members of the right JSON type and fall back to defaults or a "missing" error. Dialog
 * answers record the chosen paths in the shared PickedPaths before replying, and the later fs
 * commands consult that record, so the page can touch a path only after it was picked (or, for
 * exists, when it lies inside home). Each branch replies itself or hands reply to a dialog
 * callback.
 */
#include "host/framework.h"

#include "base/atomic_file.h"
#include "config/permissions.h"

namespace lirvane::host {

namespace fs = std::filesystem;

namespace {

// Yields the member only when args is an object and the member is a string; a number or null there
// counts as absent, so callers report it as missing.
std::optional<std::string> text_arg(const json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// For name "plugin:fs|exists" and key "path" this reads "invalid args `path` for command
// `plugin:fs|exists`: missing required key path".
Error missing(const std::string& name, const char* key) {
  return fail("invalid args `" + std::string(key) + "` for command `" + name + "`: missing required key " + key);
}

// Beside a picked source the page may create a subtitle or transcript file, never replace
// one: anything else there needs a path of its own picked in a dialog.
Result<fs::path> new_text_beside_picked(const PickedPaths& picked, const std::string& path) {
  // When the path is not beside a picked source, check_beside's error goes back unchanged.
  auto beside = picked.check_beside(path);
  if (!beside) return beside;
  std::string ext = beside->extension().string();
  // Lower-cased so that "Movie.SRT" matches ".srt".
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool text = ext == ".srt" || ext == ".vtt" || ext == ".ass" || ext == ".txt";
  // A link of that name counts as a file there: it is not replaced either.
  auto taken = exists_without_links(*beside);
  // Refused when the extension is not one of the four text kinds, when the existence test itself
  // fails, or when anything already exists there; only a new text file passes.
  if (!text || !taken || *taken) return fail("forbidden path: " + path);
  return beside;
}

}  // namespace

// A member of the wrong type is skipped, not rejected, so {"options":{"multiple":"yes"}} leaves
// multiple false. A defaultPath with a NUL byte is dropped, because the dialogs pass it on as a C
// string, which would end early. A filter without a name keeps an empty name, and extensions that
// are not strings are skipped.
DialogOptions dialog_options(const json& args) {
  DialogOptions o;
  if (!args.is_object()) return o;
  auto it = args.find("options");
  if (it == args.end() || !it->is_object()) return o;
  const json& opt = *it;
  if (auto t = opt.find("title"); t != opt.end() && t->is_string()) o.title = *t;
  if (auto m = opt.find("multiple"); m != opt.end() && m->is_boolean()) o.multiple = *m;
  if (auto d = opt.find("directory"); d != opt.end() && d->is_boolean()) o.directory = *d;
  if (auto p = opt.find("defaultPath"); p != opt.end() && p->is_string() &&
      p->get_ref<const std::string&>().find('\0') == std::string::npos)
    o.default_path = *p;
  if (auto f = opt.find("filters"); f != opt.end() && f->is_array()) {
    for (const auto& entry : *f) {
      if (!entry.is_object()) continue;
      DialogFilter filter;
      if (auto n = entry.find("name"); n != entry.end() && n->is_string()) filter.name = *n;
      if (auto e = entry.find("extensions"); e != entry.end() && e->is_array())
        for (const auto& ext : *e)
          if (ext.is_string()) filter.extensions.push_back(ext);
      o.filters.push_back(std::move(filter));
    }
  }
  return o;
}

// Every "plugin:" name comes here, including names this handler does not know; those get the "not
// available" answer at the end.
bool is_framework_command(std::string_view name) { return name.starts_with("plugin:"); }

void handle_framework_call(DesktopServices& services, const std::string& name, const json& args, FrameworkReply reply) {
  // Checked before the allow-list, and only when automation_drop is set; otherwise the name goes
  // to the permission check like any other.
  if (name == automation_drop_command && services.automation_drop) {
    auto list = text_arg(args, "uriList");
    if (!list) return reply(missing(name, "uriList"));
    services.automation_drop(*list);
    return reply(ordered_json(nullptr));
  }
  // The page is our own document in window "main" (the channel answers nothing else).
  if (auto allowed = config::check_command(config::ui_permissions(), name, "main", true); !allowed) {
    reply(std::move(allowed).take_error());
    return;
  }
  if (name == "plugin:app|version") {
    reply(ordered_json(services.version));
  } else if (name == "plugin:dialog|open") {
    const DialogOptions options = dialog_options(args);
    // options is copied into the callback because the dialog answers after this call has returned;
    // services is captured by reference, so it must outlive the dialog.
    services.open_dialog(options, [&services, options, reply](std::optional<std::vector<std::string>> paths) {
      if (!paths || paths->empty()) return reply(ordered_json(nullptr));
      // Each chosen path is recorded before the reply, so the page's follow-up fs calls on it pass
      // the picked checks.
      for (const auto& p : *paths) options.directory ? services.picked->add_picked_folder(p) : services.picked->add_source(p);
      // A multi-select answers with an array even for one path; otherwise only the first path goes
      // back.
      if (options.multiple) return reply(ordered_json(*paths));
      reply(ordered_json(paths->front()));
    });
  } else if (name == "plugin:dialog|save") {
    services.save_dialog(dialog_options(args), [&services, reply](std::optional<std::string> path) {
      if (!path) return reply(ordered_json(nullptr));
      // Recorded as a picked file, which write_text_file's check then accepts.
      services.picked->add_file(*path);
      reply(ordered_json(*path));
    });
  } else if (name == "plugin:fs|exists") {
    auto path = text_arg(args, "path");
    if (!path) return reply(missing(name, "path"));
    // Tested where the resolved path leads, with no link followed on the way: a link inside a
    // picked folder answers for itself, not for what lies outside.
    std::optional<fs::path> target = services.picked->may_test(*path);
    // A path that is not picked may still be tested when its resolved form lies inside the home
    // folder.
    if (!target) {
      auto resolved = resolved_path(*path);
      if (resolved && inside_home(*resolved, services.home)) target = resolved;
    }
    if (!target) return reply(fail("forbidden path: " + *path));
    auto found = exists_without_links(*target);
    if (!found) return reply(std::move(found).take_error());
    reply(ordered_json(*found));
  } else if (name == "plugin:fs|write_text_file") {
    auto path = text_arg(args, "path");
    if (!path) return reply(missing(name, "path"));
    auto contents = text_arg(args, "contents");
    if (!contents) return reply(missing(name, "contents"));
    // A path picked in a dialog is written as is; otherwise only a new text file beside a picked
    // source is allowed.
    auto target = services.picked->check(*path);
    if (!target) target = new_text_beside_picked(*services.picked, *path);
    if (!target) return reply(std::move(target).take_error());
    // The path checked is the path written: its folders are opened without following a link.
    if (auto written = write_file_atomic_without_links(*target, *contents); !written)
      return reply(std::move(written).take_error());
    reply(ordered_json(nullptr));
  } else if (name == "plugin:shell|open") {
    auto url = text_arg(args, "path");
    if (!url) return reply(missing(name, "path"));
    if (!is_openable_link(*url)) return reply(fail("This address cannot be opened: only web, mail and phone links are."));
    if (auto opened = services.open_url(*url); !opened) return reply(std::move(opened).take_error());
    reply(ordered_json(nullptr));
  } else {
    // Reached by names that pass the allow-list but have no branch here.
    reply(fail("Command " + name + " is not available in this version of Lirvane."));
  }
}

}  // namespace lirvane::host
