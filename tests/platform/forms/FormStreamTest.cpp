// A form read from a stream takes its size without drawing anything: a stream asking for a
// huge form costs no memory until the form is shown.
#include <gtest/gtest.h>

#include <malloc.h>

#include <memory>

#include "platform/classes/TReader.h"
#include "platform/forms/TForm.h"

TEST(FormStream, AHugeSizeReadFromAStreamAllocatesNothing) {
  const std::uint8_t stream[] = {'T', 'P',  'F',  '0', 5,   'T',  'F',  'o', 'r', 'm', 1,   'F',
                                 11,  'C',  'l',  'i', 'e', 'n',  't',  'W', 'i', 'd', 't', 'h',
                                 3,   0xFF, 0x7F, 12,  'C', 'l',  'i',  'e', 'n', 't', 'H', 'e',
                                 'i', 'g',  'h',  't', 3,   0xFF, 0x7F, 0,   0};
  RegisterClass(TForm::StaticClassInfo());
  const std::size_t before = mallinfo2().uordblks;
  std::unique_ptr<TComponent> root(ReadComponentStreamNew(stream, nullptr));
  auto* form = dynamic_cast<TForm*>(root.get());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->ClientWidth(), 32767);
  EXPECT_EQ(form->ClientHeight(), 32767);
  // 32767 x 32767 pixels would be 4 GiB.
  EXPECT_LT(mallinfo2().uordblks - before, std::size_t{1} << 20);
}
