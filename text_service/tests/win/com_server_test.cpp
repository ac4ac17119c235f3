// tarnel_ime_tsf.dll as a COM server: its exports, the class factory, object
// identity and counts, and the regsvr32 round trip through the real registry.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "common/com_ptr_win.h"
#include "common/tsf_decl.h"
#include "register/registration.h"
#include "register/tsf_profile_win.h"
#include "win_test_util.h"

namespace tarnel {
namespace {

using testing::bin_file;
using testing::exported;
using testing::quoted;
using testing::reg_dword;
using testing::reg_key_exists;
using testing::reg_string;
using testing::run_process;

// The class id in registry text form; every key path below is built from it, while the COM calls
// use guids::CLSID_TextService.
const std::wstring kClsid = L"{A1B2C3D4-E5F6-7890-ABCD-EF1234567890}";
// The text service's TSF key; the tests treat its absence in both hives as proof that the service
// was unregistered.
const std::wstring kTip = L"SOFTWARE\\Microsoft\\CTF\\TIP\\" + kClsid;
// The COM class key. The tests check it under both HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, since
// registration writes it per user and per machine.
const std::wstring kCls = L"SOFTWARE\\Classes\\CLSID\\" + kClsid;
// The language-profile key under the TIP key. Registration sets Enable to 1 here, and the
// foreign-class test plants a Description here as another program's profile.
const std::wstring kLp = kTip + L"\\LanguageProfile\\0x00000804\\{7C3A9E21-4B5D-4F8A-9C2E-6D1B8A4F3E05}";
// The Assemblies key whose Default value names the owner of the keyboard layout; unregistration is
// expected to hand that ownership back to the recorded previous owner.
const std::wstring kAsm = L"SOFTWARE\\Microsoft\\CTF\\Assemblies\\0x00000804\\{34745C63-B2F0-4784-8B67-5E12C8701A31}";

using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadFn = HRESULT(STDAPICALLTYPE*)();
using InstallFn = HRESULT(STDAPICALLTYPE*)(BOOL, PCWSTR);

// Loads the DLL once per suite and keeps its exports in statics, so every test shares one loaded
// module and the same object and lock counts that DllCanUnloadNow reports. For that reason, each
// test must release everything it made.
class ComServerTest : public ::testing::Test {
 protected:
  // COM is initialised on the test thread because the registration tests create TSF objects
  // through CoCreateInstance. Nothing here frees the module, so counts carry over from test to
  // test.
  static void SetUpTestSuite() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    module_ = LoadLibraryW(bin_file(L"tarnel_ime_tsf.dll").c_str());
    ASSERT_NE(module_, nullptr);
    get_class_object_ = exported<GetClassObjectFn>(module_, "DllGetClassObject");
    can_unload_ = exported<CanUnloadFn>(module_, "DllCanUnloadNow");
    install_ = exported<InstallFn>(module_, "DllInstall");
  }

  ComPtr<IClassFactory> factory() {
    ComPtr<IClassFactory> f;
    EXPECT_EQ(get_class_object_(guids::CLSID_TextService, IID_IClassFactory, f.put_void()), S_OK);
    return f;
  }

  static inline HMODULE module_ = nullptr;
  static inline GetClassObjectFn get_class_object_ = nullptr;
  static inline CanUnloadFn can_unload_ = nullptr;
  static inline InstallFn install_ = nullptr;
};

TEST_F(ComServerTest, GetClassObjectChecksItsArguments) {
  // A sentinel value: REGDB_E_CLASSNOTREG must leave it as it is, which shows that the out pointer
  // was not written.
  void* untouched = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(get_class_object_(IID_IUnknown, IID_IClassFactory, &untouched), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(untouched, reinterpret_cast<void*>(0x1234));
  EXPECT_EQ(get_class_object_(guids::CLSID_TextService, IID_IClassFactory, nullptr), E_POINTER);
  EXPECT_EQ(get_class_object_(*static_cast<const CLSID*>(nullptr), IID_IClassFactory, &untouched), E_POINTER);
  // Another sentinel, but this time E_NOINTERFACE must overwrite it with nullptr, as COM requires
  // a failed request to clear its out parameter.
  void* p = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(get_class_object_(guids::CLSID_TextService, IID_ITfTextInputProcessor, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(can_unload_(), S_OK) << "a refused interface must leave no factory alive";
}

TEST_F(ComServerTest, ObjectsAndServerLocksKeepTheLibraryLoaded) {
  ComPtr<IClassFactory> f = factory();
  EXPECT_EQ(can_unload_(), S_FALSE);
  ComPtr<ITfTextInputProcessor> tip;
  IUnknown* outer = reinterpret_cast<IUnknown*>(f.get());  // aggregation is ignored
  ASSERT_EQ(f->CreateInstance(outer, IID_ITfTextInputProcessor, tip.put_void()), S_OK);
  ASSERT_TRUE(tip);
  f->LockServer(TRUE);
  f.reset();
  tip.reset();
  EXPECT_EQ(can_unload_(), S_FALSE) << "server lock held";
  ComPtr<IClassFactory> again = factory();
  // A second factory releases the lock taken through the first one, so the lock count belongs to
  // the module, not to each factory object.
  again->LockServer(FALSE);
  again->LockServer(FALSE);  // unbalanced unlock changes nothing
  again.reset();
  EXPECT_EQ(can_unload_(), S_OK);
}

// Every interface the object answers to must give back the same IUnknown pointer, which is COM's
// identity rule. The test then calls a few methods and checks their fixed results.
TEST_F(ComServerTest, EveryInterfaceSharesOneIdentityAndCount) {
  ComPtr<ITfTextInputProcessor> tip;
  ASSERT_EQ(factory()->CreateInstance(nullptr, IID_ITfTextInputProcessor, tip.put_void()), S_OK);
  ComPtr<IUnknown> identity = tip.as<IUnknown>(IID_IUnknown);
  const GUID iids[] = {IID_ITfTextInputProcessor, __uuidof(ITfTextInputProcessorEx), IID_ITfSource,
                       IID_ITfKeyEventSink, IID_ITfThreadMgrEventSink, IID_ITfLangBarItemSink,
                       IID_ITfCompositionSink, guids::IID_Inspectable, guids::IID_AgileObject,
                       __uuidof(IWeakReferenceSource)};
  for (const GUID& iid : iids) {
    ComPtr<IUnknown> itf = tip.as<IUnknown>(iid);
    ASSERT_TRUE(itf);
    EXPECT_EQ(itf.as<IUnknown>(IID_IUnknown).get(), identity.get());
  }
  // A negative case: asking for an interface the object lacks yields an empty pointer.
  EXPECT_FALSE(tip.as<IUnknown>(IID_IClassFactory));

  ComPtr<IInspectable> insp = tip.as<IInspectable>(guids::IID_Inspectable);
  // Both out values are preset to non-zero values, so the checks show that GetIids actually wrote
  // a count of 0 and a null array.
  ULONG count = 7;
  IID* ids = reinterpret_cast<IID*>(1);
  EXPECT_EQ(insp->GetIids(&count, &ids), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(ids, nullptr);
  // FullTrust is preset, so reading BaseTrust afterwards proves the method wrote the value.
  TrustLevel level = FullTrust;
  EXPECT_EQ(insp->GetTrustLevel(&level), S_OK);
  EXPECT_EQ(level, BaseTrust);
  EXPECT_EQ(insp->GetTrustLevel(nullptr), E_POINTER);

  ComPtr<ITfSource> source = tip.as<ITfSource>(IID_ITfSource);
  DWORD cookie = 0;
  // AdviseSink with a null sink still succeeds and hands out cookie 1, and UnadviseSink with the
  // unknown cookie 42 also returns S_OK.
  EXPECT_EQ(source->AdviseSink(IID_IUnknown, nullptr, &cookie), S_OK);
  EXPECT_EQ(cookie, 1u);
  EXPECT_EQ(source->UnadviseSink(42), S_OK);

  ComPtr<ITfKeyEventSink> keys = tip.as<ITfKeyEventSink>(IID_ITfKeyEventSink);
  BOOL eaten = FALSE;
  // The variable eaten is reused across calls, so the second check also requires OnKeyUp to reset
  // it to FALSE for a letter key.
  EXPECT_EQ(keys->OnKeyUp(nullptr, VK_SHIFT, 0, &eaten), S_OK);
  EXPECT_TRUE(eaten);
  EXPECT_EQ(keys->OnKeyUp(nullptr, 'A', 0, &eaten), S_OK);
  EXPECT_FALSE(eaten);

  // Activate without a thread manager is a successful no-op.
  EXPECT_EQ(tip->Activate(nullptr, 5), S_OK);
}

// The weak reference is made once and then shared. Resolve still returns S_OK after the object is
// gone, but hands back a null pointer, and the weak reference by itself keeps the module loaded.
TEST_F(ComServerTest, WeakReferenceResolvesOnlyWhileTheObjectLives) {
  ComPtr<ITfTextInputProcessor> tip;
  ASSERT_EQ(factory()->CreateInstance(nullptr, IID_ITfTextInputProcessor, tip.put_void()), S_OK);
  ComPtr<IWeakReferenceSource> source = tip.as<IWeakReferenceSource>(__uuidof(IWeakReferenceSource));
  ComPtr<IWeakReference> weak, weak2;
  ASSERT_EQ(source->GetWeakReference(weak.put()), S_OK);
  ASSERT_EQ(source->GetWeakReference(weak2.put()), S_OK);
  EXPECT_EQ(weak.get(), weak2.get()) << "made once, shared afterwards";
  source.reset();
  ComPtr<IInspectable> strong;
  ASSERT_EQ(weak->Resolve(IID_ITfKeyEventSink, strong.put()), S_OK);
  EXPECT_TRUE(strong);
  strong.reset();
  tip.reset();
  ASSERT_EQ(weak->Resolve(IID_ITfKeyEventSink, strong.put()), S_OK);
  EXPECT_FALSE(strong);
  EXPECT_EQ(can_unload_(), S_FALSE) << "the weak reference still runs library code";
  weak.reset();
  weak2.reset();
  EXPECT_EQ(can_unload_(), S_OK);
}

// ---- registration through regsvr32 ----------------------------------------

class RegistrationRoundTrip : public ComServerTest {
 protected:
  // Runs regsvr32 on the test DLL. Callers pass /s to suppress dialogs and add /u to unregister,
  // and the tests search err for the DLL's diagnostic lines.
  static testing::ProcessResult regsvr32(const std::wstring& flags) {
    return run_process(L"regsvr32.exe " + flags + L" " + quoted(bin_file(L"tarnel_ime_tsf.dll")));
  }
};

// Registers the DLL, checks its keys in both hives, confirms that TSF reports the profile enabled
// and that COM can create and activate the class. It then plants a previous layout owner and
// checks that unregistration restores that owner and removes the class keys.
TEST_F(RegistrationRoundTrip, RegisterCreateUnregisterHandsOwnershipBack) {
  const std::wstring dll = bin_file(L"tarnel_ime_tsf.dll");
  const auto reg = regsvr32(L"/s");
  ASSERT_EQ(reg.exit_code, 0u) << reg.err;
  // The exact success line, including the count of 32 entries, is matched, so a change in how many
  // entries registration writes means changing this string.
  EXPECT_NE(reg.err.find("[register_export] DllRegisterServer OK (32 entries)"), std::string::npos) << reg.err;

  // Per-user (Wine: the console user's hive is the caller's) and machine-wide keys.
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    // The InprocServer32 default value must be the full DLL path; the foreign-class test relies on
    // this value to tell this DLL's keys apart from another DLL's.
    EXPECT_EQ(reg_string(root, kCls + L"\\InprocServer32", L""), dll);
    EXPECT_EQ(reg_string(root, kCls + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
    EXPECT_EQ(reg_string(root, kCls, L""), L"Tarnel 岚舟拼音");
    EXPECT_EQ(reg_dword(root, kLp, L"Enable"), 1u);
    EXPECT_TRUE(reg_key_exists(root, kTip + L"\\Category\\Item\\" + kClsid + L"\\{34745C63-B2F0-4784-8B67-5E12C8701A31}"));
  }
  EXPECT_TRUE(reg_key_exists(HKEY_CURRENT_USER, kCls + L"\\Implemented Categories\\{36C679D9-696D-4A1B-9D8B-313E62CD3C30}"));
  EXPECT_EQ(reg_string(HKEY_LOCAL_MACHINE, kTip, L"IconFile"), dll);

  // The profile is known to TSF.
  {
    // Asks TSF's own profiles object instead of reading the registry, so the check shows that TSF
    // understands the written keys.
    ComPtr<ITfInputProcessorProfiles> profiles;
    ASSERT_EQ(CoCreateInstance(CLSID_TF_InputProcessorProfiles, nullptr, CLSCTX_INPROC_SERVER,
                               IID_ITfInputProcessorProfiles, profiles.put_void()),
              S_OK);
    BOOL enabled = FALSE;
    EXPECT_EQ(profiles->IsEnabledLanguageProfile(guids::CLSID_TextService, 0x0804, guids::TextServiceProfile, &enabled),
              S_OK);
    EXPECT_TRUE(enabled);
  }

  // The registered class is created through COM and works.
  {
    ComPtr<ITfTextInputProcessor> tip;
    ASSERT_EQ(CoCreateInstance(guids::CLSID_TextService, nullptr, CLSCTX_INPROC_SERVER, IID_ITfTextInputProcessor,
                               tip.put_void()),
              S_OK);
    // Activates a real thread manager to obtain a client id, so the text service's Activate runs
    // its full path rather than the no-op taken with a null manager.
    ComPtr<ITfThreadMgr> tm;
    ASSERT_EQ(CoCreateInstance(CLSID_TF_ThreadMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ITfThreadMgr, tm.put_void()),
              S_OK);
    TfClientId tid = 0;
    ASSERT_EQ(tm->Activate(&tid), S_OK);
    EXPECT_EQ(tip->Activate(tm.get(), tid), S_OK);
    EXPECT_EQ(tip->Deactivate(), S_OK);
    // The text service is deactivated first, then the thread manager it was given.
    tm->Deactivate();
  }

  // We own the keyboard layout key; the older installation names the previous owner.
  const std::wstring other = L"{81D4E9C9-1D3B-41BC-9E6C-4B40BF79E35E}";
  // The size is in bytes and includes the terminating null: a 38-character GUID string gives (38 +
  // 1) * 2 = 78.
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kAsm.c_str(), L"Default", REG_SZ, kClsid.c_str(),
                            DWORD((kClsid.size() + 1) * 2)),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\MorvelIME", L"AsmPrevDefault", REG_SZ, other.c_str(),
                            DWORD((other.size() + 1) * 2)),
            ERROR_SUCCESS);
  const auto unreg = regsvr32(L"/s /u");
  ASSERT_EQ(unreg.exit_code, 0u) << unreg.err;
  EXPECT_NE(unreg.err.find("[unregister] restored Assemblies layout key to previous IME: " +
                           from_wide(other)),
            std::string::npos)
      << unreg.err;
  // The Default value must now name the planted owner rather than this class.
  EXPECT_EQ(reg_string(HKEY_CURRENT_USER, kAsm, L"Default"), other);
  EXPECT_EQ(reg_dword(HKEY_CURRENT_USER, kAsm, L"KeyboardLayout"), 0x08040804u);
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    EXPECT_FALSE(reg_key_exists(root, kTip));
    EXPECT_FALSE(reg_key_exists(root, kCls));
  }
  EXPECT_FALSE(reg_key_exists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\MorvelIME"));
}

// Another program registered under the same class id, per user or per
// machine: the service program and regsvr32 neither overwrite nor remove its
// keys, and say so; this program's own keys in the other hive still go.
TEST_F(RegistrationRoundTrip, AnotherProgramsClassIsNeitherTakenOverNorRemoved) {
  // In turn for each hive, another DLL's class is planted there. Registration through both the
  // service program and regsvr32 must refuse and leave that class untouched. Status must report
  // it, and unregistration must remove only this program's keys from the other hive.
  const std::wstring foreign = L"C:\\Program Files\\Other IME\\other_tip.dll";
  const std::wstring program = quoted(bin_file(L"tarnel_tsfsvc.exe"));
  const std::string refused = "class registered to another DLL, nothing written: ";
  auto set_text = [](HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& text) {
    ASSERT_EQ(RegSetKeyValueW(root, path.c_str(), name, REG_SZ, text.c_str(), DWORD((text.size() + 1) * 2)),
              ERROR_SUCCESS);
  };
  RegDeleteKeyW(HKEY_CURRENT_USER, kAsm.c_str());  // no keyboard-layout owner to hand back
  for (HKEY planted : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    const HKEY other = planted == HKEY_CURRENT_USER ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    const std::string hive = planted == HKEY_CURRENT_USER ? "HKCU" : "HKLM";
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      // Each round starts with neither hive holding the TIP or class keys, so leftovers from the
      // previous round do not count.
      RegDeleteTreeW(root, kTip.c_str());
      RegDeleteTreeW(root, kCls.c_str());
    }
    // A null value name writes the key's default value, which reg_string reads back under L"".
    set_text(planted, kCls + L"\\InprocServer32", nullptr, foreign);
    set_text(planted, kCls, nullptr, L"Other IME");
    set_text(planted, kLp, L"Description", L"Other IME");

    const auto reg = run_process(program + L" --register");
    EXPECT_EQ(reg.exit_code, 10u) << hive << reg.err;
    EXPECT_NE(reg.err.find("[register] FAIL: " + refused + hive + "\\" + from_wide(kCls) +
                           "\\InprocServer32 names " + from_wide(foreign)),
              std::string::npos)
        << hive << reg.err;
    const auto reg32 = regsvr32(L"/s");
    // The test only checks that regsvr32's exit code is non-zero and takes the reason from the
    // DLL's output.
    EXPECT_NE(reg32.exit_code, 0u) << hive << reg32.err;
    EXPECT_NE(reg32.err.find("[register_export] DllRegisterServer FAIL: " + refused), std::string::npos)
        << hive << reg32.err;
    // --status tells this apart from a registration cut off or never made.
    const auto status = run_process(program + L" --status");
    EXPECT_EQ(status.exit_code, 15u) << hive << status.err;
    EXPECT_EQ(status.err, "[status] class registered to another DLL: " + hive + "\\" + from_wide(kCls) +
                              "\\InprocServer32 names " + from_wide(foreign) + "\n")
        << hive;
    EXPECT_NE(status.out.find("\"class_registered_to_another_dll\": "), std::string::npos) << hive << status.out;
    // The planted values must be unchanged and no IconFile may have been added, which shows
    // nothing was written into the foreign key.
    EXPECT_EQ(reg_string(planted, kCls + L"\\InprocServer32", L""), foreign) << hive;
    EXPECT_EQ(reg_string(planted, kCls, L""), L"Other IME") << hive;
    EXPECT_EQ(reg_string(planted, kLp, L"IconFile"), std::nullopt) << hive;
    EXPECT_FALSE(reg_key_exists(other, kCls)) << hive;
    EXPECT_FALSE(reg_key_exists(other, kTip)) << hive;

    // This program's keys in the other hive (as an earlier registration left them).
    set_text(other, kCls + L"\\InprocServer32", nullptr, bin_file(L"tarnel_ime_tsf.dll"));
    set_text(other, kLp, L"Description", L"Tarnel 岚舟拼音");
    const auto unreg = run_process(program + L" --unregister");
    EXPECT_EQ(unreg.exit_code, 14u) << hive << unreg.err;
    EXPECT_NE(unreg.out.find("[unregister] DONE: this installation's keys removed; 2 key(s) of another DLL left in "
                             "place"),
              std::string::npos)
        << hive << unreg.out;
    EXPECT_EQ(unreg.out.find("[unregister] OK"), std::string::npos) << hive << unreg.out;
    EXPECT_EQ(unreg.err.find("()"), std::string::npos) << "no keyboard-layout owner, nothing said: " << unreg.err;
    EXPECT_NE(unreg.err.find("[unregister] left " + hive + "\\" + from_wide(kCls) +
                             ": the class id belongs to another DLL (" + from_wide(foreign) + ")"),
              std::string::npos)
        << hive << unreg.err;
    EXPECT_FALSE(reg_key_exists(other, kCls)) << hive;
    EXPECT_FALSE(reg_key_exists(other, kTip)) << hive;

    // Unlike the service program, regsvr32 unregistration exits with 0 even when foreign keys are
    // left in place.
    const auto unreg32 = regsvr32(L"/s /u");
    EXPECT_EQ(unreg32.exit_code, 0u) << hive << unreg32.err;
    EXPECT_NE(unreg32.err.find("[register_export] DllUnregisterServer done: 2 key(s) of another DLL left in place"),
              std::string::npos)
        << hive << unreg32.err;
    EXPECT_EQ(unreg32.err.find("()"), std::string::npos) << unreg32.err;
    EXPECT_EQ(reg_string(planted, kCls + L"\\InprocServer32", L""), foreign) << hive;
    EXPECT_EQ(reg_string(planted, kLp, L"Description"), L"Other IME") << hive;
    // Removes the planted foreign keys, so the next round and the final registration start with no
    // class keys.
    RegDeleteTreeW(planted, kTip.c_str());
    RegDeleteTreeW(planted, kCls.c_str());
  }
  // Without the other program, registration works again.
  const auto reg = regsvr32(L"/s");
  EXPECT_EQ(reg.exit_code, 0u) << reg.err;
  EXPECT_EQ(regsvr32(L"/s /u").exit_code, 0u);
}

// DllInstall is called with a null command line: TRUE registers and FALSE unregisters, and the
// checks cover keys in both hives.
TEST_F(RegistrationRoundTrip, DllInstallRegistersAndUninstallUnregisters) {
  ASSERT_EQ(install_(TRUE, nullptr), S_OK);
  EXPECT_TRUE(reg_key_exists(HKEY_CURRENT_USER, kTip));
  ASSERT_EQ(install_(FALSE, nullptr), S_OK);
  EXPECT_FALSE(reg_key_exists(HKEY_CURRENT_USER, kTip));
  EXPECT_FALSE(reg_key_exists(HKEY_LOCAL_MACHINE, kCls));
}

// The profile step initialises COM for itself only: a thread that is already
// multithreaded keeps its apartment, a thread without COM gets none left behind.
TEST_F(RegistrationRoundTrip, ProfileStepLeavesTheCallersApartmentAsItWas) {
  // The text constants are parsed into the Guids passed to the profile step; value() requires that
  // parsing succeed.
  const Guid clsid = parse_guid(kClsidText).value();
  const Guid profile = parse_guid(kProfileText).value();
  const std::string dll = from_wide(bin_file(L"tarnel_ime_tsf.dll"));
  // On a thread already in the multithreaded apartment, a second CoInitializeEx after the call
  // must return S_FALSE, which shows the apartment survived. The two CoUninitialize calls balance
  // the two successful initialisations.
  std::thread multithreaded([&] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    register_tsf_profile(clsid, profile, dll);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE) << "the apartment was torn down";
    CoUninitialize();
    CoUninitialize();
  });
  multithreaded.join();
  // On a fresh thread without COM, CoInitializeEx after the call must return S_OK, which means the
  // profile step left nothing initialised. One CoUninitialize balances that call.
  std::thread without_com([&] {
    const Status s = register_tsf_profile(clsid, profile, dll);
    EXPECT_TRUE(s.ok()) << s.error;
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK) << "COM was left initialised";
    CoUninitialize();
  });
  without_com.join();
}

}  // namespace
}  // namespace tarnel
