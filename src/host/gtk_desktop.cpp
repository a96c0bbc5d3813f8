// The one file that talks to GTK and WebKitGTK: window, view, the lirvane:// scheme (documents
// and the command channel), navigation policy, event delivery and automation.
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "base/guard.h"
#include "base/log.h"
#include "host/access.h"
#include "host/channel.h"
#include "host/file_server.h"
#include "host/host.h"
#include "host/webkit_version.h"

namespace lirvane::host {

// The desktop's shared state. A shared_ptr owns it, so GLib callbacks that can run after the
// Desktop is gone hold only weak references (see weak_data) and lock them before use. Signal
// handlers on the view and window take the raw pointer instead, since those widgets are destroyed
// with the window.
struct Desktop::Impl : std::enable_shared_from_this<Desktop::Impl> {
  DesktopOptions options;
  // Its origin goes into the content security policy and its base address into the script injected
  // into the page.
  std::unique_ptr<FileServer> files;
  // Sent only with document responses, never with command answers.
  std::string csp;
  std::string file_base;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  // Holds events from emit and the drag handlers until an idle source turns them into one script.
  EventQueue events;
  // The file drag over the view (compared, never dereferenced), whether the page has had its
  // "enter", the data requests made for that "enter" and not answered yet, and a drop waiting
  // for its data.
  GdkDragContext* drag = nullptr;
  bool drag_entered = false;
  // Tells a motion's answer from a drop's: answers that arrive while this is above zero belong to
  // the "enter".
  int enter_requests = 0;
  bool drop_pending = false;
  // Counts WEBKIT_LOAD_STARTED events: the first is the initial load, and each later one is
  // reported as a reload.
  int loads_started = 0;
  // A close asked the page to finish; the timer bounds the wait.
  bool closing = false;
  // The GLib source id of the close timeout; 0 means none is pending.
  guint close_timer = 0;
  // Cancelled by the destructor, so that the before-close script's callback no longer touches the
  // Impl.
  GCancellable* close_cancel = nullptr;
};

// Trailing spaces and colons are cut from GTK's message, and an absent or empty message becomes
// "cannot open display", so the caller always gets readable text.
Result<void> init_toolkit(int* argc, char*** argv) {
  GError* error = nullptr;
  if (!gtk_init_with_args(argc, argv, nullptr, nullptr, nullptr, &error)) {
    std::string text = error ? error->message : "cannot open display";
    if (error) g_error_free(error);
    while (!text.empty() && (text.back() == ' ' || text.back() == ':')) text.pop_back();
    if (text.empty()) text = "cannot open display";
    return fail(text);
  }
  return {};
}

namespace {

using WeakImpl = std::weak_ptr<Desktop::Impl>;

// User data for GLib that outlives the desktop: a weak reference, freed with the source.
gpointer weak_data(Desktop::Impl* impl) { return new WeakImpl(impl->weak_from_this()); }
// The destroy notify paired with weak_data; GLib calls it when the source or handler that holds
// the data goes away.
void free_weak_data(gpointer data) { delete static_cast<WeakImpl*>(data); }
// Empty once the Impl has been freed; every caller returns early then.
std::shared_ptr<Desktop::Impl> lock_data(gpointer data) { return static_cast<WeakImpl*>(data)->lock(); }

// Finishes a scheme request with a body, status and headers; takes `bytes`.
void respond(WebKitURISchemeRequest* request, int status, const char* content_type, std::string bytes,
             const std::string* csp) {
  // The bytes move to the heap so their buffer lives as long as the GBytes; the free function
  // deletes the string when the last reference drops, which may be after this function has
  // returned.
  auto* owned = new std::string(std::move(bytes));
  GBytes* gbytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                              [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(gbytes)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type);
  // no-store keeps the view from caching documents and command answers.
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (csp) soup_message_headers_append(headers, "Content-Security-Policy", csp->c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Only this function's own references are dropped here.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(gbytes);
}

// The message goes out as a JSON string with no CSP: the text Nope becomes "Nope".
void reject_now(WebKitURISchemeRequest* request, int status, const std::string& text) {
  respond(request, status, "application/json", write_json(json(text)), nullptr);
}

// Carries one command call across the asynchronous body read. handle_ipc creates it, and
// on_body_read (on a read error) or deliver_call deletes it.
struct PendingCall {
  WeakImpl impl;                     // the desktop may go while the body is read
  WebKitURISchemeRequest* request;  // owned reference
  IpcRequest call;
};

// Hands the call to options.on_call with a reply that finishes the scheme request on the main
// loop. When the desktop is already gone, or the handler throws, this function sends a 400 itself.
// pending is deleted on every path.
void deliver_call(PendingCall* pending) {
  // The reply may come from any thread; the request is finished on the main loop.
  WebKitURISchemeRequest* request = pending->request;
  // Answered once: by the call, or here when the call threw before answering.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  IpcReply reply = [request, answered](bool ok, std::string text) {
    // The atomic exchange lets exactly one reply through, even when replies race from several
    // threads; a later reply, or the fallback after a throw, is dropped.
    if (answered->exchange(true)) return;
    struct Done {
      WebKitURISchemeRequest* request;
      bool ok;
      std::string text;
    };
    auto* done = new Done{request, ok, std::move(text)};
    // With the default context the callback runs at once when called from the main thread and is
    // queued otherwise; the destroy notify frees Done either way.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, [](gpointer data) -> gboolean {
      auto* d = static_cast<Done*>(data);
      respond(d->request, d->ok ? 200 : 400, "application/json", std::move(d->text), nullptr);
      // Releases the reference taken in handle_ipc; a delivered call releases it only here.
      g_object_unref(d->request);
      return G_SOURCE_REMOVE;
    }, done, [](gpointer data) { delete static_cast<Done*>(data); });
  };
  // Copied because on_call receives the call by move, and the error texts below still need the
  // name.
  const std::string command = pending->call.command;
  // Held for the call, so a handler that closes the desktop does not free it under itself.
  std::shared_ptr<Desktop::Impl> impl = pending->impl.lock();
  if (!impl) {
    // The reply releases the request, so only pending itself is freed here.
    reply(false, write_json(json("The window closed before the command " + command + " could run.")));
    delete pending;
    return;
  }
  auto failed = catch_all([&] { impl->options.on_call(std::move(pending->call), reply); });
  // failed holds the exception's text when on_call threw.
  if (failed) {
    log::error("host", "a command call threw");
    (void)catch_all([&] { reply(false, write_json(json("Command " + command + " failed unexpectedly: " + *failed))); });
  }
  delete pending;
}

// Completes the splice that handle_ipc started; source is the memory stream, and this function
// drops its reference on both paths.
void on_body_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<PendingCall*>(data);
  GError* error = nullptr;
  g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, &error);
  if (error) {
    // Answered directly, so on_call never sees a call whose body could not be read.
    reject_now(pending->request, 400, std::string("Could not read the request body: ") + error->message);
    g_error_free(error);
    g_object_unref(pending->request);
    g_object_unref(source);
    delete pending;
    return;
  }
  auto* memory = G_MEMORY_OUTPUT_STREAM(source);
  const gsize size = g_memory_output_stream_get_data_size(memory);
  const char* data_ptr = static_cast<const char*>(g_memory_output_stream_get_data(memory));
  // The data pointer may be null for an empty body; an empty string is used then.
  pending->call.body.assign(data_ptr ? data_ptr : "", size);
  g_object_unref(source);
  deliver_call(pending);
}

void handle_ipc(Desktop::Impl* impl, WebKitURISchemeRequest* request, std::string command) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // A GET, for example, is answered 405 without reaching on_call.
  if (g_strcmp0(method, "POST") != 0) {
    reject_now(request, 405, "The command channel takes POST requests only.");
    return;
  }
  // The reference taken here is released by the reply, or by on_body_read when the body cannot be
  // read.
  auto* pending = new PendingCall{impl->weak_from_this(), WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), {}};
  pending->call.command = std::move(command);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char *name, *value;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
      std::string lower(name);
      // Lower-cased so that lookups match whatever case the page sent, e.g. "Content-Type" becomes
      // "content-type".
      for (auto& c : lower) c = static_cast<char>(g_ascii_tolower(c));
      pending->call.headers.emplace_back(std::move(lower), value);
    }
    const char* type = soup_message_headers_get_content_type(headers, nullptr);
    // A call is raw only when a content type is present and is not application/json in any case.
    // No Content-Type counts as JSON, "Application/JSON" counts as JSON, and
    // "application/octet-stream" is raw.
    pending->call.raw = type && g_ascii_strcasecmp(type, "application/json") != 0;
  }
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  // Without a body the call is delivered at once, with an empty body.
  if (!body) {
    deliver_call(pending);
    return;
  }
  GOutputStream* memory = g_memory_output_stream_new_resizable();
  // Read asynchronously into a growable memory stream so the main loop keeps running; the flags
  // close both streams when the splice ends.
  g_output_stream_splice_async(memory, body,
                               static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                                                     G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
                               G_PRIORITY_DEFAULT, nullptr, on_body_read, pending);
  g_object_unref(body);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  // The web context, and so this handler, outlives the desktop.
  std::shared_ptr<Desktop::Impl> held = lock_data(data);
  if (!held) {
    // 410 once the desktop is gone but the context still routes requests here.
    reject_now(request, 410, "The window has closed.");
    return;
  }
  Desktop::Impl* impl = held.get();
  const std::string path = webkit_uri_scheme_request_get_path(request);
  if (auto command = ipc_command_name(path)) {
    // The channel answers only our own page in our own view.
    WebKitWebView* from = webkit_uri_scheme_request_get_web_view(request);
    const char* page = from ? webkit_web_view_get_uri(from) : nullptr;
    // Requests from another view, from a view with no page yet, or from a page not on the app's
    // own address are refused.
    if (from != impl->view || !page || !is_app_uri(page)) {
      reject_now(request, 403, "Commands are answered only for the application's own page.");
      return;
    }
    handle_ipc(impl, request, std::move(*command));
    return;
  }
  const std::string key = asset_key_for_path(path);
  auto bytes = impl->options.context->assets->get(key);
  if (!bytes) {
    respond(request, 404, "text/plain; charset=utf-8", "Not found", nullptr);
    return;
  }
  // The media type comes from the key, and only these document responses carry the CSP.
  respond(request, 200, std::string(config::mime_type_for(key)).c_str(), std::move(*bytes), &impl->csp);
}

// Response decisions keep WebKit's default handling, signalled by returning FALSE. Navigation and
// new-window decisions go through navigation_verdict. For load the view navigates. For
// open_outside the URL goes to open_link while the view itself stays put. For refuse it is just
// ignored. TRUE tells WebKit the decision was made here.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* impl = static_cast<Desktop::Impl*>(data);
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A missing URI is judged as an empty string.
  const std::string target = uri ? uri : "";
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  switch (navigation_verdict(target, new_window, webkit_navigation_action_is_user_gesture(action))) {
    case NavigationVerdict::load:
      webkit_policy_decision_use(decision);
      return TRUE;
    case NavigationVerdict::open_outside:
      if (impl->options.open_link) {
        // A failure is only logged; the page stays as it was.
        if (auto opened = impl->options.open_link(target); !opened)
          log::warn("lirvane::host", "A clicked link could not be opened: " + opened.error());
      }
      break;
    case NavigationVerdict::refuse:
      break;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Returning null refuses every new view WebKit asks for, so no second window ever appears.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// An idle source: the desktop may have gone before it runs.
gboolean flush_events(gpointer data) {
  std::shared_ptr<Desktop::Impl> impl = lock_data(data);
  // view is null once the window's destroy handler has run.
  if (!impl || !impl->view) return G_SOURCE_REMOVE;
  // take_script empties the queue, and the idle source runs once.
  std::string script = impl->events.take_script();
  if (!script.empty())
    webkit_web_view_evaluate_javascript(impl->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  return G_SOURCE_REMOVE;
}

// The automation driver gets the one existing view instead of a new one.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Desktop::Impl*>(data)->view;
}

// Names the session after the package and its version, and points the session's request for a view
// at ours.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  std::shared_ptr<Desktop::Impl> held = lock_data(data);  // the web context outlives the desktop
  if (!held) return;
  Desktop::Impl* impl = held.get();
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl->options.context->package.package_name.data());
  const auto& v = impl->options.context->package.version;
  webkit_application_info_set_version(info, v.major, v.minor, v.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), impl);
}

// Files dragged over the view go to the page as "window-file-drop" events; the view itself
// never receives them, so it never navigates to a dropped file.
constexpr const char* kDropEvent = "window-file-drop";

void emit_drop(Desktop::Impl* impl, const char* type, const std::vector<std::string>& paths) {
  ordered_json payload;
  payload["type"] = type;
  // The page receives, for example, {"type":"over","paths":[]} on each motion after "enter".
  payload["paths"] = paths;
  // An idle flush is added only when push asks for one, so events from one main-loop turn share a
  // script.
  if (impl->events.push(kDropEvent, payload))
    g_idle_add_full(G_PRIORITY_DEFAULT, flush_events, weak_data(impl), free_weak_data);
}

// Drags that carry files (a text/uri-list); others (text dragged into a field) stay the view's.
bool carries_files(GdkDragContext* context) {
  // Only the text/uri-list target makes a drag ours.
  const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  return false;
}

// The answer comes back through drag-data-received.
void request_uris(GtkWidget* widget, GdkDragContext* context, guint time) {
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
}

// Starts following `context` (or none) afresh.
void follow_drag(Desktop::Impl* impl, GdkDragContext* context) {
  impl->drag = context;
  impl->drag_entered = false;
  impl->enter_requests = 0;
  impl->drop_pending = false;
}

// The page hears "enter" with the dragged paths, so the first motion asks for them; "over"
// follows once it has.
gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto* impl = static_cast<Desktop::Impl*>(data);
  // Returning FALSE leaves drags without files to the view's own handlers.
  if (!carries_files(context)) return FALSE;
  // A new context means a new drag. One data request is made for its "enter", and motions emit
  // nothing until that answer arrives.
  if (impl->drag != context) {
    follow_drag(impl, context);
    impl->enter_requests = 1;
    request_uris(widget, context, time);
  } else if (impl->drag_entered) {
    emit_drop(impl, "over", {});
  }
  // Offered as a copy on every motion, so the pointer shows the drop is accepted; TRUE keeps the
  // view from handling the motion.
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

// GTK sends a leave right before each drop (to unhighlight): only a drag that really goes away
// is a "leave" for the page.
bool leave_before_drop() {
  // The event being dispatched tells a real leave from the one GTK sends just before drag-drop.
  GdkEvent* event = gtk_get_current_event();
  const bool dropping = event && gdk_event_get_event_type(event) == GDK_DROP_START;
  if (event) gdk_event_free(event);
  return dropping;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  auto* impl = static_cast<Desktop::Impl*>(data);
  if (!carries_files(context)) return;
  // Stopped so that the view never sees the leave of a file drag.
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // A leave of another drag, or the leave before a drop, keeps the state, so the drop that follows
  // still finds its drag.
  if (context != impl->drag || leave_before_drop()) return;
  const bool entered = impl->drag_entered;
  follow_drag(impl, nullptr);
  // The page hears "leave" only if it heard "enter".
  if (entered) emit_drop(impl, "leave", {});
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto* impl = static_cast<Desktop::Impl*>(data);
  if (!carries_files(context)) return FALSE;
  // A drop with no motion seen for its context starts following it afresh.
  if (impl->drag != context) follow_drag(impl, context);
  // Its answer is recognized once enter_requests is back to zero. Trace: a motion sets
  // enter_requests to 1, and the drop asks again. The first answer takes the count to 0 and emits
  // "enter". The second finds drop_pending and emits "drop".
  impl->drop_pending = true;
  request_uris(widget, context, time);
  return TRUE;
}

// The dropped text/uri-list, as the drag delivered it, becomes the page's drop event.
void receive_uri_list(Desktop::Impl* impl, std::string_view uri_list) {
  // on_drop hears the paths before the page's event is queued; automation's drop_uri_list comes
  // through here as well.
  const std::vector<std::string> paths = parse_uri_list(uri_list);
  if (impl->options.on_drop) impl->options.on_drop(paths);
  emit_drop(impl, "drop", paths);
}

// Answers come in the order they were asked: those of the first motion, then the drop's.
void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
                           guint, guint time, gpointer data) {
  auto* impl = static_cast<Desktop::Impl*>(data);
  if (!carries_files(context)) return;
  // The view never asks for a file drag's data: what arrives is ours, perhaps late.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  // Answers for a drag that was left or has already dropped are discarded.
  if (context != impl->drag) return;
  const guchar* bytes = gtk_selection_data_get_data(selection);
  const gint length = gtk_selection_data_get_length(selection);
  // Missing or empty data gives an empty text.
  std::string text = bytes && length > 0 ? std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)) : "";
  if (impl->enter_requests > 0) {
    --impl->enter_requests;
    // Only the first such answer of a drag emits "enter"; any later one is just consumed.
    if (!impl->drag_entered) {
      impl->drag_entered = true;
      emit_drop(impl, "enter", parse_uri_list(text));
    }
    return;
  }
  if (!impl->drop_pending) return;
  // Reset before the handlers run, so a drag started from them begins clean.
  follow_drag(impl, nullptr);
  receive_uri_list(impl, text);
  // Reports success to the drag source without deleting anything (a copy, not a move).
  gtk_drag_finish(context, TRUE, FALSE, time);
}

// Filters of a dialog; patterns match extensions in any letter case.
void add_filters(GtkFileChooser* chooser, const DialogOptions& options) {
  for (const auto& f : options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// The callback moves to the heap and belongs to the signal connection; the closure's notify
// deletes it when the handler goes. The response handler drops the reference from
// gtk_file_chooser_native_new, so the dialog and the callback go together.
template <typename Done>
void run_dialog(GtkFileChooserNative* dialog, Done done) {
  auto* held = new Done(std::move(done));
  g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
    auto* callback = static_cast<Done*>(data);
    std::vector<std::string> paths;
    // Any answer but accept, such as cancel or closing the dialog, gives an empty list and false.
    if (response == GTK_RESPONSE_ACCEPT) {
      GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
      for (GSList* f = files; f; f = f->next) {
        // Each name is copied into a std::string and then freed, and after the loop the list
        // itself is freed.
        paths.emplace_back(static_cast<char*>(f->data));
        g_free(f->data);
      }
      g_slist_free(files);
    }
    (*callback)(response == GTK_RESPONSE_ACCEPT, std::move(paths));
    g_object_unref(d);
  }), held, +[](gpointer data, GClosure*) { delete static_cast<Done*>(data); }, static_cast<GConnectFlags>(0));
  // Returns at once; the answer arrives later on the main loop.
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// The page's answer to a close: its hook resolves once pending work (a save) has finished.
constexpr const char* before_close_script =
    "const finish = window.__lirvane_before_close;"
    "if (typeof finish === 'function') await finish();"
    "return null;";

// Removes a pending timer and destroys the window. The window is cleared before the destroy, so
// the destroy handler and any later call find it gone, and a second call does nothing.
void finish_close(Desktop::Impl* impl) {
  if (impl->close_timer != 0) {
    g_source_remove(impl->close_timer);
    impl->close_timer = 0;
  }
  if (GtkWidget* window = impl->window) {
    impl->window = nullptr;
    gtk_widget_destroy(window);
  }
}

// Runs the page's before-close hook instead of closing at once, and destroys the window when the
// hook settles or when close_wait_ms runs out, whichever is first. With 3000 ms and a save that
// takes 1 s, the window closes after about 1 s; with a hook that never resolves, it closes at 3 s.
// Returning TRUE stops GTK from destroying the window now.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* impl = static_cast<Desktop::Impl*>(data);
  // A second press while the page finishes changes nothing: the timer still bounds the wait.
  if (impl->closing) return TRUE;
  impl->closing = true;
  impl->close_cancel = g_cancellable_new();
  impl->close_timer = g_timeout_add(impl->options.close_wait_ms, [](gpointer d) -> gboolean {
    auto* self = static_cast<Desktop::Impl*>(d);
    // Zeroed first, since returning G_SOURCE_REMOVE already removes this source and finish_close
    // must not remove it again.
    self->close_timer = 0;
    finish_close(self);
    return G_SOURCE_REMOVE;
  }, impl);
  // The body runs as an async function, so the script can await the hook's promise.
  webkit_web_view_call_async_javascript_function(
      impl->view, before_close_script, -1, nullptr, nullptr, nullptr, impl->close_cancel,
      [](GObject* view, GAsyncResult* result, gpointer d) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value) g_object_unref(value);
        const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        if (error) {
          // Other errors are reported but still close, so a page that fails to finish cannot keep
          // the window open.
          if (!cancelled) std::fprintf(stderr, "The page could not finish before closing: %s\n", error->message);
          g_error_free(error);
        }
        // Cancelled only when the desktop itself is going away: nothing of it may be touched.
        if (!cancelled) finish_close(static_cast<Desktop::Impl*>(d));
      },
      impl);
  return TRUE;
}

// New folders are made with mode 0700, and chmod also applies 0700 to a folder that already
// existed.
Result<void> make_private_dir(const std::filesystem::path& dir) {
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0)
    return fail("Could not create " + dir.string() + ": " + g_strerror(errno));
  chmod(dir.c_str(), 0700);
  return {};
}

}  // namespace

Desktop::Desktop(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Cancels the before-close script first, so its callback sees a cancel and leaves the Impl alone,
// then destroys the window if it is still open. The Impl can outlive this while a callback holds
// it locked.
Desktop::~Desktop() {
  if (!impl_) return;
  if (impl_->close_cancel) {
    g_cancellable_cancel(impl_->close_cancel);
    g_object_unref(impl_->close_cancel);
    impl_->close_cancel = nullptr;
  }
  finish_close(impl_.get());
}

// Builds everything in order. First the file server, whose origin feeds the CSP. Then the private
// webview folders, and a web context with the lirvane scheme. Then the view with its injected
// script and signals, and finally the window. Last it loads the start page and shows the window. A
// failure of the server or a folder returns before any toolkit object is made.
Result<std::unique_ptr<Desktop>> Desktop::open(DesktopOptions options) {
  auto impl = std::make_shared<Impl>();
  impl->options = std::move(options);
  const config::AppContext& ctx = *impl->options.context;
  const config::WindowConfig& wc = ctx.config.window;

  auto files = FileServer::start(std::string(app_origin));
  if (!files) return std::move(files).take_error();
  impl->files = std::move(*files);
  impl->csp = content_security_policy(impl->files->origin());
  impl->file_base = impl->files->base_address();

  const auto data_dir = impl->options.data_dir / "webview";
  const auto cache_dir = impl->options.cache_dir / "webview";
  if (auto r = make_private_dir(data_dir); !r) return std::move(r).take_error();
  if (auto r = make_private_dir(cache_dir); !r) return std::move(r).take_error();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  impl->context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  // The context outlives the desktop, so the handler holds a weak reference, which free_weak_data
  // frees with the registration.
  webkit_web_context_register_uri_scheme(impl->context, "lirvane", on_scheme_request, weak_data(impl.get()),
                                         free_weak_data);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "lirvane");
  if (impl->options.automation) {
    webkit_web_context_set_automation_allowed(impl->context, TRUE);
    // The closure notify frees this handler's weak reference when the handler goes away.
    g_signal_connect_data(impl->context, "automation-started", G_CALLBACK(on_automation_started),
                          weak_data(impl.get()), +[](gpointer data, GClosure*) { free_weak_data(data); },
                          static_cast<GConnectFlags>(0));
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // JSON-encoded so quotes in the address stay inside the string literal; frozen so the page
  // cannot change it.
  const std::string host_info =
      "window.__LIRVANE__=Object.freeze({fileServer:" + write_json(json(impl->files->base_address())) + "});";
  // Injected into the top frame at document start, so the address is there before any of the
  // page's own scripts run.
  WebKitUserScript* script = webkit_user_script_new(host_info.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  impl->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl->context,
                                            "user-content-manager", content, "is-controlled-by-automation",
                                            impl->options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(impl->view);
  // Scripts cannot open windows, and the inspector is off.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  g_signal_connect(impl->view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     auto* self = static_cast<Desktop::Impl*>(data);
                     if (event != WEBKIT_LOAD_STARTED) return;
                     // The first start is the initial load; every later one (a reload or another
                     // navigation in the view) calls on_page_reload.
                     if (++self->loads_started > 1 && self->options.on_page_reload) self->options.on_page_reload();
                   }),
                   impl.get());
  g_signal_connect(impl->view, "decide-policy", G_CALLBACK(on_decide_policy), impl.get());
  g_signal_connect(impl->view, "create", G_CALLBACK(on_create), impl.get());
  // A close asked of the view (window.close(), or the automation driver ending its session)
  // closes the window as its close button would: the page saves first and the app ends on its
  // own, instead of the window staying open until the process is killed.
  g_signal_connect(impl->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     auto* self = static_cast<Desktop::Impl*>(data);
                     if (self->window) gtk_window_close(GTK_WINDOW(self->window));
                   }),
                   impl.get());
  g_signal_connect(impl->view, "drag-motion", G_CALLBACK(on_drag_motion), impl.get());
  g_signal_connect(impl->view, "drag-leave", G_CALLBACK(on_drag_leave), impl.get());
  g_signal_connect(impl->view, "drag-drop", G_CALLBACK(on_drag_drop), impl.get());
  g_signal_connect(impl->view, "drag-data-received", G_CALLBACK(on_drag_data_received), impl.get());

  impl->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(impl->window);
  gtk_window_set_title(window, std::string(wc.title).c_str());
  gtk_window_set_default_size(window, wc.width, wc.height);
  GdkGeometry hints{};
  hints.min_width = wc.min_width;
  hints.min_height = wc.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, wc.resizable);
  if (wc.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  // The pixbuf borrows ctx.icon's RGBA bytes, icon_size pixels square with four bytes per pixel,
  // without copying them.
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(ctx.icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, config::icon_size,
                                             config::icon_size, config::icon_size * 4, nullptr, nullptr);
  gtk_window_set_icon(window, icon);
  g_object_unref(icon);
  gtk_container_add(GTK_CONTAINER(impl->window), GTK_WIDGET(impl->view));
  g_signal_connect(impl->window, "delete-event", G_CALLBACK(on_delete_event), impl.get());
  g_signal_connect(impl->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* self = static_cast<Desktop::Impl*>(data);
                     self->window = nullptr;
                     // Nulled here so that emit, flush_events and is_open see the window as gone.
                     self->view = nullptr;  // destroyed with its window
                     // Quitting returns run(); the level check skips the quit when no loop is
                     // running.
                     if (gtk_main_level() > 0) gtk_main_quit();
                   }),
                   impl.get());

  // A wc.url of "index.html" loads app_origin followed by "/index.html".
  const std::string start = std::string(app_origin) + "/" + std::string(wc.url);
  webkit_web_view_load_uri(impl->view, start.c_str());
  gtk_widget_show_all(impl->window);
  return std::unique_ptr<Desktop>(new Desktop(std::move(impl)));
}

void Desktop::emit(const std::string& name, const ordered_json& payload) {
  if (impl_->events.push(name, payload)) {
    // An idle source, so everything emitted in one main-loop turn goes in one script.
    g_idle_add_full(G_PRIORITY_DEFAULT, flush_events, weak_data(impl_.get()), free_weak_data);
  }
}

// Blocks in the GTK main loop until the window's destroy handler quits it.
void Desktop::run() { gtk_main(); }

void Desktop::request_close() {
  // gtk_window_close goes through delete-event, so the page's before-close hook runs as it would
  // for the close button.
  if (impl_->window) gtk_window_close(GTK_WINDOW(impl_->window));
}

bool Desktop::is_open() const { return impl_->window != nullptr; }

// The callback is held on the heap until the script finishes. It receives the value as JSON text,
// "undefined" when the value has no JSON form, or "error: " followed by the message. The script
// "1+1" gives "2".
void Desktop::evaluate(const std::string& script, std::function<void(std::string result)> done) {
  auto* callback = new std::function<void(std::string)>(std::move(done));
  webkit_web_view_evaluate_javascript(
      impl_->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        // unique_ptr frees the callback on every path out.
        std::unique_ptr<std::function<void(std::string)>> cb(static_cast<std::function<void(std::string)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (!value) {
          std::string text = std::string("error: ") + (error ? error->message : "unknown");
          if (error) g_error_free(error);
          (*cb)(text);
          return;
        }
        char* json_text = jsc_value_to_json(value, 0);
        (*cb)(json_text ? json_text : "undefined");
        g_free(json_text);
        g_object_unref(value);
      },
      callback);
}

const std::string& Desktop::file_server_base() const { return impl_->file_base; }

// Takes the same route as a real drop, without touching the drag state.
void Desktop::drop_uri_list(std::string_view uri_list) { receive_uri_list(impl_.get(), uri_list); }

void Desktop::open_dialog(const DialogOptions& options,
                          std::function<void(std::optional<std::vector<std::string>>)> done) {
  // Without a title the dialog is called "Open", or "Choose a folder" when choosing folders; only
  // local files are offered.
  const GtkFileChooserAction action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      options.title.empty() ? (options.directory ? "Choose a folder" : "Open") : options.title.c_str(),
      GTK_WINDOW(impl_->window), action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (!options.default_path.empty()) gtk_file_chooser_set_current_folder(chooser, options.default_path.c_str());
  add_filters(chooser, options);
  run_dialog(dialog, [done = std::move(done)](bool accepted, std::vector<std::string> paths) {
    // An accepted dialog with no file is reported like a closed one.
    if (!accepted || paths.empty()) done(std::nullopt);
    else done(std::move(paths));
  });
}

void Desktop::save_dialog(const DialogOptions& options, std::function<void(std::optional<std::string>)> done) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(options.title.empty() ? "Save" : options.title.c_str(),
                                                             GTK_WINDOW(impl_->window), GTK_FILE_CHOOSER_ACTION_SAVE,
                                                             nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // Asks the user before an existing file is replaced.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (!options.default_path.empty()) {
    const std::filesystem::path suggested(options.default_path);
    // The parent becomes the starting folder only when it exists as a directory, while the file
    // name is always suggested: "/home/u/clip.srt" opens in /home/u with the name clip.srt.
    if (suggested.has_parent_path() && std::filesystem::is_directory(suggested.parent_path()))
      gtk_file_chooser_set_current_folder(chooser, suggested.parent_path().c_str());
    gtk_file_chooser_set_current_name(chooser, suggested.filename().c_str());
  }
  add_filters(chooser, options);
  run_dialog(dialog, [done = std::move(done)](bool accepted, std::vector<std::string> paths) {
    if (!accepted || paths.empty()) done(std::nullopt);
    else done(std::move(paths.front()));
  });
}

}  // namespace lirvane::host
