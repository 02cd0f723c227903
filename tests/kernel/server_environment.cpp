/*
 * Prepares, once per test program, a temporary copy of the sample desktop, the registered control,
 * the debug switch when asked for, and a loopback HTTP server. The server's address is written
 * into the kernel's settings file. SetUp must finish before any kernel code reads its settings,
 * which happens once per process. Tests choose the answers through the handler returned by the
 * static accessors, which are valid only between SetUp and TearDown.
 */
#include "tests/kernel/server_environment.h"

#include "platform/registry.h"
#include "tests/kernel/kernel_fixture.h"

namespace kernel_testing {

namespace {

// File-level pointers let the static accessors and the server's callback reach the objects owned
// by the single environment.
http_testing::SwitchableHandler* gHandler = nullptr;
http_testing::LoopbackServer* gServer = nullptr;

}  // namespace

void SampleMachineWithServer::SetUp() {
  root_ = std::make_unique<testing_support::TempMachineRoot>();
  CopySampleMachine(*root_);
  RegisterControl();
  if (debug_)
    platform::RegSetValue(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\vantroclient", u"debug", platform::RegValue::FromString(u"1"));
  handler_ = std::make_unique<http_testing::SwitchableHandler>();
  gHandler = handler_.get();
  server_ = std::make_unique<http_testing::LoopbackServer>(
      [](const http_testing::RecordedRequest& r) { return (*gHandler)(r); });
  gServer = server_.get();
  // The port is known only once the server exists. The settings file must be written before the
  // kernel first reads its settings.
  root_->WriteFile("Documents/vantroclient/vantroconf.ini",
                   "[server]\r\nurl=http://127.0.0.1:" + std::to_string(server_->port()) + "\r\n");
}

void SampleMachineWithServer::TearDown() {
  // The server stops before the root is removed, and the pointers are cleared last.
  server_.reset();
  root_.reset();
  gServer = nullptr;
  gHandler = nullptr;
}

http_testing::SwitchableHandler& SampleMachineWithServer::Handler() { return *gHandler; }
http_testing::LoopbackServer& SampleMachineWithServer::Server() { return *gServer; }

}  // namespace kernel_testing
