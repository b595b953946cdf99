/* The floor of a menu's way back, for bench/wait: a bare XCB window of toolmenu's size that, when
 * clicked, unmaps itself, starts PROGRAM ARGS..., waits for its end (waitpid) and maps itself
 * again, as a menu does around a suite program, with nothing else to do.
 *   floor_return PROGRAM ARGS... */
#include <spawn.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(NULL, &screenNumber);
  if (xcb_connection_has_error(c)) return 1;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
  xcb_screen_t* s = it.data;
  xcb_window_t win = xcb_generate_id(c);
  uint32_t values[] = {s->white_pixel, XCB_EVENT_MASK_BUTTON_PRESS};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, win, s->root, 0, 0, 504, 434, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 12,
                      "floor_return"); /* found by its name */
  xcb_map_window(c, win);
  xcb_flush(c);
  xcb_generic_event_t* e;
  while ((e = xcb_wait_for_event(c))) {
    if ((e->response_type & 0x7F) == XCB_BUTTON_PRESS) {
      xcb_unmap_window(c, win);
      xcb_flush(c);
      pid_t pid;
      if (posix_spawn(&pid, argv[1], NULL, NULL, argv + 1, environ) == 0) waitpid(pid, NULL, 0);
      xcb_map_window(c, win);
      xcb_flush(c);
    }
    free(e);
  }
  return 0;
}
