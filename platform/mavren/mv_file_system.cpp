#include "mavren/mv_file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "mavren/mvl_os.h"
#include "win/kvwin_system.h"

namespace {
MvStdFileSystem g_standard;
MvFileSystem* g_installed = nullptr;
}  // namespace

MvString MvFileName::extension() const {
  const std::string& s = m_full.str();
  size_t slash = s.find_last_of("/\\");
  size_t dot = s.rfind('.');
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  if (dot == std::string::npos || dot <= start) return MvString();
  return MvString(s.substr(dot));
}

void MvFileName::setExtension(const char* ext) {
  std::string s = m_full.str();
  size_t cut = s.size() - extension().length();
  s.resize(cut);
  if (ext && *ext) s += (ext[0] == '.' ? "" : ".") + std::string(ext);
  m_full = MvString(s);
}

int MvStdFileSystem::release(const char*) { return 1; }

int MvStdFileSystem::copy(const char* source, const char* target, int) { return mvl_oscpy(source, target) ? 0 : 1; }

int MvStdFileSystem::erase(const char* name, int) { return mvl_osdel(name) ? 0 : 1; }

int MvStdFileSystem::getTempPath(MvString& path) {
  char buf[4096];
  uint32_t n = GetTempPathA(sizeof buf, buf);
  if (n == 0 || n >= sizeof buf) return 1;
  path = buf;
  return 0;
}

int MvStdFileSystem::getTempFileName(MvFileName& name, const char* directory) {
  MvString dir(directory ? directory : "");
  if (dir.isEmpty() && getTempPath(dir) != 0) return 1;
  char buf[4096];
  if (GetTempFileNameA(dir.c_str(), "KV$", 0, buf) == 0) return 1;
  std::remove(buf);
  MvString ext = name.extension();
  name.setFullName(buf);
  name.setExtension(ext.c_str());
  return 0;
}

int MvStdFileSystem::getLocalFile(const char* remote, MvString& local, int) {
  if (!remote || isUrl(remote) || access(remote, R_OK) != 0) return 1;
  local = remote;
  return 0;
}

int MvStdFileSystem::putRemoteFile(const char*, const char*) { return 1; }

bool MvStdFileSystem::findFile(const char* name, MvString& found) {
  struct stat st;
  if (!name || stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  found = name;
  return true;
}

bool MvStdFileSystem::isUrl(const char* name) {
  return name && std::string(name).find("://") != std::string::npos;
}

MvFileSystem* MvSystem::fileSystem() { return g_installed ? g_installed : &g_standard; }

void MvSystem::setFileSystem(MvFileSystem* fs) { g_installed = fs; }

void MvSystem::releaseFileSystem(const char* application) {
  if (g_installed && g_installed->release(application) == 0) g_installed = nullptr;
}

int MvSystem::sysDisp(int notice, MvVar* data) {
  if (notice != 1 || !data) return 0;
  const MvVar* module = data->at("Module");
  if (!module || module->value().type() != MvVariant::kString) return 0;
  releaseFileSystem(module->value().asString().c_str());
  return 1;
}
