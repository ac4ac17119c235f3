// Secure desktops: activation notes, from the thread manager's active flags,
// that the host serves the logon screen or an elevation prompt, so that the
// windows can refuse to start programs there. The text service is linked into
// this program (not loaded from the DLL) so that the process-wide answer can be
// read; each test program is a process of its own, which the once-secure,
// always-secure rule needs.
#include "scenario_support.h"
#include "state/secure_mode.h"
#include "tsf_input_processor/text_service_win.h"

namespace tsf_host {
namespace {

struct Activation {
  ComPtr<ThreadMgr> thread_mgr = ComPtr<ThreadMgr>::attach(new ThreadMgr());
  ComPtr<DocumentMgr> document = ComPtr<DocumentMgr>::attach(new DocumentMgr());
  ComPtr<Context> context = ComPtr<Context>::attach(new Context());
  tarnel::TextService* service = tarnel::make_text_service();

  Activation(bool offer_ex, DWORD flags) {
    document->top = context;
    thread_mgr->focus = document;
    context->set_text(u"", 0);
    thread_mgr->offer_ex = offer_ex;
    thread_mgr->active_flags = flags;
    EXPECT_EQ(service->Activate(thread_mgr.get(), 42), S_OK);
  }
  ~Activation() {
    service->Deactivate();
    service->Release();
    Driver::pump();
  }
  bool state_says_secure() { return service->state().secure_mode->get(); }
};

constexpr DWORD kActivated = 0x80000000;  // TF_TMF_ACTIVATED

// Runs first in this process: nothing has reported secure mode yet.
TEST(SecureMode, OrdinaryDesktopsAreNotSecure) {
  use_build_engine();
  {
    Activation a(true, kActivated);
    EXPECT_FALSE(a.state_says_secure());
  }
  {
    Activation a(false, 0);  // a thread manager without ITfThreadMgrEx
    EXPECT_FALSE(a.state_says_secure());
  }
  EXPECT_FALSE(tarnel::secure_mode_active());
}

TEST(SecureMode, SecureFlagIsKeptInTheStateAndForTheProcess) {
  {
    Activation a(true, kActivated | TF_TMF_SECUREMODE);
    EXPECT_TRUE(a.state_says_secure());
    EXPECT_TRUE(tarnel::secure_mode_active());
  }
  // A later ordinary activation in the same process does not clear it.
  Activation b(true, kActivated);
  EXPECT_FALSE(b.state_says_secure());
  EXPECT_TRUE(tarnel::secure_mode_active());
}

}  // namespace
}  // namespace tsf_host
