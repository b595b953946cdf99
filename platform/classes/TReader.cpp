/*
 * Builds a component tree from a binary form stream in one forward pass. Each record gives a class
 * name, a component name, a property list and a child list, and every list ends with a zero byte.
 * Property values go through the class info to the setters, or, when no published property
 * matches, to DefineProperties by way of a filer. Created components, field assignments and
 * loading flags are only collected during the pass; Finish applies them once the whole stream has
 * been read, and Discard undoes a failed read.
 */
#include "platform/classes/TReader.h"

#include <strings.h>

#include <cctype>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/classes/StreamColors.h"
#include "platform/classes/TFiler.h"
#include "platform/classes/TStreamIn.h"
#include "platform/classes/TypInfo.h"
#include "platform/rtl/SameText.h"

namespace {
// Event names the form compiler keeps without a method; they live as long as the program.
const char* InternName(std::string_view name) {
  // A set never moves its strings when it grows, so pointers handed out earlier stay valid. A
  // repeated name returns the same pointer.
  static std::set<std::string, std::less<>> names;
  return names.emplace(name).first->c_str();
}

// Letters, digits and underscores, not starting with a digit: what a method can be named.
bool IsIdentifier(std::string_view s) {
  // The cast matters: the ctype functions are undefined for negative char values, which bytes from
  // 128 up can be.
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

std::string Quoted(std::string_view bytes) {
  return "'" + ShortString(bytes).ToUtf8() + "'";
}

// State of one read: the cursor, the components made so far, and the names used in error messages.
// Call Read once, then either Finish or Discard.
class Reader {
 public:
  // The callback holds this, so a Reader must not be copied or moved. The options are kept by
  // reference and must outlive it.
  Reader(std::span<const std::uint8_t> bytes, const TReadOptions& options)
      : in_(bytes, [this](const std::string& m) { Fail(m); }), options_(options) {}

  // Reads the signature and the root record; root null: created through the registry.
  TComponent* Read(TComponent* root, TComponent* owner) {
    in_.Signature();
    Prefix();
    std::string_view className = in_.Short();
    std::string_view name = in_.Short();
    what_ = std::string(name.empty() ? className : name);
    // An existing root must match the stream's class name, ignoring case. A new one comes from the
    // registry, with the fallback class tried only when the name is not found.
    if (root) {
      if (!SameText(className, root->ClassInfo().Name))
        Fail("the stream holds a " + std::string(className) + ", not a " + root->ClassInfo().Name);
    } else {
      const TClassInfo* info = FindClass(className);
      if (!info && !options_.FallbackRootClass.empty())
        info = FindClass(options_.FallbackRootClass);
      if (!info || !info->Create) Fail("unknown class " + std::string(className));
      root = info->Create(owner);
      // Remembered separately so that Discard deletes the root only when this read created it.
      newRoot_ = root;
    }
    root_ = root;
    Begin(*root, name);
    Properties(*root);
    Children(*root);
    return root;
  }

  // Stores the fields, clears the loading flags and tells each component the read is over.
  void Finish() {
    // Fields are set only now, so a failed read leaves none of them pointing at a freed child.
    // They come before Loaded, which may then rely on them.
    for (auto& [field, component] : fields_) field->Set(*root_, component);
    // Two loops on purpose: every flag is cleared before the first Loaded runs, so no component
    // sees another one still loading.
    for (TComponent* c : loading_) c->SetLoading(false);
    for (TComponent* c : loading_) c->Loaded();
  }

  // After an error: frees what this read created.
  void Discard(TComponent* existingRoot) {
    if (newRoot_) {
      delete newRoot_;  // owns every child
      return;
    }
    // Newest first, so nested components go before the parents that were created ahead of them.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) delete *it;
    if (existingRoot) existingRoot->SetLoading(false);
  }

  TStreamIn& In() { return in_; }
  [[noreturn]] void Fail(const std::string& message) const {
    std::string where = what_.empty() ? "stream" : what_;
    if (!prop_.empty()) where += "." + prop_;
    throw EReadError("Error reading " + where + ": " + message);
  }

 private:
  class ReadFiler;

  void Prefix() {
    // A record normally starts with the length of its class name. A high nibble of F there marks a
    // prefix byte instead: 0x06 is a six-letter class name, 0xF1 is refused.
    if ((in_.Peek() & 0xF0) == 0xF0) Fail("inherited or inline records are not supported");
  }
  void Begin(TComponent& c, std::string_view name) {
    // Must come before the properties are read, so that setters can tell a streamed value from a
    // later change.
    c.SetLoading(true);
    loading_.push_back(&c);
    c.SetName(ShortString(name));
  }

  void Children(TComponent& parent) {
    while (in_.Peek() != vaNull) Child(parent);
    // Steps over the zero byte that ended the list.
    in_.Byte();
  }

  void Child(TComponent& parent) {
    if (++depth_ > kMaxNesting)
      Fail("components nested more than " + std::to_string(kMaxNesting) + " deep");
    prop_.clear();
    Prefix();
    std::string_view className = in_.Short();
    std::string_view name = in_.Short();
    what_ = std::string(name.empty() ? className : name);
    const TClassInfo* info = nullptr;
    // The field classes of the root's class are searched first, then those of its ancestors, and
    // the registry last. A class that a field declares therefore need not be registered.
    for (const TClassInfo* c = &root_->ClassInfo(); c && !info; c = c->Parent)
      for (const TFieldEntry& f : c->Fields)
        if (SameText(f.FieldClass->Name, className)) info = f.FieldClass;
    if (!info) info = FindClass(className);
    if (!info || !info->Create) Fail("unknown class " + std::string(className));
    const TFieldEntry* field = root_->ClassInfo().FindField(name);
    // Checked before anything is created, since Finish stores the component in the field without
    // another test.
    if (field && !info->InheritsFrom(*field->FieldClass))
      Fail("field " + std::string(name) + " is a " + field->FieldClass->Name + ", not a " +
           std::string(className));
    // The root owns every component, however deep it is nested; the enclosing record only becomes
    // its parent, set below.
    TComponent* c = info->Create(root_);
    // Recorded at once, so that an error in any later step still frees it.
    children_.push_back(c);
    Begin(*c, name);
    c->SetParentComponent(&parent);
    if (field) fields_.emplace_back(field, c);
    Properties(*c);
    Children(*c);
    // Back to the parent's name, so that an error after this child is not reported under the
    // child.
    what_ = parent.Name().Empty() ? parent.ClassInfo().Name : parent.Name().ToUtf8();
    prop_.clear();
    --depth_;
  }

  void Properties(TComponent& c) {
    while (in_.Peek() != vaNull) {
      prop_.clear();
      std::string_view name = in_.Short();
      prop_ = std::string(name);
      // An EReadError already names the component and property and passes unchanged. It derives
      // from std::exception, so its handler has to stand first.
      try {
        Property(c, name);
      } catch (const EReadError&) {
        throw;
      } catch (const std::exception& e) {
        Fail(e.what());  // a setter or a DefineProperties reader refused the value
      }
    }
    in_.Byte();
    prop_.clear();
  }

  // Resolves a dotted name through the sub-objects, then a published property or a
  // DefineProperties value.
  void Property(TPersistent& object, std::string_view name) {
    // Splits at the first dot and recurses: for "Font.Name" the object behind Font is asked for
    // "Name". If the first part is no class property, the whole dotted name goes to
    // DefineProperties.
    std::size_t dot = name.find('.');
    if (dot != std::string_view::npos) {
      const TPropInfo* p = object.ClassInfo().FindProp(name.substr(0, dot));
      if (p && p->Kind == TTypeKind::Class) {
        TPersistent* sub = p->GetObject(object);
        if (!sub) Fail("the sub-object is missing");
        Property(*sub, name.substr(dot + 1));
        return;
      }
    } else if (const TPropInfo* p = object.ClassInfo().FindProp(name)) {
      Value(object, *p);
      return;
    }
    // A string list is read this way: the name "Strings" is no published property, so the list's
    // own DefineProperties takes it.
    Defined(object, name);
  }

  [[noreturn]] void WrongType(TValueType t) const {
    Fail("a value of the wrong type (value type " + std::to_string(static_cast<int>(t)) + ")");
  }
  static bool IsInt(TValueType t) { return t == vaInt8 || t == vaInt16 || t == vaInt32; }

  void Value(TPersistent& object, const TPropInfo& p) {
    TValueType t = in_.Type();
    switch (p.Kind) {
      case TTypeKind::Integer: {
        if (!IsInt(t)) WrongType(t);
        std::int64_t v = in_.IntPayload(t);
        // A field of Size bytes takes its signed or its unsigned range.
        std::int64_t lo = -(std::int64_t{1} << (8 * p.Size - 1)),
                     hi = (std::int64_t{1} << (8 * p.Size)) - 1;
        if (p.Size < 4 && (v < lo || v > hi))
          Fail("integer " + std::to_string(v) + " does not fit " + std::to_string(p.Size) +
               " byte(s)");
        p.SetOrd(object, v);
        break;
      }
      case TTypeKind::Bool:
        if (t != vaFalse && t != vaTrue) WrongType(t);
        p.SetOrd(object, t == vaTrue);
        break;
      case TTypeKind::Enum: {
        if (t != vaIdent) WrongType(t);
        p.SetOrd(object, Ordinal(p, in_.Short()));
        break;
      }
      case TTypeKind::Set: {
        if (t != vaSet) WrongType(t);
        std::uint64_t bits = 0;
        // An empty name ends the set. Each element sets the bit of its position: elements 0 and 2
        // give 1 + 4 = 5.
        for (std::string_view n = in_.Short(); !n.empty(); n = in_.Short()) {
          int ord = Ordinal(p, n);
          if (ord >= 32) Fail("set element " + Quoted(n) + " out of range");
          bits |= std::uint64_t{1} << ord;
        }
        p.SetOrd(object, static_cast<std::int64_t>(bits));
        break;
      }
      case TTypeKind::Color:
        // A colour comes either as a plain number or as an identifier that must be known.
        if (IsInt(t)) {
          p.SetOrd(object, in_.IntPayload(t));
        } else if (t == vaIdent) {
          std::string_view n = in_.Short();
          auto c = StreamIdentToColor(n);
          if (!c) Fail("unknown colour identifier " + Quoted(n));
          p.SetOrd(object, *c);
        } else {
          WrongType(t);
        }
        break;
      case TTypeKind::Float:
        if (t == vaExtended)
          p.SetFloat(object, ExtendedToDouble(in_.ExtendedPayload()));
        else if (IsInt(t))
          p.SetFloat(object, in_.IntPayload(t));
        else
          WrongType(t);
        break;
      case TTypeKind::String:
        if (t == vaString)
          p.SetStr(object, ShortString(in_.Short()));
        else if (t == vaLString)
          p.SetStr(object, ShortString(in_.Long()));
        else
          WrongType(t);
        break;
      case TTypeKind::Method:
        // Nil clears the event.
        if (t == vaNil) {
          p.SetMethod(object, {});
        } else if (t == vaIdent) {
          p.SetMethod(object, Method(p, in_.Short()));
        } else {
          WrongType(t);
        }
        break;
      case TTypeKind::Class:
        // A sub-object has no value of its own; only dotted names reach inside it.
        WrongType(t);
    }
  }

  int Ordinal(const TPropInfo& p, std::string_view n) const {
    // The position in the name list is the ordinal. Case is ignored.
    for (std::size_t i = 0; i < p.Enum->Names.size(); ++i)
      if (SameText(p.Enum->Names[i], n)) return static_cast<int>(i);
    Fail(Quoted(n) + " is not a value of " + std::string(p.Enum->TypeName));
  }

  TAnyMethod Method(const TPropInfo& p, std::string_view n) const {
    if (const TMethodEntry* m = root_->ClassInfo().FindMethod(n)) {
      // The signatures must agree, because the event will later call this code with its own
      // argument types.
      if (!m->Sig || !p.MethodSig || *m->Sig != *p.MethodSig)
        Fail("method " + std::string(n) + " has the wrong type for this event");
      // The handler is bound to the root, not to the component that has the event.
      return {root_, m->Code, m->Name};
    }
    // The kept name is written back as it stands, so it must be one (a NUL would cut it).
    if (options_.AcceptAnyMethodName && IsIdentifier(n)) return {root_, nullptr, InternName(n)};
    Fail("unknown method " + Quoted(n) + " of " + root_->ClassInfo().Name);
  }

  void Defined(TPersistent& object, std::string_view name);

  TStreamIn in_;
  const TReadOptions& options_;
  TComponent* root_ = nullptr;
  TComponent* newRoot_ = nullptr;
  std::vector<TComponent*> children_;  // created, in order
  std::vector<TComponent*> loading_;   // root first
  std::vector<std::pair<const TFieldEntry*, TComponent*>> fields_;
  std::string what_, prop_;
  int depth_ = 0;
};

// Offers the value under `name` to the object's DefineProperties; the matching definition
// reads it.
class Reader::ReadFiler : public TFiler {
 public:
  ReadFiler(Reader& r, std::string_view name) : r_(r), in_(r.In()), name_(name) {}
  bool Done() const { return done_; }

  void DefineBoolean(std::string_view name, const std::function<void(bool)>& read,
                     const std::function<bool()>&, bool) override {
    // The hasData argument plays no part in reading: the stream has already shown that the value
    // is there.
    if (!Take(name, read != nullptr)) return;
    TValueType t = in_.Type();
    if (t != vaFalse && t != vaTrue) r_.WrongType(t);
    read(t == vaTrue);
  }
  void DefineBinary(std::string_view name,
                    const std::function<void(std::span<const std::uint8_t>)>& read,
                    const std::function<std::vector<std::uint8_t>()>&, bool) override {
    if (!Take(name, read != nullptr)) return;
    TValueType t = in_.Type();
    if (t != vaBinary) r_.WrongType(t);
    std::size_t n = in_.U32();
    // The span points into the stream's bytes, so the callback must copy what it wants to keep.
    read(in_.Raw(n));
  }
  void DefineStrings(std::string_view name,
                     const std::function<void(const std::vector<ShortString>&)>& read,
                     const std::function<std::vector<ShortString>()>&, bool) override {
    if (!Take(name, read != nullptr)) return;
    TValueType t = in_.Type();
    if (t != vaList) r_.WrongType(t);
    // Lines are collected first and handed over together, so a bad item leaves the object's list
    // as it was.
    std::vector<ShortString> lines;
    for (t = in_.Type(); t != vaNull; t = in_.Type()) {
      if (t == vaString)
        lines.emplace_back(in_.Short());
      else if (t == vaLString)
        lines.emplace_back(in_.Long());
      else
        r_.WrongType(t);
    }
    read(lines);
  }

 private:
  bool Take(std::string_view name, bool canRead) {
    // Only the first matching definition reads. A second one with the same name would take bytes
    // that belong to the next property.
    if (done_ || !canRead || !SameText(name, name_)) return false;
    done_ = true;
    return true;
  }
  Reader& r_;
  TStreamIn& in_;
  std::string_view name_;
  bool done_ = false;
};

void Reader::Defined(TPersistent& object, std::string_view name) {
  ReadFiler filer(*this, name);
  // The object runs through all its definitions; the filer lets at most one of them consume the
  // value.
  object.DefineProperties(filer);
  if (!filer.Done()) Fail("unknown property");
}
}  // namespace

void ReadComponentStream(std::span<const std::uint8_t> bytes, TComponent& root,
                         const TReadOptions& options) {
  Reader r(bytes, options);
  try {
    r.Read(&root, nullptr);
  } catch (...) {
    r.Discard(&root);
    throw;
  }
  r.Finish();
}

TComponent* ReadComponentStreamNew(std::span<const std::uint8_t> bytes, TComponent* owner,
                                   const TReadOptions& options) {
  Reader r(bytes, options);
  TComponent* root = nullptr;
  try {
    root = r.Read(nullptr, owner);
    // Inside the try, so an exception from a field or from Loaded also deletes the new root.
    r.Finish();
  } catch (...) {
    r.Discard(nullptr);
    throw;
  }
  return root;
}

// Reads no further than the class name and creates no component. The result is a copy, independent
// of the bytes.
std::string StreamRootClassName(std::span<const std::uint8_t> bytes) {
  TStreamIn in(bytes, [](const std::string& m) { throw EReadError("Error reading stream: " + m); });
  in.Signature();
  return std::string(in.Short());
}
