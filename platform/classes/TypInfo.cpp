/*
 * Answers what streaming asks of class descriptions: which properties to write and what a name
 * refers to. Member lookups start at the class itself and climb the Parent chain, so a redeclared
 * member hides the inherited one. A registry maps class names to descriptions. The pointers handed
 * out lead into those descriptions, which must stay alive and unmodified meanwhile.
 */
#include "platform/classes/TypInfo.h"

#include <strings.h>

#include <map>
#include <string>

// Matches case exactly, unlike the property, method and class lookups below.
int TEnumType::Ordinal(std::string_view name) const {
  for (std::size_t i = 0; i < Names.size(); ++i)
    if (Names[i] == name) return static_cast<int>(i);
  return -1;
}

bool TPropInfo::IsStored(const TPersistent& object) const {
  // The rule can only veto: when it returns true, an ordinal equal to its Default still stays
  // unwritten.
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
      return !Default || GetOrd(object) != *Default;
  }
}

std::vector<const TPropInfo*> TClassInfo::AllProps() const {
  std::vector<const TPropInfo*> out;
  if (Parent) out = Parent->AllProps();
  for (const TPropInfo& p : Props) {
    // A class may re-publish an inherited property with its own rules: it keeps its place.
    bool replaced = false;
    // With inherited A, B and an own b, the result is A, b.
    for (auto& q : out)
      if (strcasecmp(q->Name.c_str(), p.Name.c_str()) == 0) q = &p, replaced = true;
    if (!replaced) out.push_back(&p);
  }
  return out;
}

const TPropInfo* TClassInfo::FindProp(std::string_view name) const {
  // Without the length test, strncasecmp would let the name Left match a property LeftMargin.
  for (const TClassInfo* c = this; c; c = c->Parent)
    for (const TPropInfo& p : c->Props)
      if (p.Name.size() == name.size() &&
          strncasecmp(p.Name.c_str(), name.data(), name.size()) == 0)
        return &p;
  return nullptr;
}

const TMethodEntry* TClassInfo::FindMethod(std::string_view name) const {
  for (const TClassInfo* c = this; c; c = c->Parent)
    for (const TMethodEntry& m : c->Methods)
      if (std::string_view(m.Name).size() == name.size() &&
          strncasecmp(m.Name, name.data(), name.size()) == 0)
        return &m;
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
      if (std::string_view(f.Name).size() == name.size() &&
          strncasecmp(f.Name, name.data(), name.size()) == 0)
        return &f;
  return nullptr;
}

bool TClassInfo::InheritsFrom(const TClassInfo& other) const {
  for (const TClassInfo* c = this; c; c = c->Parent)
    if (c == &other) return true;
  return false;
}

namespace {
struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};
// Built on first use, so registration works during static initialisation in any order.
std::map<std::string, const TClassInfo*, CaseLess>& Registry() {
  static std::map<std::string, const TClassInfo*, CaseLess> registry;
  return registry;
}
}  // namespace

void RegisterClass(const TClassInfo& info) {
  // Registering a name again, in whatever case, replaces the pointer.
  Registry()[info.Name] = &info;
}

const TClassInfo* FindClass(std::string_view name) {
  auto it = Registry().find(std::string(name));
  return it == Registry().end() ? nullptr : it->second;
}
