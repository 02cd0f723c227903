// Lunet in the web process: the WebKitGTK web-process extension that gives
// the pages the control. For every frame whose page may use it, it registers
// the control's class with the frame's script context and runs the page
// binding (ActiveXObject, object elements, events). Controls belong to the
// document that created them: a new document in the frame (navigation,
// reload) or the page's end shuts them down, proxies and requests included.
#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "control/control_identity.h"
#include "control/dialog_relay.h"
#include "control/drv_interface.h"
#include "control/lunet_log.h"
#include "control/page_access.h"
#include "platform/text.h"

extern const char kPageBindingScript[];

namespace lunet {
namespace {

// One frame's document while it has the control.
struct FrameBinding {
  guint64 pageId = 0;
  guint64 frameId = 0;
  JSCContext* context = nullptr;  // owned reference
  JSCClass* controlClass = nullptr;
  JSCValue* dispatch = nullptr;   // owned reference: the binding's event delivery
  // The same context through the engine's C interface, and an object of the
  // binding's own that hands strings made there to the GLib interface.
  JSGlobalContextRef global = nullptr;
  JSObjectRef holder = nullptr;      // protected while the binding lives
  JSCValue* holderValue = nullptr;   // owned reference
  ~FrameBinding() {
    if (holderValue) g_object_unref(holderValue);
    if (holder) JSValueUnprotect(global, holder);
    if (dispatch) g_object_unref(dispatch);
    if (context) g_object_unref(context);
  }
};

// One control as script holds it.
struct ScriptControl {
  std::shared_ptr<FrameBinding> frame;
  std::unique_ptr<CDrvInterface> control;
  JSCWeakValue* self = nullptr;  // the script object, not kept alive by this

  ~ScriptControl() {
    control.reset();
    if (self) g_object_unref(self);
  }

  void Fire(const ControlEvent& event);
  void ShutDown() {
    control.reset();  // UnintVelmor: requests cancelled, the proxy ended
    frame.reset();    // the document's script context goes with it
  }
};

struct Extension {
  std::vector<std::shared_ptr<FrameBinding>> frames;
  std::vector<std::weak_ptr<ScriptControl>> controls;
};

Extension& State() {
  static Extension* state = new Extension;  // lives as long as the web process
  return *state;
}

// A script string made straight from UTF-16 text: the GLib interface takes
// only UTF-8, and converting a report of a few megabytes both ways would cost
// as much as making it.
JSCValue* MakeString(const FrameBinding& frame, const std::u16string& text) {
  JSStringRef string = JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(text.data()), text.size());
  JSValueRef value = JSValueMakeString(frame.global, string);
  JSStringRelease(string);
  JSStringRef name = JSStringCreateWithUTF8CString("value");
  JSObjectSetProperty(frame.global, frame.holder, name, value, kJSPropertyAttributeNone, nullptr);
  JSStringRelease(name);
  return jsc_value_object_get_property(frame.holderValue, "value");
}

JSCValue* MakeArg(JSCContext* context, const ScriptArg& arg, const FrameBinding* frame = nullptr) {
  if (const auto* number = std::get_if<int32_t>(&arg)) return jsc_value_new_number(context, *number);
  const auto& text = std::get<std::u16string>(arg);
  if (frame && frame->holderValue) return MakeString(*frame, text);
  return jsc_value_new_string(context, platform::Utf16ToUtf8(text).c_str());
}

void ReportException(JSCContext* context) {
  if (JSCException* exception = jsc_context_get_exception(context)) {
    char* report = jsc_exception_report(exception);
    LunetLine(std::string("script error in an event handler: ") + (report ? report : ""));
    g_free(report);
    jsc_context_clear_exception(context);
  }
}

void ScriptControl::Fire(const ControlEvent& event) {
  if (!frame || !frame->dispatch || !self) return;
  JSCValue* target = jsc_weak_value_get_value(self);
  if (!target) return;
  JSCContext* context = frame->context;
  std::vector<JSCValue*> args;
  args.push_back(target);
  args.push_back(jsc_value_new_number(context, event.dispid));
  for (const auto& arg : event.args) args.push_back(MakeArg(context, arg));
  JSCValue* dispatch = JSC_VALUE(g_object_ref(frame->dispatch));
  JSCValue* result = jsc_value_function_callv(dispatch, static_cast<guint>(args.size()), args.data());
  ReportException(context);
  if (result) g_object_unref(result);
  g_object_unref(dispatch);
  for (JSCValue* arg : args) g_object_unref(arg);
}

ScriptArg ToArg(JSCValue* value, ScriptType type) {
  if (type == ScriptType::String) {
    if (jsc_value_is_undefined(value) || jsc_value_is_null(value)) return std::u16string();
    char* text = jsc_value_to_string(value);
    std::u16string result = platform::Utf8ToUtf16(text ? text : "");
    g_free(text);
    return result;
  }
  return jsc_value_to_int32(value);
}

JSCValue* ToScript(JSCContext* context, const MethodInfo& method, const std::optional<ScriptArg>& result,
                   const FrameBinding& frame) {
  if (method.result == ScriptType::Void) return jsc_value_new_undefined(context);
  // A result the control left not set reads as script's empty value.
  if (!result) {
    return method.result == ScriptType::String ? jsc_value_new_string(context, "") : jsc_value_new_number(context, 0);
  }
  return MakeArg(context, *result, &frame);
}

ScriptControl* ControlOf(gpointer instance) { return static_cast<std::shared_ptr<ScriptControl>*>(instance)->get(); }

// A call by DISPID, with the arguments after `first` in `args`.
JSCValue* CallByDispid(ScriptControl* control, int dispid, GPtrArray* args, guint first) {
  JSCContext* context = jsc_context_get_current();
  const MethodInfo* method = FindMethod(dispid);
  if (!method) {
    jsc_context_throw(context, "Unknown name: no method with this DISPID");
    return jsc_value_new_undefined(context);
  }
  if (!control->control) {
    jsc_context_throw(context, "The control's page has gone");
    return jsc_value_new_undefined(context);
  }
  if (args->len - first < method->params.size()) {
    std::string message = std::string(method->name) + ": " + std::to_string(method->params.size()) +
                          " argument(s) expected";
    jsc_context_throw_with_name(context, "TypeError", message.c_str());
    return jsc_value_new_undefined(context);
  }
  std::vector<ScriptArg> converted;
  for (size_t i = 0; i < method->params.size(); ++i)
    converted.push_back(ToArg(static_cast<JSCValue*>(g_ptr_array_index(args, first + i)), method->params[i].type));
  std::optional<ScriptArg> result;
  if (dispid == kSeletePath || dispid == kDisplayDevicePropertiesPage) {
    // These calls may open a dialog: over this page's window.
    DialogPlacement placement(control->frame->pageId);
    control->control->Invoke(dispid, converted, result);
  } else {
    control->control->Invoke(dispid, converted, result);
  }
  return ToScript(context, *method, result, *control->frame);
}

JSCValue* CallMethod(gpointer instance, GPtrArray* args, gpointer methodInfo) {
  return CallByDispid(ControlOf(instance), static_cast<const MethodInfo*>(methodInfo)->dispid, args, 0);
}

// Invoke(dispid, args...): the dispatch interface's entry by number.
JSCValue* CallInvoke(gpointer instance, GPtrArray* args, gpointer) {
  JSCContext* context = jsc_context_get_current();
  if (args->len < 1) {
    jsc_context_throw_with_name(context, "TypeError", "Invoke: a DISPID expected");
    return jsc_value_new_undefined(context);
  }
  int dispid = jsc_value_to_int32(static_cast<JSCValue*>(g_ptr_array_index(args, 0)));
  return CallByDispid(ControlOf(instance), dispid, args, 1);
}

void FreeInstance(gpointer instance) { delete static_cast<std::shared_ptr<ScriptControl>*>(instance); }

JSCClass* ControlClass(JSCContext* context) {
  if (auto* known = static_cast<JSCClass*>(g_object_get_data(G_OBJECT(context), "lunet-control-class"))) return known;
  JSCClass* cls = jsc_context_register_class(context, "DrvInterface", nullptr, nullptr, FreeInstance);
  for (const auto& method : Methods()) {
    jsc_class_add_method_variadic(cls, std::string(method.name).c_str(), G_CALLBACK(CallMethod),
                                  const_cast<MethodInfo*>(&method), nullptr, JSC_TYPE_VALUE);
  }
  jsc_class_add_method_variadic(cls, "Invoke", G_CALLBACK(CallInvoke), nullptr, nullptr, JSC_TYPE_VALUE);
  g_object_set_data(G_OBJECT(context), "lunet-control-class", cls);
  return cls;
}

// create(progId or classid attribute): a new control, or null.
JSCValue* CreateControl(GPtrArray* args, gpointer frameData) {
  auto* weakFrame = static_cast<std::weak_ptr<FrameBinding>*>(frameData);
  JSCContext* context = jsc_context_get_current();
  auto frame = weakFrame->lock();
  if (!frame || args->len < 1) return jsc_value_new_null(context);
  char* text = jsc_value_to_string(static_cast<JSCValue*>(g_ptr_array_index(args, 0)));
  std::u16string name = platform::Utf8ToUtf16(text ? text : "");
  g_free(text);
  if (!IsControlProgId(name) && !IsControlClassIdAttribute(name)) return jsc_value_new_null(context);

  auto control = std::make_shared<ScriptControl>();
  control->frame = frame;
  std::weak_ptr<ScriptControl> weak = control;
  control->control = std::make_unique<CDrvInterface>([weak](const ControlEvent& event) {
    if (auto self = weak.lock()) self->Fire(event);
  });
  JSCValue* object =
      jsc_value_new_object(context, new std::shared_ptr<ScriptControl>(control), frame->controlClass);
  control->self = jsc_weak_value_new(object);
  auto& state = State();
  std::erase_if(state.controls, [](const auto& entry) { return entry.expired(); });
  state.controls.push_back(control);
  return object;
}

void FreeWeakFrame(gpointer data) { delete static_cast<std::weak_ptr<FrameBinding>*>(data); }

void SetDispatch(GPtrArray* args, gpointer frameData) {
  auto frame = static_cast<std::weak_ptr<FrameBinding>*>(frameData)->lock();
  if (!frame || args->len < 1 || frame->dispatch) return;  // set once, by the binding
  frame->dispatch = JSC_VALUE(g_object_ref(g_ptr_array_index(args, 0)));
}

// Shuts down the controls of the documents that match, and forgets them.
template <typename Match>
void ShutDownFrames(Match match) {
  auto& state = State();
  for (auto& weak : state.controls) {
    auto control = weak.lock();
    if (control && control->frame && match(*control->frame)) control->ShutDown();
  }
  std::erase_if(state.frames, [&](const auto& frame) { return match(*frame); });
}

void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  guint64 pageId = webkit_web_page_get_id(page);
  guint64 frameId = webkit_frame_get_id(frame);
  // The frame's previous document is gone: so are its controls.
  ShutDownFrames([&](const FrameBinding& f) { return f.pageId == pageId && f.frameId == frameId; });

  const char* uri = webkit_frame_get_uri(frame);
  if (!uri || !*uri || g_str_equal(uri, "about:blank")) return;
  if (!IsPageAllowed(uri, ProgramWebFolder(), TrustedOrigins())) {
    LunetLine(std::string("no control for ") + uri + ": not a page of the program folder or of a trusted origin");
    return;
  }

  auto binding = std::make_shared<FrameBinding>();
  binding->pageId = pageId;
  binding->frameId = frameId;
  binding->context = webkit_frame_get_js_context_for_script_world(frame, world);
  binding->controlClass = ControlClass(binding->context);
  State().frames.push_back(binding);
  JSCContext* context = binding->context;
  if (world == webkit_script_world_get_default()) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    binding->global = webkit_frame_get_javascript_global_context(frame);
    G_GNUC_END_IGNORE_DEPRECATIONS
    // The holder reaches the GLib interface once, through the global object.
    binding->holder = JSObjectMake(binding->global, nullptr, nullptr);
    JSValueProtect(binding->global, binding->holder);
    JSStringRef name = JSStringCreateWithUTF8CString("__lunetHolder");
    JSObjectRef globalObject = JSContextGetGlobalObject(binding->global);
    JSObjectSetProperty(binding->global, globalObject, name, binding->holder, kJSPropertyAttributeDontEnum, nullptr);
    binding->holderValue = jsc_context_get_value(context, "__lunetHolder");
    JSObjectDeleteProperty(binding->global, globalObject, name, nullptr);
    JSStringRelease(name);
  }

  JSCValue* create = jsc_value_new_function_variadic(context, "create", G_CALLBACK(CreateControl),
                                                     new std::weak_ptr<FrameBinding>(binding), FreeWeakFrame,
                                                     JSC_TYPE_VALUE);
  JSCValue* setDispatch = jsc_value_new_function_variadic(context, "setDispatch", G_CALLBACK(SetDispatch),
                                                          new std::weak_ptr<FrameBinding>(binding), FreeWeakFrame,
                                                          G_TYPE_NONE);
  std::vector<std::string> names;
  for (const auto& method : Methods()) names.emplace_back(method.name);
  std::vector<const char*> strv;
  for (const auto& name : names) strv.push_back(name.c_str());
  strv.push_back(nullptr);
  JSCValue* methods = jsc_value_new_array_from_strv(context, strv.data());

  JSCValue* install = jsc_context_evaluate_with_source_uri(context, kPageBindingScript, -1, "lunet://page-binding.js", 1);
  if (install && jsc_value_is_function(install)) {
    JSCValue* args[] = {create, setDispatch, methods};
    JSCValue* result = jsc_value_function_callv(install, 3, args);
    if (result) g_object_unref(result);
  }
  ReportException(context);
  if (install) g_object_unref(install);
  g_object_unref(methods);
  g_object_unref(setDispatch);
  g_object_unref(create);
}

void OnPageGone(gpointer pageId, GObject*) {
  guint64 id = *static_cast<guint64*>(pageId);
  delete static_cast<guint64*>(pageId);
  ShutDownFrames([&](const FrameBinding& f) { return f.pageId == id; });
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  RelayDialogsFor(page);
  g_object_weak_ref(G_OBJECT(page), OnPageGone, new guint64(webkit_web_page_get_id(page)));
}

}  // namespace
}  // namespace lunet

extern "C" __attribute__((visibility("default"))) void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(lunet::OnWindowObjectCleared), nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(lunet::OnPageCreated), nullptr);
}
