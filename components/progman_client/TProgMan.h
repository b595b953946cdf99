#pragma once
// Creates a program group in the Program Manager and fills it with items, by Execute commands
// over a DDE conversation with the service "progman".
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/classes/TEvent.h"
#include "platform/classes/TStringList.h"
#include "platform/dde/TDdeClientConv.h"
#include "platform/rtl/ShortString.h"

enum TActivateType : std::uint8_t {
  activateNormalSize,
  activateAndIconize,
  activateMaximize,
  iconizeNoActivate,
};

// The show code a ShowGroup command carries for each value: 1, 2, 3, 7.
int ShowGroupCode(TActivateType value);

class TProgMan : public TDdeClientConv {
 public:
  explicit TProgMan(TComponent* owner);
  // Closes an open conversation and frees programItems.
  ~TProgMan() override;
  TZV_CLASS_INFO()

  TNotifyEvent OnGroupError;  // the CreateGroup command could not be sent
  TNotifyEvent OnItemError;   // an AddItem command could not be sent
  ShortString programGroup;
  TActivateType ShowGroup = activateNormalSize;

  TStringList& programItems() const { return *FprogramItems; }
  // Copies the lines; the caller keeps its list.
  void SetprogramItems(const TStringList& value);

  // Connects, creates and shows programGroup, adds one item per entry, disconnects. Reports
  // failures only through OnGroupError and OnItemError (LastError says why); raises nothing.
  void CreateProgramGroup();

  // The AddItem command text for these fields, as SendAddItem sends it. A field holding '(',
  // ')', '[', ']', '"' or a blank is sent quoted, with each '"' in it written twice, as the
  // Program Manager's command syntax has it; the others as they are.
  static std::string AddItemCommand(std::string_view CommandLine, std::string_view Title,
                                    std::string_view IconFile);

 protected:
  void Connect();
  void Disconnect();
  void SendCreateGroup(const ShortString& Name);
  void SendAddItem(const ShortString& CommandLine, const ShortString& Title,
                   const ShortString& IconFile);
  // An entry's first three comma-separated fields; anything after a third comma is dropped.
  static void SplitItem(const ShortString& Entry, ShortString& CommandLine, ShortString& Title,
                        ShortString& IconFile);

 private:
  // Commands are built unbounded: a text over 255 characters is sent whole rather than cut.
  bool Send(const std::string& command);
  TStringList* FprogramItems;
};
