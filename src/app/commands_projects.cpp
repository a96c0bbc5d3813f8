// Command rows of the project library.
#include "app/command.h"
#include "projects/project_commands.h"

namespace lirvane::app {

namespace {

// Turns a void result into a null reply, or rejects with its error text unchanged.
Reply done(Result<void> r) {
  if (!r) return std::move(r).take_error();
  return nullptr;
}

}  // namespace

void add_commands_projects(CommandRegistry& registry) {
  // Rows that only touch the project library's files are quick and run on the delivering thread;
  // capturing a thumbnail from a video and revealing the folder are tasks on worker threads.
  registry.add({"read_project", Kind::quick, [](Invocation& in) -> Reply {
                  LIRVANE_ARG(id, in.text("id"));
                  auto doc = read_project(in.app(), id);
                  if (!doc) return std::move(doc).take_error();
                  return ordered_json(*doc);
                }});
  registry.add({"list_projects", Kind::quick, [](Invocation& in) -> Reply {
                  auto entries = list_project_entries(in.app());
                  if (!entries) return std::move(entries).take_error();
                  ordered_json out = ordered_json::array();
                  // Each entry becomes JSON through project_entry_json, in the order
                  // list_project_entries returns them.
                  for (const ProjectEntry& e : *entries) out.push_back(project_entry_json(e));
                  return out;
                }});
  registry.add({"write_project", Kind::quick, [](Invocation& in) -> Reply {
                  LIRVANE_ARG(id, in.text("id"));
                  // meta and data may be any JSON, null included, and are not decoded further here
                  // before write_project receives them.
                  LIRVANE_ARG(meta, in.value("meta"));
                  LIRVANE_ARG(data, in.value("data"));
                  return done(write_project(in.app(), id, meta, data));
                }});
  registry.add({"delete_project", Kind::quick, [](Invocation& in) -> Reply {
                  LIRVANE_ARG(id, in.text("id"));
                  return done(delete_project(in.app(), id));
                }});
  registry.add({"copy_project_thumbnail", Kind::quick, [](Invocation& in) -> Reply {
                  // fromId is decoded first, so its error wins when both ids are bad.
                  LIRVANE_ARG(from, in.text("fromId"));
                  LIRVANE_ARG(to, in.text("toId"));
                  return done(copy_project_thumbnail(in.app(), from, to));
                }});
  // projects_stats returns no Result here, so this row always resolves with its JSON.
  registry.add({"get_projects_stats", Kind::quick,
                [](Invocation& in) -> Reply { return projects_stats_json(projects_stats(in.app())); }});
  registry.add({"capture_project_thumbnail", Kind::task, [](Invocation& in) -> Reply {
                  LIRVANE_ARG(id, in.text("id"));
                  // The video must name a regular file after links, checked before any capture
                  // work; the reply is the path capture_project_thumbnail returns.
                  LIRVANE_ARG(video, in.media_path("videoPath"));
                  LIRVANE_ARG(time, in.number("timeSeconds"));
                  auto path = capture_project_thumbnail(in.app(), id, video, time);
                  if (!path) return std::move(path).take_error();
                  return *path;
                }});
  // Takes no arguments; only the application handle reaches reveal_projects_dir.
  registry.add({"reveal_projects_dir", Kind::task,
                [](Invocation& in) -> Reply { return done(reveal_projects_dir(in.app())); }});
}

}  // namespace lirvane::app
