/*
 * Checks that one macro list gives a form class its fields, its handlers and the class info
 * describing them. The first test looks at that info directly. The second turns a text form into
 * the binary stream, reads it into a live form and calls the handlers through the widgets' events,
 * with heard recording which ones ran.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/classes/TReader.h"
#include "platform/classes/TextForm.h"
#include "platform/classes/TypInfo.h"
#include "tests/platform/classes/StreamTestClasses.h"

namespace {
// Fields and methods are mixed here but land in two separate tables, each in list order, so moving
// an entry shifts the indexes the first test uses.
#define TLISTFORM_PUBLISHED(FIELD, METHOD)    \
  FIELD(TTestWidget, First)                   \
  METHOD(void, FirstPing, (TObject * Sender)) \
  FIELD(TTestWidget, double_)                 \
  METHOD(bool, Present, (ShortString name))   \
  METHOD(void, doublePing, (TObject * Sender))

// A form whose fields and handlers come from one list, as the programs' forms do.
class TListForm : public TComponent {
 public:
  explicit TListForm(TComponent* owner) : TComponent(owner) {}
  // Declares the members too, which is why only the method bodies are written out below.
  TZV_PUBLISHED(TListForm, TComponent, TLISTFORM_PUBLISHED)
  std::vector<std::string> heard;
};

void TListForm::FirstPing(TObject*) {
  heard.push_back("first");
}
bool TListForm::Present(ShortString) {
  return true;
}
void TListForm::doublePing(TObject*) {
  heard.push_back("double");
}

TEST(Published, ListGivesTheClassInfoItsFieldsAndMethodsInOrder) {
  const TClassInfo& info = TListForm::StaticClassInfo();
  EXPECT_EQ(info.Name, "TListForm");
  EXPECT_EQ(info.Parent, &TComponent::StaticClassInfo());
  ASSERT_EQ(info.Fields.size(), 2u);
  EXPECT_EQ(info.Fields[0].Name, "First");
  EXPECT_EQ(info.Fields[1].Name, "double");  // the keyword without its underscore
  EXPECT_EQ(info.Fields[1].FieldClass, &TTestWidget::StaticClassInfo());
  ASSERT_EQ(info.Methods.size(), 3u);
  EXPECT_STREQ(info.Methods[0].Name, "FirstPing");
  EXPECT_STREQ(info.Methods[1].Name, "Present");
  EXPECT_STREQ(info.Methods[2].Name, "doublePing");
  // Lookup ignores case but goes by the published name, so the C++ spelling with its underscore
  // finds nothing.
  EXPECT_EQ(info.FindField("DOUBLE"), &info.Fields[1]);
  EXPECT_EQ(info.FindField("double_"), nullptr);
  EXPECT_NE(info.Methods[1].Sig, info.Methods[0].Sig);
  TListForm form(nullptr);
  EXPECT_EQ(&form.ClassInfo(), &info);
}

TEST(Published, FormReadFillsTheFieldsAndBindsTheHandlersByName) {
  RegisterTestClasses();
  // The stream names its classes as text only, so they are registered before the read.
  RegisterClass(TListForm::StaticClassInfo());
  const char* text =
      "object Form1: TListForm\n"
      "  object First: TTestWidget\n"
      "    OnPing = FirstPing\n"
      "  end\n"
      "  object double: TTestWidget\n"
      "    OnPing = doublePing\n"
      "  end\n"
      "end\n";
  std::vector<std::uint8_t> bin = TextToBinary(text, "form.txt");
  std::unique_ptr<TComponent> root(ReadComponentStreamNew(bin, nullptr));
  auto* form = dynamic_cast<TListForm*>(root.get());
  ASSERT_NE(form, nullptr);
  ASSERT_NE(form->First, nullptr);
  ASSERT_NE(form->double_, nullptr);
  EXPECT_EQ(form->double_->Name(), "double"_ss);
  // Called in the reverse of stream order: swapped bindings would record "first" before "double".
  form->double_->OnPing(form->double_);
  form->First->OnPing(form->First);
  EXPECT_EQ(form->heard, (std::vector<std::string>{"double", "first"}));
}
}  // namespace
