// SPDX-License-Identifier: MIT
// What the Wayland floors share (floor_wl.c, libdecor_cost.c): a window of toolmenu's size, the
// connection with wl_compositor and wl_shm bound, and one XRGB frame of a plain colour in
// shared memory.
#pragma once
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

static const int W = 504, H = 434;
static struct wl_display* display;
static struct wl_registry* registry;
static struct wl_compositor* compositor;
static struct wl_shm* shm;
static uint32_t wm_base_global;  // xdg_wm_base's name, for a floor that binds it itself

static void Global(void* data, struct wl_registry* r, uint32_t name, const char* iface,
                   uint32_t version) {
  (void)data;
  (void)version;
  if (!strcmp(iface, wl_compositor_interface.name))
    compositor = wl_registry_bind(r, name, &wl_compositor_interface, 4);
  else if (!strcmp(iface, wl_shm_interface.name))
    shm = wl_registry_bind(r, name, &wl_shm_interface, 1);
  else if (!strcmp(iface, "xdg_wm_base"))
    wm_base_global = name;
}

static void GlobalRemove(void* data, struct wl_registry* r, uint32_t name) {
  (void)data;
  (void)r;
  (void)name;
}

static const struct wl_registry_listener kRegistry = {Global, GlobalRemove};

// Connected, with the globals bound: 0 where the compositor cannot be reached or lacks them.
static int FloorConnect(void) {
  display = wl_display_connect(NULL);
  if (!display) return 0;
  registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, NULL);
  wl_display_roundtrip(display);
  return compositor && shm;
}

// A frame of W x H filled with colour; its pixels in *pixels. Null where the memory fails.
static struct wl_buffer* FloorFrame(const char* name, uint32_t colour, uint32_t** pixels) {
  int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, (off_t)W * H * 4)) return NULL;
  uint32_t* px = mmap(NULL, (size_t)W * H * 4, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (px == MAP_FAILED) return NULL;
  struct wl_shm_pool* pool = wl_shm_create_pool(shm, fd, W * H * 4);
  struct wl_buffer* buffer =
      wl_shm_pool_create_buffer(pool, 0, W, H, W * 4, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  for (int i = 0; i < W * H; ++i) px[i] = colour;
  *pixels = px;
  return buffer;
}
