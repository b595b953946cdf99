#pragma once
#include <cstdint>
#include <vector>

#include "platform/classes/TPersistent.h"

// A window icon, kept as the .ico file it was read from ("Data" in a form). Decoding gives the
// first image as 0xAARRGGBB pixels for the window system.
class TIcon : public TPersistent {
 public:
  TZV_CLASS_INFO()

  const std::vector<std::uint8_t>& Data() const { return data_; }
  void SetData(std::vector<std::uint8_t> bytes) { data_ = std::move(bytes); }
  bool Empty() const { return data_.empty(); }
  void Assign(const TPersistent& source) override;
  void DefineProperties(TFiler& filer) override;

  // The first image of the file, top row first; false (and w = h = 0) when it cannot be read.
  // Reads 1, 4, 8, 24 and 32 bits per pixel with the AND mask.
  bool Decode(std::vector<std::uint32_t>& argb, int& w, int& h) const;

 private:
  std::vector<std::uint8_t> data_;
};
