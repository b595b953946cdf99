/* The Wayland floor of a menu's start, for bench/startup_wayland: the least a native client can
 * do to show a window of toolmenu's size (504 x 434) with its thirteen captions, in C with
 * nothing between it and the libraries. Built twice:
 *   floor_wl_bare: libwayland-client, an xdg_toplevel of fixed size and one wl_shm frame of a
 *                  plain colour, no text;
 *   floor_wl_file: the same with the captions in Arial's face (Liberation Sans, 11 px, hinted
 *                  monochrome as the menus draw), the face opened by its file (argv[1]).
 * Each draws into shared memory, attaches the frame at the first configure and waits for the
 * end (SIGTERM, which ends it at once); with FLOOR_STOP set it stops itself (SIGSTOP) right
 * after that first frame is sent, as the menus do with TZV_STOP_AT=present
 * (bench/libdecor_cost). The twin of bench/floor.c's floors on X11. */
#define _GNU_SOURCE
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "floor_wl.h"
#include "xdg-shell-client.h"
#if FLOOR_TEXT
#include "floor_text.h"
#endif

static struct xdg_wm_base* wm;
static struct wl_surface* surface;
static struct wl_buffer* buffer;
static int shown;

static void Ping(void* data, struct xdg_wm_base* base, uint32_t serial) {
  (void)data;
  xdg_wm_base_pong(base, serial);
}

static const struct xdg_wm_base_listener kWm = {Ping};

static void Configure(void* data, struct xdg_surface* xs, uint32_t serial) {
  (void)data;
  xdg_surface_ack_configure(xs, serial);
  if (shown) return;
  shown = 1;
  wl_surface_attach(surface, buffer, 0, 0);
  wl_surface_damage_buffer(surface, 0, 0, W, H);
  wl_surface_commit(surface);
  if (getenv("FLOOR_STOP")) {
    wl_display_flush(display);
    raise(SIGSTOP);
  }
}

static const struct xdg_surface_listener kXdgSurface = {Configure};

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  if (!FloorConnect() || !wm_base_global) return 1;
  wm = wl_registry_bind(registry, wm_base_global, &xdg_wm_base_interface, 1);
  xdg_wm_base_add_listener(wm, &kWm, NULL);
  surface = wl_compositor_create_surface(compositor);
  struct xdg_surface* xs = xdg_wm_base_get_xdg_surface(wm, surface);
  xdg_surface_add_listener(xs, &kXdgSurface, NULL);
  struct xdg_toplevel* top = xdg_surface_get_toplevel(xs);
  xdg_toplevel_set_title(top, "TZV11-les utilitaires");
  xdg_toplevel_set_min_size(top, W, H);
  xdg_toplevel_set_max_size(top, W, H);
  wl_surface_commit(surface);
  uint32_t* px;
  buffer = FloorFrame("floor", 0xF0CAA6, &px);
  if (!buffer) return 1;
#if FLOOR_TEXT
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib) || FT_New_Face(lib, argc > 1 ? argv[1] : "", 0, &face)) return 1;
  FT_Set_Pixel_Sizes(face, 0, 11);
  DrawCaptions(px, W, H, face);
#endif
  while (wl_display_dispatch(display) >= 0) {
  }
  return 0;
}
