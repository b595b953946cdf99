#pragma once
// Follows org.a11y.Status (IsEnabled, ScreenReaderEnabled) of the desktop's accessibility bus
// launcher on the session bus, and asks it for the accessibility bus's address whenever they
// say something listens. It speaks those few messages itself over the session bus's socket, so
// that a program nobody reads loads no D-Bus library at all.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace accessibility {

namespace wire {
struct Message;
class BodyReader;
}  // namespace wire

// The unix socket named by a D-Bus address (unix:path=... or unix:abstract=..., the first
// such entry of a ';'-separated list), as sockaddr_un's sun_path bytes: empty when the address
// names none. An abstract name starts with the nul byte.
std::string SessionSocketPath(const std::string& address);

class StatusWatch {
 public:
  // on(address) when the accessibility bus is wanted, off() when it no longer is. False from
  // Start when there is no session bus.
  StatusWatch(std::function<void(const std::string&)> on, std::function<void()> off);
  ~StatusWatch();
  StatusWatch(const StatusWatch&) = delete;
  StatusWatch& operator=(const StatusWatch&) = delete;
  bool Start();
  // False once the session bus is gone, refused us or sent what is not D-Bus.
  bool Connected() const { return fd_ >= 0; }

 private:
  enum class Reply { kStatus, kAddress };
  void Process();
  void Flush();
  void Lost();
  bool ReadAuth();
  void Handle(const wire::Message& m);
  void Send(const std::string& member, const char* destination, const char* path,
            const char* interface, std::initializer_list<std::string_view> args,
            Reply* expect = nullptr);
  void Ask();
  void TakeFlags(wire::BodyReader& body);
  void Apply();

  std::function<void(const std::string&)> on_;
  std::function<void()> off_;
  int fd_ = -1, source_ = 0, idle_ = 0;
  bool authed_ = false, processing_ = false;
  std::string in_, out_;
  std::uint32_t serial_ = 0;
  std::map<std::uint32_t, Reply> pending_;
  std::shared_ptr<StatusWatch*> self_;
  bool isEnabled_ = false, screenReader_ = false, wanted_ = false;
};

}  // namespace accessibility
