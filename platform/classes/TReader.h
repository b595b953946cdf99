#pragma once
// Reading binary form streams ("TPF0") into components.
#include <cstdint>
#include <span>
#include <string>

#include "platform/classes/TComponent.h"
#include "platform/classes/TPersistent.h"

// A form stream that cannot be read; what() names the component and the property.
class EReadError : public EConvertError {
 public:
  using EConvertError::EConvertError;
};

// How deep components, objects and lists may nest in a form, binary or text: deeper than any
// form, and refused before it exhausts the stack.
constexpr int kMaxNesting = 100;

struct TReadOptions {
  // When the stream's root class is not registered, create this registered class instead
  // (the form compiler reads "TForm1" as a plain "TForm").
  std::string FallbackRootClass;
  // Accept any event name, keeping only the name (the form compiler does not link the
  // program's methods; the program checks the names when it loads its resource).
  bool AcceptAnyMethodName = false;
};

// Reads the stream into an existing root, whose class name must be the stream's. Children are
// created owned by the root; on error they are freed and EReadError is thrown.
void ReadComponentStream(std::span<const std::uint8_t> bytes, TComponent& root,
                         const TReadOptions& options = {});
// Creates the root through the class registry, owned by owner; nothing survives an error.
TComponent* ReadComponentStreamNew(std::span<const std::uint8_t> bytes, TComponent* owner,
                                   const TReadOptions& options = {});
// The class name in the stream's root record.
std::string StreamRootClassName(std::span<const std::uint8_t> bytes);
