// Desktop notifications over the session bus with libdbus.

#include "platform/posix/notification_dbus.h"

#include "platform/desktop.h"

#include <dbus/dbus.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

namespace platform::dbus {

namespace {

// Shows a desktop notification with one blocking method call on the session bus. notify finds the
// bus address, opens a connection of its own, registers on it, appends the arguments in the order
// the Notify signature demands and waits for the reply. A missing bus, a refused registration or
// an error reply leaves as a DesktopError. The small guard types release the libdbus objects on
// both the normal and the throwing paths.
constexpr const char* kApplication = "Tarvo Launcher";
// A notification server answers at once; a bus without one answers with an
// error at once too. The limit only guards against a hung server.
constexpr int kReplyLimitMs = 5000;

struct Error {
  DBusError e;
  Error() { dbus_error_init(&e); }
  ~Error() { dbus_error_free(&e); }
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  // Joins name and message as "name: message"; either may be null, so an error that was never set
  // gives an empty string.
  std::string text() const {
    std::string out = e.name != nullptr ? e.name : "";
    if (e.message != nullptr) out += std::string(out.empty() ? "" : ": ") + e.message;
    return out;
  }
};

struct MessageDeleter {
  void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageDeleter>;

// DBUS_SESSION_BUS_ADDRESS, else the user bus of a systemd session.
std::string session_bus_address() {
  // A variable that is set but empty counts as unset here and below.
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0') {
    return address;
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
    const std::string socket = std::string(runtime) + "/bus";
    // With XDG_RUNTIME_DIR=/run/user/1000 this gives unix:path=/run/user/1000/bus, but only if
    // that socket exists; otherwise the empty result lets notify report the missing bus itself.
    if (::access(socket.c_str(), F_OK) == 0) return "unix:path=" + socket;
  }
  return {};
}

void append_string(DBusMessageIter* iter, const std::string& value) {
  // libdbus wants the address of the char pointer, not the pointer, and copies the text into the
  // message.
  const char* text = value.c_str();
  dbus_message_iter_append_basic(iter, DBUS_TYPE_STRING, &text);
}

}  // namespace

void notify(const std::string& title, const std::string& message, std::chrono::milliseconds display_time) {
  Error error;
  // libdbus remembers the session bus address of its first connection for
  // the life of the process; the address is read here on every call instead.
  const std::string address = session_bus_address();
  if (address.empty()) {
    throw DesktopError("Sběrnice sezení D-Bus není dostupná: DBUS_SESSION_BUS_ADDRESS není nastavena.");
  }
  DBusConnection* connection = dbus_connection_open_private(address.c_str(), &error.e);
  if (connection == nullptr) {
    throw DesktopError("Sběrnice sezení D-Bus není dostupná: " + error.text());
  }
  // With this flag on, libdbus ends the whole process when the bus goes away.
  dbus_connection_set_exit_on_disconnect(connection, false);
  struct Closer {
    DBusConnection* c;
    ~Closer() {
      // A private connection must be closed before its last reference is dropped; libdbus does not
      // do it on unref.
      dbus_connection_close(c);
      dbus_connection_unref(c);
    }
  } closer{connection};
  // A privately opened connection has not yet greeted the bus, which accepts no other call before
  // that.
  if (!dbus_bus_register(connection, &error.e)) {
    throw DesktopError("Sběrnice sezení D-Bus není dostupná: " + error.text());
  }

  Message call(dbus_message_new_method_call("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                            "org.freedesktop.Notifications", "Notify"));
  if (!call) throw DesktopError("Zprávu pro D-Bus nelze sestavit.");
  DBusMessageIter args;
  dbus_message_iter_init_append(call.get(), &args);
  // From here the appends must yield the signature susssasa{sv}i; the empty arrays still have to
  // be opened and closed to count as arguments.
  append_string(&args, kApplication);
  const dbus_uint32_t replaces = 0;
  dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &replaces);
  append_string(&args, "");  // icon
  append_string(&args, title);
  append_string(&args, message);
  DBusMessageIter actions;
  dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &actions);
  dbus_message_iter_close_container(&args, &actions);
  DBusMessageIter hints;
  dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &hints);
  dbus_message_iter_close_container(&args, &hints);
  const dbus_int32_t timeout = static_cast<dbus_int32_t>(display_time.count());
  dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &timeout);

  // An error reply also comes back as null with error filled in, so one check covers refusal and
  // timeout. The returned notification id is not used.
  Message reply(dbus_connection_send_with_reply_and_block(connection, call.get(), kReplyLimitMs, &error.e));
  if (!reply) {
    throw DesktopError("Oznámení se nepodařilo zobrazit: " + error.text());
  }
}

}  // namespace platform::dbus
