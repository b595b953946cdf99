#pragma once
// What fontconfig decided for the faces a program asked for, kept between runs so that a start
// where nothing changed opens its faces with FreeType alone. The decisions hold only while every
// file and folder they were made from is as it was: the configuration files and their folders,
// the font folders and the chosen font files are stamped (device, inode, size, modification
// time), and one difference drops every decision. The file is the user's own, read within a cap;
// whatever else lies there (a FIFO, a link, another user's file, a huge or garbled one) is a
// miss. Internal to the graphics library.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace tzv {

// The face fontconfig chose: its file and index, the family it has, and the weight and slant
// (fontconfig's numbers) that decide whether bold or italic is made up when drawn.
struct FaceChoice {
  std::string File, Family;
  int Index = 0, Weight = 0, Slant = 0;
  bool operator==(const FaceChoice&) const = default;
};

// What was asked for: the family as given, bold, italic, and the environment fontconfig reads
// (FontCacheContext), since another locale or configuration may choose otherwise.
struct FaceQuery {
  std::string Context, Family;
  bool Bold = false, Italic = false;
  auto operator<=>(const FaceQuery&) const = default;
};

// The variables that steer fontconfig's configuration and matching, as one string; nothing when
// one of them cannot be stored (a tab or a line break in it): such a run uses no cache.
std::optional<std::string> FontCacheContext();

// $XDG_CACHE_HOME/tzv11/fonts (~/.cache/tzv11/fonts); empty without a home.
std::string DefaultFontCachePath();

class FontCache {
 public:
  // Reads the file; false (and nothing known) when it is missing, refused, garbled or stale.
  bool Load(const std::string& path);
  // The same from the file's text; its stamps are compared with the files as they are now.
  bool Parse(std::string_view text);
  // The file's text.
  std::string Text() const;
  const FaceChoice* Find(const FaceQuery& q) const;
  // Adds a decision with the paths it depends on (the configuration files and folders, the font
  // folders); the chosen file is stamped as well.
  void Put(const FaceQuery& q, const FaceChoice& c, const std::vector<std::string>& dependsOn);
  // Written to a new file beside path and renamed over it (WriteFilesAtomic): a reader sees the
  // old file or the new one. The folder is made (0700) when missing and must be the user's own.
  bool Save(const std::string& path) const;

  std::size_t Size() const { return faces_.size(); }

 private:
  std::map<FaceQuery, FaceChoice> faces_;
  std::map<std::string, std::string> stamps_;  // path -> its state when the decisions were made
};

}  // namespace tzv
