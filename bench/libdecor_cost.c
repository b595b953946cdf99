/* What a frame drawn by libdecor costs, for bench/libdecor_cost: a window of toolmenu's size
 * (504 x 434, fixed) whose frame libdecor makes (under a compositor that draws none, its
 * plug-in draws the title bar and the borders: Debian's libdecor-0-plugin-1-cairo), its content
 * one wl_shm frame of a plain colour. At the first configure it commits libdecor's state and
 * its frame, and with --stop stops itself there (SIGSTOP), as the menus do with
 * TZV_STOP_AT=present, so that its memory and libraries are read at that moment; then it waits
 * for the end (SIGTERM). Built only where libdecor-0-dev is installed. */
#define _GNU_SOURCE
#include <signal.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <libdecor.h>

#include "floor_wl.h"

static struct wl_surface* surface;
static struct wl_buffer* buffer;
static bool shown, stop, closed;

static void Error(struct libdecor* context, enum libdecor_error error, const char* message) {
  (void)context;
  fprintf(stderr, "libdecor_cost: libdecor error %d: %s\n", (int)error, message);
  exit(1);
}

static struct libdecor_interface kDecor = {.error = Error};

static void Configure(struct libdecor_frame* frame, struct libdecor_configuration* configuration,
                      void* data) {
  (void)data;
  struct libdecor_state* state = libdecor_state_new(W, H);
  libdecor_frame_commit(frame, state, configuration);
  libdecor_state_free(state);
  if (shown) return;
  shown = true;
  wl_surface_attach(surface, buffer, 0, 0);
  wl_surface_damage_buffer(surface, 0, 0, W, H);
  wl_surface_commit(surface);
  wl_display_flush(display);
  if (stop) raise(SIGSTOP);
}

static void Close(struct libdecor_frame* frame, void* data) {
  (void)frame;
  (void)data;
  closed = true;
}

static void Commit(struct libdecor_frame* frame, void* data) {
  (void)frame;
  (void)data;
  wl_surface_commit(surface);
}

static void Dismiss(struct libdecor_frame* frame, const char* seat, void* data) {
  (void)frame;
  (void)seat;
  (void)data;
}

static struct libdecor_frame_interface kFrame = {
    .configure = Configure, .close = Close, .commit = Commit, .dismiss_popup = Dismiss};

int main(int argc, char** argv) {
  stop = argc > 1 && !strcmp(argv[1], "--stop");
  if (!FloorConnect()) return 1;
  uint32_t* px;
  buffer = FloorFrame("libdecor-cost", 0xFFF0CAA6, &px);
  if (!buffer) return 1;
  struct libdecor* context = libdecor_new(display, &kDecor);
  surface = wl_compositor_create_surface(compositor);
  struct libdecor_frame* frame = libdecor_decorate(context, surface, &kFrame, NULL);
  libdecor_frame_set_title(frame, "TZV11-les utilitaires");
  libdecor_frame_set_app_id(frame, "tzv11-toolmenu");
  libdecor_frame_set_min_content_size(frame, W, H);
  libdecor_frame_set_max_content_size(frame, W, H);
  libdecor_frame_unset_capabilities(
      frame, LIBDECOR_ACTION_RESIZE | LIBDECOR_ACTION_FULLSCREEN | LIBDECOR_ACTION_MINIMIZE);
  libdecor_frame_map(frame);
  while (!closed && libdecor_dispatch(context, -1) >= 0) {
  }
  return 0;
}
