#pragma once
// The few Windows Runtime interfaces of Windows.UI.Notifications and Windows.Data.Xml.Dom
// that the pairing toast calls. mingw-w64 ships no headers for these namespaces, so they
// are declared here; each vtable lists its members in metadata order (not the alphabetical
// order of the reference pages) up to the last one called, after IInspectable's three.
//
// Checked against public sources that agree with each other: the Windows SDK's
// windows.ui.notifications.h / windows.data.xml.dom.h as ported by TerraFX.Interop.Windows
// (IID_IToastNotification and its vtable), the metadata-generated bindings of the Dart
// windows_ui package and of a Go WinRT generator (IToastNotificationManagerStatics: three
// methods, CreateToastNotifierWithId second; IToastNotification: get_Content,
// put/get_ExpirationTime, add/remove_Dismissed, add/remove_Activated, add/remove_Failed),
// and several interop projects that call these slots by number (IToastNotifier::Show,
// IToastNotificationFactory::CreateToastNotification and IXmlDocumentIO::LoadXml each at
// slot 6). The Activated handler's IID is the parameterised IID of
// TypedEventHandler<ToastNotification, Object>, as windows.ui.notifications.h gives it for
// __FITypedEventHandler_2_Windows__CUI__CNotifications__CToastNotification_IInspectable.

#include <windows.h>
#include <eventtoken.h>
#include <inspectable.h>
#include <winstring.h>

namespace quorvane::windows::winrt {

struct IToastNotification;

// Windows.Data.Xml.Dom.IXmlDocument: only passed along, never called.
struct IXmlDocument : IInspectable {};

// Windows.Data.Xml.Dom.IXmlDocumentIO
struct IXmlDocumentIO : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
};

// Windows.UI.Notifications.IToastNotifier
struct IToastNotifier : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Show(IToastNotification* notification) = 0;
};

// Windows.UI.Notifications.IToastNotificationManagerStatics
struct IToastNotificationManagerStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier** result) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING application_id, IToastNotifier** result) = 0;
};

// Windows.UI.Notifications.IToastNotificationFactory
struct IToastNotificationFactory : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument* content, IToastNotification** result) = 0;
};

// Windows.Foundation.TypedEventHandler<ToastNotification, Object>
struct IToastActivatedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(IToastNotification* sender, IInspectable* args) = 0;
};

// Windows.UI.Notifications.IToastNotification
struct IToastNotification : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Content(IXmlDocument** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ExpirationTime(IInspectable* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ExpirationTime(IInspectable** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_Dismissed(IUnknown* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_Dismissed(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_Activated(IToastActivatedHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_Activated(EventRegistrationToken token) = 0;
};

}  // namespace quorvane::windows::winrt

__CRT_UUID_DECL(quorvane::windows::winrt::IXmlDocument, 0xf7f3a506, 0x1e87, 0x42d6, 0xbc, 0xfb, 0xb8, 0xc8, 0x09, 0xfa,
                0x54, 0x94)
__CRT_UUID_DECL(quorvane::windows::winrt::IXmlDocumentIO, 0x6cd0e74e, 0xee65, 0x4489, 0x9e, 0xbf, 0xca, 0x43, 0xe8,
                0x7b, 0xa6, 0x37)
__CRT_UUID_DECL(quorvane::windows::winrt::IToastNotifier, 0x75927b93, 0x03f3, 0x41ec, 0x91, 0xd3, 0x6e, 0x5b, 0xac,
                0x1b, 0x38, 0xe7)
__CRT_UUID_DECL(quorvane::windows::winrt::IToastNotificationManagerStatics, 0x50ac103f, 0xd235, 0x4598, 0xbb, 0xef,
                0x98, 0xfe, 0x4d, 0x1a, 0x3a, 0xd4)
__CRT_UUID_DECL(quorvane::windows::winrt::IToastNotificationFactory, 0x04124b20, 0x82c6, 0x4229, 0xb1, 0x09, 0xfd,
                0x9e, 0xd4, 0x66, 0x2b, 0x53)
__CRT_UUID_DECL(quorvane::windows::winrt::IToastActivatedHandler, 0xab54de2d, 0x97d9, 0x5528, 0xb6, 0xad, 0x10, 0x5a,
                0xfe, 0x15, 0x65, 0x30)
__CRT_UUID_DECL(quorvane::windows::winrt::IToastNotification, 0x997e2675, 0x059e, 0x4e60, 0x8b, 0x06, 0x17, 0x60,
                0x91, 0x7c, 0x8b, 0x80)
