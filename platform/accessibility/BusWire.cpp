/*
 * Turns D-Bus messages into bytes and back. Call builds a little-endian method call whose
 * arguments are all strings. Parse takes one message off the front of a buffer, in either byte
 * order, and checks its header fields and then, through ValuesFit, its body against the signature.
 * BodyReader then walks that body in signature order, making a Cursor at its saved offset for each
 * value and storing the new offset afterwards. Offsets count from the start of the message or of
 * the body, both 8-aligned, so alignment can be worked out from the offset alone.
 */
#include "platform/accessibility/BusWire.h"

#include <cstring>

namespace accessibility::wire {

namespace {

constexpr std::size_t kNone = std::string_view::npos;
// Nesting a peer may use in one value: arrays, structures and variants together.
constexpr int kMaxDepth = 64;
constexpr std::uint32_t kMaxArray = 1 << 26;

// Strings, object paths and arrays fall to the default of 4 because they open with a 32-bit
// length. Signatures and variants open with a one-byte length and need no alignment.
std::size_t AlignOf(char code) {
  switch (code) {
    case 'y':
    case 'g':
    case 'v':
      return 1;
    case 'n':
    case 'q':
      return 2;
    case 'x':
    case 't':
    case 'd':
    case '(':
    case '{':
      return 8;
    default:
      return 4;
  }
}

bool Basic(char code) {
  // The test for zero comes first because strchr also finds the terminating null of its list.
  return code && std::strchr("ybnqiuxtdsogh", code);
}

// Index just past the complete type that starts at i, or kNone.
std::size_t TypeEnd(std::string_view sig, std::size_t i, int depth) {
  // TypeEnd calls itself for contained types, so the depth limit bounds the recursion as well as
  // the nesting.
  if (i >= sig.size() || depth > kMaxDepth) return kNone;
  const char c = sig[i];
  if (Basic(c) || c == 'v') return i + 1;
  if (c == 'a') {
    // A dictionary entry is accepted only here, directly inside an array, and its key must be a
    // basic type. For "a{sv}" at 0 the key is at 2, the value type ends at 4 where '}' must stand,
    // and the result is 5.
    if (i + 1 < sig.size() && sig[i + 1] == '{') {
      if (i + 2 >= sig.size() || !Basic(sig[i + 2])) return kNone;
      std::size_t v = TypeEnd(sig, i + 3, depth + 1);
      if (v == kNone || v >= sig.size() || sig[v] != '}') return kNone;
      return v + 1;
    }
    return TypeEnd(sig, i + 1, depth + 1);
  }
  if (c == '(') {
    std::size_t j = i + 1;
    if (j < sig.size() && sig[j] == ')') return kNone;  // no empty structure
    while (j < sig.size() && sig[j] != ')') {
      j = TypeEnd(sig, j, depth + 1);
      if (j == kNone) return kNone;
    }
    // Running out of signature before the ')' makes the structure incomplete.
    return j < sig.size() ? j + 1 : kNone;
  }
  return kNone;
}

bool ObjectPath(std::string_view p) {
  if (p.empty() || p[0] != '/') return false;
  if (p.size() == 1) return true;
  if (p.back() == '/') return false;
  for (std::size_t i = 1; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '/') {
      if (p[i - 1] == '/') return false;
    } else if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '_')) {
      return false;
    }
  }
  return true;
}

// A read position in data, whose offset 0 is 8-aligned in the message.
struct Cursor {
  std::string_view data;
  std::size_t pos;
  bool big;

  bool Pad(std::size_t to) {
    // Padding bytes must be present and zero. From offset 5, aligning to 4 consumes bytes 5, 6 and
    // 7 and stops at 8.
    while (pos % to) {
      if (pos >= data.size() || data[pos] != 0) return false;
      ++pos;
    }
    return true;
  }
  bool Take(std::size_t n, const char** out) {
    // Comparing what is left, instead of adding n to pos, keeps a huge n from wrapping around; the
    // first test keeps the subtraction from doing so.
    if (pos > data.size() || data.size() - pos < n) return false;
    *out = data.data() + pos;
    pos += n;
    return true;
  }
  bool U8(std::uint8_t* out) {
    const char* p;
    if (!Take(1, &p)) return false;
    *out = static_cast<std::uint8_t>(*p);
    return true;
  }
  bool U32(std::uint32_t* out) {
    const char* p;
    if (!Pad(4) || !Take(4, &p)) return false;
    std::uint32_t v = 0;
    // k counts from the most significant byte. The bytes 1, 0, 0, 0 give 1 in little-endian order
    // and 16777216 in big-endian.
    for (int k = 0; k < 4; ++k)
      v |= std::uint32_t(static_cast<std::uint8_t>(p[big ? k : 3 - k])) << (8 * (3 - k));
    *out = v;
    return true;
  }
  bool Text(std::uint32_t length, std::string* out) {
    const char* p;
    // The length leaves out the closing null, so one byte more is taken and must be zero. A null
    // inside the text is refused too, as it would cut the string short for C code.
    if (length >= kMaxMessage || !Take(std::size_t(length) + 1, &p) || p[length] != 0 ||
        std::memchr(p, 0, length))
      return false;
    if (out) out->assign(p, length);
    return true;
  }
  bool String(std::string* out) {
    std::uint32_t n;
    return U32(&n) && Text(n, out);
  }
  bool Signature(std::string* out) {
    std::uint8_t n;
    std::string s;
    if (!U8(&n) || !Text(n, &s) || !ValidSignature(s)) return false;
    if (out) *out = std::move(s);
    return true;
  }
  bool Boolean(bool* out) {
    std::uint32_t v;
    // A boolean travels as 32 bits, and only 0 and 1 are legal.
    if (!U32(&v) || v > 1) return false;
    if (out) *out = v != 0;
    return true;
  }

  // Skips one value of the complete type at sig[*i], moving *i past it.
  bool Skip(std::string_view sig, std::size_t* i, int depth) {
    if (*i >= sig.size() || depth > kMaxDepth) return false;
    const char c = sig[*i];
    const char* p;
    switch (c) {
      case 'y':
        ++*i;
        return Take(1, &p);
      case 'b':
        ++*i;
        return Boolean(nullptr);
      case 'n':
      case 'q':
        ++*i;
        return Pad(2) && Take(2, &p);
      case 'i':
      case 'u':
      case 'h':
        ++*i;
        return Pad(4) && Take(4, &p);
      case 'x':
      case 't':
      case 'd':
        ++*i;
        return Pad(8) && Take(8, &p);
      case 's':
        ++*i;
        return String(nullptr);
      case 'o': {
        ++*i;
        std::string path;
        return String(&path) && ObjectPath(path);
      }
      case 'g':
        ++*i;
        return Signature(nullptr);
      case 'v': {
        ++*i;
        std::string inner;
        std::size_t j = 0;
        // Signature accepts several types in a row or none; a variant must hold exactly one, so
        // TypeEnd has to land on the end.
        if (!Signature(&inner) || TypeEnd(inner, 0, 0) != inner.size()) return false;
        // The depth carries on into the variant's own signature, so variants nested in variants
        // still meet kMaxDepth.
        return Skip(inner, &j, depth + 1);
      }
      case 'a': {
        const std::size_t elem = *i + 1, after = TypeEnd(sig, *i, depth);
        std::uint32_t length = 0;
        // The padding before the first element is there even when the array is empty, and the
        // length does not count it. An empty a{sv} at offset 0 takes 8 bytes: 4 of length and 4 of
        // padding.
        if (after == kNone || !U32(&length) || length > kMaxArray || !Pad(AlignOf(sig[elem])))
          return false;
        if (data.size() - pos < length) return false;
        const std::size_t end = pos + length;
        // Each round reads the same element type again from elem. Every type takes at least one
        // byte, so the loop ends.
        while (pos < end) {
          std::size_t j = elem;
          if (sig[elem] == '{') {
            if (!Pad(8)) return false;
            ++j;
            if (!Skip(sig, &j, depth + 1) || !Skip(sig, &j, depth + 1)) return false;
          } else if (!Skip(sig, &j, depth + 1)) {
            return false;
          }
        }
        *i = after;
        // An element that runs over the declared length leaves pos past end, and the array is
        // refused.
        return pos == end;
      }
      case '(': {
        if (!Pad(8)) return false;
        ++*i;
        while (*i < sig.size() && sig[*i] != ')')
          if (!Skip(sig, i, depth + 1)) return false;
        if (*i >= sig.size()) return false;
        ++*i;
        return true;
      }
      default:
        return false;
    }
  }
};

void PutU32(std::string* out, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out->push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

void PadOut(std::string* out, std::size_t to) {
  while (out->size() % to) out->push_back('\0');
}

void PutString(std::string* out, std::string_view s) {
  // Padding follows the size of out, so out must begin at an 8-aligned place in the message.
  PadOut(out, 4);
  PutU32(out, static_cast<std::uint32_t>(s.size()));
  out->append(s);
  out->push_back('\0');
}

void PutField(std::string* out, std::uint8_t code, char type, std::string_view value) {
  PadOut(out, 8);
  out->push_back(static_cast<char>(code));
  // The value is a variant: a signature of length 1, the type, and a null. With the code that
  // makes 4 bytes after an 8-aligned start, so a string's length follows without more padding.
  out->push_back('\1');
  out->push_back(type);
  out->push_back('\0');
  if (type == 'g') {
    out->push_back(static_cast<char>(value.size()));
    out->append(value);
    out->push_back('\0');
  } else {
    PutString(out, value);
  }
}

}  // namespace

bool ValidSignature(std::string_view signature) {
  // On the wire a signature's length is a single byte.
  if (signature.size() > 255) return false;
  std::size_t i = 0;
  while (i < signature.size()) {
    i = TypeEnd(signature, i, 0);
    if (i == kNone) return false;
  }
  return true;
}

bool ValuesFit(std::string_view data, std::string_view signature, bool bigEndian) {
  if (!ValidSignature(signature)) return false;
  Cursor c{data, 0, bigEndian};
  std::size_t i = 0;
  while (i < signature.size())
    if (!c.Skip(signature, &i, 0)) return false;
  // Bytes left over after the last value are refused, so an empty signature fits only an empty
  // body.
  return c.pos == data.size();
}

// The serial must not be 0, which D-Bus forbids and Parse refuses. An empty destination or
// interface leaves its field out.
std::string Call(std::uint32_t serial, std::uint8_t flags, std::string_view destination,
                 std::string_view path, std::string_view interface, std::string_view member,
                 const std::vector<std::string_view>& strings) {
  // The body is built apart so that its padding counts from its own start; the header is padded to
  // 8 before the two are joined.
  std::string body;
  for (std::string_view s : strings) PutString(&body, s);
  std::string m = {'l', static_cast<char>(kCall), static_cast<char>(flags), '\1'};
  PutU32(&m, static_cast<std::uint32_t>(body.size()));
  PutU32(&m, serial);
  PutU32(&m, 0);  // the fields' length, known below
  PutField(&m, 1, 'o', path);
  if (!destination.empty()) PutField(&m, 6, 's', destination);
  if (!interface.empty()) PutField(&m, 2, 's', interface);
  PutField(&m, 3, 's', member);
  if (!strings.empty()) PutField(&m, 8, 'g', std::string(strings.size(), 's'));
  // Measured before the final padding, which the fields' length does not include. The 16 bytes
  // taken off are the fixed header with this length itself.
  const std::uint32_t fields = static_cast<std::uint32_t>(m.size() - 16);
  for (int k = 0; k < 4; ++k) m[12 + k] = static_cast<char>((fields >> (8 * k)) & 0xFF);
  PadOut(&m, 8);
  return m + body;
}

Parsed Parse(std::string_view bytes, Message* out, std::size_t* used) {
  // A wrong byte-order mark is refused from the first byte, without waiting for a whole header.
  if (!bytes.empty() && bytes[0] != 'l' && bytes[0] != 'B') return Parsed::kBad;
  if (bytes.size() < 16) return Parsed::kNeedMore;
  Message m;
  m.bigEndian = bytes[0] == 'B';
  m.type = static_cast<std::uint8_t>(bytes[1]);
  m.flags = static_cast<std::uint8_t>(bytes[2]);
  if (m.type < kCall || m.type > kSignal || bytes[3] != 1) return Parsed::kBad;
  Cursor head{bytes, 4, m.bigEndian};
  std::uint32_t bodyLength = 0, fieldsLength = 0;
  // These reads cannot fail: 16 bytes are there and offset 4 is aligned.
  head.U32(&bodyLength);
  head.U32(&m.serial);
  head.U32(&fieldsLength);
  // Lengths are judged before asking for more bytes, so an oversized message is refused at once
  // instead of being gathered first.
  if (m.serial == 0 || fieldsLength > kMaxMessage || bodyLength > kMaxMessage) return Parsed::kBad;
  const std::size_t fieldsEnd = 16 + std::size_t(fieldsLength);
  // The body starts at the next multiple of 8. With 61 bytes of fields they end at 77 and the body
  // starts at 80.
  const std::size_t bodyStart = (fieldsEnd + 7) / 8 * 8;
  const std::size_t total = bodyStart + bodyLength;
  if (total > kMaxMessage) return Parsed::kBad;
  if (bytes.size() < total) return Parsed::kNeedMore;

  // Cutting the view at fieldsEnd stops a field from reading into the body, while offsets still
  // count from the message's start.
  Cursor f{bytes.substr(0, fieldsEnd), 16, m.bigEndian};
  bool haveSignature = false;
  std::uint32_t fds = 0;
  while (f.pos < fieldsEnd) {
    std::uint8_t code;
    std::string type;
    if (!f.Pad(8) || !f.U8(&code) || !f.Signature(&type) || TypeEnd(type, 0, 0) != type.size())
      return Parsed::kBad;
    std::string* text = code == 2   ? &m.interface
                        : code == 3 ? &m.member
                        : code == 4 ? &m.errorName
                        : code == 6 ? &m.destination
                        : code == 7 ? &m.sender
                                    : nullptr;
    bool ok;
    if (code == 1) {
      ok = type == "o" && f.String(&m.path) && ObjectPath(m.path);
    } else if (text) {
      ok = type == "s" && f.String(text);
    } else if (code == 5) {
      ok = type == "u" && f.U32(&m.replySerial) && m.replySerial != 0;
    } else if (code == 8) {
      ok = type == "g" && f.Signature(&m.signature);
      haveSignature = true;
    } else if (code == 9) {
      ok = type == "u" && f.U32(&fds);
    } else {
      std::size_t j = 0;  // a field this reader does not know: skipped as its type says
      ok = code != 0 && f.Skip(type, &j, 0);
    }
    if (!ok) return Parsed::kBad;
  }
  // The input is bytes alone, so a message announcing file descriptors is refused.
  if (f.pos != fieldsEnd || fds != 0) return Parsed::kBad;
  for (std::size_t k = fieldsEnd; k < bodyStart; ++k)
    if (bytes[k] != 0) return Parsed::kBad;
  // Each type has fields it cannot do without; replies and errors must name the serial of the call
  // they answer.
  switch (m.type) {
    case kCall:
      if (m.path.empty() || m.member.empty()) return Parsed::kBad;
      break;
    case kSignal:
      if (m.path.empty() || m.interface.empty() || m.member.empty()) return Parsed::kBad;
      break;
    case kError:
      if (m.errorName.empty() || !m.replySerial) return Parsed::kBad;
      break;
    default:
      if (!m.replySerial) return Parsed::kBad;
  }
  if (!haveSignature) m.signature.clear();
  m.body.assign(bytes.data() + bodyStart, bodyLength);
  // Only a message that passes this last check reaches out and used; on kBad and kNeedMore both
  // stay as they were.
  if (!ValuesFit(m.body, m.signature, m.bigEndian)) return Parsed::kBad;
  *out = std::move(m);
  *used = total;
  return Parsed::kDone;
}

BodyReader::BodyReader(const Message& m)
    : data_(m.body), signature_(m.signature), big_(m.bigEndian) {}

bool BodyReader::String(std::string* out) {
  // A failure sticks: once ok_ is false each later read fails too, so a caller can read several
  // values and test the last result. Asking for the wrong type counts as a failure.
  if (!ok_ || sig_ >= signature_.size() || (signature_[sig_] != 's' && signature_[sig_] != 'o'))
    return ok_ = false;
  Cursor c{data_, pos_, big_};
  ok_ = c.String(out);
  pos_ = c.pos;
  ++sig_;
  return ok_;
}

bool BodyReader::Boolean(bool* out) {
  if (!ok_ || sig_ >= signature_.size() || signature_[sig_] != 'b') return ok_ = false;
  Cursor c{data_, pos_, big_};
  ok_ = c.Boolean(out);
  pos_ = c.pos;
  ++sig_;
  return ok_;
}

bool BodyReader::Skip() {
  if (!ok_) return false;
  Cursor c{data_, pos_, big_};
  // Moves sig_ itself past the whole type, containers included. At the end of the signature it
  // fails.
  ok_ = c.Skip(signature_, &sig_, 0);
  pos_ = c.pos;
  return ok_;
}

bool BodyReader::Dict(std::vector<Entry>* out) {
  // Only the exact type a{sv} is taken.
  if (!ok_ || signature_.substr(sig_, 5) != "a{sv}") return ok_ = false;
  Cursor c{data_, pos_, big_};
  std::uint32_t length = 0;
  // The entries' 8-byte alignment is consumed before end is computed, because the length does not
  // cover it.
  ok_ = c.U32(&length) && c.Pad(8) && data_.size() - c.pos >= length;
  const std::size_t end = c.pos + length;
  out->clear();
  while (ok_ && c.pos < end) {
    Entry e;
    std::string type;
    ok_ = c.Pad(8) && c.String(&e.name) && c.Signature(&type) && TypeEnd(type, 0, 0) == type.size();
    if (!ok_) break;
    if (type == "b") {
      e.isBool = true;
      ok_ = c.Boolean(&e.value);
    } else {
      std::size_t j = 0;
      // Values other than booleans are checked and passed over, but their entries are still listed
      // by name. After a failure out keeps the entries read so far.
      ok_ = c.Skip(type, &j, 1);
    }
    if (ok_) out->push_back(std::move(e));
  }
  ok_ = ok_ && c.pos == end;
  pos_ = c.pos;
  sig_ += 5;
  return ok_;
}

}  // namespace accessibility::wire
