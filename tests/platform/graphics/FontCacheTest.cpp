/*
 * Tests the font cache file: what is put in and saved is found again after loading, and a file
 * that is stale, damaged or of the wrong kind yields nothing at all. A Fixture builds a private
 * folder with the files a decision rests on and saves a good cache; each case then changes one
 * thing and loads it with a new FontCache. DrawnFixture adds a face as rendered, which rests on
 * the renderer's file as well. The damaging edits search the saved text for tabs and record
 * letters, so they depend on its format.
 */
#include "platform/graphics/FontCache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using tzv::FaceChoice;
using tzv::FaceQuery;
using tzv::FontCache;

namespace {

void Write(const fs::path& p, const std::string& text) {
  // The stream is a temporary and closes at the end of the statement, so the text is on file
  // before the next call looks at it. An existing file is replaced.
  std::ofstream(p, std::ios::binary) << text;
}

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A cache of one decision resting on a configuration file, a font folder and a font file, all in
// a temporary folder so that the tests can change them.
struct Fixture {
  // tmp comes first because the paths after it are built from it, and members are initialised in
  // the order they are declared.
  TempDir tmp{"tzv-fontcache"};
  fs::path conf = tmp.Path() / "fonts.conf", fonts = tmp.Path() / "fonts",
           font = fonts / "face.ttf", cache = tmp.Path() / "cache" / "tzv11" / "fonts";
  FaceQuery query{"LANG=C.UTF-8", "Arial", true, false};
  // The 200 also serves as a marker: a test below finds this field in the saved text by looking
  // for it between tabs.
  FaceChoice choice{(fonts / "face.ttf").string(), "Liberation Sans", 0, 200, 0};

  // The cache's own folder is not made here; Save has to create it.
  Fixture() {
    fs::create_directories(fonts);
    Write(conf, "<fontconfig/>");
    Write(font, "not really a font");
  }
  bool Saved() {
    FontCache c;
    // user.conf does not exist at this point. That absence is part of what the decision rests on,
    // so creating the file later must make the cache stale.
    c.Put(query, choice, {conf.string(), fonts.string(), (tmp.Path() / "user.conf").string()});
    return c.Save(cache.string());
  }
  bool Loads(FontCache& c) { return c.Load(cache.string()) && c.Find(query); }
};

TEST(FontCache, ADecisionSavedIsFoundAgainWithTheSameChoice) {
  Fixture f;
  ASSERT_TRUE(f.Saved());
  FontCache c;
  ASSERT_TRUE(c.Load(f.cache.string()));
  ASSERT_NE(c.Find(f.query), nullptr);
  EXPECT_EQ(*c.Find(f.query), f.choice);
  // Another query (not bold, another context) is not answered by it.
  FaceQuery regular = f.query, other = f.query;
  regular.Bold = false;
  other.Context = "LANG=C";
  EXPECT_EQ(c.Find(regular), nullptr);
  EXPECT_EQ(c.Find(other), nullptr);
  // The user's own file in a folder only the user may enter, and no temporary file beside it.
  struct stat st {};
  ASSERT_EQ(stat(f.cache.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, geteuid());
  ASSERT_EQ(stat(f.cache.parent_path().c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(std::distance(fs::directory_iterator(f.cache.parent_path()), {}), 1);
}

TEST(FontCache, AnyChangeOfWhatTheDecisionRestsOnIsAMiss) {
  using Change = std::function<void(Fixture&)>;
  const std::pair<const char*, Change> kChanges[] = {
      {"the configuration file rewritten",
       [](Fixture& f) { Write(f.conf, "<fontconfig><dir>/x</dir></fontconfig>"); }},
      {"the configuration file touched",
       [](Fixture& f) {
         // Only the modification time moves; content and size stay the same.
         fs::last_write_time(f.conf, fs::last_write_time(f.conf) + std::chrono::seconds(5));
       }},
      {"the configuration file removed", [](Fixture& f) { fs::remove(f.conf); }},
      {"a user's configuration made where there was none",
       [](Fixture& f) { Write(f.tmp.Path() / "user.conf", "<fontconfig/>"); }},
      {"a font added to the font folder",
       [](Fixture& f) { Write(f.fonts / "new.ttf", "another"); }},
      {"the font file replaced",
       [](Fixture& f) {
         // The new file has the same text, and so the same size, as the one it replaces. The
         // rename puts a different file under the old name.
         Write(f.fonts / "next.ttf", "not really a font");
         fs::rename(f.fonts / "next.ttf", f.font);
       }},
      {"the font file removed", [](Fixture& f) { fs::remove(f.font); }},
  };
  for (const auto& [what, change] : kChanges) {
    Fixture f;
    ASSERT_TRUE(f.Saved());
    FontCache before;
    // The cache must load before the change, or the miss afterwards would prove nothing.
    ASSERT_TRUE(f.Loads(before)) << what;
    change(f);
    FontCache after;
    EXPECT_FALSE(after.Load(f.cache.string())) << what;
    EXPECT_EQ(after.Find(f.query), nullptr) << what;
  }
}

TEST(FontCache, AMissingGarbledOrHostileFileIsAMissAndNeverBlocks) {
  using Make = std::function<void(Fixture&)>;
  const std::pair<const char*, Make> kFiles[] = {
      {"missing", [](Fixture& f) { fs::remove(f.cache); }},
      {"empty", [](Fixture& f) { Write(f.cache, ""); }},
      {"another format", [](Fixture& f) { Write(f.cache, "tzv11 fonts 2\n"); }},
      {"cut short",
       [](Fixture& f) {
         std::string t = Read(f.cache);
         Write(f.cache, t.substr(0, t.size() - 5));
       }},
      {"an unknown line", [](Fixture& f) { Write(f.cache, Read(f.cache) + "x\t1\n"); }},
      {"a face with too few fields",
       [](Fixture& f) { Write(f.cache, Read(f.cache) + "f\tLANG=C\tArial\t1\t0\n"); }},
      {"a number that is not one",
       [](Fixture& f) {
         std::string t = Read(f.cache);
         // A number has to be refused whole, not read as 2 up to the first wrong character.
         t.replace(t.rfind("\t200\t"), 5, "\t2x0\t");
         Write(f.cache, t);
       }},
      {"a face whose file has no stamp",
       [](Fixture& f) {
         std::string t = Read(f.cache);
         // A stamp line ends with its path, so the path followed by a newline finds it. The whole
         // line is cut out, from just after the previous newline through its own.
         std::size_t p = t.find("\t" + f.font.string() + "\n");
         std::size_t start = t.rfind('\n', p) + 1;
         t.erase(start, t.find('\n', p) + 1 - start);
         Write(f.cache, t);
       }},
      {"huge",
       [](Fixture& f) {
         std::string t = Read(f.cache);
         Write(f.cache, t + std::string(1 << 20, '\n'));
       }},
      {"a FIFO",
       [](Fixture& f) {
         fs::remove(f.cache);
         // Opening a FIFO to read normally waits for a writer, and there is none here, so a plain
         // open would hang the test. A failed ASSERT returns from this lambda only.
         ASSERT_EQ(mkfifo(f.cache.c_str(), 0600), 0);
       }},
      {"a link to a good cache",
       [](Fixture& f) {
         // The link leads to a complete cache that would load under its own name, so it is the
         // link that is refused.
         fs::rename(f.cache, f.tmp.Path() / "elsewhere");
         fs::create_symlink(f.tmp.Path() / "elsewhere", f.cache);
       }},
      {"a folder", [](Fixture& f) {
         fs::remove(f.cache);
         fs::create_directory(f.cache);
       }}};
  for (const auto& [what, make] : kFiles) {
    Fixture f;
    ASSERT_TRUE(f.Saved());
    make(f);
    FontCache c;
    EXPECT_FALSE(c.Load(f.cache.string())) << what;
    EXPECT_EQ(c.Find(f.query), nullptr) << what;
    // Nothing read before the fault may remain in the cache.
    EXPECT_EQ(c.Size(), 0u) << what;
  }
}

// The decision's face as drawn: metrics and two glyphs, one of them too large to keep.
struct DrawnFixture : Fixture {
  // An ordinary file stands in for the library, as the cache needs only something it can stamp.
  fs::path renderer = tmp.Path() / "libfreetype.so.6.1";
  tzv::RenderKey key{(fonts / "face.ttf").string(), 0, -11, true, false, ""};
  tzv::RenderedFace face;
  DrawnFixture() {
    Write(renderer, "a library");
    face.Metrics = {11, 10, 2, 1, 1, 3, 1};
    face.Glyphs['A'] = {0, 8, 7, 8, 7, std::vector<std::uint8_t>(56)};
    // Sets every third pixel of the 7 by 8 glyph, 19 of the 56, so that misplaced bits would show.
    for (int i = 0; i < 56; i += 3) face.Glyphs['A'].Ink[i] = 1;
    // 65 by 70 pixels, past the size the cache keeps.
    face.Glyphs['W'] = {-1, 70, 65, 70, 64, std::vector<std::uint8_t>(65 * 70, 1)};
  }
  bool SavedDrawn() {
    FontCache c;
    c.Put(query, choice, {conf.string()});
    c.PutRendered(key, face, renderer.string());
    return c.Save(cache.string());
  }
};

TEST(FontCache, AFaceAsDrawnIsFoundAgainWhileItsFileAndRendererStay) {
  DrawnFixture f;
  ASSERT_TRUE(f.SavedDrawn());
  FontCache c;
  ASSERT_TRUE(c.Load(f.cache.string()));
  const tzv::RenderedFace* got = c.Rendered(f.key);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->Metrics, f.face.Metrics);
  ASSERT_EQ(got->Glyphs.size(), 1u);  // the large one is drawn afresh each time
  EXPECT_EQ(got->Glyphs.at('A'), f.face.Glyphs.at('A'));
  tzv::RenderKey other = f.key;
  // The properties are part of the key, so the same face with another interpreter setting is not
  // the same entry.
  other.Properties = "truetype:interpreter-version=35";
  EXPECT_EQ(c.Rendered(other), nullptr);
  // Another FreeType may draw otherwise: the whole file is a miss.
  Write(f.renderer, "another library");
  EXPECT_FALSE(c.Load(f.cache.string()));
  // c held the face from the first load, so a failed load also has to drop what was there before.
  EXPECT_EQ(c.Rendered(f.key), nullptr);
}

TEST(FontCache, AGarbledDrawnFaceIsAMiss) {
  using Edit = std::function<void(std::string&)>;
  const auto replace = [](std::string from, std::string to) -> Edit {
    // If the text is not found, find gives npos and replace throws, so a change of format fails
    // the test instead of leaving the file unspoilt.
    return [=](std::string& t) { t.replace(t.find(from), from.size(), to); };
  };
  // The glyph line gives width 7 and height 8, and each row takes two hex digits. With the height
  // changed to 9 the ink should have 18 digits but has 16. The 65 that becomes 256 is the code of
  // 'A'.
  const std::pair<const char*, Edit> kEdits[] = {
      {"a glyph before its face",
       [](std::string& t) {
         std::size_t g = t.find("\ng\t") + 1, r = t.find("\nr\t") + 1;
         std::string glyph = t.substr(g, t.find('\n', g) + 1 - g);
         // The glyph's line comes after its face's, so erasing it first leaves r pointing at the
         // right place.
         t.erase(g, glyph.size());
         t.insert(r, glyph);
       }},
      {"ink of the wrong length", replace("\t7\t8\t7\t", "\t7\t9\t7\t")},
      {"ink in the padding",
       [](std::string& t) {
         std::size_t at = t.rfind('\t') + 2;  // the second digit holds 3 pixels and a pad bit
         t[at] = 'f';
       }},
      {"a byte out of range", replace("\t65\t", "\t256\t")},
      {"a renderer with no stamp",
       [](std::string& t) {
         std::size_t p = t.find("libfreetype.so.6.1\n");
         std::size_t start = t.rfind('\n', p) + 1;
         // 19 is the length of the library's name with its newline, so the stamp line goes as a
         // whole.
         t.erase(start, p + 19 - start);
       }},
      {"a face drawn twice", [](std::string& t) {
         std::size_t r = t.find("\nr\t") + 1;
         t.insert(r, t.substr(r, t.find('\n', r) + 1 - r));
       }}};
  for (const auto& [what, edit] : kEdits) {
    DrawnFixture f;
    ASSERT_TRUE(f.SavedDrawn());
    std::string t = Read(f.cache);
    edit(t);
    Write(f.cache, t);
    FontCache c;
    EXPECT_FALSE(c.Load(f.cache.string())) << what;
    EXPECT_EQ(c.Rendered(f.key), nullptr) << what;
  }
}

TEST(FontCache, AnotherUsersFileOrFolderIsNeitherReadNorWrittenTo) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  Fixture f;
  ASSERT_TRUE(f.Saved());
  // The content is still good; only the owner differs. 65534 is customarily the user nobody.
  ASSERT_EQ(chown(f.cache.c_str(), 65534, 65534), 0);
  FontCache c;
  EXPECT_FALSE(c.Load(f.cache.string()));
  // A folder of another user's: no file is made in it.
  fs::remove(f.cache);
  ASSERT_EQ(chown(f.cache.parent_path().c_str(), 65534, 65534), 0);
  EXPECT_FALSE(f.Saved());
  EXPECT_FALSE(fs::exists(f.cache));
}

TEST(FontCache, AFolderThatIsALinkIsNotWrittenThrough) {
  Fixture f;
  fs::create_directories(f.tmp.Path() / "cache");
  fs::create_directory(f.tmp.Path() / "target");
  // The last folder of the cache's path is the link, and its target is an empty folder that Save
  // could otherwise write into.
  fs::create_directory_symlink(f.tmp.Path() / "target", f.cache.parent_path());
  EXPECT_FALSE(f.Saved());
  EXPECT_TRUE(fs::is_empty(f.tmp.Path() / "target"));
}

TEST(FontCache, TheContextNamesWhatSteersFontconfigAndRefusesWhatCannotBeStored) {
  const char* lang = std::getenv("LANG");
  // The value is copied because setenv may invalidate what getenv returned. Afterwards the pointer
  // serves only to tell an unset variable from an empty one.
  const std::string saved = lang ? lang : "";
  setenv("LANG", "C.UTF-8", 1);
  auto utf8 = tzv::FontCacheContext();
  setenv("LANG", "C", 1);
  auto c = tzv::FontCacheContext();
  // Fields in the cache file are separated by tabs, so a context that contains one cannot be
  // stored.
  setenv("LANG", "C\tx", 1);
  auto tab = tzv::FontCacheContext();
  // Restored before the checks, because a failed ASSERT leaves the test at once and later tests
  // would see the changed variable.
  if (lang)
    setenv("LANG", saved.c_str(), 1);
  else
    unsetenv("LANG");
  ASSERT_TRUE(utf8 && c);
  EXPECT_NE(*utf8, *c);
  EXPECT_NE(utf8->find("LANG=C.UTF-8"), std::string::npos);
  EXPECT_FALSE(tab.has_value());
}

TEST(FontCache, TheDefaultPlaceFollowsXdgCacheHome) {
  const char* was = std::getenv("XDG_CACHE_HOME");
  const std::string saved = was ? was : "";
  setenv("XDG_CACHE_HOME", "/var/tmp/c", 1);
  EXPECT_EQ(tzv::DefaultFontCachePath(), "/var/tmp/c/tzv11/fonts");
  setenv("XDG_CACHE_HOME", "relative", 1);  // invalid: the home's .cache
  EXPECT_NE(tzv::DefaultFontCachePath().find("/.cache/tzv11/fonts"), std::string::npos);
  // The checks above are EXPECTs, which go on after a failure, so the variable is put back in
  // either case.
  if (was)
    setenv("XDG_CACHE_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CACHE_HOME");
}

}  // namespace
