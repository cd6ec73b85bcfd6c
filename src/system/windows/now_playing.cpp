// The current media session through the Windows Runtime's media-session classes.
//
// mingw-w64 has no header for Windows.Media.Control, so the few interfaces called here are
// declared below. A vtable follows the metadata order (not the alphabetical order of the
// reference pages). Each order and IID was checked against two public sources that agree:
// the bindings generated from the Windows metadata in microsoft/windows-rs
// (crates/libs/windows/src/Windows/Media/Control/mod.rs) and a public copy of the Windows
// SDK 10.0.18362 header windows.media.control.h (MIDL output). Only the leading methods of
// each interface are declared; nothing past the last one used is ever called.
#include <windows.h>
#include <asyncinfo.h>
#include <inspectable.h>
#include <roapi.h>
#include <winstring.h>

#include <chrono>
#include <thread>

#include "system/media_session.hpp"
#include "system/windows/com_ptr.hpp"
#include "system/windows/wide_text.hpp"
#include "system/windows/windows_backend.hpp"

namespace quorvane::windows {
namespace {

// IAsyncOperation<T> for an interface T: the same layout for every T (put_Completed,
// get_Completed, GetResults), as mingw-w64's windows.foundation.h declares it for
// IAsyncOperation<boolean> and windows-rs for the generic interface. The pointer comes
// straight from the method that made the operation, so its parameterised IID is never needed.
struct AsyncOperationOfInterface : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE put_Completed(IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Completed(IUnknown** handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetResults(IInspectable** results) = 0;
};

// Windows.Media.Control.IGlobalSystemMediaTransportControlsSessionManagerStatics
// {2050C4EE-11A0-57DE-AED7-C97C70338245}
struct SessionManagerStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE RequestAsync(AsyncOperationOfInterface** operation) = 0;
};
constexpr IID kIidSessionManagerStatics = {
    0x2050c4ee, 0x11a0, 0x57de, {0xae, 0xd7, 0xc9, 0x7c, 0x70, 0x33, 0x82, 0x45}};

// IGlobalSystemMediaTransportControlsSessionManager {CACE8EAC-E86E-504A-AB31-5FF8FF1BCE49}
struct SessionManager : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE GetCurrentSession(IInspectable** session) = 0;
};
constexpr IID kIidSessionManager = {0xcace8eac, 0xe86e, 0x504a, {0xab, 0x31, 0x5f, 0xf8, 0xff, 0x1b, 0xce, 0x49}};

// IGlobalSystemMediaTransportControlsSession {7148C835-9B14-5AE2-AB85-DC9B1C14E1A8}
struct Session : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_SourceAppUserModelId(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE TryGetMediaPropertiesAsync(AsyncOperationOfInterface** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTimelineProperties(IInspectable** properties) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPlaybackInfo(IInspectable** info) = 0;
};
constexpr IID kIidSession = {0x7148c835, 0x9b14, 0x5ae2, {0xab, 0x85, 0xdc, 0x9b, 0x1c, 0x14, 0xe1, 0xa8}};

// IGlobalSystemMediaTransportControlsSessionPlaybackInfo {94B4B6CF-E8BA-51AD-87A7-C10ADE106127}
struct PlaybackInfo : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Controls(IInspectable** controls) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PlaybackStatus(INT32* status) = 0;  // an enum of 32 bits
};
constexpr IID kIidPlaybackInfo = {0x94b4b6cf, 0xe8ba, 0x51ad, {0x87, 0xa7, 0xc1, 0x0a, 0xde, 0x10, 0x61, 0x27}};

// IGlobalSystemMediaTransportControlsSessionMediaProperties {68856CF6-ADB4-54B2-AC16-05837907ACB6}
struct MediaProperties : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Title(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Subtitle(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AlbumArtist(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Artist(HSTRING* value) = 0;
};
constexpr IID kIidMediaProperties = {0x68856cf6, 0xadb4, 0x54b2, {0xac, 0x16, 0x05, 0x83, 0x79, 0x07, 0xac, 0xb6}};

constexpr wchar_t kSessionManagerClass[] = L"Windows.Media.Control.GlobalSystemMediaTransportControlsSessionManager";

// A media service that never answers must not wedge the watcher or a handshake's snapshot.
constexpr std::chrono::seconds kAsyncWaitLimit{5};

class MultithreadedCom {
 public:
  MultithreadedCom() : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
  ~MultithreadedCom() {
    if (initialised_) CoUninitialize();
  }
  MultithreadedCom(const MultithreadedCom&) = delete;
  MultithreadedCom& operator=(const MultithreadedCom&) = delete;

 private:
  bool initialised_;
};

class OwnedHString {
 public:
  OwnedHString() = default;
  ~OwnedHString() {
    if (value_) WindowsDeleteString(value_);
  }
  OwnedHString(const OwnedHString&) = delete;
  OwnedHString& operator=(const OwnedHString&) = delete;
  HSTRING* put() { return &value_; }
  HSTRING get() const { return value_; }
  std::string utf8() const {
    UINT32 length = 0;
    const wchar_t* units = WindowsGetStringRawBuffer(value_, &length);
    return units ? from_wide(units, length) : std::string{};
  }

 private:
  HSTRING value_ = nullptr;
};

// Waits through IAsyncInfo (no completion handler, so no parameterised IID), at most
// kAsyncWaitLimit; an operation still running then is cancelled. The interface result or
// nothing.
template <class Interface>
ComPtr<Interface> wait_for(AsyncOperationOfInterface* operation, const IID& result_iid) {
  ComPtr<IAsyncInfo> info;
  if (FAILED(operation->QueryInterface(__uuidof(IAsyncInfo), info.put_void())) || !info) return {};
  const auto deadline = std::chrono::steady_clock::now() + kAsyncWaitLimit;
  AsyncStatus status = Started;
  while (SUCCEEDED(info->get_Status(&status)) && status == Started) {
    if (std::chrono::steady_clock::now() >= deadline) {
      info->Cancel();
      return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (status != Completed) return {};
  ComPtr<IInspectable> results;
  if (FAILED(operation->GetResults(results.put())) || !results) return {};
  ComPtr<Interface> typed;
  if (FAILED(results->QueryInterface(result_iid, typed.put_void()))) return {};
  return typed;
}

ComPtr<SessionManager> request_manager() {
  HSTRING class_name = nullptr;
  if (FAILED(WindowsCreateString(kSessionManagerClass, static_cast<UINT32>(std::size(kSessionManagerClass) - 1),
                                 &class_name)))
    return {};
  ComPtr<SessionManagerStatics> statics;
  const HRESULT hr = RoGetActivationFactory(class_name, kIidSessionManagerStatics, statics.put_void());
  WindowsDeleteString(class_name);
  if (FAILED(hr) || !statics) return {};
  ComPtr<AsyncOperationOfInterface> operation;
  if (FAILED(statics->RequestAsync(operation.put())) || !operation) return {};
  return wait_for<SessionManager>(operation.get(), kIidSessionManager);
}

void read_session(Session* session, MediaSessionReading& reading) {
  ComPtr<IInspectable> info_object;
  ComPtr<PlaybackInfo> info;
  INT32 status = 0;
  if (SUCCEEDED(session->GetPlaybackInfo(info_object.put())) && info_object &&
      SUCCEEDED(info_object->QueryInterface(kIidPlaybackInfo, info.put_void())) && info &&
      SUCCEEDED(info->get_PlaybackStatus(&status)))
    reading.playback_status = status;

  ComPtr<AsyncOperationOfInterface> operation;
  if (SUCCEEDED(session->TryGetMediaPropertiesAsync(operation.put())) && operation) {
    if (auto properties = wait_for<MediaProperties>(operation.get(), kIidMediaProperties)) {
      OwnedHString title, artist;
      if (SUCCEEDED(properties->get_Title(title.put()))) reading.title = title.utf8();
      if (SUCCEEDED(properties->get_Artist(artist.put()))) reading.artist = artist.utf8();
    }
  }

  OwnedHString source;
  if (SUCCEEDED(session->get_SourceAppUserModelId(source.put()))) reading.source_app_id = source.utf8();
}

}  // namespace

NowPlaying query_now_playing() {
  MultithreadedCom com;
  MediaSessionReading reading;
  ComPtr<SessionManager> manager = request_manager();
  if (manager) {
    reading.manager_reached = true;
    ComPtr<IInspectable> session_object;
    ComPtr<Session> session;
    if (SUCCEEDED(manager->GetCurrentSession(session_object.put())) && session_object &&
        SUCCEEDED(session_object->QueryInterface(kIidSession, session.put_void())) && session) {
      reading.has_session = true;
      read_session(session.get(), reading);
    }
  }
  return build_now_playing(reading);
}

}  // namespace quorvane::windows
