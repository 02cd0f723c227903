/*
 * Joins the arguments into one text, finds arguments in it without regard to letter case, and
 * applies the silent period that turns prompts back on after enough days.
 */
#include "updater/command_line.h"

#include <algorithm>
#include <cctype>

#include "updater/update_log.h"

namespace halcor {

std::string JoinCommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    line += argv[i];
    line += ' ';
  }
  return line;
}

bool HasArgument(std::string_view commandLine, std::string_view argument) {
  auto lower = [](unsigned char c) { return static_cast<char>(std::tolower(c)); };
  std::string text(commandLine), wanted(argument);
  std::transform(text.begin(), text.end(), text.begin(), lower);
  std::transform(wanted.begin(), wanted.end(), wanted.begin(), lower);
  // A plain substring search: "/silent" also matches inside "/silentx", and an empty argument
  // always matches.
  return text.find(wanted) != std::string::npos;
}

void ApplySilentPeriod(CUpdateConfig& config, int64_t now) {
  if (config.infoUser) return;
  // For example, 3 days and 5 hours gives 3; with a time span of 3, prompts stay off.
  const int64_t days = (now - config.lastInfoTime) / 86400;
  if (days <= config.timeSpan) {
    UpdateLog().Write(u"现在处于静默状态，除了消息提示之外，不显示更新提示");
    return;
  }
  config.infoUser = 1;
  UpdateLog().Write(u"提示开关被打开，因为已经到了最大静默天数");
  config.SaveLocalConfig();
}

}  // namespace halcor
