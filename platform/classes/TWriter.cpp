/*
 * Turns a component tree into a binary form stream. Writer emits a record for the root and one for
 * each component it owns: class name, component name, properties, zero byte, child list, zero
 * byte. Published properties come first, with sub-objects flattened into dotted names, and
 * WriteFiler then adds the DefineProperties values under the same prefix. The output grows in a
 * single buffer shared by both classes, so the order of calls is the order of the bytes.
 */
#include "platform/classes/TWriter.h"

#include <string>

#include "platform/classes/StreamColors.h"
#include "platform/classes/TFiler.h"
#include "platform/classes/TStreamOut.h"
#include "platform/classes/TypInfo.h"

namespace {
class Writer;

// Writes a persistent's DefineProperties values under its dotted prefix.
class WriteFiler : public TFiler {
 public:
  WriteFiler(TStreamOut& out, std::string prefix) : out_(out), prefix_(std::move(prefix)) {}
  void DefineBoolean(std::string_view name, const std::function<void(bool)>&,
                     const std::function<bool()>& write, bool hasData) override {
    // Nothing at all is written for a value without data, not even its name.
    if (!hasData || !write) return;
    Name(name);
    out_.Boolean(write());
  }
  void DefineBinary(std::string_view name,
                    const std::function<void(std::span<const std::uint8_t>)>&,
                    const std::function<std::vector<std::uint8_t>()>& write,
                    bool hasData) override {
    if (!hasData || !write) return;
    Name(name);
    out_.Binary(write());
  }
  void DefineStrings(std::string_view name,
                     const std::function<void(const std::vector<ShortString>&)>&,
                     const std::function<std::vector<ShortString>()>& write,
                     bool hasData) override {
    if (!hasData || !write) return;
    Name(name);
    // Every line carries its own type byte, so the zero type after the last one ends the list.
    out_.Byte(vaList);
    for (const ShortString& s : write()) out_.String(s.View());
    out_.Byte(vaNull);
  }

 private:
  void Name(std::string_view name);
  TStreamOut& out_;
  std::string prefix_;
};

class Writer {
 public:
  // The root is kept because event handlers are looked up among its methods.
  explicit Writer(TComponent& root) : root_(root) {}

  void Component(TComponent& c, std::string_view className, bool isRoot) {
    // Names the component in error messages.
    current_ = &c;
    Short(className, "class name");
    Short(c.Name().View(), "component name");
    Properties(c, "");
    out.Byte(vaNull);
    // Only the root lists what it owns. The records below it are flat, each with an empty child
    // list.
    if (isRoot)
      for (int i = 0; i < c.ComponentCount(); ++i) {
        TComponent& child = *c.Components(i);
        Component(child, child.ClassInfo().Name, false);
      }
    out.Byte(vaNull);
  }

  TStreamOut out;

 private:
  [[noreturn]] void Fail(const std::string& prop, const std::string& message) const {
    std::string who =
        current_->Name().Empty() ? current_->ClassInfo().Name : current_->Name().ToUtf8();
    throw EConvertError("Error writing " + who + (prop.empty() ? "" : "." + prop) + ": " + message);
  }
  void Short(std::string_view s, const std::string& what) {
    // The length is stored in one byte, so a longer name would be cut and the bytes after it
    // misread.
    if (s.size() > 255) Fail("", what + " is longer than 255 bytes");
    out.Short(s);
  }

  void Properties(TPersistent& object, const std::string& prefix) {
    for (const TPropInfo* p : object.ClassInfo().AllProps()) {
      if (!p->IsStored(object)) continue;
      std::string name = prefix + p->Name;
      if (p->Kind == TTypeKind::Class) {
        // A sub-object gets no entry of its own: property Name inside Font is written as
        // "Font.Name". A null sub-object is skipped.
        if (TPersistent* sub = p->GetObject(object)) Properties(*sub, name + ".");
        continue;
      }
      Short(name, "property name");
      Value(object, *p, name);
    }
    // Uses the same prefix, so values defined by a sub-object are dotted like its published
    // properties.
    WriteFiler filer(out, prefix);
    object.DefineProperties(filer);
  }

  void Value(TPersistent& object, const TPropInfo& p, const std::string& name) {
    switch (p.Kind) {
      case TTypeKind::Integer: {
        std::int64_t v = p.GetOrd(object);
        if (v < INT32_MIN || v > UINT32_MAX) Fail(name, "integer out of range");
        // The stream has only signed integers. Values above INT32_MAX keep their 32 bits and turn
        // negative: 4294967295 is written as -1.
        out.Integer(v > INT32_MAX ? static_cast<std::int32_t>(v) : v);
        break;
      }
      case TTypeKind::Bool:
        out.Boolean(p.GetOrd(object) != 0);
        break;
      case TTypeKind::Enum: {
        std::int64_t v = p.GetOrd(object);
        // An ordinal without a name cannot be expressed in the stream, so it is an error.
        if (v < 0 || v >= static_cast<std::int64_t>(p.Enum->Names.size()))
          Fail(name, "no identifier for value " + std::to_string(v));
        out.Ident(p.Enum->Names[v]);
        break;
      }
      case TTypeKind::Set: {
        auto bits = static_cast<std::uint64_t>(p.GetOrd(object));
        out.Byte(vaSet);
        // Bits become names from the lowest up: 5 writes the names at positions 0 and 2.
        for (std::size_t i = 0; i < 64; ++i) {
          if (!(bits >> i & 1)) continue;
          if (i >= p.Enum->Names.size())
            Fail(name, "no identifier for set element " + std::to_string(i));
          out.Short(p.Enum->Names[i]);
        }
        // A zero-length name ends the set.
        out.Byte(0);
        break;
      }
      case TTypeKind::Color: {
        auto c = static_cast<std::int32_t>(p.GetOrd(object));
        // A colour with no identifier is written as a number.
        if (auto ident = StreamColorToIdent(c))
          out.Ident(*ident);
        else
          out.Integer(c);
        break;
      }
      case TTypeKind::Float:
        out.Extended(DoubleToExtended(p.GetFloat(object)));
        break;
      case TTypeKind::String:
        out.String(p.GetStr(object).View());
        break;
      case TTypeKind::Method: {
        TAnyMethod m = p.GetMethod(object);
        // A name stored with the method wins over a lookup by code. This is how names that the
        // reader kept without any code get written back.
        const char* handler = m.Name;
        if (!handler)
          if (const TMethodEntry* e = root_.ClassInfo().FindMethodByCode(m.Code)) handler = e->Name;
        if (!handler)
          Fail(name, "the handler is not a published method of " + root_.ClassInfo().Name);
        if (std::string_view(handler).size() > 255) Fail(name, "handler name too long");
        out.Ident(handler);
        break;
      }
      case TTypeKind::Class:
        break;
    }
  }

  TComponent& root_;
  TComponent* current_ = nullptr;
};

void WriteFiler::Name(std::string_view name) {
  std::string full = prefix_ + std::string(name);
  // The limit applies to the full dotted name, prefix included.
  if (full.size() > 255) throw EConvertError("Error writing " + full + ": name too long");
  out_.Short(full);
}
}  // namespace

std::vector<std::uint8_t> WriteComponentStream(TComponent& root, std::string_view rootClassName) {
  Writer w(root);
  w.out.Raw(kFormSignature);
  w.Component(root, rootClassName.empty() ? std::string_view(root.ClassInfo().Name) : rootClassName,
              true);
  // The bytes are a member of a local object, so they would be copied without the explicit move.
  return std::move(w.out.Bytes);
}
