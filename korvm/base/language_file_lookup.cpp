// The framework's numbered texts of language files (mvl_trans_msg) answered by the module's one
// reader of ".mld" files. The look-up is installed while the module is loaded.
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include "korvm/base/language_file.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_msg.h"

namespace {

// Files read so far, by path and language: a file is read again only when it changed on disk.
class LoadedFiles {
 public:
  LoadedFiles() { mvl_trans_msg_set_lookup(&LoadedFiles::lookup); }
  ~LoadedFiles() {
    mvl_trans_msg_set_lookup(nullptr);
    for (auto& [key, file] : m_files) mvl_mld_free(file);
  }
  LoadedFiles(const LoadedFiles&) = delete;
  LoadedFiles& operator=(const LoadedFiles&) = delete;

  static int lookup(const char* language, const char* path, int number, char** text);

 private:
  MvlMldFile* file(const char* path, const char* language);

  // The entries of a file by number (the first of a number), built again when its entries change:
  // a run that asks for thousands of texts must not walk the file for each.
  struct Numbers {
    uint32_t generation = 0;
    std::unordered_map<int, const MvlMldEntry*> entries;
  };
  const MvlMldEntry* entry(MvlMldFile* file, int number);

  std::map<std::pair<std::string, std::string>, MvlMldFile*> m_files;
  std::map<MvlMldFile*, Numbers> m_numbers;
};

LoadedFiles s_files;

MvlMldFile* LoadedFiles::file(const char* path, const char* language) {
  std::string lang(language);
  for (char& c : lang)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  auto key = std::make_pair(std::string(path), lang);
  auto it = m_files.find(key);
  if (it == m_files.end()) {
    MvlMldFile* made = nullptr;
    if (!mvl_mld_new(&made) || !made) return nullptr;
    it = m_files.emplace(key, made).first;
  }
  return mvl_mld_reload(it->second, path, lang.c_str()) < 0 ? nullptr : it->second;
}

const MvlMldEntry* LoadedFiles::entry(MvlMldFile* file, int number) {
  auto found = m_numbers.find(file);
  if (found == m_numbers.end() || found->second.generation != file->generation) {
    Numbers numbers;
    numbers.generation = file->generation;
    // The entries are walked directly: the reader's entry cursor belongs to its other callers.
    for (const MvlMldEntry* e = file->first; e; e = e->next)
      if (e->number) numbers.entries.emplace(std::atoi(e->number), e);
    found = m_numbers.insert_or_assign(file, std::move(numbers)).first;
  }
  auto it = found->second.entries.find(number);
  return it == found->second.entries.end() ? nullptr : it->second;
}

int LoadedFiles::lookup(const char* language, const char* path, int number, char** text) {
  try {
    MvlMldFile* f = s_files.file(path, language);
    if (const MvlMldEntry* e = f ? s_files.entry(f, number) : nullptr) {
      // "??" marks a text not translated into the language yet.
      if (!e->text || std::strcmp(e->text, "??") == 0) return 0;
      *text = mvl_strdup(e->text);
      return *text ? 1 : 0;
    }
  } catch (...) {
  }
  return 0;
}

}  // namespace
