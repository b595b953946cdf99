/*
 * Looks up published properties, methods and fields in the TClassInfo tables, and classes by name
 * in a registry. The Find methods search a class's own entries, then go up the Parent chain, so a
 * descendant's entry hides an inherited one; AllProps gives the same precedence. The pointers they
 * return lead into the class's vectors, which must not change while one is held.
 */
#include "platform/classes/TypInfo.h"

#include <map>
#include <string>

#include "platform/rtl/SameText.h"

int TEnumType::Ordinal(std::string_view name) const {
  // Compared exactly, where the class lookups below use SameText.
  for (std::size_t i = 0; i < Names.size(); ++i)
    if (Names[i] == name) return static_cast<int>(i);
  return -1;
}

bool TPropInfo::IsStored(const TPersistent& object) const {
  // The rule can only veto: when it returns true, the checks below still apply.
  if (Stored && !Stored(object)) return false;
  switch (Kind) {
    case TTypeKind::Method:
      return static_cast<bool>(GetMethod(object));
    case TTypeKind::Class:
      return true;
    case TTypeKind::Float:
    case TTypeKind::String:
      return true;
    default:
      // With Default 4, a value of 4 is skipped; without a Default every ordinal is written.
      return !Default || GetOrd(object) != *Default;
  }
}

std::vector<const TPropInfo*> TClassInfo::AllProps() const {
  std::vector<const TPropInfo*> out;
  if (Parent) out = Parent->AllProps();
  for (const TPropInfo& p : Props) {
    // A class may re-publish an inherited property with its own rules: it keeps its place.
    bool replaced = false;
    // Inherited A, B with own B, C gives A, own B, C.
    for (auto& q : out)
      if (SameText(q->Name, p.Name)) q = &p, replaced = true;
    if (!replaced) out.push_back(&p);
  }
  return out;
}

const TPropInfo* TClassInfo::FindProp(std::string_view name) const {
  for (const TClassInfo* c = this; c; c = c->Parent)
    for (const TPropInfo& p : c->Props)
      if (SameText(p.Name, name)) return &p;
  return nullptr;
}

const TMethodEntry* TClassInfo::FindMethod(std::string_view name) const {
  for (const TClassInfo* c = this; c; c = c->Parent)
    for (const TMethodEntry& m : c->Methods)
      if (SameText(m.Name, name)) return &m;
  return nullptr;
}

const TMethodEntry* TClassInfo::FindMethodByCode(void (*code)()) const {
  for (const TClassInfo* c = this; c; c = c->Parent)
    for (const TMethodEntry& m : c->Methods)
      if (m.Code == code) return &m;
  return nullptr;
}

const TFieldEntry* TClassInfo::FindField(std::string_view name) const {
  for (const TClassInfo* c = this; c; c = c->Parent)
    for (const TFieldEntry& f : c->Fields)
      if (SameText(f.Name, name)) return &f;
  return nullptr;
}

bool TClassInfo::InheritsFrom(const TClassInfo& other) const {
  // Compared by address, starting with the class itself, so a class inherits from itself.
  for (const TClassInfo* c = this; c; c = c->Parent)
    if (c == &other) return true;
  return false;
}

namespace {
std::map<std::string, const TClassInfo*, TextLess>& Registry() {
  // Built on first use, so static initialisers elsewhere can register classes.
  static std::map<std::string, const TClassInfo*, TextLess> registry;
  return registry;
}
}  // namespace

void RegisterClass(const TClassInfo& info) {
  // Keeps only the address, so info must outlive its entry; a repeated name replaces the earlier
  // class.
  Registry()[info.Name] = &info;
}

const TClassInfo* FindClass(std::string_view name) {
  auto it = Registry().find(name);
  return it == Registry().end() ? nullptr : it->second;
}
