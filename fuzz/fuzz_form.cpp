// The binary form reader, into the test classes and every real component class that is built:
// a stream either is refused with an exception or reads, and what reads is written back and
// read again. Nothing may survive a read, failed or not.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/classes/TReader.h"
#include "platform/classes/TWriter.h"
#include "tests/platform/classes/StreamTestClasses.h"
#ifdef TZV_HAVE_GRAPHICS
#include "platform/rtl/TColor.h"
#endif
#ifdef TZV_HAVE_HEMIBTN
#include "components/hemibtn/THemisphereButton.h"
#endif
#ifdef TZV_HAVE_DTMISC
#include "components/dtmisc/TTiledBitmap.h"
#endif
#ifdef TZV_HAVE_EXECFILE
#include "components/execfile/TExecFile.h"
#endif
#ifdef TZV_HAVE_PROGMAN
#include "components/progman_client/TProgMan.h"
#endif
#ifdef TZV_HAVE_FORMS
#include "platform/forms/TForm.h"
#endif

namespace {
using Bytes = std::span<const std::uint8_t>;

void RegisterAll() {
  RegisterTestClasses();
#ifdef TZV_HAVE_GRAPHICS
  RegisterColorIdents(&ColorToIdent, &IdentToColor);
#endif
#ifdef TZV_HAVE_HEMIBTN
  RegisterClass(THemisphereButton::StaticClassInfo());
#endif
#ifdef TZV_HAVE_DTMISC
  RegisterClass(TTiledBitmap::StaticClassInfo());
#endif
#ifdef TZV_HAVE_EXECFILE
  RegisterClass(TExecFile::StaticClassInfo());
#endif
#ifdef TZV_HAVE_PROGMAN
  RegisterClass(TProgMan::StaticClassInfo());
#endif
#ifdef TZV_HAVE_FORMS
  RegisterClass(TForm::StaticClassInfo());
#endif
}

// The reader's refusals; anything else escaping it is a fault.
template <class F>
bool Refused(F&& read) {
  try {
    read();
    return false;
  } catch (const EReadError&) {
  } catch (const EConvertError&) {
  } catch (const EInvalidGraphic&) {
  } catch (const std::exception&) {
  }
  return true;
}

// What we write must read again. Setters may depend on the order of a stream's properties (an
// aligned control moved by a later Left), so the first rewrite may differ; from then on the
// stream is a fixed point.
void CheckRoundTrip(TComponent& root, const TReadOptions& options) {
  std::vector<std::uint8_t> written = WriteComponentStream(root);
  for (int pass = 0; pass < 2; ++pass) {
    std::unique_ptr<TComponent> again(ReadComponentStreamNew(written, nullptr, options));
    std::vector<std::uint8_t> rewritten = WriteComponentStream(*again);
    if (pass == 1 && rewritten != written) std::abort();
    written = std::move(rewritten);
  }
}

void ReadNew(Bytes bytes, const TReadOptions& options) {
  std::unique_ptr<TComponent> root;
  if (Refused([&] { root.reset(ReadComponentStreamNew(bytes, nullptr, options)); })) return;
  CheckRoundTrip(*root, options);
}

template <class Root>
void ReadInto(Bytes bytes, const std::string& rootClass) {
  if (rootClass != Root::StaticClassInfo().Name) return;
  Root root(nullptr);
  if (Refused([&] { ReadComponentStream(bytes, root); })) {
    if (root.ComponentCount() != 0) std::abort();  // a failed read frees what it created
    return;
  }
  CheckRoundTrip(root, {});
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool registered = (RegisterAll(), true);
  (void)registered;
  Bytes bytes(data, size);

  ReadNew(bytes, {});
  // As the form compiler reads: an unknown root class ("TForm1"), any event name.
#ifdef TZV_HAVE_FORMS
  ReadNew(bytes, {"TForm", true});
#else
  ReadNew(bytes, {"TTestForm", true});
#endif

  std::string rootClass;
  if (!Refused([&] { rootClass = StreamRootClassName(bytes); })) {
    ReadInto<TTestForm>(bytes, rootClass);
#ifdef TZV_HAVE_FORMS
    ReadInto<TForm>(bytes, rootClass);
#endif
  }
  if (TTestWidget::Live != 0 || TTestForm::Live != 0) std::abort();
  return 0;
}
