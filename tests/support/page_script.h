// Automation scripts for the suite's pages shown by lunet-host or the
// launcher: `body` runs inside a function that gives it
//   post(text)          a message to the host (a line in the messages file)
//   shot(name)          a promise: the host's screenshot NAME.png was saved
//   finished(withText)  a promise: the next "vantro-finished" event, posted as
//                       "finished ID KIND" (and " TEXT" when withText)
//   settle(ms)          a promise: ms milliseconds later
// and posts every script error as "error MESSAGE".
#pragma once

#include <string>
#include <string_view>

namespace testing_support {

inline std::string PageScript(std::string_view body) {
  return R"JS((function () {
  const post = (m) => window.webkit.messageHandlers.lunetHost.postMessage(String(m));
  const shot = (name) => new Promise((done) => {
    window.addEventListener('lunet-host-screenshot', function seen(e) {
      if (e.detail !== name) return;
      window.removeEventListener('lunet-host-screenshot', seen);
      done();
    });
    post('screenshot:' + name);
  });
  const finished = (withText) => new Promise((done) => window.addEventListener('vantro-finished', (e) => {
    post('finished ' + e.detail.id + ' ' + e.detail.kind + (withText ? ' ' + e.detail.text : ''));
    done();
  }, { once: true }));
  const settle = (ms) => new Promise((done) => setTimeout(done, ms));
  window.addEventListener('error', (e) => post('error ' + e.message));
)JS" + std::string(body) +
         "\n})();\n";
}

}  // namespace testing_support
