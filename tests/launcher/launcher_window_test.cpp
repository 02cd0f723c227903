// The launcher on a private X server: the window is found and read back
// through the server, input is synthesised with XTest, and the update client
// is a stand-in script in a copy of the program folder (every other file
// linked to the build's). Pictures stay in <build>/tests/artifacts/launcher/.
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/kernel/kernel_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/page_script.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_root.h"
#include "tests/support/virtual_display.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ShellQuoted;

const fs::path kProgram = VANTRO_PROGRAM_DIR;
const fs::path kImages = VANTRO_LAUNCHER_IMAGES;
const fs::path kArtifacts = fs::path(VANTRO_ARTIFACT_DIR) / "launcher";

constexpr int kMinimiseX = 750, kCloseX = 771, kButtonY = 4;

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::vector<std::string> Lines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A pixel of a PNG as 0xRRGGBB (the images are opaque).
unsigned PngPixel(const fs::path& file, int x, int y) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(file.c_str());
  unsigned pixel = 0xFFFFFFFFu;
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS && x < cairo_image_surface_get_width(surface) &&
      y < cairo_image_surface_get_height(surface)) {
    auto* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    pixel = reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFFu;
  }
  cairo_surface_destroy(surface);
  return pixel;
}

int PngWidth(const fs::path& file) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(file.c_str());
  int width = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS ? cairo_image_surface_get_width(surface) : 0;
  cairo_surface_destroy(surface);
  return width;
}

// A button frame's colour where the button is plain (left of its sign).
unsigned FramePixel(const char* image, int frame) { return PngPixel(kImages / image, frame * 17 + 2, 8); }

// The test's own connection to the private X server: finds the launcher's
// window, reads pixels off the screen and synthesises input.
class XSession {
 public:
  explicit XSession(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    // Windows come and go while the test looks at them (a menu closing between
    // listing the windows and reading one): the request then fails and its
    // call returns 0, instead of Xlib's default handler ending the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~XSession() {
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

  // The launcher: the one viewable top-level window of 800 x 600.
  Window FindLauncher() {
    Window root = DefaultRootWindow(display_), parent, *children = nullptr, found = 0;
    unsigned count = 0;
    if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable &&
          attributes.width == 800 && attributes.height == 600)
        found = children[i];
    }
    if (children) XFree(children);
    return found;
  }
  bool WaitForLauncher(std::chrono::milliseconds timeout) {
    return WaitFor([this] { return (window_ = FindLauncher()) != 0; }, timeout);
  }
  bool LauncherShown() { return FindLauncher() != 0; }

  // The window's top left corner on the screen.
  std::pair<int, int> Origin() {
    int x = -1, y = -1;
    Window child;
    XSync(display_, False);
    XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y};
  }
  // A pixel of the screen at window coordinates, 0xRRGGBB.
  unsigned Pixel(int x, int y) {
    auto [left, top] = Origin();
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), left + x, top + y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xFFFFFFFFu;
    unsigned pixel = static_cast<unsigned>(XGetPixel(image, 0, 0)) & 0xFFFFFFu;
    XDestroyImage(image);
    return pixel;
  }
  bool WaitForPixel(int x, int y, unsigned expected) {
    return WaitFor([&] { return Pixel(x, y) == expected; }, 3s);
  }

  // A part of the window as the screen shows it, enlarged `scale` times, as a PNG.
  void SavePicture(const fs::path& file, int x, int y, int width, int height, int scale) {
    auto [left, top] = Origin();
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), left + x, top + y, width, height, AllPlanes,
                              ZPixmap);
    if (!image) return;
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width * scale, height * scale);
    auto* data = cairo_image_surface_get_data(out);
    int stride = cairo_image_surface_get_stride(out);
    for (int row = 0; row < height * scale; ++row)
      for (int column = 0; column < width * scale; ++column)
        reinterpret_cast<uint32_t*>(data + row * stride)[column] =
            static_cast<uint32_t>(XGetPixel(image, column / scale, row / scale)) & 0xFFFFFFu;
    cairo_surface_mark_dirty(out);
    cairo_surface_write_to_png(out, file.c_str());
    cairo_surface_destroy(out);
    XDestroyImage(image);
  }

  // Input, at window coordinates.
  void MoveTo(int x, int y) {
    auto [left, top] = Origin();
    MoveToScreen(left + x, top + y);
  }
  void MoveToScreen(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XSync(display_, False);
    std::this_thread::sleep_for(60ms);
  }
  void Button(unsigned button, bool down) {
    XTestFakeButtonEvent(display_, button, down, CurrentTime);
    XSync(display_, False);
    std::this_thread::sleep_for(60ms);
  }
  void Click(int x, int y, unsigned button = 1) {
    MoveTo(x, y);
    Button(button, true);
    Button(button, false);
  }
  void Key(KeySym key, bool down) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), down, CurrentTime);
    XSync(display_, False);
    std::this_thread::sleep_for(40ms);
  }
  void Tap(KeySym key, KeySym modifier = NoSymbol) {
    if (modifier != NoSymbol) Key(modifier, true);
    Key(key, true);
    Key(key, false);
    if (modifier != NoSymbol) Key(modifier, false);
  }
  // What a window manager does when a window is clicked: it gets the keyboard.
  void Focus() {
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
    std::this_thread::sleep_for(100ms);
  }

 private:
  Display* display_;
  Window window_ = 0;
};

// How the program folder's update client looks.
enum class UpdateClient { StandIn, Missing, NotExecutable };

// One run of the launcher from `program`, with the automation seam pointed at
// `work`. Killed when the object goes.
class LauncherRun {
 public:
  LauncherRun(const fs::path& program, const fs::path& work, const std::string& script, int timeoutMs)
      : messages_(work / "messages.txt"), output_(work / "zembra.out"), pidFile_(work / "zembra.pid") {
    fs::remove(messages_);
    fs::remove(pidFile_);
    fs::create_directories(kArtifacts);
    std::string env = "GSETTINGS_BACKEND=memory VANTRO_AUTOMATION_MESSAGES=" + ShellQuoted(messages_) +
                      " VANTRO_AUTOMATION_SCREENSHOTS=" + ShellQuoted(kArtifacts) +
                      " VANTRO_AUTOMATION_TIMEOUT_MS=" + std::to_string(timeoutMs);
    if (!script.empty()) {
      auto file = work / "automation.js";
      std::ofstream(file) << script;
      env += " VANTRO_AUTOMATION_SCRIPT=" + ShellQuoted(file);
    }
    // The shell hands its process over to the launcher, so its id is the launcher's.
    std::string command = "echo $$ >" + ShellQuoted(pidFile_) + "; exec env " + env + " " +
                          ShellQuoted(program / "zembra") + " >" + ShellQuoted(output_) + " 2>&1";
    started_ = WallSeconds();
    child_ = std::make_unique<testing_support::Child>(std::vector<std::string>{"/bin/sh", "-c", command});
  }

  double started() const { return started_; }
  std::vector<std::string> Messages() const { return Lines(messages_); }
  std::string Output() const { return testing_support::ReadFile(output_); }
  int pid() const { return std::atoi(testing_support::ReadFile(pidFile_).c_str()); }
  bool WaitForMessage(const std::string& line, std::chrono::milliseconds timeout = 20s) const {
    return WaitFor(
        [&] {
          for (const auto& message : Messages())
            if (message == line) return true;
          return false;
        },
        timeout);
  }
  int Count(const std::string& line) const {
    int count = 0;
    for (const auto& message : Messages()) count += message == line;
    return count;
  }
  int Wait(std::chrono::milliseconds timeout) { return child_->Wait(timeout); }

 private:
  fs::path messages_, output_, pidFile_;
  double started_ = 0;
  std::unique_ptr<testing_support::Child> child_;
};

// Zombies left among `pid`'s children.
int ZombieChildren(int pid) {
  int zombies = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string stat = testing_support::ReadFile(entry.path() / "stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    int parent = 0;
    rest >> state >> parent;
    zombies += parent == pid && state == 'Z';
  }
  return zombies;
}

class Launcher : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.ok()) << display_.error();
    ASSERT_TRUE(x_.ok());
    kernel_testing::CopySampleMachine(root_);
    auto registered = testing_support::RunCommand(ShellQuoted(kProgram / "vantro-regsvr") + " " +
                                                  ShellQuoted(kProgram / "liblunet.so"));
    ASSERT_EQ(registered.status, 0) << registered.output;
    UseServer("http://127.0.0.1:1");  // nothing listens there
  }

  void UseServer(const std::string& url) {
    root_.WriteFile("Documents/vantroclient/vantroconf.ini", "[server]\r\nurl=" + url + "\r\n");
  }

  // A program folder of its own: the launcher copied (it finds its folder
  // from its own file), everything else linked, the update client as asked.
  fs::path ProgramFolder(UpdateClient client, bool withPages = true) {
    auto folder = root_.path() / "program";
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(kProgram)) {
      auto name = entry.path().filename().string();
      if (name == "zembra") {
        fs::copy_file(entry.path(), folder / name);
      } else if (name != "halcor" && (withPages || name != "web")) {
        fs::create_symlink(entry.path(), folder / name);
      }
    }
    if (client != UpdateClient::Missing) {
      std::ofstream(folder / "halcor") << "#!/bin/sh\nprintf '%s [%s] %s\\n' \"$(date +%s.%N)\" \"$#\" \"$*\" >>"
                                       << ShellQuoted(Record()) << "\n";
      fs::permissions(folder / "halcor",
                      client == UpdateClient::StandIn ? fs::perms::owner_all | fs::perms::group_read
                                                      : fs::perms::owner_read | fs::perms::owner_write);
    }
    return folder;
  }
  // What the stand-in update client writes: one line per start.
  fs::path Record() const { return root_.path() / "halcor-starts.txt"; }

  testing_support::VirtualDisplay display_;
  XSession x_{display_.name()};
  testing_support::TempMachineRoot root_;
};

constexpr char kKeyLogScript[] = R"JS(
(function () {
  const post = (m) => window.webkit.messageHandlers.lunetHost.postMessage(String(m));
  for (const type of ['keydown', 'keyup']) document.addEventListener(type, (e) => post(type + ' ' + e.key), true);
  window.addEventListener('beforeunload', () => post('unload'));
  post('ready');
})();
)JS";

TEST_F(Launcher, DragStripMovesTheWindowElsewhereItDoesNot) {
  LauncherRun run(ProgramFolder(UpdateClient::StandIn), root_.path(), "", 60000);
  ASSERT_TRUE(x_.WaitForLauncher(20s)) << run.Output();
  struct Case {
    const char* where;
    int x, y;
    bool moves;
  } cases[] = {
      {"strip, left end", 1, 10, true},
      {"strip, under the title", 60, 10, true},
      {"strip, middle", 400, 10, true},
      {"strip, right of the close button", 791, 10, true},
      {"strip, last row", 300, 25, true},
      {"skin right of the strip", 796, 10, false},
      {"page, just below the strip", 400, 30, false},
      {"minimise button", kMinimiseX + 8, 10, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    auto before = x_.Origin();
    x_.MoveTo(c.x, c.y);
    x_.Button(1, true);
    // Moved in steps, as a hand does; the window follows the pointer.
    for (int step = 1; step <= 4; ++step) x_.MoveToScreen(before.first + c.x + 10 * step, before.second + c.y + 6 * step);
    x_.Button(1, false);
    std::pair<int, int> expected = c.moves ? std::pair{before.first + 40, before.second + 24} : before;
    WaitFor([&] { return x_.Origin() == expected; }, 2s);
    EXPECT_EQ(x_.Origin(), expected);
  }
  EXPECT_TRUE(x_.LauncherShown());
}

TEST_F(Launcher, EnterAndEscapeReachNeitherTheWindowNorThePage) {
  LauncherRun run(ProgramFolder(UpdateClient::StandIn), root_.path(), kKeyLogScript, 60000);
  ASSERT_TRUE(x_.WaitForLauncher(20s)) << run.Output();
  ASSERT_TRUE(run.WaitForMessage("ready")) << run.Output();
  x_.Focus();
  x_.MoveTo(400, 300);
  for (KeySym key : {XK_Escape, XK_Return, XK_KP_Enter, XK_Escape}) x_.Tap(key);
  // A key the page does get: the page had the focus all along.
  x_.Tap(XK_x);
  ASSERT_TRUE(run.WaitForMessage("keyup x")) << run.Output();
  std::this_thread::sleep_for(300ms);
  std::vector<std::string> expected{"set up", "ready", "keydown x", "keyup x"};
  EXPECT_EQ(run.Messages(), expected);
  EXPECT_TRUE(x_.LauncherShown());
}

TEST_F(Launcher, ButtonsShowHoverAndPressedFramesAndOnlyAClickCloses) {
  LauncherRun run(ProgramFolder(UpdateClient::StandIn), root_.path(), "", 60000);
  ASSERT_TRUE(x_.WaitForLauncher(20s)) << run.Output();
  struct Button {
    const char* image;
    int x;
  } buttons[] = {{"130.png", kMinimiseX}, {"129.png", kCloseX}};
  for (const auto& button : buttons) {
    SCOPED_TRACE(button.image);
    ASSERT_EQ(PngWidth(kImages / button.image), 68);
    unsigned normal = FramePixel(button.image, 0), hover = FramePixel(button.image, 1),
             pressed = FramePixel(button.image, 2);
    ASSERT_NE(normal, hover);
    ASSERT_NE(hover, pressed);
    const int sampleX = button.x + 2, sampleY = kButtonY + 8;
    EXPECT_TRUE(x_.WaitForPixel(sampleX, sampleY, normal));
    x_.MoveTo(button.x + 8, kButtonY + 8);
    EXPECT_TRUE(x_.WaitForPixel(sampleX, sampleY, hover)) << std::hex << x_.Pixel(sampleX, sampleY);
    const std::string name = button.x == kCloseX ? "close" : "minimise";
    x_.SavePicture(kArtifacts / ("zembra-" + name + "-hover.png"), 700, 0, 100, 26, 4);
    x_.Button(1, true);
    EXPECT_TRUE(x_.WaitForPixel(sampleX, sampleY, pressed)) << std::hex << x_.Pixel(sampleX, sampleY);
    x_.SavePicture(kArtifacts / ("zembra-" + name + "-pressed.png"), 700, 0, 100, 26, 4);
    // Off the button with the mouse button still down, and released there: no click.
    x_.MoveTo(button.x - 300, 300);
    EXPECT_TRUE(x_.WaitForPixel(sampleX, sampleY, normal)) << std::hex << x_.Pixel(sampleX, sampleY);
    x_.Button(1, false);
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(x_.LauncherShown());
  }
  // A real click on the close button ends the program.
  x_.Click(kCloseX + 8, kButtonY + 8);
  EXPECT_EQ(run.Wait(10s), 0) << run.Output();
  EXPECT_FALSE(x_.LauncherShown());
}

TEST_F(Launcher, UpdateClientStartsOnceTwoSecondsAfterSetUp) {
  for (bool withPages : {true, false}) {
    SCOPED_TRACE(withPages ? "start page present" : "start page missing");
    fs::remove_all(root_.path() / "program");
    fs::remove(Record());
    LauncherRun run(ProgramFolder(UpdateClient::StandIn, withPages), root_.path(), "", 5000);
    ASSERT_TRUE(run.WaitForMessage("set up")) << run.Output();
    const double setUp = WallSeconds();
    ASSERT_TRUE(WaitFor([&] { return !Lines(Record()).empty(); }, 10s)) << run.Output();
    // Not the launcher's child: nothing is left for it to reap.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(ZombieChildren(run.pid()), 0);
    EXPECT_EQ(run.Wait(20s), 124) << run.Output();  // ended by the automation's time-out, still showing
    auto starts = Lines(Record());
    ASSERT_EQ(starts.size(), 1u);
    // Two seconds after set-up (seen here up to one poll later), with room for a busy machine.
    double after = std::atof(starts[0].c_str()) - setUp;
    EXPECT_GE(after, 1.9);
    EXPECT_LT(after, 3.5);
    // Both switches reach the update client, as one command-line text.
    EXPECT_EQ(starts[0].substr(starts[0].find(' ') + 1), "[1] /silent /admin");
  }
}

TEST_F(Launcher, UpdateClientThatCantStartIsLogged) {
  std::ofstream(root_.path() / "registry.reg", std::ios::app)
      << "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\vantroclient]\r\n\"debug\"=\"1\"\r\n";
  const auto log = root_.path() / "Documents/vantroclient/log/Zembra.log";
  for (auto client : {UpdateClient::Missing, UpdateClient::NotExecutable}) {
    SCOPED_TRACE(client == UpdateClient::Missing ? "missing" : "not executable");
    fs::remove_all(root_.path() / "program");
    fs::remove(log);
    auto program = ProgramFolder(client);
    LauncherRun run(program, root_.path(), "", 3500);
    EXPECT_EQ(run.Wait(20s), 124) << run.Output();
    auto lines = Lines(log);
    ASSERT_EQ(lines.size(), 1u) << testing_support::ReadFile(log);
    auto tab = lines[0].find('\t');
    ASSERT_NE(tab, std::string::npos);
    // The log's lines end as the platform's text files do, in CR LF.
    EXPECT_EQ(lines[0].substr(tab + 1), "CreateProcess(" + (program / "halcor").string() + ") failure\r");
    EXPECT_FALSE(fs::exists(Record()));
  }
}

// The page also sees the host's external object.
constexpr char kMenuScript[] = R"JS(
window.webkit.messageHandlers.lunetHost.postMessage('ready ' + window.external.xxyyzz);
)JS";

TEST_F(Launcher, WindowMenuFromTheStripOpensAbout) {
  LauncherRun run(ProgramFolder(UpdateClient::StandIn), root_.path(), kMenuScript, 60000);
  ASSERT_TRUE(x_.WaitForLauncher(20s)) << run.Output();
  ASSERT_TRUE(run.WaitForMessage("ready Wibble")) << run.Output();
  // A right click on the page shows no menu at all.
  x_.Click(400, 300, 3);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(run.Count("window-menu shown"), 0);
  // On the strip: the window menu; its About entry by its mnemonic.
  x_.Click(200, 10, 3);
  ASSERT_TRUE(run.WaitForMessage("zembra-window-menu saved")) << run.Output();
  x_.Tap(XK_a);
  ASSERT_TRUE(run.WaitForMessage("about drawn")) << run.Output();
  // The window title, then the texts: the content, the button, the dialog's own title bar.
  EXPECT_TRUE(run.WaitForMessage(
      "about texts: 关于 Pelora大管家 | Pelora大管家 1.0 版 | 版权所有 (C) 2009 | 确定 | 关于 Pelora大管家", 1s))
      << testing_support::ReadFile(root_.path() / "messages.txt");
  x_.Tap(XK_Return);
  ASSERT_TRUE(run.WaitForMessage("about closed")) << run.Output();
  // From the keyboard: Alt+Space, and Escape closes the menu, not the window.
  x_.Focus();
  x_.Tap(XK_space, XK_Alt_L);
  EXPECT_TRUE(WaitFor([&] { return run.Count("window-menu shown") == 2; }, 5s));
  x_.Tap(XK_Escape);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(x_.LauncherShown());
  EXPECT_TRUE(fs::exists(kArtifacts / "zembra-window-menu.png"));
  EXPECT_TRUE(fs::exists(kArtifacts / "zembra-about.png"));
}

const std::string kStartPageScript = testing_support::PageScript(R"JS(
  (async () => {
    if (!window.vantroPage || !vantroPage.state.ready) { post('not ready'); post('quit:1'); return; }
    post('devices ' + vantroPage.state.byKey.size);
    await settle(300);
    await shot('zembra-start-page');
    vantroPage.checkUpdates();
    await finished(false);
    post('newer ' + vantroPage.state.newest.size);
    await settle(300);
    await shot('zembra-after-check');
    post('quit:0');
  })();
)JS");

TEST_F(Launcher, ShowsTheSampleMachinesDevicesInItsSkin) {
  std::string url, problem;
  auto server = testing_support::StartReferenceServer(fs::path(VANTRO_SOURCE_DIR) / "samples/repository", url,
                                                      problem);
  ASSERT_TRUE(server) << problem;
  UseServer(url);
  fs::remove(kArtifacts / "zembra-start-page.png");
  LauncherRun run(ProgramFolder(UpdateClient::StandIn), root_.path(), kStartPageScript, 60000);
  ASSERT_EQ(run.Wait(90s), 0) << run.Output();
  auto messages = run.Messages();
  ASSERT_EQ(messages.size(), 4u) << run.Output();
  EXPECT_EQ(messages[0], "set up");
  EXPECT_EQ(messages[1], "devices 57");
  EXPECT_EQ(messages[2], "finished 3 ok");
  EXPECT_EQ(messages[3], "newer 7");
  // The picture is the whole window: the skin's strip and both buttons around the page.
  auto shot = kArtifacts / "zembra-start-page.png";
  ASSERT_EQ(PngWidth(shot), 800);
  EXPECT_EQ(PngPixel(shot, 300, 3), PngPixel(kImages / "134.png", 300, 3));
  EXPECT_EQ(PngPixel(shot, 400, 590), PngPixel(kImages / "134.png", 400, 590));
  EXPECT_EQ(PngPixel(shot, kCloseX + 2, kButtonY + 8), FramePixel("129.png", 0));
  EXPECT_EQ(PngPixel(shot, kMinimiseX + 2, kButtonY + 8), FramePixel("130.png", 0));
}

TEST(LauncherWithoutDisplay, SaysSoAndEnds) {
  auto result = testing_support::RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY " + ShellQuoted(kProgram / "zembra") +
                                            " 2>&1");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.output.find("zembra: no display"), std::string::npos) << result.output;
}

}  // namespace
