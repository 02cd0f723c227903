/*
 * Sets up WebKitGTK views for the suite's pages. CreatePageView gives each new view a user content
 * manager holding the external-object script, injected into every frame at document start, and a
 * style sheet that hides scroll bars. It then turns off developer tools and the context menu and
 * forces software drawing. NavigatePage only loads an address into such a view.
 * ExternalNameMatches repeats the script's name rule in C++, so both must keep the same key and
 * the same width folding.
 */
#include "common/page_host.h"

#include <webkit2/webkit2.h>

namespace page_host {

namespace {

// Width-insensitive: full-width ASCII (U+FF01..U+FF5E) and the ideographic
// space read as their narrow forms. Names shorter than three characters
// never match.
constexpr char kExternalScript[] = R"JS(
(function () {
  'use strict';
  var key = 'xxyyzz'.slice(0, 3);
  function narrow(code) {
    if (code >= 0xFF01 && code <= 0xFF5E) return code - 0xFEE0;
    if (code === 0x3000) return 0x20;
    return code;
  }
  function matches(name) {
    if (typeof name !== 'string') return false;
    var chars = Array.from(name).slice(0, 3);
    if (chars.length !== 3) return false;
    for (var i = 0; i < 3; ++i) {
      if (chars[i].length !== 1 || narrow(chars[i].charCodeAt(0)) !== key.charCodeAt(i)) return false;
    }
    return true;
  }
  function unknown(name) { return new ReferenceError('unknown name: ' + String(name)); }
  var external = new Proxy(Object.create(null), {
    get: function (target, name) {
      if (typeof name === 'symbol') return undefined;
      if (matches(name)) return 'Wibble';
      throw unknown(name);
    },
    set: function (target, name) {
      if (matches(name)) return true;
      throw unknown(name);
    },
    has: function (target, name) { return matches(name); },
    deleteProperty: function () { return true; },
    defineProperty: function () { return true; },
    ownKeys: function () { return []; },
    getOwnPropertyDescriptor: function () { return undefined; }
  });
  Object.defineProperty(window, 'external', {value: external, writable: false, enumerable: true, configurable: false});
})();
)JS";

// Scroll bars are never drawn and the page never scrolls itself into view.
constexpr char kHostStyle[] =
    "html, body { overflow: hidden !important; }\n"
    "::-webkit-scrollbar { display: none !important; width: 0 !important; height: 0 !important; }\n";

// Returning TRUE marks the signal as handled, so WebKit shows no menu at all.
gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;  // handled: no menu
}

}  // namespace

const char* ExternalObjectScript() { return kExternalScript; }

bool ExternalNameMatches(const std::string& name) {
  const char* key = "xxy";
  const char* p = name.c_str();
  for (int i = 0; i < 3; ++i) {
    if (!*p) return false;
    // Reads one code point. A result of -1 (invalid UTF-8) or -2 (a sequence cut short) rejects
    // the name, as does a name that ends before three characters.
    gunichar c = g_utf8_get_char_validated(p, -1);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return false;
    // Full-width forms fold to narrow ones: U+FF58 minus 0xFEE0 is 0x78, 'x'. No case folding is
    // done, which matches the script.
    if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
    if (c == 0x3000) c = 0x20;
    if (c != static_cast<gunichar>(key[i])) return false;
    p = g_utf8_next_char(p);
  }
  return true;
}

GtkWidget* CreatePageView(WebKitWebContext* context) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The script and the style sheet are added to the manager, which keeps its own references, so
  // the local ones are dropped straight after adding.
  WebKitUserScript* script =
      webkit_user_script_new(kExternalScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  WebKitUserStyleSheet* style =
      webkit_user_style_sheet_new(kHostStyle, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_STYLE_LEVEL_USER,
                                  nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(content, style);
  webkit_user_style_sheet_unref(style);

  // The content manager and web context are construct-only properties, so they go to g_object_new.
  // The view holds its own reference to the manager, which lets the one from
  // webkit_user_content_manager_new be dropped below.
  GtkWidget* view = context ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                     "user-content-manager", content, nullptr))
                            : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_javascript(settings, TRUE);
  // Drawn by the UI process into the window itself, so the page shows in a
  // screenshot of the window and on displays without GPU support.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view, "context-menu", G_CALLBACK(OnContextMenu), nullptr);
  return view;
}

void NavigatePage(GtkWidget* view, const std::string& address) {
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address.c_str());
}

}  // namespace page_host
