/*
 * Turns the server's argument list into ServerSettings. ParseCommandLine walks the options in
 * pairs, checks each value with ParseListen, ParseCount or an inline range test, and stores it; a
 * repeated option overwrites the earlier value. The repository starts as the current folder, and
 * the database path comes from the environment only when --database never appeared.
 * DefaultDatabasePath tries XDG_STATE_HOME, then HOME, then the working folder.
 */
#include "server/server_options.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>

namespace driver_server {

namespace {

// Splits at the last colon, so an unbracketed IPv6 host keeps its own colons: "::1:80" gives host
// "::1" and port 80, and "[::1]:8731" gives "::1" and 8731. Settings are written only after every
// check passes, so a rejected address leaves the earlier values.
bool ParseListen(const std::string& text, ServerSettings& settings) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string host = text.substr(0, colon);
  // [::1]:8731 names an IPv6 address.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  int port = -1;
  const char* begin = text.data() + colon + 1;
  const char* end = text.data() + text.size();
  auto [last, ec] = std::from_chars(begin, end, port);
  // from_chars accepts a leading minus, so "-1" is caught by the range test. "80x" is caught by
  // last != end, an empty port by ec, and "[]:80" by the empty host once the brackets are removed.
  if (ec != std::errc() || last != end || port < 0 || port > 65535 || host.empty()) return false;
  settings.host = host;
  settings.port = port;
  return true;
}

// A whole positive number no larger than `most`.
bool ParseCount(const std::string& text, int most, int& value) {
  const char* end = text.data() + text.size();
  // A plus sign, leading spaces, zero, negatives and numbers past int's range all fail; overflow
  // makes from_chars report result_out_of_range.
  auto [last, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && last == end && value >= 1 && value <= most;
}

}  // namespace

std::string DefaultDatabasePath() {
  namespace fs = std::filesystem;
  fs::path state;
  // A variable that is set but empty counts as unset, so the search moves on to HOME and then to
  // the working folder.
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg)
    state = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    state = fs::path(home) / ".local" / "state";
  else
    state = ".";
  return (state / "vantro" / "driver-server.db").string();
}

std::string UsageText() {
  return "usage: vantro-driver-server [--listen HOST:PORT] [--repository DIR] [--database FILE]\n"
         "                            [--product-code CODE]\n"
         "\n"
         "A driver server for the suite's kernel: it stores the device lists computers upload,\n"
         "answers which driver versions its repository holds for their devices, serves the\n"
         "packages' archives and takes the driver archives it asks clients for.\n"
         "\n"
         "  --listen HOST:PORT     address to listen on (default 127.0.0.1:8731; port 0: any free port)\n"
         "  --repository DIR       the driver repository (default: the current folder)\n"
         "  --database FILE        SQLite database with devices and computers\n"
         "                         (default $XDG_STATE_HOME/vantro/driver-server.db; ':memory:' keeps nothing)\n"
         "  --product-code CODE    the product code verify codes are made with (default 71403c9e25186)\n"
         "  --upload-folder DIR    where uploaded driver archives are kept (default: beside the database,\n"
         "                         FILE without extension + '-uploads'; with ':memory:' a folder of this run)\n"
         "  --update-folder DIR    serve the update channel from DIR: GET /update/<path> answers the\n"
         "                         file DIR/<path>; in .xml documents {update-base} becomes the\n"
         "                         address of /update/ as the client reached it (default: no channel)\n"
         "  --max-upload-bytes N   the largest driver archive an upload may carry (default 134217728)\n"
         "  --request-deadline S   seconds a connection has to send one whole request (default 60)\n"
         "  --connections-per-address N\n"
         "                         connections one client address may hold open (default 32)\n"
         "  --help                 this text\n"
         "\n"
         "Requests are logged one line each on standard error. SIGINT or SIGTERM stops the server\n"
         "after the requests in progress are answered.\n";
}

std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string& error) {
  CommandLine line;
  line.settings.repository = ".";
  bool databaseGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Help wins over everything after it: the remaining arguments are not checked and the database
    // default is not filled in.
    if (arg == "--help" || arg == "-h") {
      line.help = true;
      return line;
    }
    if (arg != "--listen" && arg != "--repository" && arg != "--database" && arg != "--product-code" &&
        arg != "--request-deadline" && arg != "--connections-per-address" && arg != "--upload-folder" &&
        arg != "--max-upload-bytes" && arg != "--update-folder") {
      error = "unknown option '" + arg + "'";
      return std::nullopt;
    }
    // An empty string counts as a missing value, so "--repository ''" is refused. A value that
    // begins with "--" is still taken as the value.
    if (i + 1 >= args.size() || args[i + 1].empty()) {
      error = "option " + arg + " needs a value";
      return std::nullopt;
    }
    const std::string& value = args[++i];
    if (arg == "--listen") {
      if (!ParseListen(value, line.settings)) {
        error = "--listen wants HOST:PORT with a port from 0 to 65535, not '" + value + "'";
        return std::nullopt;
      }
    } else if (arg == "--repository") {
      line.settings.repository = value;
    } else if (arg == "--database") {
      line.settings.database = value;
      databaseGiven = true;
    } else if (arg == "--request-deadline") {
      int seconds = 0;
      if (!ParseCount(value, 3600, seconds)) {
        error = "--request-deadline wants a number of seconds from 1 to 3600, not '" + value + "'";
        return std::nullopt;
      }
      line.settings.requestDeadline = std::chrono::seconds(seconds);
    } else if (arg == "--update-folder") {
      line.settings.updateFolder = value;
    } else if (arg == "--upload-folder") {
      line.settings.archives.uploadFolder = value;
    } else if (arg == "--max-upload-bytes") {
      uint64_t bytes = 0;
      const char* end = value.data() + value.size();
      auto [last, ec] = std::from_chars(value.data(), end, bytes);
      // The upper bound 0xFFFFFFFE is one below the largest 32-bit unsigned value. from_chars into
      // uint64_t refuses a minus sign, so only zero needs the lower test.
      if (ec != std::errc() || last != end || bytes < 1 || bytes > 0xFFFFFFFEull) {
        error = "--max-upload-bytes wants a number of bytes from 1 to 4294967294, not '" + value + "'";
        return std::nullopt;
      }
      line.settings.archives.maxUploadBytes = bytes;
    } else if (arg == "--connections-per-address") {
      int count = 0;
      if (!ParseCount(value, 65535, count)) {
        error = "--connections-per-address wants a number from 1 to 65535, not '" + value + "'";
        return std::nullopt;
      }
      line.settings.connectionsPerAddress = count;
    } else {
      // Only --product-code reaches this branch, since every other accepted name has its own test
      // above. The code is stored as given, without checks.
      line.settings.productCode = value;
    }
  }
  // Deferred to the end so that a --database anywhere in the list keeps the environment from being
  // read.
  if (!databaseGiven) line.settings.database = DefaultDatabasePath();
  return line;
}

}  // namespace driver_server
