/*
 * Splits in one pass over the text; a quote that is never closed takes in everything to the end.
 */
#include "platform/rtl/CommandWords.h"

std::vector<std::string> SplitCommandWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      // A moved-from string has unspecified content, hence the clear.
      if (inWord) words.push_back(std::move(word)), word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}
