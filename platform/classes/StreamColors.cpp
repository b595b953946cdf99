/*
 * Holds two function pointers, replaced together by each registration, and forwards each lookup to
 * its own; a null pointer, the initial state, gives nullopt.
 */
#include "platform/classes/StreamColors.h"

namespace {
TColorToIdentFn gToIdent = nullptr;
TIdentToColorFn gFromIdent = nullptr;
}  // namespace

void RegisterColorIdents(TColorToIdentFn toIdent, TIdentToColorFn fromIdent) {
  gToIdent = toIdent;
  gFromIdent = fromIdent;
}

std::optional<std::string_view> StreamColorToIdent(std::int32_t color) {
  return gToIdent ? gToIdent(color) : std::nullopt;
}

std::optional<std::int32_t> StreamIdentToColor(std::string_view ident) {
  return gFromIdent ? gFromIdent(ident) : std::nullopt;
}
