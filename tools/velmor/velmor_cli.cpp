// velmor: drives the driver kernel from a shell the way the web pages do:
// the reports as documents on standard output, and server requests with one
// line per notification and a last line "exit CODE".
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <pugixml.hpp>

#include "common/drv_report.h"
#include "kernel/drv_callback.h"
#include "kernel/drv_proxy.h"
#include "platform/machine_root.h"
#include "platform/text.h"

namespace {

// 0 success, 1 a failure the kernel or a lookup reported, 2 a bad command line, 3 the kernel could
// not start.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoKernel = 3;

constexpr char kUsage[] =
    "usage: velmor COMMAND [ARGUMENTS]\n"
    "Drives the driver kernel on the machine root $VANTRO_ROOT.\n"
    "\n"
    "commands:\n"
    "  devices               the device detail document\n"
    "  computer              the computer description document\n"
    "  pcid                  the computer identifier\n"
    "  flags                 the UAC and browser protected-mode flags\n"
    "  select-path TITLE     lets you pick a folder (on newer systems checked to be writable)\n"
    "  properties KEY        shows the property dialog of the device KEY\n"
    "  upgrades KEY          the server's newer drivers for the device KEY\n"
    "  versions KEY          the server's drivers for the device KEY (or the computer's device ID)\n"
    "  upload-list [FOLDER]  the drivers the server asks for, to be backed up into FOLDER\n"
    "  newer [--ids]         a table of the devices the server has newer drivers for\n"
    "  request ID [--async] [--param TEXT | --param-file FILE | --item TEXT... [--path FOLDER] [--force]]\n"
    "             [--timeout SECONDS]\n"
    "                        runs request ID (2 upload the device list, 3 fetch the server's device\n"
    "                        list answer, 4 back up and upload drivers, 5 download drivers, 6 back up\n"
    "                        drivers locally, 7 install downloaded drivers, 8 query one device)\n"
    "  upload-extern         hands the drivers the server asks for to the upload program\n"
    "  drivers KEY...        the installed driver of each device KEY, one line each\n"
    "\n"
    "'velmor COMMAND --help' describes one command.\n";

struct CommandHelp {
  const char* name;
  const char* text;
};

// Also serves as the list of known non-host commands: main rejects any command missing here, and
// prints its text for --help.
constexpr CommandHelp kCommandHelp[] = {
    {"devices", "usage: velmor devices\nPrints the device detail document: the devices by setup class, their\n"
                "drivers and what the server knows of them.\n"},
    {"computer", "usage: velmor computer\nPrints the computer description document.\n"},
    {"pcid", "usage: velmor pcid\nPrints the computer identifier the kernel sends to the server.\n"},
    {"upgrades", "usage: velmor upgrades KEY\nPrints the server's driver versions for the device KEY (32 hexadecimal\n"
                 "digits) that are newer than its installed driver. Fetch the server's answer\n"
                 "first: velmor request 3.\n"},
    {"versions", "usage: velmor versions KEY\nPrints every driver version the server knows for the device KEY, or for\n"
                 "the computer itself when KEY is the computer's device ID.\n"},
    {"upload-list", "usage: velmor upload-list [FOLDER]\nPrints the parameter document of a driver upload: the devices whose\n"
                    "drivers the server asks for, backed up into FOLDER (default: the working\n"
                    "folder's \"upload\").\n"},
    {"newer", "usage: velmor newer [--ids]\nPrints one line per device the server holds a newer driver for: the device,\n"
              "its installed driver version and date, and the newest version and date.\n"
              "With --ids, prints 'KEY DRIVERID' of each such device's newest driver\n"
              "instead: the items of a download (velmor request 5 --item ...).\n"
              "Fetch the server's answer first: velmor request 3.\n"},
    {"drivers", "usage: velmor drivers KEY...\nPrints one line per device KEY: the key, the installed driver's version and\n"
                "date, and the device's description, from a fresh snapshot of the machine.\n"},
    {"upload-extern", "usage: velmor upload-extern\nWrites the working folder's uptemp/upload.ini with every device whose driver\n"
                      "the server asks for, and starts the upload program (sendrix) on it without\n"
                      "waiting. Prints 'exit CODE': 0 started, 208 not started.\n"},
    {"request",
     "usage: velmor request ID [--async] [--param TEXT | --param-file FILE | --item TEXT... [--path FOLDER]\n"
     "                         [--force]] [--timeout SECONDS]\n"
     "Runs one request: 2 uploads the device list, 3 fetches the server's\n"
     "device list answer, 8 queries the device named by the parameter's first\n"
     "DeviceId, for example --param '<r><param><DeviceId>KEY</DeviceId></param></r>'.\n"
     "Driver transfers: 4 backs up the listed devices' drivers and uploads them\n"
     "(only those the server asks for, unless --force), 5 downloads drivers by\n"
     "items 'KEY DRIVERID' (see velmor newer --ids) and describes them in\n"
     "drvinfo.ini, 6 backs up the listed devices' drivers into a folder, 7 writes\n"
     "install.ini for the listed devices and starts the installer program (fenwy)\n"
     "on it without waiting. --item (repeatable), --path and --force make the\n"
     "parameter document: <r><param path=\"FOLDER\" force=\"1\"><DeviceId>TEXT</DeviceId>...\n"
     "Default folders (in the working folder): temp (4, removed afterwards),\n"
     "download (5, 7), backup (6).\n"
     "Each notification is printed on one line as it arrives:\n"
     "  progress ID DONE TOTAL TEXT\n"
     "  result ID KIND CODE TEXT\n"
     "and the last line is 'exit CODE' with the request's final code; the program\n"
     "exits 0 exactly when that code is 0. With --async the request runs on the\n"
     "kernel's workers and velmor waits for its final record; after --timeout\n"
     "seconds (default 300) it cancels the request and waits for the record that\n"
     "ends it.\n"},
};

// Writes the UTF-8 bytes with their length, so the whole converted text is written even past an
// embedded NUL, and adds a newline.
void PrintUtf8(std::u16string_view text) {
  std::string bytes = platform::Utf16ToUtf8(text);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fputc('\n', stdout);
}

// Prints the message and the full usage to stderr, and returns 2 so callers can return its result
// directly.
int Usage(const char* message) {
  std::fprintf(stderr, "velmor: %s\n%s", message, kUsage);
  return kExitUsage;
}

// Checks every argument, so "velmor upgrades KEY --help" prints help instead of running.
bool WantsHelp(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == "--help" || a == "-h") return true;
  return false;
}

// The machine root must be a folder the kernel can write into.
bool MachineRootUsable(std::string& problem) {
  // Only a set, non-empty VANTRO_ROOT that names an existing non-folder is rejected here. An unset
  // or absent root is left to MachineRoot, whose exception becomes the problem text.
  if (const char* configured = std::getenv("VANTRO_ROOT"); configured && *configured) {
    std::error_code ec;
    auto status = std::filesystem::status(configured, ec);
    if (std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
      problem = std::string("VANTRO_ROOT is not a folder: ") + configured;
      return false;
    }
  }
  std::filesystem::path root;
  try {
    root = platform::MachineRoot();
  } catch (const std::exception& e) {
    problem = std::string("the machine root can't be created: ") + e.what();
    return false;
  }
  std::error_code ec;
  // The root must be a folder this process can read, write into and enter.
  if (!std::filesystem::is_directory(root, ec) || access(root.c_str(), R_OK | W_OK | X_OK) != 0) {
    problem = "the machine root can't be used: " + root.string();
    return false;
  }
  return true;
}

// Starts the kernel on the machine root; kExitOk, or the exit status after
// saying why it can't start.
int StartKernel(CDrvProxy& proxy) {
  std::string problem;
  if (!MachineRootUsable(problem)) {
    std::fprintf(stderr, "velmor: %s\n", problem.c_str());
    return kExitNoKernel;
  }
  // Any value other than 1 is a failure. The settings text, when there is one, is the more
  // specific reason. Both failure paths call UnintProxy themselves, so a caller that gets a
  // nonzero status just returns it.
  if (proxy.InitProxy() != 1) {
    std::u16string settings = VelmorSettingsProblem();
    if (!settings.empty()) {
      std::fprintf(stderr, "velmor: the driver kernel can't start: %s\n", platform::Utf16ToUtf8(settings).c_str());
      proxy.UnintProxy();
      return kExitNoKernel;
    }
    std::fprintf(stderr,
                 "velmor: the driver kernel can't start on %s: no usable device library for this system,\n"
                 "or no device database (see docs/platform.md)\n",
                 platform::MachineRoot().c_str());
    proxy.UnintProxy();
    return kExitNoKernel;
  }
  return kExitOk;
}

// Host queries: the flags, the folder picker and the property dialog.
struct HostCommand {
  const char* name;
  size_t arguments;  // exactly this many
  const char* missing;  // what a missing argument is called
  const char* help;
};

// Host commands are looked up before kCommandHelp and take exactly their argument count; "flags"
// takes none, the other two take one.
constexpr HostCommand kHostCommands[] = {
    {"flags", 0, "",
     "usage: velmor flags\nPrints the kernel's host flags, one per line:\n  uac N             1 when User Account Control is on\n"
     "  protected-mode N  1 when the hosting browser runs in protected mode\nBoth are 0 on systems older than major version 6.\n"},
    {"select-path", 1, "the dialog TITLE",
     "usage: velmor select-path TITLE\nShows the folder chooser titled TITLE and prints\n  code N\n  folder PATH\n"
     "with N 0 (a folder was chosen), 300 (cancelled, or no display to show it on),\n"
     "301 (the item has no file-system path) or 302 (no file can be created in the\n"
     "folder; tested on systems of major version 6 or later only). Exits 0 exactly\n"
     "when N is 0.\n"},
    {"properties", 1, "the device KEY",
     "usage: velmor properties KEY\nShows the property dialog of the device KEY (32 hexadecimal digits) until it\n"
     "is closed, then prints 'code N': 0, or 202 when no device has that key. Exits\n"
     "0 exactly when N is 0.\n"},
};

const HostCommand* FindHostCommand(const std::string& name) {
  for (const auto& c : kHostCommands)
    if (name == c.name) return &c;
  return nullptr;
}

// Looks only at the environment. Used to explain a select-path code 300, or a properties code 0
// when no dialog can have been shown.
bool HasDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

int RunHostCommand(const HostCommand& host, const std::vector<std::string>& args) {
  // Help wins even when the argument count is wrong. The kernel is started only after the count
  // checks out.
  if (WantsHelp(args)) {
    std::fputs(host.help, stdout);
    return kExitOk;
  }
  if (args.size() != host.arguments) {
    // With too few arguments the message names the missing one; with too many it says so. The
    // command's help follows on stderr.
    std::fprintf(stderr, "velmor: %s: %s\n%s", host.name,
                 args.size() < host.arguments ? (std::string(host.missing) + " is missing").c_str() : "too many arguments",
                 host.help);
    return kExitUsage;
  }
  CDrvProxy proxy;
  if (int failed = StartKernel(proxy)) return failed;
  const std::string name = host.name;
  int status = kExitOk;
  if (name == "flags") {
    std::printf("uac %d\nprotected-mode %d\n", proxy.UACEnabled(), proxy.IEIsProtectedMode());
  } else if (name == "select-path") {
    std::u16string title = platform::Utf8ToUtf16(args[0]);
    // Zeroed, so the printed folder is empty when SelectDrvPath writes nothing into it.
    char16_t folder[260] = {};
    unsigned long code = proxy.SelectDrvPath(title.c_str(), folder);
    // Only the explanation is added; the code is still printed and the status is still 1.
    if (code == 300 && !HasDisplay())
      std::fprintf(stderr, "velmor: select-path: no display (neither DISPLAY nor WAYLAND_DISPLAY is set), "
                           "so nothing could be shown\n");
    std::printf("code %lu\nfolder %s\n", code, platform::Utf16ToUtf8(folder).c_str());
    status = code == 0 ? kExitOk : kExitFailed;
  } else if (name == "properties") {
    std::u16string key = platform::Utf8ToUtf16(args[0]);
    unsigned long code = proxy.DisplayDevicePropertiesPage(key.c_str());
    // A 0 without a display gets a note that nothing was shown, but the command still exits 0.
    if (code == 0 && !HasDisplay())
      std::fprintf(stderr, "velmor: properties: no display (neither DISPLAY nor WAYLAND_DISPLAY is set), "
                           "so the dialog could not be shown\n");
    std::printf("code %lu\n", code);
    status = code == 0 ? kExitOk : kExitFailed;
  }
  // Reached by all three host commands once the kernel has started.
  proxy.UnintProxy();
  return status;
}

// Prints every notification of one request and remembers its final code.
class RequestPrinter : public IDRVCallBack {
 public:
  explicit RequestPrinter(int requestId) : requestId_(requestId) {}

  // The address carries a pointer to a record whose kind is the 32-bit value at byte offset 4.
  // memcpy reads it and then the whole record without assuming alignment. The lock keeps lines
  // from concurrent notifications apart and guards finalCode_.
  void OnDrvCallBack(unsigned int requestId, long address) override {
    const char* record = reinterpret_cast<const char*>(address);
    int32_t kind;
    std::memcpy(&kind, record + 4, 4);
    std::lock_guard<std::mutex> guard(lock_);
    if (kind == kDrvKindProgress) {
      _DRV_PROGRESS progress;
      std::memcpy(&progress, record, sizeof progress);
      std::printf("progress %u %u %u %s\n", requestId, progress.done, progress.total, Text(progress.text).c_str());
    } else {
      _DRV_RESULT result;
      std::memcpy(&result, record, sizeof result);
      std::printf("result %u %d %u %s\n", requestId, result.kind, result.result, Text(result.text).c_str());
      // Only a result for this printer's own request that has the final kind records the code and
      // wakes the waiter. Results of other requests are printed and otherwise ignored.
      if (static_cast<int>(requestId) == requestId_ && IsFinalKind(result.kind)) {
        finalCode_ = result.result;
        changed_.notify_all();
      }
    }
    // Flushed for each notification, so lines appear as they arrive even when stdout is a pipe.
    std::fflush(stdout);
  }

  // Waits for the final record; nothing when `timeout` passed first. The
  // timeout must fit the clock (see MaxTimeoutSeconds).
  std::optional<uint32_t> WaitForFinal(std::chrono::seconds timeout) {
    std::unique_lock<std::mutex> guard(lock_);
    // Returns on the final record or on timeout, and gives finalCode_ either way. Once it is set,
    // a later call returns at once, which the wait after a cancel relies on.
    changed_.wait_for(guard, timeout, [&] { return finalCode_.has_value(); });
    return finalCode_;
  }

 private:
  // Server queries end with the agent's record, kernel commands with their own.
  bool IsFinalKind(int32_t kind) const {
    // Requests 2, 3 and 8 end with the agent's kind, and all others with the kernel's. A result of
    // the other kind is printed but does not end the wait.
    bool serverQuery = requestId_ == 2 || requestId_ == 3 || requestId_ == 8;
    return kind == (serverQuery ? kDrvKindFinishedByAgent : kDrvKindFinishedByKernel);
  }
  static std::string Text(const char (&field)[kDrvReportTextBytes]) {
    // The field holds ANSI bytes that may fill the array with no NUL; strnlen bounds the text at
    // the array size before the conversion to UTF-8.
    return platform::Utf16ToUtf8(platform::AnsiToUtf16(std::string_view(field, strnlen(field, sizeof field))));
  }

  const int requestId_;
  std::mutex lock_;
  std::condition_variable changed_;
  // Empty until the request's final record arrives; read and written only under lock_.
  std::optional<uint32_t> finalCode_;
};

bool ParseInt(const std::string& text, long& value) {
  char* end = nullptr;
  errno = 0;
  // Base 10, and the whole text must be used. errno catches out-of-range values and the empty
  // check catches "". strtol still accepts a leading sign or blanks, so "-5" parses, and
  // RunRequest checks the range itself.
  value = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && end && *end == '\0' && errno == 0;
}

// The longest wait the steady clock can represent from now, in whole seconds:
// a longer one would overflow the deadline into the past and end at once.
long MaxTimeoutSeconds() {
  using Clock = std::chrono::steady_clock;
  // The difference is truncated to whole seconds, so a wait of that many seconds added to now
  // stays within the clock's range.
  return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - Clock::now()).count());
}

// A timeout in whole seconds, from 1 to what the clock can wait; `problem`
// says what is wrong with any other text.
bool ParseTimeout(const std::string& text, long& seconds, std::string& problem) {
  // Only digits, and not all zeros: "", "0", "000" and "-1" fail, and "007" passes as 7.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
      text.find_first_not_of('0') == std::string::npos) {
    problem = "request: --timeout takes a positive number of seconds";
    return false;
  }
  // The limit is taken when the argument is parsed, so it is slightly larger than what remains
  // when the wait starts.
  const long most = MaxTimeoutSeconds();
  if (!ParseInt(text, seconds) || seconds > most) {  // only digits: fails only when too large
    problem = "request: --timeout " + text + " is more than this program can wait (at most " + std::to_string(most) +
              " seconds)";
    return false;
  }
  return true;
}

// <r><param path=".." force="1"><DeviceId>ITEM</DeviceId>...</param></r>
std::u16string ParameterDocument(const std::vector<std::string>& items, const std::optional<std::string>& path,
                                 bool force) {
  // The path and force attributes are added only when given, and each item becomes a DeviceId
  // child in order. Saved raw without a declaration, items {"K D"} with force give <r><param
  // force="1"><DeviceId>K D</DeviceId></param></r>.
  pugi::xml_document document;
  pugi::xml_node param = document.append_child("r").append_child("param");
  if (path) param.append_attribute("path") = path->c_str();
  if (force) param.append_attribute("force") = "1";
  for (const auto& item : items) param.append_child("DeviceId").text() = item.c_str();
  std::ostringstream text;
  document.save(text, "", pugi::format_raw | pugi::format_no_declaration);
  return platform::Utf8ToUtf16(text.str());
}

int RunRequest(CDrvProxy& proxy, const std::vector<std::string>& args) {
  if (args.empty()) return Usage("request: the request ID is missing");
  long id = 0;
  // Kept between 0 and 0x7fffffff, so the casts to int below keep the value.
  if (!ParseInt(args[0], id) || id < 0 || id > 0x7fffffff) return Usage("request: the request ID must be a number");
  bool async = false;
  std::optional<std::u16string> param;
  // Five minutes unless --timeout is given; with several --timeout options the last one counts.
  long timeout = 300;
  std::vector<std::string> items;
  std::optional<std::string> path;
  bool force = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--async") {
      async = true;
    } else if (a == "--force") {
      force = true;
    } else if ((a == "--item" || a == "--path") && i + 1 < args.size()) {
      if (a == "--item") items.push_back(args[++i]);
      else path = args[++i];
    } else if ((a == "--param" || a == "--param-file" || a == "--timeout") && i + 1 < args.size()) {
      const std::string& value = args[++i];
      if (a == "--timeout") {
        std::string problem;
        if (!ParseTimeout(value, timeout, problem)) return Usage(problem.c_str());
        continue;
      }
      // Only one --param or --param-file is allowed in all; a second one of either is an error.
      if (param) return Usage("request: give one of --param and --param-file");
      if (a == "--param") {
        param = platform::Utf8ToUtf16(value);
      } else {
        // The file is read as raw bytes and taken as UTF-8.
        std::ifstream file(value, std::ios::binary);
        if (!file) {
          std::fprintf(stderr, "velmor: request: can't read %s\n", value.c_str());
          return kExitUsage;
        }
        std::ostringstream bytes;
        bytes << file.rdbuf();
        param = platform::Utf8ToUtf16(bytes.str());
      }
    } else {
      return Usage(("request: unexpected argument " + a).c_str());
    }
  }

  // The item-style options build the parameter document. Mixing them with --param is rejected only
  // after every argument has been read.
  if (!items.empty() || path || force) {
    if (param) return Usage("request: give either --param/--param-file or --item/--path/--force");
    param = ParameterDocument(items, path, force);
  }

  RequestPrinter printer(static_cast<int>(id));
  // Registered before the request starts, so the notifications of a synchronous request are
  // printed while it runs.
  proxy.SetCallback(&printer);
  // The second argument is 1 for async and 0 otherwise; with no parameter the proxy gets a null
  // pointer.
  unsigned long code = proxy.HttpRequest(static_cast<int>(id), async ? 1 : 0, param ? param->c_str() : nullptr);
  // The install request hands its work to the installer program and reports
  // nothing more: there is no record to wait for.
  if (async && code == 0 && id != 7) {
    auto final = printer.WaitForFinal(std::chrono::seconds(timeout));
    if (!final) {
      std::fprintf(stderr, "velmor: request %ld: no answer after %ld seconds, cancelling\n", id, timeout);
      // After the timeout the request is cancelled and the printer waits up to 60 more seconds for
      // the record that ends it. With still nothing, the code becomes 104.
      proxy.CancelRequest(static_cast<int>(id));
      final = printer.WaitForFinal(std::chrono::seconds(60));
    }
    code = final ? *final : 104;
  }
  proxy.UnintProxy();  // stops the notification thread before the printer goes
  // The callback is cleared only after the proxy has stopped notifying.
  proxy.SetCallback(static_cast<IDRVCallBack*>(nullptr));
  std::printf("exit %lu\n", code);
  return code == 0 ? kExitOk : kExitFailed;
}

// done is the proxy's success flag. On zero nothing goes to stdout and the status is 1.
int PrintDocument(int done, const std::u16string& document, const char* what) {
  if (!done) {
    std::fprintf(stderr, "velmor: no %s document\n", what);
    return kExitFailed;
  }
  PrintUtf8(document);
  return kExitOk;
}

// One line per device key: its installed driver, from the device detail document.
int PrintInstalledDrivers(CDrvProxy& proxy, const std::vector<std::string>& keys) {
  // The detail document is fetched once for all keys. An empty or unparseable document fails the
  // command before any line is printed.
  std::u16string detail;
  pugi::xml_document devices;
  std::string bytes;
  if (proxy.GetDeviceDetail(detail)) bytes = platform::Utf16ToUtf8(detail);
  if (bytes.empty() || !devices.load_buffer(bytes.data(), bytes.size())) {
    std::fprintf(stderr, "velmor: no device detail document\n");
    return kExitFailed;
  }
  int status = kExitOk;
  for (const auto& key : keys) {
    pugi::xml_node found;
    // Keys are matched case-insensitively against each device's deviceid. The loop does not stop,
    // so the last matching device wins.
    for (auto selected : devices.select_nodes("/ORLN/class/device"))
      if (platform::EqualsNoCase(platform::Utf8ToUtf16(selected.node().attribute("deviceid").value()),
                                 platform::Utf8ToUtf16(key)))
        found = selected.node();
    if (!found) {
      // An unknown key still gets its line, the remaining keys are still printed, and the exit
      // status becomes 1.
      std::printf("%s  (no such device)\n", key.c_str());
      status = kExitFailed;
      continue;
    }
    std::printf("%s  %-16s %-11s %s\n", key.c_str(), found.child_value("version"), found.child_value("date"),
                found.child_value("desc"));
  }
  return status;
}

// A driver date "year-month-day" (months and days with or without a leading
// zero) as a comparable triple; a text that is not such a date sorts before
// every date.
std::tuple<int, int, int> DriverDate(const char* text) {
  // The %n position must reach the end of the text, so trailing characters fail. "12-3-04" gives
  // (12, 3, 4), while "12-3-04x" or "" gives the minimum year and sorts first. Values are not
  // range-checked.
  int year = 0, month = 0, day = 0, used = 0;
  if (std::sscanf(text, "%d-%d-%d%n", &year, &month, &day, &used) != 3 || text[used] != '\0')
    return {std::numeric_limits<int>::min(), 0, 0};
  return {year, month, day};
}

// One line per device with newer drivers, from the device detail document
// and each such device's upgrade document.
int PrintNewerDrivers(CDrvProxy& proxy, bool idsOnly) {
  std::u16string detail;
  if (!proxy.GetDeviceDetail(detail)) {
    std::fprintf(stderr, "velmor: no device detail document\n");
    return kExitFailed;
  }
  pugi::xml_document devices;
  std::string detailBytes = platform::Utf16ToUtf8(detail);
  if (!devices.load_buffer(detailBytes.data(), detailBytes.size())) {
    std::fprintf(stderr, "velmor: the device detail document can't be read\n");
    return kExitFailed;
  }
  struct Row {
    std::string device, installed, newest, key, id;
  };
  std::vector<Row> rows;
  // Only devices flagged upgrade='1' are considered. A device whose upgrade document is
  // unavailable or unreadable is skipped without a message.
  for (auto selected : devices.select_nodes("/ORLN/class/device[@upgrade='1']")) {
    pugi::xml_node device = selected.node();
    std::u16string key = platform::Utf8ToUtf16(device.attribute("deviceid").value());
    std::u16string upgrade;
    if (!proxy.GetUpgradeDetail(key.c_str(), upgrade)) continue;
    pugi::xml_document versions;
    std::string upgradeBytes = platform::Utf16ToUtf8(upgrade);
    if (!versions.load_buffer(upgradeBytes.data(), upgradeBytes.size())) continue;
    // The newest is the latest date (the first of equals).
    pugi::xml_node newest;
    std::tuple<int, int, int> newestDate;
    for (pugi::xml_node v : versions.document_element().children("version")) {
      auto date = DriverDate(v.child_value("Date"));
      // The first version is always taken, and a later one replaces it only when its date is
      // strictly later. Equal dates keep the earlier entry, and when no date parses the first
      // version wins.
      if (!newest || date > newestDate) {
        newest = v;
        newestDate = date;
      }
    }
    // A device whose upgrade document lists no version gives no row.
    if (!newest) continue;
    rows.push_back({device.child_value("desc"),
                    std::string(device.child_value("version")) + " (" + device.child_value("date") + ")",
                    std::string(newest.child_value("Version")) + " (" + newest.child_value("Date") + ")",
                    device.attribute("deviceid").value(), newest.child_value("Id")});
  }
  // With --ids an empty result prints nothing and still exits 0.
  if (idsOnly) {
    for (const auto& row : rows) std::printf("%s %s\n", row.key.c_str(), row.id.c_str());
    return kExitOk;
  }
  if (rows.empty()) {
    std::printf("No device has a newer driver on the server.\n");
    return kExitOk;
  }
  std::printf("%zu device(s) with newer drivers:\n", rows.size());
  for (const auto& row : rows)
    std::printf("  %s\n      installed %-30s newest %s\n", row.device.c_str(), row.installed.c_str(), row.newest.c_str());
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  // The program name is dropped here and the command is taken off the front, so args holds only
  // the command's own arguments.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage("a command is missing");
  std::string command = args[0];
  args.erase(args.begin());
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  // Host commands do their own argument checks and start and stop the kernel themselves.
  if (const HostCommand* host = FindHostCommand(command)) return RunHostCommand(*host, args);
  const CommandHelp* help = nullptr;
  for (const auto& h : kCommandHelp)
    if (command == h.name) help = &h;
  if (!help) return Usage(("unknown command " + command).c_str());
  if (WantsHelp(args)) {
    std::fputs(help->text, stdout);
    return kExitOk;
  }
  // upgrades, versions, upload-list and newer take at most one argument. request and drivers are
  // unbounded here, and the rest take none.
  size_t maxArgs = command == "upgrades" || command == "versions" || command == "upload-list" || command == "newer" ? 1 : 0;
  if (command != "request" && command != "drivers" && args.size() > maxArgs) {
    std::fprintf(stderr, "velmor: %s: too many arguments\n%s", command.c_str(), help->text);
    return kExitUsage;
  }
  if ((command == "upgrades" || command == "versions" || command == "drivers") && args.empty()) {
    std::fprintf(stderr, "velmor: %s: the device KEY is missing\n%s", command.c_str(), help->text);
    return kExitUsage;
  }
  if ((command == "upgrades" || command == "versions") && args.size() != 1) {
    std::fprintf(stderr, "velmor: %s: the device KEY is missing\n%s", command.c_str(), help->text);
    return kExitUsage;
  }

  // --ids is the only argument newer accepts.
  if (command == "newer" && !args.empty() && args[0] != "--ids") {
    std::fprintf(stderr, "velmor: newer: unexpected argument %s\n%s", args[0].c_str(), help->text);
    return kExitUsage;
  }

  CDrvProxy proxy;
  // The kernel starts only after every argument check, so usage errors never start it.
  if (int failed = StartKernel(proxy)) return failed;

  int status = kExitOk;
  std::u16string document;
  if (command == "devices") {
    status = PrintDocument(proxy.GetDeviceDetail(document), document, "device detail");
  } else if (command == "computer") {
    status = PrintDocument(proxy.GetComputerInfo(document), document, "computer");
  } else if (command == "pcid") {
    char16_t pcid[64];
    proxy.GetPCID(pcid);
    PrintUtf8(pcid);
  } else if (command == "upgrades" || command == "versions") {
    std::u16string key = platform::Utf8ToUtf16(args[0]);
    int done = command == "upgrades" ? proxy.GetUpgradeDetail(key.c_str(), document)
                                     : proxy.GetVersionDetail(key.c_str(), document);
    if (!done) {
      std::fprintf(stderr, "velmor: no %s for %s: unknown device, or the server's answer does not name it\n",
                   command.c_str(), args[0].c_str());
      status = kExitFailed;
    } else {
      PrintUtf8(document);
    }
  } else if (command == "upload-list") {
    // With no FOLDER argument the proxy gets an empty text.
    std::u16string folder = args.empty() ? std::u16string() : platform::Utf8ToUtf16(args[0]);
    status = PrintDocument(proxy.GetUploadDriverList(document, folder.c_str()), document, "upload list");
  } else if (command == "newer") {
    status = PrintNewerDrivers(proxy, !args.empty());
  } else if (command == "drivers") {
    status = PrintInstalledDrivers(proxy, args);
  } else if (command == "upload-extern") {
    unsigned long code = proxy.UploadUseExternProcess();
    std::printf("exit %lu\n", code);
    status = code == 0 ? kExitOk : kExitFailed;
  } else if (command == "request") {
    // Returns directly because RunRequest calls UnintProxy itself.
    return RunRequest(proxy, args);
  }
  // Every other command ends here, whatever its status.
  proxy.UnintProxy();
  return status;
}
