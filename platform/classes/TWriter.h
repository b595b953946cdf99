#pragma once
// Writing components as binary form streams ("TPF0").
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/classes/TComponent.h"

// The root's record with its stored published properties and DefineProperties values, then a
// child record for each component it owns. rootClassName, when given, is written instead of
// the root's class name (the form compiler writes "TForm1" for the TForm it read).
std::vector<std::uint8_t> WriteComponentStream(TComponent& root,
                                               std::string_view rootClassName = {});
