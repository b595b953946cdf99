// formc IN.txt -o OUT.res: compiles a text form into a binary form stream.
// formc --embed IN.res -o OUT.cpp: writes the C++ source that links a stream into a program.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "tools/formc/FormCompiler.h"

namespace {
std::string ReadFile(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int Usage() {
  std::cerr << "usage: formc IN.txt -o OUT.res | formc --embed IN.res -o OUT.cpp\n";
  return 1;
}
}  // namespace

int main(int argc, char** argv) {
  bool embed = false;
  std::string input, output;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--embed")
      embed = true;
    else if (a == "-o" && i + 1 < argc)
      output = argv[++i];
    else if (input.empty() && !a.empty() && a[0] != '-')
      input = a;
    else
      return Usage();
  }
  if (input.empty() || output.empty()) return Usage();
  try {
    bool ok = false;
    std::string source = ReadFile(input, ok);
    if (!ok) throw std::runtime_error("cannot read " + input);
    std::string result;
    if (embed) {
      result = EmbedResourceSource(
          {reinterpret_cast<const std::uint8_t*>(source.data()), source.size()});
    } else {
      RegisterFormClasses();
      auto bytes = CompileTextForm(source, input);
      result.assign(bytes.begin(), bytes.end());
    }
    // Written whole to a temporary name and renamed, so a failed run leaves no half file.
    std::string temp = output + ".tmp";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out.write(result.data(), static_cast<std::streamsize>(result.size()));
      out.close();
      if (!out) throw std::runtime_error("cannot write " + output);
    }
    if (std::rename(temp.c_str(), output.c_str()) != 0) {
      std::remove(temp.c_str());
      throw std::runtime_error("cannot write " + output);
    }
  } catch (const std::exception& e) {
    std::cerr << "formc: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
