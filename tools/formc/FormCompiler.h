#pragma once
// The form compiler's work, callable in-process: text form in, binary form stream out.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Registers every component class the forms use, and the colour names, for reading forms.
void RegisterFormClasses();

// Parses the text, reads it into real components with the loading flag (a root class that is
// not registered is read as the registered "TForm", its events kept by name), lets every owned
// component build its stored images as a designer does when it saves, and writes the stream.
// Throws EParserError, EReadError or another std::exception with a message.
std::vector<std::uint8_t> CompileTextForm(std::string_view text, std::string_view fileName,
                                          const std::string& fallbackRootClass = "TForm");

// A C++ source that links the stream into a program as the resource named after its root
// class in upper case, behind the resource marker.
std::string EmbedResourceSource(std::span<const std::uint8_t> stream);
