// Windows defaults of the input engine's seams: SendInput, ShellExecuteW and the shell automation
// object, and the system's button swap.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <shellapi.h>

#include "input/button_swap.h"
#include "input/inject.h"
#include "input/shell.h"

namespace kt::input {

#if !defined(_WIN64)
static_assert(sizeof(INPUT) == 28, "SendInput records are 28 bytes on the 32-bit target");
#endif
// These asserts let InputEvent::flags and the mouse and button constants pass to SendInput without
// translation.
static_assert(kKeyUp == KEYEVENTF_KEYUP);
static_assert(kMouseMove == MOUSEEVENTF_MOVE);
static_assert(kMouseLeftDown == MOUSEEVENTF_LEFTDOWN && kMouseLeftUp == MOUSEEVENTF_LEFTUP);
static_assert(kMouseRightDown == MOUSEEVENTF_RIGHTDOWN && kMouseRightUp == MOUSEEVENTF_RIGHTUP);
static_assert(kMouseMiddleDown == MOUSEEVENTF_MIDDLEDOWN && kMouseMiddleUp == MOUSEEVENTF_MIDDLEUP);
static_assert(kMouseXDown == MOUSEEVENTF_XDOWN && kMouseXUp == MOUSEEVENTF_XUP);
static_assert(kMouseWheel == MOUSEEVENTF_WHEEL && kMouseHWheel == MOUSEEVENTF_HWHEEL);
static_assert(kXButton1 == XBUTTON1 && kXButton2 == XBUTTON2 && kWheelDelta == WHEEL_DELTA);

namespace {

class SendInputInjector final : public Injector {
 public:
  // Builds one INPUT record from the event, copying every field as it is. Any kind other than
  // Keyboard fills the mouse member.
  void Send(const InputEvent& e) override {
    INPUT in{};
    if (e.kind == InputEvent::Kind::Keyboard) {
      in.type = INPUT_KEYBOARD;
      in.ki.wVk = e.vk;
      in.ki.wScan = e.scan;
      in.ki.dwFlags = e.flags;
      in.ki.time = e.time;
      in.ki.dwExtraInfo = e.extra;
    } else {
      in.type = INPUT_MOUSE;
      in.mi.dx = e.dx;
      in.mi.dy = e.dy;
      in.mi.mouseData = e.mouse_data;
      in.mi.dwFlags = e.flags;
      in.mi.time = e.time;
      in.mi.dwExtraInfo = e.extra;
    }
    // Exactly one record is sent per call. SendInput's count is ignored, so input the system
    // blocks (count 0) is dropped without notice.
    SendInput(1, &in, sizeof(INPUT));
  }
};

// {13709620-C279-11CE-A49E-444553540000}: the shell automation object.
constexpr CLSID kShellAutomation = {0x13709620, 0xC279, 0x11CE, {0xA4, 0x9E, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

class WindowsShell final : public Shell {
 public:
  // S_OK (first initialisation on this thread) and S_FALSE (already initialised) each need one
  // matching EndCom on the same thread. Any other result, such as a thread already in another
  // apartment mode, answers false.
  bool BeginCom() override {
    const HRESULT hr = CoInitialize(nullptr);
    return hr == S_OK || hr == S_FALSE;  // both must be balanced; another apartment must not
  }
  void EndCom() override { CoUninitialize(); }

  void Launch(WStringView target) override {
    // ShellExecuteW needs a NUL-terminated string, which a view need not have, so the target is
    // copied first.
    const WString z(target);
    // With no verb the target's default action runs, with no owner window. The result is ignored,
    // so a failed launch is silent.
    ShellExecuteW(nullptr, nullptr, z.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }

  void ToggleDesktop() override {
    IDispatch* shell = nullptr;
    // If the automation object cannot be created in any server context, the call does nothing.
    if (FAILED(CoCreateInstance(kShellAutomation, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
                                IID_IDispatch, reinterpret_cast<void**>(&shell))) ||
        !shell)
      return;
    // GetIDsOfNames takes non-const LPOLESTRs, so the method name sits in a writable array rather
    // than a string literal.
    wchar_t name[] = L"ToggleDesktop";
    LPOLESTR names[] = {name};
    DISPID id = 0;
    // This is late binding: the method's dispatch id is looked up by name, then invoked with no
    // arguments and no result. A failed lookup skips the call.
    if (SUCCEEDED(shell->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) {
      DISPPARAMS none{};
      shell->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
    }
    // Once creation succeeds, the object is released on both paths, whether or not the method was
    // found.
    shell->Release();
  }
};

class SystemButtonSwap final : public ButtonSwap {
 public:
  // SM_SWAPBUTTON is nonzero when the primary and secondary buttons are swapped. It is read on
  // every call, so a settings change is seen at once.
  bool Swapped() override { return GetSystemMetrics(SM_SWAPBUTTON) != 0; }
};

}  // namespace

// Each default is a function-local static, built on first use and shared by all callers.
Injector& DefaultInjector() {
  static SendInputInjector i;
  return i;
}
Shell& DefaultShell() {
  static WindowsShell s;
  return s;
}
ButtonSwap& DefaultButtonSwap() {
  static SystemButtonSwap s;
  return s;
}

}  // namespace kt::input
