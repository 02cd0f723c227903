// What every agent test starts from: a fresh machine root, no proxy settings
// from the environment (requests must reach the loopback server directly), and
// helpers for files and report checks.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/http/loopback_server.h"
#include "tests/http/report_pipe.h"
#include "tests/support/temp_root.h"

namespace http_testing {

class AgentTest : public ::testing::Test {
 protected:
  AgentTest() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      unsetenv(name);
  }

  // A file below the test's root; its path as the agent takes it.
  std::u16string MakeFile(const std::string& relative, const std::string& bytes) {
    root_.WriteFile(relative, bytes);
    return Wide(root_.path() / relative);
  }
  std::u16string PathIn(const std::string& relative) const { return Wide(root_.path() / relative); }

  static std::u16string Wide(const std::filesystem::path& path) {
    std::string s = path.string();
    return std::u16string(s.begin(), s.end());
  }

  testing_support::TempMachineRoot root_;
};

// Only the finish records of `messages`.
inline std::vector<_DRV_RESULT> Finishes(const std::vector<ReportMessage>& messages) {
  std::vector<_DRV_RESULT> out;
  for (const auto& m : messages)
    if (m.IsFinish()) out.push_back(m.Finish());
  return out;
}

inline std::vector<_DRV_PROGRESS> Progresses(const std::vector<ReportMessage>& messages) {
  std::vector<_DRV_PROGRESS> out;
  for (const auto& m : messages)
    if (m.IsProgress()) out.push_back(m.Progress());
  return out;
}

}  // namespace http_testing
