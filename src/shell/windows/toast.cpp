/*
 * Shows one desktop toast through the Windows Runtime toast service. show_toast keeps the
 * process's multithreaded apartment alive and initialises the Windows Runtime around the call.
 * show_toast_initialised then gets a notifier for the app id, loads the XML into an XmlDocument,
 * builds the toast, attaches an ActivatedHandler for clicks and shows it. keep_alive holds the
 * latest toasts so that their clicks still arrive after the call returns. Each failing step
 * returns an error naming the step and its HRESULT.
 */
#include "shell/windows/toast.hpp"

#include "system/windows/com_ptr.hpp"
#include "shell/windows/winrt_notifications.hpp"
#include "text/os_error.hpp"
#include "text/utf.hpp"

#include <objidl.h>
#include <roapi.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace quorvane::windows {

namespace {

using namespace winrt;

// Owns an HSTRING made from UTF-8 text converted lossily to UTF-16; the string is deleted with the
// object.
class HString {
 public:
  explicit HString(std::string_view utf8) {
    const std::u16string units = text::utf8_to_utf16_lossy(utf8);
    // The length is in UTF-16 code units, so a character outside the Basic Multilingual Plane
    // counts as two.
    WindowsCreateString(reinterpret_cast<const wchar_t*>(units.c_str()), static_cast<UINT32>(units.size()), &s_);
  }
  ~HString() { WindowsDeleteString(s_); }
  HString(const HString&) = delete;
  HString& operator=(const HString&) = delete;
  HSTRING get() const { return s_; }

 private:
  HSTRING s_ = nullptr;
};

// The click handler. Agile, because the toast service calls it on a thread of its own.
class ActivatedHandler final : public IToastActivatedHandler, public IAgileObject {
 public:
  explicit ActivatedHandler(std::function<void()> on_activated) : on_activated_(std::move(on_activated)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // IUnknown is answered with the IToastActivatedHandler base, so the object has a single
    // IUnknown identity.
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IToastActivatedHandler)) {
      *out = static_cast<IToastActivatedHandler*>(this);
    } else if (iid == __uuidof(IAgileObject)) {
      *out = static_cast<IAgileObject*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(IToastNotification*, IInspectable*) override {
    // An empty function makes the click a no-op.
    if (on_activated_) on_activated_();
    return S_OK;
  }

 private:
  // Starts at one: the reference held by whoever created the handler, which it must Release once
  // the handler is handed over.
  std::atomic<ULONG> refs_{1};
  std::function<void()> on_activated_;
};

Error failed(const char* step, HRESULT hr) { return Error{std::string(step) + ": " + text::hresult_text(hr)}; }

// A shown toast delivers its click only while the object is alive: the most recent ones
// are kept (a toast is not withdrawn when its request ends).
void keep_alive(const ComPtr<IToastNotification>& toast) {
  // Never destroyed: at exit the Windows Runtime may already be gone.
  static auto* mutex = new std::mutex;
  static auto* kept = new std::deque<ComPtr<IToastNotification>>;
  std::lock_guard lock(*mutex);
  kept->push_back(toast);
  // Keeps at most 16: showing the 17th toast releases the oldest one kept.
  if (kept->size() > 16) kept->pop_front();
}

template <class T>
HRESULT activation_factory(const wchar_t* class_name, ComPtr<T>& factory) {
  HSTRING_HEADER header;
  HSTRING name = nullptr;
  // The reference wraps the literal without copying it, and its header lives on the stack, so the
  // HSTRING is valid only inside this function.
  HRESULT hr = WindowsCreateStringReference(class_name, static_cast<UINT32>(wcslen(class_name)), &header, &name);
  if (FAILED(hr)) return hr;
  // The factory is fetched for interface T and written into the ComPtr's out slot.
  return RoGetActivationFactory(name, __uuidof(T), reinterpret_cast<void**>(factory.put()));
}

Result<void> show_toast_initialised(std::string_view app_id, std::string_view xml, std::function<void()> on_activated) {
  ComPtr<IToastNotificationManagerStatics> manager;
  HRESULT hr = activation_factory(L"Windows.UI.Notifications.ToastNotificationManager", manager);
  if (FAILED(hr)) return failed("Toast service unavailable", hr);
  ComPtr<IToastNotifier> notifier;
  HString id(app_id);
  hr = manager->CreateToastNotifierWithId(id.get(), notifier.put());
  if (FAILED(hr)) return failed("CreateToastNotifierWithId failed", hr);

  HSTRING_HEADER header;
  HSTRING class_name = nullptr;
  const wchar_t kXmlDocument[] = L"Windows.Data.Xml.Dom.XmlDocument";
  // The same stack-held reference form as in activation_factory; class_name is valid only within
  // this function.
  WindowsCreateStringReference(kXmlDocument, static_cast<UINT32>(wcslen(kXmlDocument)), &header, &class_name);
  ComPtr<IInspectable> document;
  hr = RoActivateInstance(class_name, document.put());
  if (FAILED(hr)) return failed("XmlDocument unavailable", hr);
  ComPtr<IXmlDocumentIO> document_io;
  // LoadXml belongs to IXmlDocumentIO while the toast factory takes IXmlDocument, so the one
  // instance is queried for both.
  if (FAILED(hr = document.as(document_io))) return failed("XmlDocument unavailable", hr);
  HString content(xml);
  if (FAILED(hr = document_io->LoadXml(content.get()))) return failed("LoadXml failed", hr);
  ComPtr<IXmlDocument> xml_document;
  if (FAILED(hr = document.as(xml_document))) return failed("XmlDocument unavailable", hr);

  ComPtr<IToastNotificationFactory> factory;
  hr = activation_factory(L"Windows.UI.Notifications.ToastNotification", factory);
  if (FAILED(hr)) return failed("Toast service unavailable", hr);
  ComPtr<IToastNotification> toast;
  if (FAILED(hr = factory->CreateToastNotification(xml_document.get(), toast.put())))
    return failed("CreateToastNotification failed", hr);

  // The handler starts with one reference; add_Activated takes its own, so this side releases it
  // right away and the toast becomes its owner.
  auto* handler = new ActivatedHandler(std::move(on_activated));
  EventRegistrationToken token{};
  hr = toast->add_Activated(handler, &token);
  handler->Release();
  if (FAILED(hr)) return failed("Could not listen for the toast's click", hr);
  if (FAILED(hr = notifier->Show(toast.get()))) return failed("Show failed", hr);
  // Kept only once Show has succeeded; a toast that failed at any step is released when the
  // function returns.
  keep_alive(toast);
  return {};
}

}  // namespace

Result<void> show_toast(std::string_view app_id, std::string_view xml, std::function<void()> on_activated) {
  // The multithreaded apartment must outlive this call for the kept toasts to deliver
  // their clicks: one process-wide usage count holds it.
  static const bool mta_held = [] {
    // The cookie is never passed to a decrement call, so the count lasts until the process ends.
    // The lambda runs once, on the first call.
    CO_MTA_USAGE_COOKIE cookie{};
    return SUCCEEDED(CoIncrementMTAUsage(&cookie));
  }();
  (void)mta_held;
  // On a thread already in a single-threaded apartment this fails; the toast is still attempted
  // and RoUninitialize is skipped, so only this call's own initialisation is undone.
  const HRESULT init = RoInitialize(RO_INIT_MULTITHREADED);
  Result<void> shown = show_toast_initialised(app_id, xml, std::move(on_activated));
  if (SUCCEEDED(init)) RoUninitialize();
  return shown;
}

}  // namespace quorvane::windows
