/*
 * Checks the conversion between binary form streams and their text form. Text is compiled and
 * printed back, and both sides are compared exactly, so the fixed layout of the printer matters as
 * much as the values. The converters work without class tables, as the unregistered TX in the
 * short samples shows; registration is needed where the reader builds real components. The
 * remaining tests expect broken text to be refused with its position and cut-off streams to be
 * refused at each length.
 */
#include "platform/classes/TextForm.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/classes/Extended.h"
#include "platform/classes/TReader.h"
#include "platform/classes/TWriter.h"
#include "tests/platform/classes/StreamTestClasses.h"

namespace {
using Bytes = std::vector<std::uint8_t>;

// Canonical text: what BinaryToText writes.
const char* const kForm =
    "object Form1: TTestForm\n"
    "  BorderIcons = [biSystemMenu]\n"
    "  Caption = 'Cr'#233'er les icones'\n"
    "  Color = 10930928\n"
    "  HelpContext = 1019\n"
    "  OnCreate = Ping\n"
    "  object Button1: TTestWidget\n"
    "    Tiny = -11\n"
    "    Small = 1019\n"
    "    Big = -10930928\n"
    "    Flag = False\n"
    "    Icons = [biSystemMenu, biMaximize]\n"
    "    Tint = clYellow\n"
    "    Ratio = 0.500000000000000000\n"
    "    Caption = 'It''s '#9'a'\n"
    "    Font.Color = clBlack\n"
    "    Font.Height = -11\n"
    "    Font.Name = 'Arial'\n"
    "    Font.Style = []\n"
    "    OnPing = Ping\n"
    "    Valid = True\n"
    "    Blob = {\n"
    "      000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F\n"
    "      2021}\n"
    "    Lines = (\n"
    "      'one'\n"
    "      '')\n"
    "  end\n"
    "end\n";

class TextForm : public ::testing::Test {
 protected:
  void SetUp() override { RegisterTestClasses(); }
};

TEST_F(TextForm, TextAndBinaryRoundTrip) {
  Bytes bin = TextToBinary(kForm, "form.txt");
  // Holds only because kForm is laid out exactly as the printer does it, down to 32 bytes on each
  // line of a binary block.
  EXPECT_EQ(BinaryToText(bin), kForm);
  // The classes read it and write the same bytes back.
  std::unique_ptr<TComponent> root(ReadComponentStreamNew(bin, nullptr));
  auto* form = dynamic_cast<TTestForm*>(root.get());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->Caption, "Créer les icones"_ss);
  ASSERT_NE(form->Button1, nullptr);
  EXPECT_EQ(form->Button1->Ratio, 0.5);
  // A doubled quote stands for one quote and #9 for the character with code 9, a tab.
  EXPECT_EQ(form->Button1->Caption(), ShortString("It's \ta"));
  EXPECT_EQ(form->Button1->Blob.size(), 34u);
  // Needs the properties in the text to follow the order of the class tables. Mode is absent
  // because its value 0 is the default, while Flag = False is present because Flag has none.
  EXPECT_EQ(WriteComponentStream(*form), bin);
}

TEST_F(TextForm, ValuesInTheirTextForms) {
  struct Case {
    const char* text;  // the value as written in the text
    Bytes bytes;       // value type and payload
  };
  std::string longText(70, 'x');
  // A number with a decimal point compiles to a ten-byte extended, one without to the shortest
  // integer. In the item list, 14 opens the list, the 1 after it opens an item, and the two zeros
  // end that item and then the list.
  const Case cases[] = {
      {"1.000000000000000000", {5, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
      {"100.000000000000000000", {5, 0, 0, 0, 0, 0, 0, 0, 0xC8, 0x05, 0x40}},
      {"-11", {2, 0xF5}},
      {"1019", {3, 0xFB, 0x03}},
      {"10930928", {4, 0xF0, 0xCA, 0xA6, 0x00}},
      {"clYellow", {7, 8, 'c', 'l', 'Y', 'e', 'l', 'l', 'o', 'w'}},
      {"[]", {11, 0}},
      {"nil", {13}},
      {"{}", {10, 0, 0, 0, 0}},
      {"()", {1, 0}},
      {"'Cr'#233'e'", {6, 4, 'C', 'r', 0xE9, 'e'}},
      {"<\n    item\n      A = 1\n    end>", {14, 1, 1, 'A', 2, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = std::string("object A: TX\n  P = ") + c.text + "\nend\n";
    Bytes expected;
    expected.reserve(32);
    // The fixed start of each sample: the signature, class TX, name A and the property name P.
    for (int b : std::initializer_list<int>{'T', 'P', 'F', '0', 2, 'T', 'X', 1, 'A', 1, 'P'})
      expected.push_back(static_cast<std::uint8_t>(b));
    for (std::uint8_t b : c.bytes) expected.push_back(static_cast<std::uint8_t>(b));
    // Ends the property list and the empty child list.
    expected.push_back(0), expected.push_back(0);
    Bytes bin = TextToBinary(text, "v.txt");
    EXPECT_EQ(bin, expected);
    EXPECT_EQ(BinaryToText(bin), text);
  }
  // A long string is split with '+' and joined again.
  std::string text = "object A: TX\n  P = '" + longText.substr(0, 64) + "' +\n    '" +
                     longText.substr(64) + "'\nend\n";
  Bytes bin = TextToBinary(text, "v.txt");
  // Index 12 is the string's length byte: 4 for the signature, 3 for TX, 2 for A, 2 for P and 1
  // for the type come before it. It counts the joined string of 64 + 6 characters.
  EXPECT_EQ(bin[12], 70);
  EXPECT_EQ(BinaryToText(bin), text);
}

TEST_F(TextForm, ExtendedValuesRoundTripThroughText) {
  for (double v : {0.1, -3.75, 1e300, 1e-300, 123456789.125, 1.0 / 3.0}) {
    Bytes bin;
    // The 0 after TX is an empty component name, so this also covers an object without one.
    bin.reserve(32);
    for (int b : std::initializer_list<int>{'T', 'P', 'F', '0', 2, 'T', 'X', 0, 1, 'P', 5})
      bin.push_back(static_cast<std::uint8_t>(b));
    for (std::uint8_t b : DoubleToExtended(v)) bin.push_back(b);
    bin.push_back(0), bin.push_back(0);
    // Compares the stream bytes, so the printed decimals must carry enough digits to restore the
    // extended exactly.
    EXPECT_EQ(TextToBinary(BinaryToText(bin), "r.txt"), bin) << BinaryToText(bin);
  }
}

TEST_F(TextForm, ParseErrorsGiveFileLineAndColumn) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"object A: TX\n  P = ,\nend\n", "f.txt:2:7: unexpected ','"},
      {"object A: TX\n  P = 'open\nend\n", "f.txt:2:7: unterminated string"},
      {"object A: TX\n  P = {0A1}\nend\n", "f.txt:2:11: an odd number"},
      {"object A: TX\n  P = {0G}\nend\n", "f.txt:2:9: a hexadecimal digit expected"},
      {"object A: TX\n  P = #300\nend\n", "f.txt:2:7: a byte"},
      {"object A: TX\n  P = 4294967296\nend\n", "f.txt:2:7: integer out of range"},
      {"object A: TX\n  P 1\nend\n", "f.txt:2:5: '=' expected"},
      {"object A: TX\n  P = [a b]\nend\n", "f.txt:2:10: ']' expected"},
      {"object A: TX\n  P = 1\n", "f.txt:3:1: 'end' expected"},
      {"thing A: TX\nend\n", "f.txt:1:1: 'object' expected"},
      {"object A: TX\nend\nend\n", "f.txt:3:1: text after the final 'end'"},
  };
  for (const Case& c : cases) {
    try {
      TextToBinary(c.text, "f.txt");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const EParserError& e) {
      // Searching backwards from position 0 can match only at the start, so the message must begin
      // with the expected place and text.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

TEST_F(TextForm, MalformedStreamsAreRefused) {
  Bytes bin = TextToBinary(kForm, "form.txt");
  // The full length is left out, as that stream is valid.
  for (std::size_t n = 0; n < bin.size(); ++n)
    EXPECT_THROW(BinaryToText(Bytes(bin.begin(), bin.begin() + static_cast<std::ptrdiff_t>(n))),
                 EReadError)
        << n;
}
}  // namespace
