// The test program's machine and driver server for kernel tests that send
// requests: the kernel reads its settings once per process, so the machine (a
// copy of the sample desktop), the server address and the debug switch are
// set up once, before any kernel code runs. The running test answers through
// the switchable handler.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tests/http/loopback_server.h"
#include "tests/support/temp_root.h"

namespace kernel_testing {

class SampleMachineWithServer : public ::testing::Environment {
 public:
  explicit SampleMachineWithServer(bool debug) : debug_(debug) {}
  void SetUp() override;
  void TearDown() override;

  // Valid between SetUp and TearDown.
  static http_testing::SwitchableHandler& Handler();
  static http_testing::LoopbackServer& Server();

 private:
  bool debug_;
  std::unique_ptr<testing_support::TempMachineRoot> root_;
  std::unique_ptr<http_testing::SwitchableHandler> handler_;
  std::unique_ptr<http_testing::LoopbackServer> server_;
};

inline http_testing::SwitchableHandler& Handler() { return SampleMachineWithServer::Handler(); }
inline http_testing::LoopbackServer& Server() { return SampleMachineWithServer::Server(); }

// A driver server's answer document around `body`.
inline std::string ServerXml(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><ORLN>" + std::string(body) + "</ORLN>";
}

}  // namespace kernel_testing
