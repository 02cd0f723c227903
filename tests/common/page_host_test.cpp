// The page host under a private X server: the external object as page
// scripts see it, no context menu, and no scroll bars on a page larger than
// the view.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <string>

#include "common/page_host.h"
#include "tests/support/virtual_display.h"

namespace {

class PageHostTest : public ::testing::Test {
 protected:
  // GTK opens its display once per process: one X server for all the tests.
  static void SetUpTestSuite() {
    display_ = new testing_support::VirtualDisplay;
    gtkReady_ = display_->ok() && gtk_init_check(nullptr, nullptr);
  }
  static void TearDownTestSuite() {
    // The X server must not outlive the test process (it would hold the
    // test runner's output open).
    delete display_;
    display_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(display_->ok()) << display_->error();
    ASSERT_TRUE(gtkReady_);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 300, 200);
    view_ = page_host::CreatePageView();
    gtk_container_add(GTK_CONTAINER(window_), view_);
    gtk_widget_show_all(window_);
  }
  void TearDown() override {
    if (window_) gtk_widget_destroy(window_);
  }

  // Loads `html` and waits until it has loaded.
  void Load(const std::string& html) {
    bool loaded = false;
    gulong handler = g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                                        if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
                                      }),
                                      &loaded);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view_), html.c_str(), "http://127.0.0.1/");
    Spin([&] { return loaded; });
    g_signal_handler_disconnect(view_, handler);
  }

  // The script's value as a string ("error: ..." when it threw).
  std::string Evaluate(const std::string& script) {
    struct Result {
      bool done = false;
      std::string text;
    } result;
    std::string wrapped = "(function(){ try { return String(" + script + "); } catch (e) { return 'error: ' + e.name + ': ' + e.message; } })()";
    webkit_web_view_evaluate_javascript(
        WEBKIT_WEB_VIEW(view_), wrapped.c_str(), -1, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* async, gpointer data) {
          auto* r = static_cast<Result*>(data);
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), async, nullptr);
          if (value) {
            char* text = jsc_value_to_string(value);
            r->text = text ? text : "";
            g_free(text);
            g_object_unref(value);
          } else {
            r->text = "(no result)";
          }
          r->done = true;
        },
        &result);
    Spin([&] { return result.done; });
    return result.text;
  }

  template <typename Done>
  void Spin(Done done) {
    gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
    while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
    ASSERT_TRUE(done());
  }

  static inline testing_support::VirtualDisplay* display_ = nullptr;
  static inline bool gtkReady_ = false;
  GtkWidget* window_ = nullptr;
  GtkWidget* view_ = nullptr;
};

TEST_F(PageHostTest, ExternalObjectAnswersNamesByTheirFirstThreeCharacters) {
  Load("<html><body>external</body></html>");
  struct Case {
    const char* script;
    const char* expected;
  } cases[] = {
      {"window.external.xxyyzz", "Wibble"},
      {"window.external.xxy", "Wibble"},
      {"window.external.xxyabc", "Wibble"},
      {"window.external['ｘｘｙ']", "Wibble"},  // full-width forms
      {"window.external.XXY", "error: ReferenceError: unknown name: XXY"},
      {"window.external.xx", "error: ReferenceError: unknown name: xx"},
      {"window.external.abc", "error: ReferenceError: unknown name: abc"},
      {"(window.external.xxyyzz = 'other', window.external.xxyyzz)", "Wibble"},
      {"'xxyyzz' in window.external", "true"},
      {"(window.external = 1, window.external.xxy)", "Wibble"},
  };
  for (const auto& c : cases) EXPECT_EQ(Evaluate(c.script), c.expected) << c.script;
  EXPECT_TRUE(page_host::ExternalNameMatches("xxyyzz"));
  EXPECT_TRUE(page_host::ExternalNameMatches("ｘｘｙ"));
  EXPECT_FALSE(page_host::ExternalNameMatches("xx"));
  EXPECT_FALSE(page_host::ExternalNameMatches("abc"));
}

TEST_F(PageHostTest, NoScrollBarsNoBorderAndNoContextMenu) {
  Load("<!DOCTYPE html><html><body style='margin:0'><div style='width:3000px;height:3000px;background:#cde'>big</div></body></html>");
  // Scroll bars would take room from the page's client area.
  EXPECT_EQ(Evaluate("window.innerWidth - document.documentElement.clientWidth"), "0");
  EXPECT_EQ(Evaluate("window.innerHeight - document.documentElement.clientHeight"), "0");
  EXPECT_EQ(Evaluate("getComputedStyle(document.documentElement).overflow"), "hidden");
  // The view fills its window: no frame around it.
  GtkAllocation inner{}, outer{};
  gtk_widget_get_allocation(view_, &inner);
  gtk_widget_get_allocation(window_, &outer);
  EXPECT_EQ(inner.width, outer.width);
  // A context menu request is taken by the host and shows nothing.
  WebKitContextMenu* menu = webkit_context_menu_new();
  GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
  gboolean handled = FALSE;
  g_signal_emit_by_name(view_, "context-menu", menu, event, nullptr, &handled);
  EXPECT_TRUE(handled);
  gdk_event_free(event);
  g_object_unref(menu);
}

}  // namespace
