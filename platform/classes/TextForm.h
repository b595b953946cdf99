#pragma once
// The readable text form of a binary form stream, converted without the classes.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classes/TPersistent.h"

// A text form that does not parse; what() is "file:line:column: message".
class EParserError : public EConvertError {
 public:
  using EConvertError::EConvertError;
};

// Throws EReadError (TReader.h) for a malformed stream.
std::string BinaryToText(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> TextToBinary(std::string_view text, std::string_view fileName);
