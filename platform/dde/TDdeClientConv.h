#pragma once
// A DDE client conversation carried over the D-Bus session bus. Service S is the bus name
// org.tzv11.dde.<s in lower case>, object /org/tzv11/dde, interface org.tzv11.dde.Server with
// Connect(s topic), Execute(s topic, s command) and Disconnect(s topic). Texts travel as UTF-8.
// Each Execute waits for the server's answer, so a command counts as sent only once carried out.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/classes/TComponent.h"
#include "platform/classes/TEvent.h"
#include "platform/rtl/ShortString.h"

enum TDataMode : std::uint8_t { ddeAutomatic, ddeManual };

class TDdeClientConv : public TComponent {
 public:
  explicit TDdeClientConv(TComponent* owner);
  // Closes an open conversation.
  ~TDdeClientConv() override;
  TZV_CLASS_INFO()

  // The program started when no server answers; empty means the program named by the service.
  const ShortString& ServiceApplication() const { return serviceApplication_; }
  void SetServiceApplication(const ShortString& value) { serviceApplication_ = value; }
  const ShortString& DdeService() const { return ddeService_; }
  void SetDdeService(const ShortString& value) { ddeService_ = value; }
  const ShortString& DdeTopic() const { return ddeTopic_; }
  void SetDdeTopic(const ShortString& value) { ddeTopic_ = value; }
  TDataMode ConnectMode() const { return connectMode_; }
  void SetConnectMode(TDataMode value) { connectMode_ = value; }
  // Kept for the form; it concerns data items, which this conversation does not carry.
  bool FormatChars() const { return formatChars_; }
  void SetFormatChars(bool value) { formatChars_ = value; }

  // Closes an open conversation, takes the new service and topic and, in automatic mode, opens
  // the conversation at once. False when automatic opening failed.
  bool SetLink(const ShortString& service, const ShortString& topic);
  // Calls Connect on the server; when no one owns the service's name, starts the service's
  // program (searched next to the running program, then along PATH), waits a few seconds at
  // most for the name and tries once more. Never raises.
  bool OpenLink();
  // Ends the conversation once everything sent is on its way; does nothing when not open.
  void CloseLink();
  bool Connected() const { return link_ != nullptr; }

  // One Execute transaction: True when the server answered that it carried the command out;
  // False when not open, when the server refused the command, or when no answer came within the
  // time-out (then the conversation is closed, as with a server that went away). waitFlg has no
  // effect: each command is answered before the next one is sent.
  bool ExecuteMacro(const ShortString& cmd, bool waitFlg);
  // The same for a Windows-1252 text of any length, so that a long command is never cut.
  bool ExecuteMacroText(std::string_view cmd, bool waitFlg);

  // How long an Execute waits for the server's answer.
  void SetExecuteTimeout(std::chrono::milliseconds value) {
    timeoutUsec_ = static_cast<std::uint64_t>(value.count()) * 1000;
  }

  TNotifyEvent OnClose, OnOpen;

  // Why the last OpenLink or Execute failed, in one line of UTF-8 ("" after a success): no
  // session bus, no server found and where it was looked for, the server's refusal; for a
  // conversation that broke, whether the server ended, the bus went away or no answer came, the
  // command it broke on and those the server had carried out before it.
  const std::string& LastError() const { return lastError_; }

 private:
  struct Link;
  ShortString serviceApplication_, ddeService_, ddeTopic_;
  TDataMode connectMode_ = ddeAutomatic;
  bool formatChars_ = false;
  std::uint64_t timeoutUsec_ = 20'000'000;
  std::unique_ptr<Link> link_;
  std::string lastError_;
};
