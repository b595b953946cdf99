#pragma once
// Published properties and methods of a class, and the class registry: what the form streams
// read and write. Each class builds its TClassInfo once with TClassBuilder, inherited first.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "platform/classes/TEvent.h"
#include "platform/classes/TPersistent.h"
#include "platform/rtl/ShortString.h"

class TComponent;

enum class TTypeKind : std::uint8_t {
  Integer,  // signed; Size is 1, 2 or 4 bytes
  Bool,
  Enum,    // ordinal of Enum->Names
  Set,     // bit i = ordinal i of Enum->Names
  Color,   // TColor: a named colour is written as its identifier
  Float,   // streamed as 80-bit extended
  String,  // ShortString
  Class,   // an owned sub-object whose properties are streamed flat ("Font.Name")
  Method,  // an event: the name of a published method of the form
};

struct TEnumType {
  std::string_view TypeName;
  std::vector<std::string_view> Names;       // by ordinal
  int Ordinal(std::string_view name) const;  // -1 when unknown
};

struct TPropInfo {
  std::string Name;
  TTypeKind Kind = TTypeKind::Integer;
  int Size = 4;                               // Integer: bytes of the field
  const TEnumType* Enum = nullptr;            // Enum, Set
  const std::type_info* MethodSig = nullptr;  // Method: the handler's signature

  std::function<std::int64_t(const TPersistent&)> GetOrd;  // Integer, Bool, Enum, Set, Color
  std::function<void(TPersistent&, std::int64_t)> SetOrd;
  std::function<double(const TPersistent&)> GetFloat;
  std::function<void(TPersistent&, double)> SetFloat;
  std::function<ShortString(const TPersistent&)> GetStr;
  std::function<void(TPersistent&, const ShortString&)> SetStr;
  std::function<TPersistent*(TPersistent&)> GetObject;  // Class
  std::function<TAnyMethod(const TPersistent&)> GetMethod;
  std::function<void(TPersistent&, const TAnyMethod&)> SetMethod;

  std::optional<std::int64_t> Default;             // ordinals: not written when equal
  std::function<bool(const TPersistent&)> Stored;  // null: stored (subject to Default)

  // Whether the writer writes this property of object (stored rule, default, empty event).
  bool IsStored(const TPersistent& object) const;
};

// A published method: its name, the signature it was declared with and a type-erased thunk
// (a TEvent<Sig>::Thunk).
struct TMethodEntry {
  const char* Name;
  const std::type_info* Sig;
  void (*Code)();
};

// A published field of a form: the component read under that name is stored into it.
struct TFieldEntry {
  std::string_view Name;
  const TClassInfo* FieldClass;
  std::function<bool(TPersistent& root, TComponent* component)> Set;  // false: wrong class
};

class TClassInfo {
 public:
  std::string Name;
  const TClassInfo* Parent = nullptr;
  std::vector<TPropInfo> Props;                        // this class's own, in declaration order
  std::vector<TMethodEntry> Methods;                   // published methods, in declaration order
  std::vector<TFieldEntry> Fields;                     // published fields, in declaration order
  TComponent* (*Create)(TComponent* owner) = nullptr;  // null for abstract or non-components

  std::vector<const TPropInfo*> AllProps() const;  // inherited first
  const TPropInfo* FindProp(std::string_view name) const;
  const TMethodEntry* FindMethod(std::string_view name) const;
  const TMethodEntry* FindMethodByCode(void (*code)()) const;
  const TFieldEntry* FindField(std::string_view name) const;
  bool InheritsFrom(const TClassInfo& other) const;
};

// The class registry, by class name (case-insensitive, as the class library looks names up).
void RegisterClass(const TClassInfo& info);
const TClassInfo* FindClass(std::string_view name);

namespace tzv::detail {
template <class T, class G>
auto Get(const G& get, const T& obj) {
  if constexpr (std::is_member_object_pointer_v<G>)
    return obj.*get;
  else
    return std::invoke(get, obj);
}
template <class T, class S, class V>
void Set(const S& set, T& obj, V&& value) {
  if constexpr (std::is_member_object_pointer_v<S>)
    obj.*set = std::forward<V>(value);
  else
    std::invoke(set, obj, std::forward<V>(value));
}
// The name a field is published under: a C++ keyword is declared with a trailing underscore.
constexpr std::string_view PublishedName(std::string_view member) {
  return member.ends_with('_') ? member.substr(0, member.size() - 1) : member;
}
template <class M>
struct MemberTraits;
template <class R, class C, class... A>
struct MemberTraits<R (C::*)(A...)> {
  using Class = C;
  using Sig = R(A...);
};
}  // namespace tzv::detail

// Builds a class's TClassInfo. Getters and setters are member functions, member data pointers
// or callables taking the object.
//   TClassBuilder<TFoo>("TFoo", &TBase::StaticClassInfo()).Bool("Bar", &TFoo::Bar, &TFoo::SetBar)
template <class T>
class TClassBuilder {
 public:
  TClassBuilder(std::string name, const TClassInfo* parent) {
    info_.Name = std::move(name);
    info_.Parent = parent;
    if constexpr (std::is_base_of_v<TComponent, T> && std::is_constructible_v<T, TComponent*> &&
                  !std::is_abstract_v<T>)
      info_.Create = [](TComponent* owner) -> TComponent* { return new T(owner); };
  }

  template <class G, class S>
  TClassBuilder& Int(std::string name, G get, S set, int size = 4) {
    auto& p = Add(std::move(name), TTypeKind::Integer);
    p.Size = size;
    Ordinal(p, get, set);
    return *this;
  }
  template <class G, class S>
  TClassBuilder& Bool(std::string name, G get, S set) {
    Ordinal(Add(std::move(name), TTypeKind::Bool), get, set);
    return *this;
  }
  template <class G, class S>
  TClassBuilder& Enum(std::string name, const TEnumType& type, G get, S set) {
    auto& p = Add(std::move(name), TTypeKind::Enum);
    p.Enum = &type;
    Ordinal(p, get, set);
    return *this;
  }
  // A set property; the getter and setter deal in the bit mask (std::uint32_t).
  template <class G, class S>
  TClassBuilder& Set(std::string name, const TEnumType& type, G get, S set) {
    auto& p = Add(std::move(name), TTypeKind::Set);
    p.Enum = &type;
    Ordinal(p, get, set);
    return *this;
  }
  template <class G, class S>
  TClassBuilder& Color(std::string name, G get, S set) {
    Ordinal(Add(std::move(name), TTypeKind::Color), get, set);
    return *this;
  }
  template <class G, class S>
  TClassBuilder& Float(std::string name, G get, S set) {
    auto& p = Add(std::move(name), TTypeKind::Float);
    p.GetFloat = [get](const TPersistent& o) {
      return static_cast<double>(tzv::detail::Get(get, static_cast<const T&>(o)));
    };
    p.SetFloat = [set](TPersistent& o, double v) { tzv::detail::Set(set, static_cast<T&>(o), v); };
    return *this;
  }
  template <class G, class S>
  TClassBuilder& String(std::string name, G get, S set) {
    auto& p = Add(std::move(name), TTypeKind::String);
    p.GetStr = [get](const TPersistent& o) {
      return ShortString(tzv::detail::Get(get, static_cast<const T&>(o)));
    };
    p.SetStr = [set](TPersistent& o, const ShortString& v) {
      tzv::detail::Set(set, static_cast<T&>(o), v);
    };
    return *this;
  }
  // An owned sub-object (the getter returns a pointer or reference to it).
  template <class G>
  TClassBuilder& Object(std::string name, G get) {
    auto& p = Add(std::move(name), TTypeKind::Class);
    p.GetObject = [get](TPersistent& o) -> TPersistent* {
      auto&& sub = std::invoke(get, static_cast<T&>(o));
      if constexpr (std::is_pointer_v<std::remove_cvref_t<decltype(sub)>>)
        return sub;
      else
        return &sub;
    };
    return *this;
  }
  // An event of type E (a TEvent<...>).
  template <class E, class G, class S>
  TClassBuilder& Event(std::string name, G get, S set) {
    auto& p = Add(std::move(name), TTypeKind::Method);
    p.MethodSig = &typeid(typename E::Signature);
    p.GetMethod = [get](const TPersistent& o) {
      return E(tzv::detail::Get(get, static_cast<const T&>(o))).Erase();
    };
    p.SetMethod = [set](TPersistent& o, const TAnyMethod& m) {
      tzv::detail::Set(set, static_cast<T&>(o), E::FromAny(m));
    };
    return *this;
  }

  // Rules for the property added last.
  TClassBuilder& Default(std::int64_t value) {
    info_.Props.back().Default = value;
    return *this;
  }
  template <class F>
  TClassBuilder& Stored(F rule) {
    info_.Props.back().Stored = [rule](const TPersistent& o) {
      return rule(static_cast<const T&>(o));
    };
    return *this;
  }

  // A published method of a form: Method<&TForm1::QuitterClick>("QuitterClick").
  template <auto M>
  TClassBuilder& Method(const char* name) {
    using Traits = tzv::detail::MemberTraits<decltype(M)>;
    using Ev = TEvent<typename Traits::Sig>;
    auto thunk = &Ev::template Call<M, typename Traits::Class>;
    info_.Methods.push_back(
        {name, &typeid(typename Traits::Sig), reinterpret_cast<void (*)()>(thunk)});
    return *this;
  }
  // A published field of a form: Field("creer", &TForm1::creer).
  template <class F>
  TClassBuilder& Field(std::string_view name, F* T::*member) {
    info_.Fields.push_back(
        {name, &F::StaticClassInfo(), [member](TPersistent& root, TComponent* c) {
           F* typed = dynamic_cast<F*>(c);
           if (!typed) return false;
           static_cast<T&>(root).*member = typed;
           return true;
         }});
    return *this;
  }

  TClassInfo Build() { return std::move(info_); }

 private:
  TPropInfo& Add(std::string name, TTypeKind kind) {
    TPropInfo p;
    p.Name = std::move(name);
    p.Kind = kind;
    info_.Props.push_back(std::move(p));
    return info_.Props.back();
  }
  template <class G, class S>
  void Ordinal(TPropInfo& p, G get, S set) {
    p.GetOrd = [get](const TPersistent& o) {
      return static_cast<std::int64_t>(tzv::detail::Get(get, static_cast<const T&>(o)));
    };
    p.SetOrd = [set](TPersistent& o, std::int64_t v) {
      using V = std::remove_cvref_t<decltype(tzv::detail::Get(std::declval<G>(),
                                                              std::declval<const T&>()))>;
      tzv::detail::Set(set, static_cast<T&>(o), static_cast<V>(v));
    };
  }
  TClassInfo info_;
};

// A form's published fields and methods, each declared once in a list from which both the
// class's members and its TClassInfo come, so that the compiler holds them together:
//   #define TFORM1_PUBLISHED(FIELD, METHOD) FIELD(THemisphereButton, creer) ...
//                                            METHOD(void, creerClick, (TObject * Sender)) ...
//   class TForm1 : public TForm {
//    public:
//     TZV_PUBLISHED(TForm1, TForm, TFORM1_PUBLISHED)
//   };
// Fields and methods each keep the list's order. A field named after a C++ keyword is declared
// with a trailing underscore (double_) and published without it ("double").
#define TZV_PUBLISHED(Class, Parent, LIST)                                                         \
  LIST(TZV_PUBLISHED_FIELD, TZV_PUBLISHED_METHOD)                                                  \
  static const TClassInfo& StaticClassInfo() {                                                     \
    static_assert(std::is_base_of_v<Parent, Class>);                                               \
    using Self = Class;                                                                            \
    static const TClassInfo info = TClassBuilder<Class>(#Class, &Parent::StaticClassInfo())        \
                                       LIST(TZV_PUBLISHED_FIELD_ENTRY, TZV_PUBLISHED_METHOD_ENTRY) \
                                           .Build();                                               \
    return info;                                                                                   \
  }                                                                                                \
  const TClassInfo& ClassInfo() const override {                                                   \
    return StaticClassInfo();                                                                      \
  }
#define TZV_PUBLISHED_FIELD(Type, name) Type* name = nullptr;
#define TZV_PUBLISHED_METHOD(Result, name, params) Result name params;
#define TZV_PUBLISHED_FIELD_ENTRY(Type, name) .Field(tzv::detail::PublishedName(#name), &Self::name)
#define TZV_PUBLISHED_METHOD_ENTRY(Result, name, params) .Method<&Self::name>(#name)
