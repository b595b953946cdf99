#pragma once
// libsystemd's sd-bus, loaded the first time a part needs a bus: a DDE conversation, or the
// accessibility watch after the first frame. The menus never map it at start.
#include <systemd/sd-bus.h>

#include "platform/late/LateLibrary.h"

#define TZV_SYSTEMD_FUNCTIONS(X)      \
  X(sd_bus_add_fallback_vtable)       \
  X(sd_bus_add_match_async)           \
  X(sd_bus_add_node_enumerator)       \
  X(sd_bus_add_object_vtable)         \
  X(sd_bus_call)                      \
  X(sd_bus_call_method)               \
  X(sd_bus_call_method_async)         \
  X(sd_bus_close)                     \
  X(sd_bus_error_free)                \
  X(sd_bus_error_has_name)            \
  X(sd_bus_error_is_set)              \
  X(sd_bus_flush)                     \
  X(sd_bus_flush_close_unref)         \
  X(sd_bus_get_events)                \
  X(sd_bus_get_fd)                    \
  X(sd_bus_get_unique_name)           \
  X(sd_bus_match_signal_async)        \
  X(sd_bus_message_append)            \
  X(sd_bus_message_close_container)   \
  X(sd_bus_message_enter_container)   \
  X(sd_bus_message_exit_container)    \
  X(sd_bus_message_get_bus)           \
  X(sd_bus_message_get_error)         \
  X(sd_bus_message_get_sender)        \
  X(sd_bus_message_is_method_error)   \
  X(sd_bus_message_new_method_call)   \
  X(sd_bus_message_new_method_return) \
  X(sd_bus_message_new_signal)        \
  X(sd_bus_message_open_container)    \
  X(sd_bus_message_read)              \
  X(sd_bus_message_set_expect_reply)  \
  X(sd_bus_message_skip)              \
  X(sd_bus_message_unref)             \
  X(sd_bus_new)                       \
  X(sd_bus_object_vtable_format)      \
  X(sd_bus_open_user)                 \
  X(sd_bus_process)                   \
  X(sd_bus_reply_method_return)       \
  X(sd_bus_send)                      \
  X(sd_bus_set_address)               \
  X(sd_bus_set_anonymous)             \
  X(sd_bus_set_bus_client)            \
  X(sd_bus_set_method_call_timeout)   \
  X(sd_bus_slot_unref)                \
  X(sd_bus_start)                     \
  X(sd_bus_unref)

namespace late {

TZV_LATE_TABLE(SystemdCalls, TZV_SYSTEMD_FUNCTIONS);

// libsystemd.so.0. Its one datum, sd_bus_object_vtable_format, is had as a pointer.
Library<SystemdCalls>& Systemd();

// The calls, for a part that has loaded the library (Systemd().Load() answered them).
inline const SystemdCalls& Sd() {
  return *Systemd().Loaded();
}

}  // namespace late
