/*
 * Builds the process-wide command table from the registered rows and routes each call to its
 * handler. command_table builds the table once, on first use, and the constructor aborts the
 * process on a malformed row. invoke_handler runs quick rows on the calling thread and task rows
 * on a detached thread. In both cases run_guarded turns exceptions into failure replies. dispatch
 * adds a "not found" answer on top of invoke_handler. Start-up tasks get one detached thread each,
 * and shutdown hooks run in order on the caller's thread.
 */
#include "app/dispatcher.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include "base/guard.h"
#include "base/log.h"

namespace lirvane::app {

CommandTable::CommandTable(CommandRegistry registry)
    : rows_(std::move(registry.rows())),
      hooks_(std::move(registry.hooks())),
      startup_(std::move(registry.startup_tasks())) {
  // A malformed table stops the process at construction instead of misrouting calls later.
  auto die = [](std::string_view name, const char* why) {
    std::fprintf(stderr, "command table: row %.*s %s\n", static_cast<int>(name.size()), name.data(), why);
    std::abort();
  };
  // Sorting by name length makes rows of one length contiguous, which the by_length_ ranges need;
  // stable_sort keeps registration order within a length.
  std::stable_sort(rows_.begin(), rows_.end(),
                   [](const CommandRow& a, const CommandRow& b) { return a.name.size() < b.name.size(); });
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const auto& row = rows_[i];
    if (row.name.size() < min_command_name || row.name.size() > max_command_name) die(row.name, "has a name of 9 to 25 bytes");
    if (!row.run) die(row.name, "has no handler");
    // Each row is compared with every earlier row, so any duplicated name aborts.
    for (std::size_t j = 0; j < i; ++j)
      if (rows_[j].name == row.name) die(row.name, "is listed twice");
  }
  // For every length a half-open index range into rows_ is stored. With names of lengths 12, 12
  // and 15, length 12 gets [0,2), length 15 gets [2,3), and length 13 gets the empty [3,3),
  // because find_if returns the end for a missing length. Indices are stored as 16-bit values.
  for (std::size_t len = 0; len <= max_command_name; ++len) {
    auto first = std::find_if(rows_.begin(), rows_.end(), [&](const CommandRow& r) { return r.name.size() == len; });
    auto last = std::find_if(first, rows_.end(), [&](const CommandRow& r) { return r.name.size() != len; });
    by_length_[len] = {static_cast<std::uint16_t>(first - rows_.begin()), static_cast<std::uint16_t>(last - rows_.begin())};
  }
}

const CommandRow* CommandTable::find(std::string_view name) const {
  // The length check comes before indexing by_length_, so no name length outside the stored
  // lengths is used as an index; a match then needs only a scan of the rows of that exact length.
  if (name.size() < min_command_name || name.size() > max_command_name) return nullptr;
  auto [begin, end] = by_length_[name.size()];
  for (auto i = begin; i < end; ++i)
    if (rows_[i].name == name) return &rows_[i];
  return nullptr;
}

const CommandTable& command_table() {
  // A function-local static is initialised once, even with concurrent first calls; later calls
  // return the same table.
  static const CommandTable table = [] {
    CommandRegistry registry;
    add_all_command_groups(registry);
    return CommandTable(std::move(registry));
  }();
  return table;
}

namespace {

Reply run_guarded(const CommandRow& row, Call& call, Services& services) {
  try {
    // The Invocation is built inside the try, so a failure while constructing it also becomes a
    // failure reply naming the command.
    Invocation invocation(row.name, call, services);
    return row.run(invocation);
  } catch (const std::exception& e) {
    log::error("lirvane::app", "a command threw an exception");
    return fail("Command " + std::string(row.name) + " failed unexpectedly: " + e.what());
  } catch (...) {
    return fail("Command " + std::string(row.name) + " failed unexpectedly.");
  }
}

}  // namespace

// Returns false only for an unknown name, and reply is then never called. A quick row is answered
// before this returns. For a task row it returns true at once and reply is called later from the
// worker thread, or here if the thread cannot be created.
bool invoke_handler(const CommandTable& table, Services& services, Call call, Responder reply) {
  const CommandRow* row = table.find(call.name);
  if (!row) return false;
  if (row->kind == Kind::quick) {
    reply(run_guarded(*row, call, services));
    return true;
  }
  // The responder is shared so that it survives a failed thread start and still answers.
  auto responder = std::make_shared<Responder>(std::move(reply));
  try {
    // The thread keeps a pointer into the static table and a reference to services, so both must
    // outlive every detached command.
    std::thread([row, call = std::move(call), &services, responder]() mutable {
      // Answering may fail too (a reply too large to write); the call then gets that text.
      if (auto failed = catch_all([&] { (*responder)(run_guarded(*row, call, services)); })) {
        log::error("lirvane::app", "a command's reply could not be sent");
        (void)catch_all([&] { (*responder)(fail("Command " + std::string(row->name) + " failed unexpectedly: " + *failed)); });
      }
    }).detach();
  } catch (const std::exception& e) {
    (*responder)(fail("Could not start the command " + std::string(row->name) + ": " + e.what()));
  }
  return true;
}

// The name is copied before call is moved away. reply sits behind a shared pointer, so it is still
// here to answer "not found" after a wrapper around it was handed to invoke_handler.
void dispatch(const CommandTable& table, Services& services, Call call, Responder reply) {
  std::string name = call.name;
  auto shared = std::make_shared<Responder>(std::move(reply));
  if (!invoke_handler(table, services, std::move(call), [shared](Reply r) { (*shared)(std::move(r)); })) {
    (*shared)(fail("Command " + name + " not found"));
  }
}

// Each task gets its own copy of app and its own detached thread. A task that throws is only
// logged, and a thread that cannot be created is logged while the remaining tasks still start.
void start_startup_tasks(const CommandTable& table, const AppHandle& app) {
  for (const auto& task : table.startup_tasks()) {
    try {
      std::thread([task, app] {
        try {
          task(app);
        } catch (...) {
          log::warn("lirvane::app", "a start-up task failed");
        }
      }).detach();
    } catch (const std::exception&) {
      log::warn("lirvane::app", "could not start a start-up task");
    }
  }
}

void run_shutdown_hooks(const CommandTable& table, Services& services) {
  // Hooks run in table order on the calling thread; an exception from one propagates and skips the
  // rest.
  for (const auto& hook : table.shutdown_hooks()) hook(services);
}

}  // namespace lirvane::app
