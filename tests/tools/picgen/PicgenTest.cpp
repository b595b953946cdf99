// Runs the real picgen and reads back what it wrote.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A file that cannot be opened gives an empty vector, so callers check the size before they index.
Bytes ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads little-endian. The top byte is cast before its shift because it would otherwise be
// promoted to a signed int, which 0x80 << 24 overflows. at() throws on a short file instead of
// reading past its end.
std::uint32_t U32(const Bytes& b, std::size_t at) {
  return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 |
         static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}
std::uint16_t U16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

class PicgenTest : public ::testing::Test {
 protected:
  // Runs picgen with args; its standard output goes to root/stdout.
  int Picgen(const std::string& args) {
    // The program and the stdout path are quoted here, but args goes to the shell as it is, so
    // callers quote their own paths. Each run overwrites root/stdout, so read it before the next
    // one.
    std::string cmd =
        std::string("'") + TZV_PICGEN + "' " + args + " > '" + (root / "stdout").string() + "'";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  fs::path Draw(const char* sub) {
    fs::path dir = root / sub;
    fs::create_directories(dir);
    // An ASSERT cannot be used in a function that returns a value, so a failed run is recorded and
    // the test goes on.
    EXPECT_EQ(Picgen("'" + dir.string() + "'"), 0);
    return dir;
  }

  TempDir tmp_{"picgen"};
  // Refers into tmp_, so it must stay declared after it: members are initialised in order of
  // declaration.
  const fs::path& root = tmp_.Path();
};

struct BmpCase {
  const char* file;
  int width, height;
  std::uint32_t size;
};

TEST_F(PicgenTest, BackgroundsAre8BitBmpsOfTheFormsSizes) {
  fs::path dir = Draw("a");
  // Rows are padded to 4 bytes: 501 becomes 504, and 504 * 434 + 1078 = 219814; 450 becomes 452,
  // and 452 * 390 + 1078 = 177358. The 1078 is 14 + 40 bytes of headers and 256 palette entries of
  // 4 bytes.
  for (const BmpCase& c : {BmpCase{"background-toolmenu.bmp", 501, 434, 219814},
                           BmpCase{"background-enfant.bmp", 450, 390, 177358}}) {
    Bytes b = ReadBytes(dir / c.file);
    ASSERT_EQ(b.size(), c.size) << c.file;
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(U32(b, 2), c.size);
    EXPECT_EQ(U32(b, 6), 0u);
    EXPECT_EQ(U32(b, 10), 1078u);
    EXPECT_EQ(U32(b, 14), 40u);
    EXPECT_EQ(static_cast<int>(U32(b, 18)), c.width);
    EXPECT_EQ(static_cast<int>(U32(b, 22)), c.height);  // positive: bottom-up
    EXPECT_EQ(U16(b, 26), 1);
    EXPECT_EQ(U16(b, 28), 8);
    EXPECT_EQ(U32(b, 30), 0u);
    EXPECT_EQ(U32(b, 34), c.size - 1078);
    EXPECT_EQ(U32(b, 38), 2835u);
    EXPECT_EQ(U32(b, 42), 2835u);
    EXPECT_EQ(U32(b, 46), 256u);
    EXPECT_EQ(U32(b, 50), 256u);
    // A picture, not a flat fill: many colours, none covering a large part.
    std::vector<int> count(256);
    // Counts palette indexes, the padding at the row ends included.
    for (std::size_t i = 1078; i < b.size(); ++i) ++count[b[i]];
    int distinct = 0, largest = 0;
    for (int n : count) distinct += n > 0, largest = std::max(largest, n);
    EXPECT_GT(distinct, 64) << c.file;
    EXPECT_LT(largest, c.width * c.height / 3) << c.file;
  }
}

TEST_F(PicgenTest, TheSameBytesEveryRun) {
  fs::path a = Draw("a"), b = Draw("b");
  for (const char* f : {"background-toolmenu.bmp", "background-enfant.bmp", "tzv11.ico",
                        "tzv11.png", "tzv11-48.png", "tzv11-256.png", "tzv11.svg"}) {
    Bytes first = ReadBytes(a / f);
    // Without this, two missing files would compare as equal.
    EXPECT_FALSE(first.empty()) << f;
    EXPECT_TRUE(first == ReadBytes(b / f)) << f;
  }
}

TEST_F(PicgenTest, IconIsA32x32FourBitIconWithAMask) {
  Bytes b = ReadBytes(Draw("a") / "tzv11.ico");
  // 766 is 22 bytes of directory, a 40-byte header, 16 colours of 4 bytes, 32 colour rows of 16
  // bytes and 32 mask rows of 4.
  ASSERT_EQ(b.size(), 766u);
  EXPECT_EQ(U16(b, 0), 0);
  EXPECT_EQ(U16(b, 2), 1);
  EXPECT_EQ(U16(b, 4), 1);
  EXPECT_EQ(b[6], 32);
  EXPECT_EQ(b[7], 32);
  EXPECT_EQ(b[8], 16);
  EXPECT_EQ(b[9], 0);
  EXPECT_EQ(U16(b, 10), 1);
  EXPECT_EQ(U16(b, 12), 4);
  EXPECT_EQ(U32(b, 14), 744u);
  EXPECT_EQ(U32(b, 18), 22u);
  EXPECT_EQ(U32(b, 22), 40u);
  EXPECT_EQ(U32(b, 26), 32u);
  EXPECT_EQ(U32(b, 30), 64u);  // colour rows and mask rows
  EXPECT_EQ(U16(b, 34), 1);
  EXPECT_EQ(U16(b, 36), 4);
  EXPECT_EQ(U32(b, 38), 0u);
  // Transparent pixels (mask bit set) are colour 0; the book itself is opaque and uses colours.
  const std::size_t colours = 22 + 40 + 64, mask = colours + 512;
  int clear = 0;
  std::set<int> used;
  for (int row = 0; row < 32; ++row)
    for (int x = 0; x < 32; ++x) {
      // Two pixels share a byte, the left one in the high half: x = 5 is the low half of byte 2.
      // In the mask, x = 10 is bit 0x20 of byte 1.
      int index = (b[colours + row * 16 + x / 2] >> (x % 2 ? 0 : 4)) & 15;
      bool transparent = b[mask + row * 4 + x / 8] & (0x80 >> (x % 8));
      if (transparent) {
        ++clear;
        EXPECT_EQ(index, 0) << x << "," << row;
      } else {
        used.insert(index);
      }
    }
  EXPECT_GT(clear, 50);
  // Leaves at least 301 opaque pixels of the 1024.
  EXPECT_LT(clear, 32 * 32 - 300);
  EXPECT_GE(used.size(), 10u);
}

TEST_F(PicgenTest, FormHexPrintsTheBinaryValue) {
  fs::path file = root / "small.bin";
  // The length 4 is given because the zero byte would otherwise end the literal early. The file is
  // 44 bytes long.
  std::ofstream(file, std::ios::binary)
      << std::string("\x01\xAB\x00\xFF", 4) + std::string(40, 'A');
  auto a = [](int n) {  // n bytes 'A'
    std::string s;
    for (int i = 0; i < n; ++i) s += "41";
    return s;
  };
  // A bitmap is preceded by its length, 44 = 2C000000 in little-endian, so its first line holds 4
  // + 4 + 24 bytes and 16 remain. An icon has no length: 4 + 28, then 12.
  struct Case {
    const char* kind;
    std::string text;  // 32 bytes a line
  } cases[] = {
      {"bitmap", "2C00000001AB00FF" + a(24) + "\n" + a(16) + "\n"},
      {"icon", "01AB00FF" + a(28) + "\n" + a(12) + "\n"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Picgen("--form-hex '" + file.string() + "' " + c.kind), 0) << c.kind;
    Bytes out = ReadBytes(root / "stdout");
    EXPECT_EQ(std::string(out.begin(), out.end()), c.text) << c.kind;
  }
  EXPECT_NE(Picgen("--form-hex '" + file.string() + "' other"), 0);
}

}  // namespace
