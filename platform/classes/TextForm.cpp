/*
 * Converts binary form streams to readable text and back. TextWriter pulls records from a
 * TStreamIn and appends text as it meets them, while TextReader is a recursive-descent parser that
 * moves one cursor through the text and appends to a TStreamOut. Both count their recursion
 * against kMaxNesting, and both stop at the first error by throwing: EReadError for a bad stream,
 * EParserError for bad text. TextToBinary runs its own result through the writer before handing it
 * out.
 */
#include "platform/classes/TextForm.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/classes/TReader.h"
#include "platform/classes/TStreamIn.h"
#include "platform/classes/TStreamOut.h"
#include "platform/rtl/SameText.h"

namespace {
constexpr std::size_t kStringChunk = 64;    // string bytes per line before a '+' continuation
constexpr std::size_t kHexBytes = 32;       // binary bytes per line (64 hex digits)
constexpr std::size_t kRecordFlags = 0xF0;  // a record's first byte from here on is a prefix

// The platform's long double is the x87 format itself where the text can round-trip every
// extended value exactly; elsewhere the text goes through double.
constexpr bool kLongDoubleIsX87 = std::numeric_limits<long double>::digits == 64 &&
                                  std::numeric_limits<long double>::max_exponent == 16384;

long double FromExtended(const TExtended80& e) {
  if constexpr (kLongDoubleIsX87) {
    // Only ten bytes carry the value; a long double takes more storage than that, and the rest is
    // padding.
    long double v = 0;
    std::memcpy(&v, e.data(), 10);
    return v;
  } else {
    return ExtendedToDouble(e);
  }
}
TExtended80 ToExtended(long double v) {
  if constexpr (kLongDoubleIsX87) {
    TExtended80 e{};
    std::memcpy(e.data(), &v, 10);
    return e;
  } else {
    return DoubleToExtended(static_cast<double>(v));
  }
}

bool IsIdentStart(char c) {
  // The cast matters: isalpha is undefined for negative values, which a plain char above 127 can
  // have.
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsIdentChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}
// Letters, digits, underscores; dotted parts when allowed ("Font.Name").
bool IsIdent(std::string_view s, bool dotted) {
  if (s.empty()) return false;
  // True at the beginning and again after each dot, so every dotted part must open with a letter
  // or underscore: "Font.Name" passes, "Font..Name" and ".Name" do not.
  bool start = true;
  for (char c : s) {
    if (start) {
      if (!IsIdentStart(c)) return false;
      start = false;
    } else if (c == '.' && dotted) {
      start = true;
    } else if (!IsIdentChar(c)) {
      return false;
    }
  }
  // Still waiting for a part to open means the text ended in a dot, as in "Font.".
  return !start;
}

// ---- binary to text ----

class TextWriter {
 public:
  // The callback gives errors found by the stream the same component and property prefix as those
  // found here. It captures this, so a writer must not be copied or moved.
  explicit TextWriter(std::span<const std::uint8_t> bytes)
      : in_(bytes, [this](const std::string& m) { Fail(m); }) {}

  // Good for one call: the text is moved out and the stream is used up.
  std::string Run() {
    in_.Signature();
    Object(0);
    if (!in_.AtEnd()) Fail("bytes after the root record");
    return std::move(out_);
  }

 private:
  [[noreturn]] void Fail(const std::string& m) const {
    std::string where = what_.empty() ? "stream" : what_;
    if (!prop_.empty()) where += "." + prop_;
    throw EReadError("Error reading " + where + ": " + m);
  }
  void Indent(int n) { out_.append(static_cast<std::size_t>(n), ' '); }
  // Objects and values share this count. Each takes one level on entry and gives it back at its
  // end; an exception skips that, which is harmless because the writer is then abandoned.
  void Nest() {
    if (++depth_ > kMaxNesting) Fail("nested more than " + std::to_string(kMaxNesting) + " deep");
  }
  // Names go into the text without quotes, so one that is not an identifier could not be parsed
  // back.
  std::string_view Ident(std::string_view s, bool dotted, const char* what) {
    if (!IsIdent(s, dotted)) Fail(std::string(what) + " is not an identifier");
    return s;
  }

  // A record is the class name, the component name, a property list and a child list. The stream
  // has the class first, but the text puts the name first: "object Button1: TButton".
  void Object(int indent) {
    Nest();
    if (in_.Peek() >= kRecordFlags) Fail("inherited or inline records are not supported");
    prop_.clear();
    std::string_view cls = in_.Short();
    std::string_view name = in_.Short();
    what_ = std::string(name.empty() ? cls : name);
    Indent(indent);
    out_ += "object ";
    if (!name.empty()) {
      out_ += Ident(name, false, "the component name");
      out_ += ": ";
    }
    out_ += Ident(cls, false, "the class name");
    out_ += '\n';
    // Two lists follow each other, each closed by its own zero byte: Properties consumes the
    // first, and the Byte call after the child loop consumes the second.
    Properties(indent + 2);
    while (in_.Peek() != vaNull) Object(indent + 2);
    in_.Byte();
    prop_.clear();
    Indent(indent);
    out_ += "end\n";
    --depth_;
  }

  // A property begins with the length byte of its name, so a zero there can only be the end of the
  // list.
  void Properties(int indent) {
    while (in_.Peek() != vaNull) {
      prop_.clear();
      std::string_view name = in_.Short();
      // Set before the name is checked, so that a bad name appears in the error.
      prop_ = std::string(name);
      Ident(name, true, "the property name");
      Indent(indent);
      out_ += name;
      out_ += " = ";
      Value(in_.Type(), indent);
      out_ += '\n';
    }
    in_.Byte();
  }

  // The caller has already consumed the type byte; only the payload is read here. The indent is
  // that of the line the value starts on, and nested lines go two further in.
  void Value(TValueType t, int indent) {
    Nest();
    switch (t) {
      case vaNull:
        Fail("a list end where a value belongs");
      case vaList: {
        out_ += '(';
        // Reading the next type also consumes the zero that ends the list, so nothing is left to
        // skip afterwards.
        for (TValueType item = in_.Type(); item != vaNull; item = in_.Type()) {
          out_ += '\n';
          Indent(indent + 2);
          Value(item, indent + 2);
        }
        out_ += ')';
        break;
      }
      case vaInt8:
      case vaInt16:
      case vaInt32:
        out_ += std::to_string(in_.IntPayload(t));
        break;
      case vaExtended:
        out_ += Real(FromExtended(in_.ExtendedPayload()));
        break;
      case vaString:
        String(in_.Short(), indent);
        break;
      case vaLString:
        String(in_.Long(), indent);
        break;
      case vaIdent:
        out_ += Ident(in_.Short(), true, "the identifier");
        break;
      case vaFalse:
        out_ += "False";
        break;
      case vaTrue:
        out_ += "True";
        break;
      case vaNil:
        out_ += "nil";
        break;
      case vaBinary: {
        auto data = in_.Raw(in_.U32());
        static const char* hex = "0123456789ABCDEF";
        out_ += '{';
        for (std::size_t i = 0; i < data.size(); ++i) {
          // Breaks the line before bytes 0, 32, 64 and so on: 40 bytes give one line of 64 digits
          // and one of 16, and no bytes give "{}".
          if (i % kHexBytes == 0) {
            out_ += '\n';
            Indent(indent + 2);
          }
          out_ += hex[data[i] >> 4];
          out_ += hex[data[i] & 15];
        }
        out_ += '}';
        break;
      }
      case vaSet: {
        out_ += '[';
        bool first = true;
        // An empty name, a single zero byte, ends the set.
        for (std::string_view n = in_.Short(); !n.empty(); n = in_.Short()) {
          if (!first) out_ += ", ";
          out_ += Ident(n, false, "the set element");
          first = false;
        }
        out_ += ']';
        break;
      }
      case vaCollection: {
        out_ += '<';
        // Peeks rather than reads, because the byte is either the end of the collection or the
        // type that opens an item, which the code below must still read.
        while (in_.Peek() != vaNull) {
          out_ += '\n';
          Indent(indent + 2);
          out_ += "item";
          TValueType head = in_.Type();
          // An item may carry an integer index before its property list, written as "item [3]".
          if (head == vaInt8 || head == vaInt16 || head == vaInt32) {
            out_ += " [" + std::to_string(in_.IntPayload(head)) + "]";
            head = in_.Type();
          }
          if (head != vaList) Fail("a collection item without its property list");
          out_ += '\n';
          // Properties overwrites prop_ with the item's own property names; restoring it lets
          // later errors name the collection again.
          std::string outer = prop_;
          Properties(indent + 4);
          prop_ = outer;
          Indent(indent + 2);
          out_ += "end";
        }
        in_.Byte();
        out_ += '>';
        break;
      }
    }
    --depth_;
  }

  // Quoted runs of printable ASCII, #nnn for every other byte, '+' across lines.
  void String(std::string_view s, int indent) {
    // The loop below would write nothing for an empty string and leave the property without a
    // value.
    if (s.empty()) {
      out_ += "''";
      return;
    }
    // Chunks count bytes of the string, not characters of text, so lines with many #nnn codes grow
    // longer. A string of 100 bytes becomes chunks of 64 and 36.
    for (std::size_t start = 0; start < s.size(); start += kStringChunk) {
      if (start) {
        out_ += " +\n";
        Indent(indent + 2);
      }
      // Tracks whether a quote is open. The bytes of It's followed by a line feed come out as
      // 'It''s'#10: the inner quote is doubled, and the run is closed before the code.
      bool quoted = false;
      for (char ch : s.substr(start, kStringChunk)) {
        auto c = static_cast<unsigned char>(ch);
        if (c >= 32 && c < 127) {
          if (!quoted) out_ += '\'', quoted = true;
          out_ += ch;
          if (ch == '\'') out_ += '\'';
        } else {
          if (quoted) out_ += '\'', quoted = false;
          out_ += '#' + std::to_string(c);
        }
      }
      if (quoted) out_ += '\'';
    }
  }

  // Eighteen decimals when that reads back exactly (1.000000000000000000), else the shortest
  // exponent form that does.
  std::string Real(long double v) const {
    // The parser has no notation for infinities or NaN.
    if (!std::isfinite(v)) Fail("an infinite or undefined real cannot be written as text");
    char buf[64];
    // Below this bound the fixed form has at most 16 digits before the point, so it fits the
    // buffer easily. Very small values fail the comparison: 1e-20 prints as all zeros and moves on
    // to the exponent form, as does negative zero, which becomes -0.0E+00.
    if (std::fabs(v) < 1e15L) {
      std::snprintf(buf, sizeof buf, "%.18Lf", v);
      if (std::strtold(buf, nullptr) == v && !(v == 0 && std::signbit(v))) return buf;
    }
    // Adds decimals until the text reads back as the same value. With a 64-bit significand 21
    // significant digits are enough, so the loop then stops by digits = 20.
    for (int digits = 1; digits <= 24; ++digits) {
      std::snprintf(buf, sizeof buf, "%.*LE", digits, v);
      if (std::strtold(buf, nullptr) == v) break;
    }
    return buf;
  }

  TStreamIn in_;
  std::string out_;
  std::string what_, prop_;
  int depth_ = 0;
};

// ---- text to binary ----

class TextReader {
 public:
  // Both arguments are kept as views and must outlive the reader.
  TextReader(std::string_view text, std::string_view file) : text_(text), file_(file) {}

  std::vector<std::uint8_t> Run() {
    out_.Raw(kFormSignature);
    Skip();
    if (!Keyword("object")) Error("'object' expected");
    Object();
    Skip();
    if (pos_ < text_.size()) Error("text after the final 'end'");
    return std::move(out_.Bytes);
  }

 private:
  [[noreturn]] void Error(const std::string& m) const { ErrorAt(pos_, m); }
  // Positions are kept as byte offsets and turned into line and column only here. Both count from
  // 1: offset 4 in "ab", line feed, "cd" is 2:2.
  [[noreturn]] void ErrorAt(std::size_t at, const std::string& m) const {
    int line = 1, col = 1;
    for (std::size_t i = 0; i < at && i < text_.size(); ++i) {
      if (text_[i] == '\n')
        ++line, col = 1;
      else
        ++col;
    }
    throw EParserError(std::string(file_) + ":" + std::to_string(line) + ":" + std::to_string(col) +
                       ": " + m);
  }

  // Skips blanks and comments ("//" to the end of the line, "{ }" never: braces are binary).
  void Skip() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
  }
  // Leaves the cursor on the character it returns. At the end it returns '\0', which the text
  // itself could also contain, so callers that must know compare pos_ with the size.
  char Peek() {
    Skip();
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }
  void Expect(char c) {
    if (Peek() != c) Error(std::string("'") + c + "' expected");
    ++pos_;
  }
  std::string_view Name(bool dotted, const char* what) {
    Skip();
    std::size_t start = pos_;
    if (pos_ >= text_.size() || !IsIdentStart(text_[pos_])) Error(std::string(what) + " expected");
    // A dot is taken only when another part follows it; in "Font. " the dot stays behind for the
    // caller to refuse.
    while (pos_ < text_.size() &&
           (IsIdentChar(text_[pos_]) || (dotted && text_[pos_] == '.' && pos_ + 1 < text_.size() &&
                                         IsIdentStart(text_[pos_ + 1]))))
      ++pos_;
    // The stream stores the length of a name in one byte.
    if (pos_ - start > 255) ErrorAt(start, std::string(what) + " is longer than 255 characters");
    return text_.substr(start, pos_ - start);
  }
  void Nest() {
    if (++depth_ > kMaxNesting) Error("nested more than " + std::to_string(kMaxNesting) + " deep");
  }
  // Consumes the keyword when the next word is it.
  bool Keyword(std::string_view word) {
    Skip();
    // Measures the whole word before comparing, so "ending" does not match "end". On a mismatch
    // only blanks and comments have been passed, and the caller can try another keyword.
    std::size_t end = pos_;
    while (end < text_.size() && IsIdentChar(text_[end])) ++end;
    if (!SameText(text_.substr(pos_, end - pos_), word)) return false;
    pos_ = end;
    return true;
  }

  // Expects the word "object" to be consumed already. A lone word is the class of an unnamed
  // component; with a colon, the first word is the component's name.
  void Object() {
    Nest();
    std::size_t clsAt = pos_;
    std::string_view first = Name(false, "a component name");
    std::string_view name, cls = first;
    if (Peek() == ':') {
      ++pos_;
      name = first;
      clsAt = pos_;
      cls = Name(false, "a class name");
    }
    // A record starts with its class name's length byte, and 0xF0 and above there mark an
    // inherited or inline record: such a name would not read back.
    if (cls.size() >= kRecordFlags)
      ErrorAt(clsAt, "a class name of " + std::to_string(kRecordFlags) +
                         " characters or more cannot be stored");
    out_.Short(cls);
    out_.Short(name);
    // Properties, then child objects, then "end".
    bool children = false;
    // Keywords are tried before properties, so a property name here cannot have end, object,
    // inherited or inline as its first part.
    for (;;) {
      if (Keyword("end")) break;
      if (Keyword("object")) {
        // The first child closes the property list, which is why no property may come after it.
        if (!children) out_.Byte(vaNull);
        children = true;
        Object();
        continue;
      }
      if (Keyword("inherited") || Keyword("inline"))
        Error("inherited and inline objects are not supported");
      if (pos_ >= text_.size()) Error("'end' expected");
      if (children) Error("a property after the child objects");
      Property();
    }
    // Without children the property list is still open, so such an object ends in two zero bytes:
    // one for its properties, one for its empty child list.
    if (!children) out_.Byte(vaNull);
    out_.Byte(vaNull);
    --depth_;
  }

  void Property() {
    out_.Short(Name(true, "a property name"));
    Expect('=');
    Value();
  }

  // The first character alone decides the kind of value. Each branch writes the type byte and the
  // payload, and leaves the cursor just after the value.
  void Value() {
    Nest();
    char c = Peek();
    std::size_t start = pos_;
    if (c == '\'' || c == '#') {
      std::string s = StringValue();
      // Joins the pieces the writer split across lines, so the chunks leave no trace in the
      // stream. The final length picks the string type, whichever one the text came from.
      while (Peek() == '+') {
        ++pos_;
        char next = Peek();
        if (next != '\'' && next != '#') Error("a string expected after '+'");
        s += StringValue();
      }
      out_.String(s);
    } else if (c == '-' || c == '+' || c == '$' || std::isdigit(static_cast<unsigned char>(c))) {
      Number();
    } else if (IsIdentStart(c)) {
      std::string_view id = Name(true, "an identifier");
      if (SameText(id, "True"))
        out_.Byte(vaTrue);
      else if (SameText(id, "False"))
        out_.Byte(vaFalse);
      else if (SameText(id, "nil"))
        out_.Byte(vaNil);
      else
        out_.Ident(id);
    } else if (c == '[') {
      ++pos_;
      out_.Byte(vaSet);
      if (Peek() != ']') {
        // A comma must be followed by an element: "[a, ]" is refused, while "[]" is a valid empty
        // set.
        for (;;) {
          out_.Short(Name(false, "a set element"));
          if (Peek() != ',') break;
          ++pos_;
        }
      }
      Expect(']');
      // The zero-length name that ends a set.
      out_.Byte(0);
    } else if (c == '(') {
      ++pos_;
      out_.Byte(vaList);
      // Items are separated by blanks alone. The end-of-text test is needed because Peek's '\0'
      // would otherwise be passed on as the start of a value.
      while (Peek() != ')') {
        if (pos_ >= text_.size()) Error("')' expected");
        Value();
      }
      ++pos_;
      out_.Byte(vaNull);
    } else if (c == '{') {
      ++pos_;
      Binary();
    } else if (c == '<') {
      ++pos_;
      Collection();
    } else {
      ErrorAt(start,
              pos_ >= text_.size() ? "a value expected" : std::string("unexpected '") + c + "'");
    }
    --depth_;
  }

  // One run of quoted parts and #nnn bytes, with no blanks between them.
  std::string StringValue() {
    // Stopping at a blank keeps list items apart: 'a' 'b' is two strings, 'a''b' is one string
    // with a quote inside, and 'a'#10'b' is one string of three bytes.
    std::string s;
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '\'') {
        std::size_t start = pos_++;
        for (;;) {
          if (pos_ >= text_.size() || text_[pos_] == '\n') ErrorAt(start, "unterminated string");
          if (text_[pos_] == '\'') {
            if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
              s += '\'';
              pos_ += 2;
              continue;
            }
            ++pos_;
            break;
          }
          s += text_[pos_++];
        }
      } else if (c == '#') {
        std::size_t start = pos_++;
        // Up to four digits are read so that #2555 is refused as a whole rather than taken as #255
        // followed by a stray 5.
        int value = 0, digits = 0;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])) &&
               digits < 4)
          value = value * 10 + (text_[pos_++] - '0'), ++digits;
        if (digits == 0 || value > 255) ErrorAt(start, "a byte #0..#255 expected");
        s += static_cast<char>(value);
      } else {
        break;
      }
    }
    return s;
  }

  void Number() {
    std::size_t start = pos_;
    bool negative = false;
    if (pos_ < text_.size() && (text_[pos_] == '-' || text_[pos_] == '+'))
      negative = text_[pos_++] == '-';
    if (pos_ < text_.size() && text_[pos_] == '$') {
      ++pos_;
      std::size_t digits = pos_;
      while (pos_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
      if (pos_ == digits || pos_ - digits > 8)
        ErrorAt(start, "a hexadecimal integer of 1..8 digits expected");
      // Eight digits at most, so the value and its negation both fit 64 bits.
      auto v = static_cast<std::int64_t>(
          std::strtoull(std::string(text_.substr(digits, pos_ - digits)).c_str(), nullptr, 16));
      v = negative ? -v : v;
      // $80000000 becomes -2147483648 in the same way. A minus sign is applied first, so
      // -$80000000 is accepted and -$80000001 fails the next test.
      if (v > INT32_MAX) v -= std::int64_t{1} << 32;  // $FFFFFFFF is -1, as 32 bits
      if (v < INT32_MIN) ErrorAt(start, "integer out of range");
      out_.Integer(v);
      return;
    }
    // Marks the place after the sign, so that the sign does not count as a digit. A digit is
    // required before the point: "-.5" is refused, but "5." is a real.
    std::size_t digits = pos_;
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    if (pos_ == digits) ErrorAt(start, "a number expected");
    bool real = false;
    if (pos_ < text_.size() && text_[pos_] == '.') {
      real = true;
      ++pos_;
      while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'E' || text_[pos_] == 'e')) {
      real = true;
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      std::size_t exp = pos_;
      while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
      if (pos_ == exp) ErrorAt(start, "an exponent expected");
    }
    // Without this, "12abc" would be read as 12 with a name following it.
    if (pos_ < text_.size() && IsIdentChar(text_[pos_])) ErrorAt(start, "malformed number");
    // strtold and strtoll need a terminated string, which a view into the text is not.
    std::string lexeme(text_.substr(start, pos_ - start));
    if (real) {
      long double v = std::strtold(lexeme.c_str(), nullptr);
      if (!std::isfinite(v)) ErrorAt(start, "real out of range");
      out_.Extended(ToExtended(v));
      return;
    }
    // Ten digits are enough for 2147483647 and cannot overflow the 64-bit conversion. Leading
    // zeros count too.
    if (pos_ - digits > 10) ErrorAt(start, "integer out of range");
    std::int64_t v = std::strtoll(lexeme.c_str(), nullptr, 10);
    if (v < INT32_MIN || v > INT32_MAX) ErrorAt(start, "integer out of range");
    out_.Integer(v);
  }

  void Binary() {
    std::vector<std::uint8_t> data;
    // Holds the first digit of a byte until the second arrives, with -1 for none: "3A" stores 3,
    // then pushes 3 << 4 | 10, which is 58. Blanks may fall between the two.
    int high = -1;
    for (;;) {
      if (pos_ >= text_.size()) Error("'}' expected");
      // Reads the text directly instead of through Peek, so "//" is an error inside braces, not a
      // comment.
      char c = text_[pos_];
      if (c == '}') break;
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++pos_;
        continue;
      }
      if (!std::isxdigit(static_cast<unsigned char>(c))) Error("a hexadecimal digit expected");
      int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10);
      if (high < 0) {
        high = v;
      } else {
        data.push_back(static_cast<std::uint8_t>(high << 4 | v));
        high = -1;
      }
      ++pos_;
    }
    if (high >= 0) Error("an odd number of hexadecimal digits");
    ++pos_;
    out_.Binary(data);
  }

  void Collection() {
    out_.Byte(vaCollection);
    while (Peek() != '>') {
      if (!Keyword("item")) Error("'item' or '>' expected");
      if (Peek() == '[') {
        ++pos_;
        Skip();
        // Remembers where Number will put its type byte, so that a real index can be refused
        // afterwards. An offset stays valid when the vector grows; a pointer might not.
        std::size_t at = pos_, type = out_.Bytes.size();
        Number();
        if (out_.Bytes[type] == vaExtended) ErrorAt(at, "an integer item index expected");
        Expect(']');
      }
      // An item is its optional index, then vaList, its properties and a zero; one more zero after
      // the last item ends the collection.
      out_.Byte(vaList);
      while (!Keyword("end")) {
        if (pos_ >= text_.size()) Error("'end' expected");
        Property();
      }
      out_.Byte(vaNull);
    }
    ++pos_;
    out_.Byte(vaNull);
  }

  std::string_view text_, file_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  TStreamOut out_;
};
}  // namespace

std::string BinaryToText(std::span<const std::uint8_t> bytes) {
  return TextWriter(bytes).Run();
}

std::vector<std::uint8_t> TextToBinary(std::string_view text, std::string_view fileName) {
  std::vector<std::uint8_t> binary = TextReader(text, fileName).Run();
  // What is handed out must read back: a stream the reader refuses is a text refused here.
  try {
    // The text is thrown away; only whether the call throws matters.
    BinaryToText(binary);
  } catch (const EReadError& e) {
    // The binary reader knows no line or column, so the message carries the file name and the
    // component and property from the inner error.
    throw EParserError(std::string(fileName) + ": cannot be stored as a form stream: " + e.what());
  }
  return binary;
}
