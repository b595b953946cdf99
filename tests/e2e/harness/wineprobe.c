/* A Windows GUI program that writes how it was started into the file named by
   %TZV_PROBE_RECORD% (working folder, command line, the show command of its start-up
   information and of WinMain), shows a window titled "tzv-wine-probe" and ends when the file
   named by %TZV_PROBE_STOP% appears; with %TZV_PROBE_EXIT% set it ends at once instead, with
   that exit code. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_TIMER && GetFileAttributesA(getenv("TZV_PROBE_STOP")) != INVALID_FILE_ATTRIBUTES)
    PostQuitMessage(0);
  if (m == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcA(w, m, wp, lp);
}

int WINAPI WinMain(HINSTANCE inst, HINSTANCE prev, LPSTR cmd, int show) {
  (void)prev, (void)cmd;
  STARTUPINFOA si;
  char cwd[MAX_PATH];
  GetStartupInfoA(&si);
  GetCurrentDirectoryA(MAX_PATH, cwd);
  const char* carried = getenv("TZV_SHOW_COMMAND");
  FILE* f = fopen(getenv("TZV_PROBE_RECORD"), "w");
  if (!f) return 2;
  fprintf(f, "cwd=%s\ncmdline=%s\nuseshow=%d\nshow=%u\nwinmain=%d\ncarried=%s\n", cwd,
          GetCommandLineA(), (si.dwFlags & STARTF_USESHOWWINDOW) != 0, si.wShowWindow, show,
          carried ? carried : "");
  fclose(f);
  const char* exitCode = getenv("TZV_PROBE_EXIT");
  if (exitCode && *exitCode) return atoi(exitCode);
  WNDCLASSA wc = {0};
  wc.lpfnWndProc = Proc;
  wc.hInstance = inst;
  wc.lpszClassName = "tzvprobe";
  RegisterClassA(&wc);
  HWND w = CreateWindowA("tzvprobe", "tzv-wine-probe", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100,
                         NULL, NULL, inst, NULL);
  ShowWindow(w, show);
  SetTimer(w, 1, 50, NULL);
  MSG m;
  while (GetMessageA(&m, NULL, 0, 0) > 0) DispatchMessageA(&m);
  return 0;
}
