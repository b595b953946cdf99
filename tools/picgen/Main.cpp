// picgen OUTDIR: writes the suite's background pictures and its icon (.ico for the forms; for
// the desktop's icon theme tzv11.png at 32 x 32, tzv11-48.png, tzv11-256.png and tzv11.svg).
// picgen --form-hex FILE bitmap|icon: prints a file as the hex lines of a text form's binary
// value; "bitmap" puts the 32-bit little-endian count in front, as Bitmap.Data holds it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/picgen/PicFiles.h"
#include "tools/picgen/Pictures.h"

namespace {

template <class Bytes>
bool WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) std::fprintf(stderr, "picgen: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

int FormHex(const char* path, const char* kind) {
  bool bitmap = std::strcmp(kind, "bitmap") == 0;
  if (!bitmap && std::strcmp(kind, "icon") != 0) {
    std::fprintf(stderr, "picgen: KIND is bitmap or icon\n");
    return 2;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "picgen: cannot read %s\n", path);
    return 1;
  }
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
  const std::size_t prefix = bitmap ? 4 : 0;
  std::vector<std::uint8_t> value(prefix + file.size());
  for (std::size_t i = 0; i < prefix; ++i)
    value[i] = static_cast<std::uint8_t>(file.size() >> (8 * i));
  std::copy(file.begin(), file.end(), value.begin() + static_cast<std::ptrdiff_t>(prefix));
  std::fputs(FormHexLines(value).c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--form-hex") == 0) return FormHex(argv[2], argv[3]);
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: picgen OUTDIR\n       picgen --form-hex FILE bitmap|icon\n");
    return 2;
  }
  std::string dir = argv[1];
  if (dir.back() != '/') dir += '/';
  std::vector<bool> mask;
  IndexedPicture icon = SuiteIcon(&mask);
  // Every file is tried, also after one fails.
  int failed = 0;
  failed += !WriteFile(dir + "background-toolmenu.bmp", Bmp8Bytes(ToolmenuBackground(), 2835));
  failed += !WriteFile(dir + "background-enfant.bmp", Bmp8Bytes(ReadingCornerBackground(), 2835));
  failed += !WriteFile(dir + "tzv11.ico", Icon32Bytes(icon, mask));
  RgbaPicture rgba = ToRgba(icon, mask);
  failed += !WriteFile(dir + "tzv11.png", PngBytes(rgba));
  failed += !WriteFile(dir + "tzv11-48.png", PngBytes(Resampled(rgba, 48)));
  failed += !WriteFile(dir + "tzv11-256.png", PngBytes(Resampled(rgba, 256)));
  failed += !WriteFile(dir + "tzv11.svg", SvgText(icon, mask));
  return failed ? 1 : 0;
}
