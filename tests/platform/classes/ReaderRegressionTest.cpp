// Streams that once broke the reader, kept as they were found.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/classes/TReader.h"
#include "platform/classes/TWriter.h"
#include "platform/classes/TextForm.h"
#include "tests/platform/classes/StreamTestClasses.h"

namespace {
using Bytes = std::vector<std::uint8_t>;

// A TTestForm whose OnCreate names the handler `name` (vaIdent).
Bytes FormWithHandler(const std::string& name) {
  Bytes b = {'T', 'P', 'F', '0', 9,   'T', 'T', 'e', 's', 't',
             'F', 'o', 'r', 'm', 4,   'F', 'o', 'r', 'm', 8,
             'O', 'n', 'C', 'r', 'e', 'a', 't', 'e', 7,   static_cast<std::uint8_t>(name.size())};
  b.insert(b.end(), name.begin(), name.end());
  b.insert(b.end(), {0, 0});
  return b;
}

// A TTestForm holding `depth` TTestWidget records, each inside the one before.
Bytes NestedWidgets(int depth) {
  Bytes b = {'T', 'P', 'F', '0', 9, 'T', 'T', 'e', 's', 't', 'F', 'o', 'r', 'm', 0, 0};
  const std::string widget = "\x0bTTestWidget";
  for (int i = 0; i < depth; ++i) {
    b.insert(b.end(), widget.begin(), widget.end());
    b.insert(b.end(), {0, 0});  // no name, no properties
  }
  b.insert(b.end(), static_cast<std::size_t>(depth) + 1, 0);  // the children lists end
  return b;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class ReaderRegression : public ::testing::Test {
 protected:
  void SetUp() override { RegisterTestClasses(); }
  void TearDown() override {
    EXPECT_EQ(TTestForm::Live, 0);
    EXPECT_EQ(TTestWidget::Live, 0);
  }
};

// Text the parser read past its end on, or that compiled to a stream it could not print.
TEST_F(ReaderRegression, MalformedTextIsRefused) {
  for (std::string text :
       {std::string("object A\n X = <item ["),
        std::string("object A\n X = <item [1.5]\n Y = 1\n end>\nend\n"),
        "object A\n X = " + Repeat("(", 100000), "object A\n" + Repeat("object B\n", 100000)}) {
    SCOPED_TRACE(text.substr(0, 40));
    EXPECT_THROW(TextToBinary(text, "t.txt"), EParserError);
  }
}

// A class name's length byte starts its record, where 0xF0 and above mark a prefix: names of
// 240 to 255 characters once compiled into streams that did not read back. Whatever compiles
// reads back and prints the same class; the rest is refused with the place of the name.
TEST_F(ReaderRegression, ClassNamesCompileOnlyWhenTheyReadBack) {
  for (std::size_t len : {1u, 200u, 239u, 240u, 241u, 250u, 255u}) {
    std::string cls = "T" + Repeat("x", static_cast<int>(len) - 1);
    for (std::string text : {"object " + cls + "\nend\n", "object A: " + cls + "\nend\n",
                             "object A: TX\n  object B: " + cls + "\n  end\nend\n"}) {
      SCOPED_TRACE(std::to_string(len) + ": " + text.substr(0, 20));
      if (len < 240) {
        std::string printed = BinaryToText(TextToBinary(text, "t.txt"));
        EXPECT_NE(printed.find(cls + "\n"), std::string::npos) << printed;
      } else {
        try {
          TextToBinary(text, "t.txt");
          ADD_FAILURE() << "compiled";
        } catch (const EParserError& e) {
          EXPECT_NE(std::string(e.what()).find("a class name of 240 characters or more"),
                    std::string::npos)
              << e.what();
          EXPECT_EQ(std::string(e.what()).rfind("t.txt:", 0), 0u) << e.what();
        }
      }
    }
  }
}

// Nesting without end once overflowed the stack; forms nest a few levels only.
TEST_F(ReaderRegression, DeepNestingIsRefusedAndShallowNestingReads) {
  EXPECT_THROW(ReadComponentStreamNew(NestedWidgets(100000), nullptr), EReadError);
  EXPECT_THROW(BinaryToText(NestedWidgets(100000)), EReadError);
  Bytes lists = {'T', 'P', 'F', '0', 1, 'A', 0, 1, 'X'};
  lists.insert(lists.end(), 100000, 1);  // vaList in vaList ...
  EXPECT_THROW(BinaryToText(lists), EReadError);

  std::unique_ptr<TComponent> form(ReadComponentStreamNew(NestedWidgets(20), nullptr));
  EXPECT_EQ(form->ComponentCount(), 20);
  EXPECT_NO_THROW(TextToBinary(BinaryToText(NestedWidgets(20)), "t.txt"));
}

// Any handler name is kept without a method, and written back as it was kept: a name with a
// NUL came back cut ("" for "\0") and the written stream no longer read.
TEST_F(ReaderRegression, KeptHandlerNamesAreIdentifiersAndReadBack) {
  TReadOptions any;
  any.AcceptAnyMethodName = true;
  for (std::string bad : {std::string(1, '\0'), std::string("a\0b", 3), std::string("1st"),
                          std::string("two words"), std::string("")}) {
    SCOPED_TRACE(testing::PrintToString(bad));
    EXPECT_THROW(
        std::unique_ptr<TComponent>(ReadComponentStreamNew(FormWithHandler(bad), nullptr, any)),
        EReadError);
  }
  std::unique_ptr<TComponent> form(
      ReadComponentStreamNew(FormWithHandler("Form_Create2"), nullptr, any));
  Bytes written = WriteComponentStream(*form);
  const std::string kept =
      "\x07\x0c"
      "Form_Create2";
  EXPECT_NE(std::search(written.begin(), written.end(), kept.begin(), kept.end()), written.end());
  EXPECT_NO_THROW(std::unique_ptr<TComponent>(ReadComponentStreamNew(written, nullptr, any)));
}
}  // namespace
