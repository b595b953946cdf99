#pragma once
// A component's own named values beside its published properties (DefineProperties). The
// reader calls the read side of the value whose name it meets; the writer writes, in the order
// they are defined, the values that have data.
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/rtl/ShortString.h"

class TFiler {
 public:
  virtual ~TFiler() = default;
  virtual void DefineBoolean(std::string_view name, const std::function<void(bool)>& read,
                             const std::function<bool()>& write, bool hasData) = 0;
  virtual void DefineBinary(std::string_view name,
                            const std::function<void(std::span<const std::uint8_t>)>& read,
                            const std::function<std::vector<std::uint8_t>()>& write,
                            bool hasData) = 0;
  // A list of strings (a string list's lines).
  virtual void DefineStrings(std::string_view name,
                             const std::function<void(const std::vector<ShortString>&)>& read,
                             const std::function<std::vector<ShortString>()>& write,
                             bool hasData) = 0;
};
