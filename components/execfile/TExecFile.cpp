/*
 * Starts a program through the shell and, on request, keeps the caller inside a message loop until
 * that program is gone. Execute turns the window style into a show command, hands the texts to
 * ShellStart and judges the 16-bit result: below 32 it raises OnFail, otherwise the value is the
 * instance whose usage the loop queries. The class table is registered at program start.
 */
#include "components/execfile/TExecFile.h"

#include "platform/rtl/System.h"
#include "platform/shell/ShellApi.h"

// The names stand in the order of the TWindowStyle enumerators, since a value is matched to its
// name by position; a new style must be added at the same place in both.
const TEnumType TWindowStyleType{
    "TWindowStyle",
    {"wsNormal", "wsMinimize", "wsMaximize", "wsHide", "wsMinNoActivate", "wsShowNoActivate"}};

int ShowCommand(TWindowStyle style) {
  switch (style) {
    case TWindowStyle::wsNormal:
      return SW_SHOWNORMAL;
    case TWindowStyle::wsMinimize:
      return SW_SHOWMINIMIZED;
    case TWindowStyle::wsMaximize:
      return SW_SHOWMAXIMIZED;
    case TWindowStyle::wsHide:
      return SW_HIDE;
    case TWindowStyle::wsMinNoActivate:
      return SW_SHOWMINNOACTIVE;
    case TWindowStyle::wsShowNoActivate:
      return SW_SHOWNA;
  }
  // Reached only by a value outside the enumeration, which is then shown as a normal window.
  return SW_SHOWNORMAL;
}

std::uint16_t ShellStart(const ShortString& file, const ShortString& parameters,
                         const ShortString& directory, std::uint16_t show) {
  return ShellExecute(0, nullptr, file, parameters, directory, show);
}

bool TExecFile::Execute() {
  FInstance = ShellStart(FileName, Parameters, FilePath,
                         static_cast<std::uint16_t>(ShowCommand(WindowStyle)));
  if (FInstance < 32) {
    // The handler runs before Execute returns and can read the error code through Instance.
    // FRunning and FFinished keep their values from an earlier run.
    OnFail(this);
    return false;
  }
  if (!Wait) return true;
  FRunning = true;
  FFinished = false;
  // The end is tested only after a dispatched message; the shell posts one when the program
  // ends, and an empty poll yields a short slice instead of spinning.
  while (true) {
    if (PumpMessage(&FMessage)) {
      // The quit message has been taken off the queue here, so it must be acted on at once; no
      // outer loop would see it again.
      if (FMessage.message == WM_QUIT) Halt(FMessage.wParam);
      // Setting the flag does not leave the loop. Messages still queued are dispatched first, and
      // the next empty poll ends the wait.
      if (GetModuleUsage(FInstance) == 0) FFinished = true;
    } else if (FFinished) {
      break;
    }
  }
  FRunning = false;
  return true;
}

const TClassInfo& TExecFile::StaticClassInfo() {
  static const TClassInfo info = [] {
    TClassInfo built = TClassBuilder<TExecFile>("TExecFile", &TComponent::StaticClassInfo())
                           .String("FileName", &TExecFile::FileName, &TExecFile::FileName)
                           .Stored([](const TExecFile& e) { return !e.FileName.Empty(); })
                           .String("FilePath", &TExecFile::FilePath, &TExecFile::FilePath)
                           .Stored([](const TExecFile& e) { return !e.FilePath.Empty(); })
                           .String("Parameters", &TExecFile::Parameters, &TExecFile::Parameters)
                           .Stored([](const TExecFile& e) { return !e.Parameters.Empty(); })
                           .Bool("Wait", &TExecFile::Wait, &TExecFile::Wait)
                           .Enum("WindowStyle", TWindowStyleType, &TExecFile::WindowStyle,
                                 &TExecFile::SetWindowStyle)
                           .Default(static_cast<int>(TWindowStyle::wsNormal))
                           .Event<TNotifyEvent>("OnFail", &TExecFile::OnFail, &TExecFile::OnFail)
                           .Build();
    return built;
  }();
  return info;
}

namespace {
// Form streams find the class by name.
[[maybe_unused]] const bool registered = (RegisterClass(TExecFile::StaticClassInfo()), true);
}  // namespace
