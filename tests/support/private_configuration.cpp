// Every test program runs with a configuration folder of its own, made at its start below the
// system's temporary folder and removed at its end. CTest runs the tests of all programs side by
// side, one process each: a test that switches a setting in the user's configuration file for a
// while (online translation off, say) must not be read by a host that another test starts in
// the meantime. Processes a test starts (a host, a death test) inherit the folder of the program
// that made it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

struct PrivateConfiguration {
  PrivateConfiguration() {
    if (std::getenv("KORV_TEST_PRIVATE_CONFIG")) return;  // made by the process that started us
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/korv-test-config-XXXXXX";
    if (!mkdtemp(folder.data())) {
      std::perror("korv tests: no configuration folder of their own");
      return;  // the run's own folder serves, as before
    }
    m_folder = folder;
    m_owner = getpid();
    setenv("KORV_CONFIG_DIR", m_folder.c_str(), 1);
    setenv("KORV_TEST_PRIVATE_CONFIG", m_folder.c_str(), 1);
  }
  ~PrivateConfiguration() {
    if (m_folder.empty() || getpid() != m_owner) return;
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }
  std::string m_folder;
  pid_t m_owner = 0;
};

const PrivateConfiguration configuration;

}  // namespace
