/*
 * Each command drives one HTTP agent: NewAgent replaces the previous one and ties the new one to
 * the command's pipe and message type. Post sends the form, and the finish record's answer
 * document is handed to the subclass's AcceptAnswer. End waits for the worker before freeing the
 * agent.
 */
#include "kernel/http_command.h"

namespace velmor {

CHttpCommand::~CHttpCommand() { End(); }

int CHttpCommand::Accept(int kind) {
  // Kinds other than 0 and 2 always pass.
  if (kind != 0 && kind != 2) return 1;
  if (!agent_) return 0;
  auto answer = agent_->ResponseDocument();
  return answer ? AcceptAnswer(*answer) : 0;
}

void CHttpCommand::Cancel() {
  if (agent_) agent_->HTTPCancelRequest();
}

void CHttpCommand::End() {
  if (!agent_) return;
  agent_->HTTPStopRequest();  // waits for the worker
  agent_.reset();
}

CHttpRequest& CHttpCommand::NewAgent() {
  // Any earlier agent is stopped and freed first, so a worker never reports for a replaced agent.
  End();
  agent_ = std::make_unique<CHttpRequest>();
  agent_->HTTPSetCallBack(pipeFd_, messageType_);
  return *agent_;
}

unsigned long CHttpCommand::Post(std::u16string_view url) {
  agent_->HTTPAddHeader(u"Content-Type", u"application/x-www-form-urlencoded");
  return agent_->HTTPCreateRequest(requestId_, u"POST", kHttpResponseXml, url, async_);
}

}  // namespace velmor
