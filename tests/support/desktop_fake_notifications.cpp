// tarvo-fake-notifications: a notification server for tests. It takes the
// name org.freedesktop.Notifications on the session bus named by
// DBUS_SESSION_BUS_ADDRESS, prints "ready" once it owns it, and appends every
// Notify call to the log as "app<TAB>summary<TAB>body<TAB>timeout".
//
//   tarvo-fake-notifications --log FILE

#include <dbus/dbus.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Steps past the argument even when it is not a string, and returns empty text then, so the
// arguments after it keep their places. The returned string is a copy; the pointer read here
// belongs to the message.
std::string next_string(DBusMessageIter* it) {
  const char* text = "";
  if (dbus_message_iter_get_arg_type(it) == DBUS_TYPE_STRING) dbus_message_iter_get_basic(it, &text);
  dbus_message_iter_next(it);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::string log;
  // Stops one short of the end, so argv[i + 1] is there to read. If --log is repeated, the last
  // one counts.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--log") == 0) log = argv[i + 1];
  }
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* c = dbus_bus_get(DBUS_BUS_SESSION, &error);
  if (c == nullptr) {
    std::fprintf(stderr, "tarvo-fake-notifications: %s\n", error.message);
    return 2;
  }
  // Without the do-not-queue flag a taken name would put this program in a waiting line. With it
  // the request fails at once, so "ready" is printed only by the owner.
  if (dbus_bus_request_name(c, "org.freedesktop.Notifications", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
      DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
    std::fprintf(stderr, "tarvo-fake-notifications: name taken\n");
    return 2;
  }
  std::printf("ready\n");
  // Output into a pipe is buffered, and a test waiting for this line would not see it without the
  // flush.
  std::fflush(stdout);
  dbus_uint32_t next_id = 1;
  while (dbus_connection_read_write(c, -1)) {
    // One read can bring in several messages, so the queue is emptied before blocking again.
    while (DBusMessage* m = dbus_connection_pop_message(c)) {
      if (dbus_message_is_method_call(m, "org.freedesktop.Notifications", "Notify")) {
        DBusMessageIter it;
        dbus_message_iter_init(m, &it);
        const std::string app = next_string(&it);
        dbus_message_iter_next(&it);  // replaces_id
        next_string(&it);             // icon
        const std::string summary = next_string(&it);
        const std::string body = next_string(&it);
        dbus_message_iter_next(&it);  // actions
        dbus_message_iter_next(&it);  // hints
        dbus_int32_t timeout = 0;
        if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_INT32) dbus_message_iter_get_basic(&it, &timeout);
        // Written and closed before the reply is sent, so a sender that has its answer can already
        // read the line.
        if (FILE* f = std::fopen(log.c_str(), "a")) {
          std::fprintf(f, "%s\t%s\t%s\t%d\n", app.c_str(), summary.c_str(), body.c_str(), timeout);
          std::fclose(f);
        }
        DBusMessage* reply = dbus_message_new_method_return(m);
        const dbus_uint32_t id = next_id++;
        dbus_message_append_args(reply, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
        dbus_connection_send(c, reply, nullptr);
        dbus_message_unref(reply);
      } else if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
        DBusMessage* reply = dbus_message_new_error(m, DBUS_ERROR_UNKNOWN_METHOD, "only Notify here");
        dbus_connection_send(c, reply, nullptr);
        dbus_message_unref(reply);
      }
      dbus_message_unref(m);
    }
  }
  return 0;
}
