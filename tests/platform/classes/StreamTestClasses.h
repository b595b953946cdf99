/*
 * Gives the stream tests a form, a widget and a nested font object, whose class tables tie the
 * names in a stream to members, accessors and methods. Values outside those tables, such as binary
 * blocks and string lists, go through DefineProperties. RegisterTestClasses has to run before a
 * stream naming these components is read, because the reader looks up classes and colour names.
 * Live counters and recording fields show a test what the reader did.
 */
#pragma once
// Small components with one property of each kind, for the form-stream tests.
#include <cstdint>
#include <vector>

#include "platform/classes/StreamColors.h"
#include "platform/classes/TComponent.h"
#include "platform/classes/TFiler.h"
#include "platform/classes/TypInfo.h"

// A name's position is its ordinal, so Mode 2 streams as tmAuto.
inline const TEnumType TTestModeType{"TTestMode", {"tmOff", "tmOn", "tmAuto"}};
// For a set the position is a bit number: 5 has bits 0 and 2, so it streams as biSystemMenu and
// biMaximize.
inline const TEnumType TTestIconType{"TTestIcons", {"biSystemMenu", "biMinimize", "biMaximize"}};
inline const TEnumType TTestStyleType{"TTestStyle", {"fsBold", "fsItalic"}};

// A sub-object streamed flat ("Font.Height") with a value of its own ("Font.Data").
class TTestFont : public TPersistent {
 public:
  TZV_CLASS_INFO()
  ShortString Name;
  std::int32_t Height = 0;
  std::int32_t Color = 0;
  std::uint32_t Style = 0;
  std::vector<std::uint8_t> Data;
  void DefineProperties(TFiler& filer) override {
    // The last argument says whether there is anything to write, so an empty Data leaves no entry
    // in the stream.
    filer.DefineBinary(
        "Data", [this](std::span<const std::uint8_t> b) { Data.assign(b.begin(), b.end()); },
        [this] { return Data; }, !Data.empty());
  }
};

// Counts its live instances, so a test can tell that a failed read freed everything.
class TTestWidget : public TComponent {
 public:
  explicit TTestWidget(TComponent* owner) : TComponent(owner) { ++Live; }
  ~TTestWidget() override { --Live; }
  TZV_CLASS_INFO()
  static inline int Live = 0;

  // The narrow members are range-checked on reading: 256 is refused for Tiny, and 65536 for Small.
  std::int8_t Tiny = 0;
  std::int16_t Small = 0;
  std::int32_t Big = 0;
  bool Flag = false;
  std::uint8_t Mode = 0;
  std::uint32_t Icons = 0;
  std::int32_t Tint = 0;
  double Ratio = 0;
  ShortString Caption() const { return caption_; }
  void SetCaption(const ShortString& s) {
    caption_ = s;
    // Remembers the loading state at the moment the reader called the setter, which cannot be seen
    // after the read.
    captionSetWhileLoading = IsLoading();
  }
  TTestFont Font;
  TNotifyEvent OnPing;
  bool Valid = false;
  std::vector<std::uint8_t> Blob;
  std::vector<ShortString> Lines;

  // The fields from here on are not streamed; they record how the reader treated the widget.
  bool captionSetWhileLoading = false;
  TComponent* parent = nullptr;
  int loadedCalls = 0;
  // Starts true so that a Loaded call that never came also fails the test's check for false.
  bool loadingInLoaded = true;
  bool rebuiltDesigning = false;

  void DefineProperties(TFiler& filer) override {
    // The final true writes Valid even when it is false, unlike Blob and Lines, which are left out
    // when empty.
    filer.DefineBoolean(
        "Valid", [this](bool b) { Valid = b; }, [this] { return Valid; }, true);
    filer.DefineBinary(
        "Blob", [this](std::span<const std::uint8_t> b) { Blob.assign(b.begin(), b.end()); },
        [this] { return Blob; }, !Blob.empty());
    filer.DefineStrings(
        "Lines", [this](const std::vector<ShortString>& l) { Lines = l; }, [this] { return Lines; },
        !Lines.empty());
  }
  void SetParentComponent(TComponent* p) override { parent = p; }
  void Loaded() override {
    ++loadedCalls;
    loadingInLoaded = IsLoading();
  }
  // As a button builds its images when a designer saves.
  void PrepareForWriting() override {
    rebuiltDesigning = IsDesigning() && !IsLoading();
    // The last byte is the low byte of Small, so a rebuilt Blob shows which value it was built
    // from: 1019 (0x3FB) gives 0xFB.
    Blob = {0xB1, 0x7E, static_cast<std::uint8_t>(Small)};
  }

 private:
  ShortString caption_;
};

class TTestForm : public TComponent {
 public:
  explicit TTestForm(TComponent* owner) : TComponent(owner) { ++Live; }
  ~TTestForm() override { --Live; }
  TZV_CLASS_INFO()
  static inline int Live = 0;

  ShortString Caption;
  std::uint32_t BorderIcons = 0;
  std::int32_t Color = 0;
  std::int16_t HelpContext = 0;
  TNotifyEvent OnCreate;
  // Published as a field, so the reader stores the component named Button1 here. The form owns
  // that component as its owner, not through this pointer.
  TTestWidget* Button1 = nullptr;
  int pings = 0;
  void Ping(TObject*) { ++pings; }
  // Its parameters differ from those of TNotifyEvent, so a stream that names it for OnPing is
  // refused.
  void Press(TObject*, TMouseButton, TShiftState, short, short) {}
};

inline const TClassInfo& TTestFont::StaticClassInfo() {
  // Built on the first call and then shared. Asking the base class through a function call makes
  // its table ready first, whatever the order of static initialisation.
  static const TClassInfo info =
      TClassBuilder<TTestFont>("TTestFont", &TPersistent::StaticClassInfo())
          .Color("Color", &TTestFont::Color, &TTestFont::Color)
          .Int("Height", &TTestFont::Height, &TTestFont::Height)
          .String("Name", &TTestFont::Name, &TTestFont::Name)
          .Set("Style", TTestStyleType, &TTestFont::Style, &TTestFont::Style)
          .Build();
  return info;
}

inline const TClassInfo& TTestWidget::StaticClassInfo() {
  // The writer follows the order listed here, so moving a line changes the bytes of a written
  // stream. Mode has a default of 0 and is left out at that value, while Flag has none and is
  // written even when false. The 1 and 2 given for Tiny and Small are the byte widths of their
  // members.
  static const TClassInfo info =
      TClassBuilder<TTestWidget>("TTestWidget", &TComponent::StaticClassInfo())
          .Int("Tiny", &TTestWidget::Tiny, &TTestWidget::Tiny, 1)
          .Int("Small", &TTestWidget::Small, &TTestWidget::Small, 2)
          .Int("Big", &TTestWidget::Big, &TTestWidget::Big)
          .Bool("Flag", &TTestWidget::Flag, &TTestWidget::Flag)
          .Enum("Mode", TTestModeType, &TTestWidget::Mode, &TTestWidget::Mode)
          .Default(0)
          .Set("Icons", TTestIconType, &TTestWidget::Icons, &TTestWidget::Icons)
          .Color("Tint", &TTestWidget::Tint, &TTestWidget::Tint)
          .Float("Ratio", &TTestWidget::Ratio, &TTestWidget::Ratio)
          .String("Caption", &TTestWidget::Caption, &TTestWidget::SetCaption)
          .Object("Font", [](TTestWidget& w) -> TTestFont& { return w.Font; })
          .Event<TNotifyEvent>("OnPing", &TTestWidget::OnPing, &TTestWidget::OnPing)
          .Build();
  return info;
}

inline const TClassInfo& TTestForm::StaticClassInfo() {
  // Handler names in a stream are resolved against the methods published here on the root form,
  // also for events of the widgets inside it.
  static const TClassInfo info =
      TClassBuilder<TTestForm>("TTestForm", &TComponent::StaticClassInfo())
          .Set("BorderIcons", TTestIconType, &TTestForm::BorderIcons, &TTestForm::BorderIcons)
          .String("Caption", &TTestForm::Caption, &TTestForm::Caption)
          .Color("Color", &TTestForm::Color, &TTestForm::Color)
          .Int("HelpContext", &TTestForm::HelpContext, &TTestForm::HelpContext, 2)
          .Event<TNotifyEvent>("OnCreate", &TTestForm::OnCreate, &TTestForm::OnCreate)
          .Field("Button1", &TTestForm::Button1)
          .Method<&TTestForm::Ping>("Ping")
          .Method<&TTestForm::Press>("Press")
          .Build();
  return info;
}

// The named colours the tests use (graphics owns the full table).
inline void RegisterTestClasses() {
  RegisterClass(TTestWidget::StaticClassInfo());
  RegisterClass(TTestForm::StaticClassInfo());
  // The two callbacks must mirror each other, or a colour written by name would not read back. A
  // colour without a name is written as an integer; a name without a colour makes the read fail.
  RegisterColorIdents(
      [](std::int32_t c) -> std::optional<std::string_view> {
        if (c == 0x00FFFF) return "clYellow";
        if (c == 0) return "clBlack";
        return std::nullopt;
      },
      [](std::string_view s) -> std::optional<std::int32_t> {
        if (s == "clYellow") return 0x00FFFF;
        if (s == "clBlack") return 0;
        return std::nullopt;
      });
}
