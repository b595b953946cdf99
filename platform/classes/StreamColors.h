#pragma once
// Named colours for the form streams. The colour names belong to graphics, which sits above
// classes: it registers its mapping here (RegisterColorIdents(&ColorToIdent, &IdentToColor)).
#include <cstdint>
#include <optional>
#include <string_view>

using TColorToIdentFn = std::optional<std::string_view> (*)(std::int32_t color);
using TIdentToColorFn = std::optional<std::int32_t> (*)(std::string_view ident);

void RegisterColorIdents(TColorToIdentFn toIdent, TIdentToColorFn fromIdent);
// Without a registered mapping no colour has a name.
std::optional<std::string_view> StreamColorToIdent(std::int32_t color);
std::optional<std::int32_t> StreamIdentToColor(std::string_view ident);
