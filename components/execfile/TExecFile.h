#pragma once
// The program launcher: starts a program or document through the shell and, when Wait is set,
// dispatches this program's messages until the started program has ended.
#include <cstdint>

#include "platform/classes/TComponent.h"
#include "platform/classes/TEvent.h"
#include "platform/classes/TypInfo.h"
#include "platform/messages/Messages.h"
#include "platform/rtl/ShortString.h"

enum class TWindowStyle : std::uint8_t {
  wsNormal,
  wsMinimize,
  wsMaximize,
  wsHide,
  wsMinNoActivate,
  wsShowNoActivate
};
extern const TEnumType TWindowStyleType;

// The shell's show command for a window style.
int ShowCommand(TWindowStyle style);

// Starts file through the shell on behalf of the main window, with the default action. The
// texts are passed whole; an empty one as an empty string.
std::uint16_t ShellStart(const ShortString& file, const ShortString& parameters,
                         const ShortString& directory, std::uint16_t show);

class TExecFile : public TComponent {
 public:
  using TComponent::TComponent;
  TZV_CLASS_INFO()

  // True when the program was started (and, with Wait, has ended); False when the shell refused
  // it, after OnFail. A WM_QUIT taken while waiting ends the whole program with its code.
  bool Execute();

  void SetWindowStyle(TWindowStyle value) { WindowStyle = value; }

  bool Finished() const { return FFinished; }
  const MSG& LastMessage() const { return FMessage; }
  // The shell's result of the last start: an instance handle, or an error code below 32.
  std::uint16_t Instance() const { return FInstance; }
  bool Running() const { return FRunning; }

 private:
  bool FFinished = false;
  MSG FMessage{};
  std::uint16_t FInstance = 0;
  bool FRunning = false;

 public:
  bool Wait = false;
  TNotifyEvent OnFail;
  ShortString FileName;
  ShortString FilePath;
  ShortString Parameters;
  TWindowStyle WindowStyle = TWindowStyle::wsNormal;
};
