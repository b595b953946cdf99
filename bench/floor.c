/* The floor of a menu's start, for bench/startup: the least a program can do to show a window
 * of toolmenu's size (504 x 434) on X11 with its thirteen captions, in C with nothing between it
 * and the libraries. Built three times:
 *   floor_bare:     XCB and MIT-SHM, one frame of a plain colour, no text;
 *   floor_file:     the same with the captions in Arial's face (Liberation Sans, 11 px, hinted
 *                   monochrome as the menus draw), the face opened by its file (argv[1]);
 *   floor_fontconfig: the same with the face found through fontconfig's init and match.
 * Each centres its window, draws into shared memory, shows it at the first Expose and waits
 * for the end (SIGTERM, which ends it at once). With TZV_SCALE=2 the window and its one frame
 * are twice as wide and high, as a menu's on a high-density screen. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#if FLOOR_TEXT
#include "floor_text.h"
#endif
#if FLOOR_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

static int W = 504, H = 434;

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  const char* scale = getenv("TZV_SCALE");
  if (scale && atoi(scale) == 2) W *= 2, H *= 2;
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(NULL, &screenNumber);
  if (xcb_connection_has_error(c)) return 1;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
  xcb_screen_t* s = it.data;
  xcb_window_t win = xcb_generate_id(c);
  uint32_t values[] = {XCB_BACK_PIXMAP_NONE, XCB_EVENT_MASK_EXPOSURE};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, win, s->root, (int16_t)((s->width_in_pixels - W) / 2),
                    (int16_t)((s->height_in_pixels - H) / 2), W, H, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                    XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values);
  xcb_gcontext_t gc = xcb_generate_id(c);
  uint32_t noExposures = 0;
  xcb_create_gc(c, gc, win, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
  int id = shmget(IPC_PRIVATE, (size_t)W * H * 4, IPC_CREAT | 0600);
  if (id < 0) return 1;
  uint32_t* px = shmat(id, NULL, 0);
  xcb_shm_seg_t seg = xcb_generate_id(c);
  free(xcb_request_check(c, xcb_shm_attach_checked(c, seg, (uint32_t)id, 0)));
  shmctl(id, IPC_RMID, NULL); /* gone with the process */
  xcb_map_window(c, win);
  xcb_flush(c);
  for (int i = 0; i < W * H; ++i) px[i] = 0xF0CAA6;
#if FLOOR_TEXT
  const char* file = argc > 1 ? argv[1] : "";
#if FLOOR_FONTCONFIG
  FcInit();
  FcPattern* pat = FcNameParse((const FcChar8*)"Arial");
  FcConfigSubstitute(NULL, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result;
  FcPattern* match = FcFontMatch(NULL, pat, &result);
  FcChar8* found = NULL;
  if (match && FcPatternGetString(match, FC_FILE, 0, &found) == FcResultMatch)
    file = (const char*)found;
#endif
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib) || FT_New_Face(lib, file, 0, &face)) return 1;
  FT_Set_Pixel_Sizes(face, 0, 11);
  DrawCaptions(px, W, H, face);
#endif
  xcb_generic_event_t* e;
  int shown = 0;
  while ((e = xcb_wait_for_event(c))) {
    if ((e->response_type & 0x7F) == XCB_EXPOSE && !shown) {
      xcb_shm_put_image(c, win, gc, W, H, 0, 0, W, H, 0, 0, s->root_depth,
                        XCB_IMAGE_FORMAT_Z_PIXMAP, 0, seg, 0);
      xcb_flush(c);
      shown = 1;
    }
    free(e);
  }
  return 0;
}
