/*
 * Checks the component writer and reader against each other and against bytes built by hand.
 * MakeForm fills a form and a widget with known values; the tests write it, look for each encoded
 * property, read the stream into a new or an existing root, and compare. Other tests feed in
 * damaged streams and expect an error that names the place, with each half-built object freed. The
 * fixture registers the classes before a test and checks the live counts after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/classes/TReader.h"
#include "platform/classes/TWriter.h"
#include "tests/platform/classes/StreamTestClasses.h"

namespace {
using Bytes = std::vector<std::uint8_t>;

// Takes ints so that byte lists can mix characters and values above 127 without narrowing errors
// in braces.
Bytes B(std::initializer_list<int> list) {
  Bytes out;
  for (int v : list) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}
// A short string as the stream holds it: length byte, then the bytes.
Bytes S(std::string_view s) {
  Bytes out;
  out.reserve(s.size() + 1);
  out.push_back(static_cast<std::uint8_t>(s.size()));
  for (char c : s) out.push_back(static_cast<std::uint8_t>(c));
  return out;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Finds the needle anywhere in the stream, so callers include the length byte and name of a
// property to keep a match from being accidental.
bool Contains(const Bytes& hay, const Bytes& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

class Stream : public ::testing::Test {
 protected:
  void SetUp() override { RegisterTestClasses(); }
  // Runs after the test body has returned, when its local forms are already destroyed, so a count
  // above zero is a leak.
  void TearDown() override {
    EXPECT_EQ(TTestWidget::Live, 0);
    EXPECT_EQ(TTestForm::Live, 0);
  }

  // A form like the programs' ones: caption with é, icons set, colours, an event, one widget.
  static std::unique_ptr<TTestForm> MakeForm() {
    auto form = std::make_unique<TTestForm>(nullptr);
    form->SetName("Form1"_ss);
    form->Caption = "Créer les icones"_ss;
    form->BorderIcons = 1;  // [biSystemMenu]
    form->Color = 10930928;
    form->HelpContext = 1019;
    // Binds to a published method, since the writer has to find a name for the handler.
    form->OnCreate = TNotifyEvent::Of<&TTestForm::Ping>(form.get());
    // The constructor hands the widget to the form, which frees it; deleting it here as well would
    // free it twice.
    auto* w = new TTestWidget(form.get());
    w->SetName("Button1"_ss);
    w->Tiny = -5;
    w->Small = 1019;
    w->Big = 10930928;
    w->Flag = true;
    w->Mode = 2;
    w->Icons = 5;
    w->Tint = 0x00FFFF;
    w->Ratio = 1.0;
    w->SetCaption("Quitter"_ss);
    w->Font.Name = "Arial"_ss;
    w->Font.Height = -11;
    w->Font.Color = 0;
    // An empty set is still written, because Style has no default in the class table.
    w->Font.Style = 0;
    w->Font.Data = {1, 2, 3};
    w->OnPing = TNotifyEvent::Of<&TTestForm::Ping>(form.get());
    w->Valid = true;
    w->Blob = {0xDE, 0xAD, 0xBE, 0xEF, 0x00};
    w->Lines = {"a,b"_ss, "é"_ss};
    return form;
  }
};

TEST_F(Stream, WritesEachValueInItsEncoding) {
  auto form = MakeForm();
  Bytes s = WriteComponentStream(*form);
  ASSERT_GE(s.size(), 4u);
  EXPECT_EQ(std::string(s.begin(), s.begin() + 4), "TPF0");
  // The first record follows the signature: a length byte and 9 characters for the class, then a
  // length byte and 5 for the name, 16 bytes in all.
  EXPECT_EQ(Bytes(s.begin() + 4, s.begin() + 4 + 16), Cat({S("TTestForm"), S("Form1")}));
  // Each entry is a property name, a type byte and the payload, low byte first. An integer takes
  // the shortest form that holds its value, whatever the width of the member: Font.Height is 32
  // bits wide, yet -11 goes out as type 2 and the one byte 0xF5, while 1019 (0x3FB) needs type 3
  // and FB 03.
  const Bytes expected[] = {
      Cat({S("Font.Height"), B({2, 0xF5})}),              // Int8
      Cat({S("Small"), B({3, 0xFB, 0x03})}),              // 1019 as Int16
      Cat({S("Big"), B({4, 0xF0, 0xCA, 0xA6, 0x00})}),    // 10930928 as Int32
      Cat({S("Color"), B({4, 0xF0, 0xCA, 0xA6, 0x00})}),  // an unnamed colour
      Cat({S("Tint"), B({7}), S("clYellow")}),            // a named colour
      Cat({S("Font.Color"), B({7}), S("clBlack")}),
      Cat({S("BorderIcons"), B({11}), S("biSystemMenu"), B({0})}),  // a set
      Cat({S("Icons"), B({11}), S("biSystemMenu"), S("biMaximize"), B({0})}),
      Cat({S("Font.Style"), B({11, 0})}),  // the empty set
      Cat({S("Caption"), B({6}),
           S("Cr\xE9"
             "er les icones")}),  // Windows-1252 é
      Cat({S("Ratio"), B({5, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F})}),
      Cat({S("Flag"), B({9})}),
      Cat({S("Mode"), B({7}), S("tmAuto")}),
      Cat({S("OnCreate"), B({7}), S("Ping")}),
      Cat({S("OnPing"), B({7}), S("Ping")}),
      Cat({S("Font.Data"), B({10, 3, 0, 0, 0, 1, 2, 3})}),  // binary with its length
      Cat({S("Valid"), B({9}), S("Blob"), B({10, 5, 0, 0, 0, 0xDE, 0xAD, 0xBE, 0xEF, 0})}),
      Cat({S("Lines"), B({1, 6}), S("a,b"), B({6}), S("\xE9"), B({0})}),
  };
  // The first byte of an entry is the length of its name, so the failure message can cut out just
  // the property name.
  for (const Bytes& e : expected)
    EXPECT_TRUE(Contains(s, e)) << std::string(e.begin() + 1, e.begin() + 1 + e[0]);
  EXPECT_FALSE(Contains(s, S("Tag"))) << "a property equal to its default is not written";
  EXPECT_FALSE(Contains(s, S("Name"))) << "Name is the record's own";
  // Properties in published order, DefineProperties values after them, records end with 00 00.
  auto at = [&](const Bytes& n) { return std::search(s.begin(), s.end(), n.begin(), n.end()); };
  // A missing name on the right would give the end of the stream and pass, but the table above
  // already checks that Small, Font.Data and Valid are present.
  EXPECT_LT(at(S("Tiny")), at(S("Small")));
  EXPECT_LT(at(S("Font.Style")), at(S("Font.Data")));
  EXPECT_LT(at(S("OnPing")), at(S("Valid")));
  // The zeros end the widget's properties, the widget's children and the form's children. The
  // form's own property list ended earlier, before the widget's record.
  EXPECT_EQ(Bytes(s.end() - 3, s.end()), B({0, 0, 0}));
}

TEST_F(Stream, ReadsBackWhatItWrote) {
  auto form = MakeForm();
  Bytes s = WriteComponentStream(*form);
  std::unique_ptr<TComponent> root(ReadComponentStreamNew(s, nullptr));
  // Only a typed view; root keeps ownership.
  auto* f = dynamic_cast<TTestForm*>(root.get());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Name(), "Form1"_ss);
  EXPECT_EQ(f->Caption, "Créer les icones"_ss);
  EXPECT_EQ(f->BorderIcons, 1u);
  EXPECT_EQ(f->Color, 10930928);
  EXPECT_EQ(f->HelpContext, 1019);
  ASSERT_EQ(f->ComponentCount(), 1);
  ASSERT_NE(f->Button1, nullptr) << "the published field holds the component of its name";
  // Reached through the field, then compared with the component list, to show that both lead to
  // the same object.
  TTestWidget& w = *f->Button1;
  EXPECT_EQ(f->Components(0), &w);
  EXPECT_EQ(w.Owner(), f);
  EXPECT_EQ(w.parent, f);
  EXPECT_EQ(w.Name(), "Button1"_ss);
  EXPECT_EQ(w.Tiny, -5);
  EXPECT_EQ(w.Small, 1019);
  EXPECT_EQ(w.Big, 10930928);
  EXPECT_TRUE(w.Flag);
  EXPECT_EQ(w.Mode, 2);
  EXPECT_EQ(w.Icons, 5u);
  EXPECT_EQ(w.Tint, 0x00FFFF);
  EXPECT_EQ(w.Ratio, 1.0);
  EXPECT_EQ(w.Caption(), "Quitter"_ss);
  EXPECT_EQ(w.Font.Name, "Arial"_ss);
  EXPECT_EQ(w.Font.Height, -11);
  EXPECT_EQ(w.Font.Data, (Bytes{1, 2, 3}));
  EXPECT_TRUE(w.Valid);
  EXPECT_EQ(w.Blob, (Bytes{0xDE, 0xAD, 0xBE, 0xEF, 0}));
  EXPECT_EQ(w.Lines, (std::vector<ShortString>{"a,b"_ss, "é"_ss}));
  // The loading flag was set while the values arrived, cleared before Loaded.
  EXPECT_TRUE(w.captionSetWhileLoading);
  EXPECT_EQ(w.loadedCalls, 1);
  EXPECT_FALSE(w.loadingInLoaded);
  EXPECT_FALSE(f->IsLoading());
  // Events are bound to the root's published methods.
  w.OnPing(&w);
  f->OnCreate(f);
  // Both handlers ran on the form that was read, not on the one that was written: the count
  // belongs to f.
  EXPECT_EQ(f->pings, 2);
  // Written again, the stream is the same.
  EXPECT_EQ(WriteComponentStream(*f), s);
}

TEST_F(Stream, ReadsIntoAnExistingRootOfTheSameClass) {
  // The temporary form is gone after this line; the bytes do not depend on it.
  Bytes s = WriteComponentStream(*MakeForm());
  TTestForm form(nullptr);
  ReadComponentStream(s, form);
  EXPECT_EQ(form.Name(), "Form1"_ss);
  ASSERT_NE(form.Button1, nullptr);
  EXPECT_EQ(form.Button1->Small, 1019);

  // The root's class has to match the one named in the stream, and the error names the stream's
  // class.
  TTestWidget other(nullptr);
  try {
    ReadComponentStream(s, other);
    FAIL() << "a stream of another class was read";
  } catch (const EReadError& e) {
    EXPECT_NE(std::string(e.what()).find("TTestForm"), std::string::npos) << e.what();
  }
}

// A stream of one form with one widget whose single property is given as raw bytes.
Bytes OneProperty(std::string_view cls, const Bytes& property) {
  // The single 0 ends the form's own properties, so the widget's record follows as its child. The
  // last three zeros end the widget's properties, its children and the form's children.
  return Cat({B({'T', 'P', 'F', '0'}), S("TTestForm"), S("Form1"), B({0}), S(cls), S("Button1"),
              property, B({0, 0, 0})});
}

struct BadCase {
  const char* what;
  Bytes stream;
  const char* where;  // the component, and the property when there is one
  const char* message;
};

TEST_F(Stream, RefusesBadInputNamingComponentAndProperty) {
  const Bytes sig = B({'T', 'P', 'F', '0'});
  // Most entries break one thing in an otherwise well-formed stream. The range cases hold 256 for
  // an 8-bit property and 65536 for a 16-bit one, each in a valid wider encoding. The Blob case
  // claims 0x7FFFFFFF bytes with only a few left. The field case puts a TTestForm under the name
  // Button1, where the published field takes a TTestWidget.
  const BadCase cases[] = {
      {"unknown class", OneProperty("TNoSuch", Cat({S("Small"), B({2, 1})})), "Button1",
       "unknown class TNoSuch"},
      {"unknown property", OneProperty("TTestWidget", Cat({S("Bogus"), B({2, 1})})),
       "Button1.Bogus", "unknown property"},
      {"unknown sub-property", OneProperty("TTestWidget", Cat({S("Font.Bogus"), B({2, 1})})),
       "Button1.Font.Bogus", "unknown property"},
      {"wrong type", OneProperty("TTestWidget", Cat({S("Small"), B({6}), S("x")})), "Button1.Small",
       "wrong type"},
      {"bool as int", OneProperty("TTestWidget", Cat({S("Flag"), B({2, 1})})), "Button1.Flag",
       "wrong type"},
      {"binary as bool", OneProperty("TTestWidget", Cat({S("Valid"), B({10, 0, 0, 0, 0})})),
       "Button1.Valid", "wrong type"},
      {"length beyond",
       OneProperty("TTestWidget", Cat({S("Blob"), B({10, 0xFF, 0xFF, 0xFF, 0x7F, 1})})),
       "Button1.Blob", "beyond the stream"},
      {"enum ident", OneProperty("TTestWidget", Cat({S("Mode"), B({7}), S("tmSide")})),
       "Button1.Mode", "'tmSide'"},
      {"set ident", OneProperty("TTestWidget", Cat({S("Icons"), B({11}), S("biHelp"), B({0})})),
       "Button1.Icons", "'biHelp'"},
      {"colour ident", OneProperty("TTestWidget", Cat({S("Tint"), B({7}), S("clMauve")})),
       "Button1.Tint", "unknown colour identifier"},
      {"int8 range", OneProperty("TTestWidget", Cat({S("Tiny"), B({3, 0x00, 0x01})})),
       "Button1.Tiny", "does not fit"},
      {"int16 range", OneProperty("TTestWidget", Cat({S("Small"), B({4, 0, 0, 1, 0})})),
       "Button1.Small", "does not fit"},
      {"unknown method", OneProperty("TTestWidget", Cat({S("OnPing"), B({7}), S("Pong")})),
       "Button1.OnPing", "unknown method 'Pong'"},
      {"method signature", OneProperty("TTestWidget", Cat({S("OnPing"), B({7}), S("Press")})),
       "Button1.OnPing", "wrong type"},
      {"value type", OneProperty("TTestWidget", Cat({S("Small"), B({15})})), "Button1.Small",
       "unknown value type"},
      {"field class",
       Cat({sig, S("TTestForm"), S("Form1"), B({0}), S("TTestForm"), S("Button1"),
            B({0, 0, 0, 0})}),
       "Button1", "field Button1"},
      {"string length beyond",
       Cat({sig, S("TTestForm"), S("Form1"), S("Caption"), B({6, 200}), S("x")}), "Form1.Caption",
       "beyond the stream"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      // The read should throw before delete runs; delete is there so that a wrongly accepted
      // stream does not leak as well.
      delete ReadComponentStreamNew(c.stream, nullptr);
      ADD_FAILURE() << "accepted";
    } catch (const EReadError& e) {
      std::string m = e.what();
      // The colon after the place makes the match exact: an error at Button1.Small does not pass
      // for one at Button1.
      EXPECT_NE(m.find(std::string("Error reading ") + c.where + ":"), std::string::npos) << m;
      EXPECT_NE(m.find(c.message), std::string::npos) << m;
    }
    // Checked in each round so that a leak is reported with the case that caused it.
    EXPECT_EQ(TTestWidget::Live, 0) << "the half-read form is freed";
    EXPECT_EQ(TTestForm::Live, 0);
  }
}

TEST_F(Stream, EveryTruncationIsRefusedAndFreed) {
  Bytes s = WriteComponentStream(*MakeForm());
  // Runs from the empty stream up to the one that lacks just its last byte.
  for (std::size_t n = 0; n < s.size(); ++n) {
    Bytes cut(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_THROW(delete ReadComponentStreamNew(cut, nullptr), EReadError) << n;
    // Stops the test at the first leak, since the counts would stay wrong for each later length.
    ASSERT_EQ(TTestWidget::Live, 0) << n;
    ASSERT_EQ(TTestForm::Live, 0) << n;

    // Declared after the count checks because this form adds to TTestForm::Live itself.
    TTestForm root(nullptr);  // into an existing root: its new children go, it stays usable
    EXPECT_THROW(ReadComponentStream(cut, root), EReadError) << n;
    EXPECT_EQ(root.ComponentCount(), 0) << n;
    // The field must be cleared along with the child, or it would point at a freed widget.
    EXPECT_EQ(root.Button1, nullptr) << n;
    EXPECT_FALSE(root.IsLoading()) << n;
  }
  // Without its last byte the form's child list has no end. The loop has already shown that this
  // length throws, so only the message is checked here.
  try {
    delete ReadComponentStreamNew(Bytes(s.begin(), s.end() - 1), nullptr);
  } catch (const EReadError& e) {
    EXPECT_NE(std::string(e.what()).find("ends early"), std::string::npos) << e.what();
  }
  EXPECT_THROW(delete ReadComponentStreamNew(B({'T', 'P', 'F', '1', 0, 0, 0, 0}), nullptr),
               EReadError);
}

TEST_F(Stream, EventOfAPublishedHandlerCanBeWrittenOnlyByName) {
  auto form = MakeForm();
  // A bare function has no published name to store, so writing has to fail rather than drop the
  // event silently.
  form->OnCreate = TNotifyEvent(form.get(), [](TObject*, TObject*) {});  // not published
  EXPECT_THROW(WriteComponentStream(*form), EConvertError);
}
}  // namespace
