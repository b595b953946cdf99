#pragma once
// sd-bus as the programs call it: libsystemd is loaded the first time a part needs the bus (a
// DDE conversation, or a screen reader looked for after the first frame), not mapped and
// relocated at every start of a program that may never talk to it. One library handle and one
// table for every part; each entry keeps sd-bus's own name and type.
#include <systemd/sd-bus.h>

#define TZV_SD_BUS_FUNCTIONS(X)       \
  X(sd_bus_add_fallback)              \
  X(sd_bus_add_match_async)           \
  X(sd_bus_add_object)                \
  X(sd_bus_call)                      \
  X(sd_bus_call_async)                \
  X(sd_bus_call_method_async)         \
  X(sd_bus_call_methodv)              \
  X(sd_bus_close)                     \
  X(sd_bus_error_free)                \
  X(sd_bus_error_has_name)            \
  X(sd_bus_error_is_set)              \
  X(sd_bus_flush)                     \
  X(sd_bus_flush_close_unref)         \
  X(sd_bus_get_events)                \
  X(sd_bus_get_fd)                    \
  X(sd_bus_get_unique_name)           \
  X(sd_bus_message_append)            \
  X(sd_bus_message_appendv)           \
  X(sd_bus_message_close_container)   \
  X(sd_bus_message_enter_container)   \
  X(sd_bus_message_exit_container)    \
  X(sd_bus_message_get_bus)           \
  X(sd_bus_message_get_error)         \
  X(sd_bus_message_get_interface)     \
  X(sd_bus_message_get_member)        \
  X(sd_bus_message_get_path)          \
  X(sd_bus_message_is_method_call)    \
  X(sd_bus_message_is_method_error)   \
  X(sd_bus_message_new_method_call)   \
  X(sd_bus_message_new_method_return) \
  X(sd_bus_message_new_signal)        \
  X(sd_bus_message_open_container)    \
  X(sd_bus_message_read)              \
  X(sd_bus_message_readv)             \
  X(sd_bus_message_set_auto_start)    \
  X(sd_bus_message_set_expect_reply)  \
  X(sd_bus_message_skip)              \
  X(sd_bus_message_unref)             \
  X(sd_bus_new)                       \
  X(sd_bus_open_user)                 \
  X(sd_bus_process)                   \
  X(sd_bus_reply_method_errorf)       \
  X(sd_bus_reply_method_return)       \
  X(sd_bus_send)                      \
  X(sd_bus_set_address)               \
  X(sd_bus_set_bus_client)            \
  X(sd_bus_set_method_call_timeout)   \
  X(sd_bus_slot_unref)                \
  X(sd_bus_start)                     \
  X(sd_bus_unref)

namespace sdbus {

struct Calls {
#define TZV_SD_BUS_ENTRY(name) decltype(&::name) name;
  TZV_SD_BUS_FUNCTIONS(TZV_SD_BUS_ENTRY)
#undef TZV_SD_BUS_ENTRY
};

// Loads libsystemd on the first call; false (for good) when it or one of its calls is missing,
// and LoadError() then says why.
bool Load();
// True once Load has answered true; never loads.
bool Loaded();
const char* LoadError();
// The calls, once Load has answered true.
const Calls& Sd();

}  // namespace sdbus
