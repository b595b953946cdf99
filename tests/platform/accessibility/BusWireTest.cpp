// The status watch's D-Bus reader and writer: what it writes reads back, and a message of
// either byte order is taken only when it is well formed to the last byte.
#include "platform/accessibility/BusWire.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace accessibility::wire;

namespace {

// Builds messages by hand, in either byte order, so that faults can be put anywhere.
struct Out {
  // Decides the byte order of the numbers U32 writes. Msg uses the same flag for the message's
  // first byte, so the two cannot disagree.
  bool big;
  std::string s;
  // Alignment is counted from the start of s. A body can still be built in an Out of its own,
  // because Msg fills the header up to a multiple of 8 before it appends the body.
  void Pad(std::size_t to) {
    while (s.size() % to) s.push_back('\0');
  }
  void Byte(char c) { s.push_back(c); }
  // Aligns to 4, then writes one byte per turn. For the value 1, big-endian shifts by 24, 16, 8
  // and 0 and gives 00 00 00 01; little-endian shifts the other way and gives 01 00 00 00.
  void U32(std::uint32_t v) {
    Pad(4);
    for (int k = 0; k < 4; ++k) s.push_back(char((v >> (8 * (big ? 3 - k : k))) & 0xFF));
  }
  // The length leaves out the closing nul: little-endian "x" becomes 01 00 00 00, 'x', 00.
  void Str(const std::string& v) {
    U32(std::uint32_t(v.size()));
    s += v;
    s.push_back('\0');
  }
  // A signature's length is a single byte, so nothing is aligned here, and a text over 255
  // characters would get a wrong length.
  void Sig(const std::string& v) {
    s.push_back(char(v.size()));
    s += v;
    s.push_back('\0');
  }
};

struct Field {
  std::uint8_t code;
  std::string type;
  // Writes straight into the message's own Out rather than returning bytes, because the padding a
  // value needs depends on where it lands.
  std::function<void(Out&)> value;
};

// Lays out the fixed header, the header fields and the body. Nothing is checked on the way, so a
// caller can leave out a needed field, give it a wrong type or add a body that does not match.
std::string Msg(bool big, std::uint8_t type, std::uint32_t serial, const std::vector<Field>& fields,
                const std::string& body) {
  Out o{big, {}};
  o.Byte(big ? 'B' : 'l');
  o.Byte(char(type));
  o.Byte(0);
  o.Byte(1);
  o.U32(std::uint32_t(body.size()));
  o.U32(serial);
  // Holds the place of the field array's length at bytes 12 to 15, after four single bytes, the
  // body's length and the serial. The real number is known only once the fields are written.
  o.U32(0);
  for (const Field& f : fields) {
    // Each header field is a structure and must start on a multiple of 8. The first one does
    // already, at byte 16.
    o.Pad(8);
    o.Byte(char(f.code));
    o.Sig(f.type);
    f.value(o);
  }
  // Taken before the last Pad, since the zeros between the header and the body do not count as
  // part of the field array.
  const std::uint32_t length = std::uint32_t(o.s.size() - 16);
  Out n{big, {}};
  n.U32(length);
  o.s.replace(12, 4, n.s);
  o.Pad(8);
  return o.s + body;
}

// Field 1 is the object path and has its own type, "o"; the other codes passed here hold plain
// strings.
Field Text(std::uint8_t code, const std::string& v) {
  return {code, code == 1 ? "o" : "s", [v](Out& o) { o.Str(v); }};
}
Field ReplyTo(std::uint32_t serial) {
  return {5, "u", [serial](Out& o) { o.U32(serial); }};
}
Field Signature(const std::string& v) {
  return {8, "g", [v](Out& o) { o.Sig(v); }};
}

// The body of GetAll's answer: IsEnabled true, a string-valued property between, and
// ScreenReaderEnabled false.
std::string StatusBody(bool big) {
  Out o{big, {}};
  // The array's length, filled in at the end. The entries start on a multiple of 8, and the four
  // zeros after the length are not counted in it, which is why start is taken after the padding.
  o.U32(0);
  o.Pad(8);
  const std::size_t start = o.s.size();
  o.Pad(8), o.Str("IsEnabled"), o.Sig("b"), o.U32(1);
  // An empty array inside a variant is only its zero length. The reader has to step over it
  // correctly to find the next entry.
  o.Pad(8), o.Str("Other"), o.Sig("as"), o.U32(0), o.Pad(4);
  // The zero is again a length to be filled in; at, below, points back to its four bytes.
  o.Pad(8), o.Str("Nested"), o.Sig("a(sv)"), o.U32(0);
  {
    // one structure in it: ("x", <"y">)
    const std::size_t at = o.s.size() - 4;
    o.Pad(8);
    // Measured after the padding, which the inner array's length must leave out just as the outer
    // one does.
    const std::size_t first = o.s.size();
    o.Str("x"), o.Sig("s"), o.Str("y");
    Out n{big, {}};
    n.U32(std::uint32_t(o.s.size() - first));
    o.s.replace(at, 4, n.s);
  }
  o.Pad(8), o.Str("ScreenReaderEnabled"), o.Sig("b"), o.U32(0);
  Out n{big, {}};
  n.U32(std::uint32_t(o.s.size() - start));
  o.s.replace(0, 4, n.s);
  return o.s;
}

// The answer to call 4, with 9 as its own serial and ":1.3" as its sender.
std::string StatusReply(bool big, const std::string& body) {
  return Msg(big, kReturn, 9, {ReplyTo(4), Signature("a{sv}"), Text(7, ":1.3")}, body);
}

}  // namespace

TEST(BusWire, CallReadsBackAsWritten) {
  const std::string m = Call(7, kNoAutoStart, "org.a11y.Bus", "/org/a11y/bus",
                             "org.freedesktop.DBus.Properties", "GetAll", {"org.a11y.Status"});
  Message got;
  std::size_t used = 0;
  ASSERT_EQ(Parse(m, &got, &used), Parsed::kDone);
  EXPECT_EQ(used, m.size());
  EXPECT_EQ(got.type, kCall);
  EXPECT_EQ(got.flags, kNoAutoStart);
  EXPECT_EQ(got.serial, 7u);
  EXPECT_EQ(got.destination, "org.a11y.Bus");
  EXPECT_EQ(got.path, "/org/a11y/bus");
  EXPECT_EQ(got.interface, "org.freedesktop.DBus.Properties");
  EXPECT_EQ(got.member, "GetAll");
  EXPECT_EQ(got.signature, "s");
  BodyReader body(got);
  std::string arg;
  EXPECT_TRUE(body.String(&arg));
  EXPECT_EQ(arg, "org.a11y.Status");
  EXPECT_TRUE(body.AtEnd());
  // Every shorter prefix waits for more; two messages in a row are taken one by one.
  for (std::size_t n = 0; n < m.size(); ++n)
    EXPECT_EQ(Parse(m.substr(0, n), &got, &used), Parsed::kNeedMore) << n;
  // A call without arguments carries neither a signature nor a body, and both must read back
  // empty.
  const std::string hello =
      Call(8, 0, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello");
  ASSERT_EQ(Parse(m + hello, &got, &used), Parsed::kDone);
  EXPECT_EQ(used, m.size());
  ASSERT_EQ(Parse(hello, &got, &used), Parsed::kDone);
  EXPECT_EQ(got.member, "Hello");
  EXPECT_EQ(got.signature, "");
  EXPECT_TRUE(got.body.empty());
}

TEST(BusWire, ReadsTheStatusDictionaryInBothByteOrders) {
  for (bool big : {false, true}) {
    Message m;
    std::size_t used = 0;
    const std::string bytes = StatusReply(big, StatusBody(big));
    ASSERT_EQ(Parse(bytes, &m, &used), Parsed::kDone) << big;
    EXPECT_EQ(m.replySerial, 4u);
    EXPECT_EQ(m.sender, ":1.3");
    BodyReader body(m);
    std::vector<BodyReader::Entry> entries;
    ASSERT_TRUE(body.Dict(&entries));
    EXPECT_TRUE(body.AtEnd());
    // Values that are not boolean still make an entry, with isBool false; they are not dropped
    // from the list.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "IsEnabled");
    EXPECT_TRUE(entries[0].isBool && entries[0].value);
    EXPECT_EQ(entries[1].name, "Other");
    EXPECT_FALSE(entries[1].isBool);
    EXPECT_EQ(entries[2].name, "Nested");
    EXPECT_FALSE(entries[2].isBool);
    EXPECT_EQ(entries[3].name, "ScreenReaderEnabled");
    EXPECT_TRUE(entries[3].isBool);
    EXPECT_FALSE(entries[3].value);
    // Asked for a type it does not hold, the reader says no.
    BodyReader wrong(m);
    std::string s;
    EXPECT_FALSE(wrong.String(&s));
  }
}

TEST(BusWire, RefusesWhatIsNotWellFormed) {
  const std::string good = StatusReply(false, StatusBody(false));
  // Changes one byte of a good message. Byte 0 is the byte order, byte 1 the type and byte 3 the
  // protocol version.
  auto patched = [&](std::size_t at, char c) {
    std::string m = good;
    m[at] = c;
    return m;
  };
  auto boolean = [](std::uint32_t v) {
    Out o{false, {}};
    o.U32(0), o.Pad(8);
    o.Str("IsEnabled"), o.Sig("b"), o.U32(v);
    // The 8 is the length itself and the four zeros that bring the first entry to its boundary.
    const std::uint32_t len = std::uint32_t(o.s.size() - 8);
    Out n{false, {}};
    n.U32(len);
    o.s.replace(0, 4, n.s);
    return o.s;
  };
  {
    Message m;
    std::size_t used = 0;
    // Shows that the helpers' messages are accepted as they stand, so that the refusals below do
    // not come from a mistake in the helpers.
    ASSERT_EQ(Parse(good, &m, &used), Parsed::kDone);
    ASSERT_EQ(Parse(StatusReply(false, boolean(1)), &m, &used), Parsed::kDone);
    // A byte, three zeros of padding, then a number at offset 4. The case "padding not zero" is
    // the same body with a 7 among those zeros. The explicit 8 is needed because the text holds
    // nuls.
    ASSERT_EQ(Parse(Msg(false, kReturn, 3, {ReplyTo(4), Signature("yu")},
                        std::string("\1\0\0\0\1\0\0\0", 8)),
                    &m, &used),
              Parsed::kDone);
  }
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"byte order", patched(0, 'x')},
      {"type 0", patched(1, 0)},
      {"type 5", patched(1, 5)},
      {"version 2", patched(3, 2)},
      {"serial 0", Msg(false, kReturn, 0, {ReplyTo(4)}, "")},
      {"return without reply serial", Msg(false, kReturn, 3, {}, "")},
      {"reply serial 0", Msg(false, kReturn, 3, {ReplyTo(0)}, "")},
      {"error without name", Msg(false, kError, 3, {ReplyTo(4)}, "")},
      {"signal without interface", Msg(false, kSignal, 3, {Text(1, "/a"), Text(3, "M")}, "")},
      {"bad object path",
       Msg(false, kSignal, 3, {Text(1, "a//b"), Text(2, "i"), Text(3, "M")}, "")},
      {"path field typed s",
       Msg(false, kCall, 3, {{1, "s", [](Out& o) { o.Str("/a"); }}, Text(3, "M")}, "")},
      {"unix fds", Msg(false, kReturn, 3, {ReplyTo(4), {9, "u", [](Out& o) { o.U32(1); }}}, "")},
      {"bad signature", Msg(false, kReturn, 3, {ReplyTo(4), Signature("a")}, "")},
      {"unclosed struct", Msg(false, kReturn, 3, {ReplyTo(4), Signature("(s")}, "")},
      {"body without signature", Msg(false, kReturn, 3, {ReplyTo(4)}, std::string(8, '\0'))},
      {"boolean 2", StatusReply(false, boolean(2))},
      {"body longer than its values", StatusReply(false, boolean(1) + std::string(4, '\0'))},
      {"string without nul",
       Msg(false, kReturn, 3, {ReplyTo(4), Signature("s")}, std::string("\1\0\0\0xx", 6))},
      {"nul inside a string",
       Msg(false, kReturn, 3, {ReplyTo(4), Signature("s")}, std::string("\3\0\0\0x\0x\0", 8))},
      {"padding not zero",
       Msg(false, kReturn, 3, {ReplyTo(4), Signature("yu")}, std::string("\1\0\7\0\1\0\0\0", 8))},
      {"array beyond the body",
       Msg(false, kReturn, 3, {ReplyTo(4), Signature("as")}, std::string("\x40\0\0\0", 4))},
  };
  for (const auto& c : cases) {
    Message m;
    std::size_t used = 0;
    EXPECT_EQ(Parse(c.bytes, &m, &used), Parsed::kBad) << c.what;
  }
  // A length beyond what is accepted is refused from the fixed header alone.
  std::string huge = good.substr(0, 16);
  // Bytes 4 to 7 now give a body length of 0x7FFFFFFF. Only 16 bytes are there, yet the answer
  // must be kBad and not kNeedMore, or a reader would go on collecting bytes for it.
  huge[4] = huge[5] = huge[6] = char(0xFF), huge[7] = 0x7F;
  Message m;
  std::size_t used = 0;
  EXPECT_EQ(Parse(huge, &m, &used), Parsed::kBad);
}

// A dictionary entry may stand only inside an array and needs a basic key and exactly one value; a
// structure needs at least one member and its closing bracket.
TEST(BusWire, Signatures) {
  const struct {
    const char* sig;
    bool valid;
  } cases[] = {{"", true},      {"sa{sv}as", true}, {"a(ia{s(v)})", true}, {"a", false},
               {"{sv}", false}, {"a{vs}", false},   {"()", false},         {"(s", false},
               {"a{sv", false}, {"z", false},       {"a{s}", false},       {"a{svs}", false}};
  for (const auto& c : cases) EXPECT_EQ(ValidSignature(c.sig), c.valid) << c.sig;
  // More than the 255 characters that the one-byte length can express.
  EXPECT_FALSE(ValidSignature(std::string(300, 's')));
  EXPECT_FALSE(ValidSignature(std::string(100, 'a') + "s"));  // nested too deep
}
