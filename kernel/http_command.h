// The frame of the commands that are one form POST to the driver server with
// an XML answer (device list upload, device list query, single-device query).
// The command owns its HTTP agent object; asynchronous requests run on the
// agent's worker, which reports one finish record (kind 0) through the
// proxy's pipe.
#pragma once

#include <memory>
#include <string_view>

#include <pugixml.hpp>

#include "http/http_request.h"
#include "kernel/command_frame.h"

namespace velmor {

class CHttpCommand : public CCommandFrame {
 public:
  using CCommandFrame::CCommandFrame;
  // Stops a worker that is still running (End normally did).
  ~CHttpCommand() override;

  // Finish records (kinds 0 and 2) carry the answer: it is processed and its
  // verdict returned; other kinds have nothing to check.
  int Accept(int kind) override;
  // The agent's finish record ends the request.
  int IsFinal(int kind) override { return kind == 0 ? 1 : 0; }
  void Cancel() override;
  void End() override;

 protected:
  // A fresh agent reporting into the command's channel.
  CHttpRequest& NewAgent();
  // Adds the form header and posts to `url`: the agent's result (asynchronous:
  // 0 when its worker started).
  unsigned long Post(std::u16string_view url);
  // Takes a transferred answer: 1 accepted, 0 refused.
  virtual int AcceptAnswer(const pugi::xml_document& answer) = 0;

  std::unique_ptr<CHttpRequest> agent_;
};

}  // namespace velmor
