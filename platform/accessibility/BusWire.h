#pragma once
// The few D-Bus messages the status watch exchanges with the session bus, built and read here
// without libsystemd: method calls out (little-endian, string arguments only), and any message
// in, of either byte order, read strictly and within its bounds. Nothing here touches a socket.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace accessibility::wire {

enum Type : std::uint8_t { kCall = 1, kReturn = 2, kError = 3, kSignal = 4 };
enum Flags : std::uint8_t { kNoReplyExpected = 1, kNoAutoStart = 2 };

// What is accepted from a peer in one message; anything longer is garbage to us.
constexpr std::size_t kMaxMessage = 1 << 20;

struct Message {
  std::uint8_t type = 0, flags = 0;
  bool bigEndian = false;
  std::uint32_t serial = 0, replySerial = 0;
  std::string path, interface, member, errorName, sender, destination, signature;
  std::string body;  // as sent, in the message's byte order, starting 8-aligned
};

// A method call whose arguments are strings (signature "s..."), ready for the socket.
std::string Call(std::uint32_t serial, std::uint8_t flags, std::string_view destination,
                 std::string_view path, std::string_view interface, std::string_view member,
                 const std::vector<std::string_view>& strings = {});

enum class Parsed { kNeedMore, kBad, kDone };
// One message from the front of bytes; *used is its length when kDone. kBad for anything that
// is not a well-formed message (or one larger than kMaxMessage).
Parsed Parse(std::string_view bytes, Message* out, std::size_t* used);

// Reads a body's values in order against its signature, in the message's byte order. Each call
// fails (and the reader stays failed) when the next value is not of the type asked.
class BodyReader {
 public:
  explicit BodyReader(const Message& m);
  bool String(std::string* out);  // s or o
  bool Boolean(bool* out);
  struct Entry {
    std::string name;
    bool isBool = false, value = false;  // value is meaningful when the variant holds b
  };
  // a{sv}: every entry, a variant that holds anything but b skipped whole.
  bool Dict(std::vector<Entry>* out);
  // Skips the next complete value, whatever its type.
  bool Skip();
  bool AtEnd() const { return ok_ && pos_ == data_.size() && sig_ == signature_.size(); }

 private:
  std::string_view data_, signature_;
  bool big_, ok_ = true;
  std::size_t pos_ = 0, sig_ = 0;
};

// True when signature is well formed, and when data holds exactly values of it.
bool ValidSignature(std::string_view signature);
bool ValuesFit(std::string_view data, std::string_view signature, bool bigEndian);

}  // namespace accessibility::wire
