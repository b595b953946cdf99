#pragma once
// A shared library loaded late: opened with dlopen the first time a part needs it, rather than
// mapped and relocated at every start of a program that may never call it. Each module of this
// folder lists the functions it takes from its library once, as an X-macro list, and
// TZV_LATE_TABLE makes from that list both the table of pointers (each keeps the library's own
// name and type) and the lookup that fills it.
#include <mutex>
#include <string>
#include <utility>

namespace late {

// The library's symbols as a table's lookup takes them; the first one missing is remembered.
class Symbols {
 public:
  Symbols(void* handle, const char* soname) : handle_(handle), soname_(soname) {}
  template <class F>
  void Take(const char* name, F& to) {
    to = reinterpret_cast<F>(Find(name));
  }
  // Empty when every function was found, else which one is not there.
  const std::string& Missing() const { return missing_; }

 private:
  void* Find(const char* name);
  void* handle_;
  const char* soname_;
  std::string missing_;
};

// Opens soname with its symbols kept to itself; null with why in error.
void* Open(const char* soname, std::string& error);

// The file (links resolved) of the loaded library that holds function; empty when unknown.
std::string FileOf(void* function);

template <class Table>
class Library {
 public:
  explicit Library(const char* soname) : soname_(soname) {}
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // The table, opening the library on the first call; null for good when the library or one of
  // its functions is missing, and Error() then says which.
  const Table* Load() {
    std::call_once(once_, [this] {
      void* handle = Open(soname_, error_);
      if (!handle) return;
      Symbols symbols(handle, soname_);
      table_.Resolve(symbols);
      error_ = symbols.Missing();
      ok_ = error_.empty();
    });
    return ok_ ? &table_ : nullptr;
  }
  // The table once Load has answered it; null before, and never loads.
  const Table* Loaded() const { return ok_ ? &table_ : nullptr; }
  const std::string& Error() const { return error_; }
  // True once, the first time it is asked after Load failed: for the one line that says why.
  bool FirstFailure() { return Load() == nullptr && !std::exchange(said_, true); }

 private:
  const char* soname_;
  std::once_flag once_;
  Table table_{};
  std::string error_;
  bool ok_ = false;
  bool said_ = false;
};

}  // namespace late

#define TZV_LATE_FIELD(name) decltype(&::name) name = nullptr;
#define TZV_LATE_TAKE(name) symbols.Take(#name, name);
// struct Table { one pointer per function of LIST; void Resolve(late::Symbols&); }
#define TZV_LATE_TABLE(Table, LIST)                                \
  struct Table {                                                   \
    LIST(TZV_LATE_FIELD)                                           \
    void Resolve(::late::Symbols& symbols) { LIST(TZV_LATE_TAKE) } \
  }
