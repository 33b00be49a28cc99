// CastorelBoot.dll as the program reaches it: registered in the machine's class key, created
// through COM, called by vtable position, and driven by the programming thread. No device is
// attached here; the runs against the simulated chip are in simulator_run_test.cpp.

#include <windows.h>
#include <objbase.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "samba/com_boot_library.h"
#include "samba/com_error.h"
#include "common/result_codes.h"
#include "tests/bootlib/raw_slots.h"
#include "tests/bootlib/test_support.h"

namespace {

using namespace bootlib_test;
using castorel::ComBootLibrary;
using castorel::ComError;
namespace DeviceError = castorel::DeviceError;

// Tests the boot library through COM, from its registry entry up to the thread that uses it. A
// global environment registers the DLL before the first test; a test that unregisters it must
// register it again, since the later ones share that machine-wide state. The creation tests put a
// class factory of their own in front of the DLL and check whether ComBootLibrary turns a failing
// step into a ComError or an empty object. The others use the real object, by slot, through the
// wrapper or from the programming thread, and compare HRESULTs, device error codes and page
// events.
const std::wstring kClassKey = L"Software\\Classes\\CLSID\\{E5613594-5C29-4F8A-8AFF-AE7F0721D52D}";

// The test's own thread is a single-threaded apartment with the server registered, as the
// program's user-interface thread would find it.
class RegisteredServer : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(m_apartment.Hr()));
    // Writes below HKEY_LOCAL_MACHINE, so the test process needs the rights for that. A failure
    // here is fatal, as nearly all tests need the class.
    ASSERT_EQ(CallServerExport("DllRegisterServer"), S_OK);
    // Port settings of the machine must not add devices to these tests.
    SetEnvironmentVariableW(L"CASTOREL_SAMBA_PORTS", L"");
  }

 private:
  ComApartment m_apartment;
};
// Runs during static initialisation, before the tests start. GoogleTest takes ownership of the
// environment and deletes it; the variable exists only to make the call happen.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new RegisteredServer);

std::wstring ReadString(HKEY root, const std::wstring& key, const wchar_t* name) {
  wchar_t value[1024] = {};
  // The size is in bytes, not characters, and holds one character back so that the zeroed array
  // always ends the text. An absent key, an absent value or a text that does not fit all come back
  // as "<missing>".
  DWORD bytes = sizeof value - sizeof(wchar_t);
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &bytes) != ERROR_SUCCESS)
    return L"<missing>";
  return value;
}

TEST(Registration, WritesTheMachineWideClassKeyWithThePathAndThreadingModel) {
  const std::wstring server = kClassKey + L"\\InprocServer32";
  // A null name reads the key's default value, which holds the DLL path. The comparison ignores
  // case, because Windows paths that differ only in case name the same file.
  EXPECT_EQ(CompareStringOrdinal(ReadString(HKEY_LOCAL_MACHINE, server, nullptr).c_str(), -1, BootDllPath().c_str(), -1,
                                 TRUE),
            CSTR_EQUAL)
      << "registered path: " << testing::PrintToString(ReadString(HKEY_LOCAL_MACHINE, server, nullptr));
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, server, L"ThreadingModel"), L"Both");
  HKEY perUser = nullptr;
  // A per-user key would take precedence over the machine-wide one in the merged class view, so it
  // must not exist.
  EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, kClassKey.c_str(), 0, KEY_READ, &perUser), ERROR_SUCCESS);
}

TEST(Registration, AnUnregisteredClassFailsCreationUntilRegisteredAgain) {
  ASSERT_EQ(CallServerExport("DllUnregisterServer"), S_OK);
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kClassKey + L"\\InprocServer32", nullptr), L"<missing>");
  EXPECT_EQ(CallServerExport("DllUnregisterServer"), S_OK);  // nothing left to remove is fine
  try {
    ComBootLibrary::Create();
    ADD_FAILURE() << "created an unregistered class";
  } catch (const ComError& error) {
    EXPECT_TRUE(FAILED(error.Hr()));
  }
  // Must come before the end of the test: the later tests create the class from this registration.
  ASSERT_EQ(CallServerExport("DllRegisterServer"), S_OK);
  EXPECT_FALSE(ComBootLibrary::Create()->IsEmpty());
}

// The creation path's failures, provoked by a class object of the test's own that stands in
// for the DLL under the same class ID for the length of one test.
struct StandInBehaviour {
  HRESULT create = S_OK;  // the factory's answer
  HRESULT run = S_OK;     // IRunnableObject::Run, when offered
  bool runnable = false;
  HRESULT queryBootLibrary = E_NOINTERFACE;  // the answer to the IBootLibrary query
};

std::atomic<int> liveStandIns{0};

class StandIn final : public IRunnableObject {
 public:
  explicit StandIn(const StandInBehaviour& behaviour) : m_behaviour(behaviour) { ++liveStandIns; }
  ~StandIn() { --liveStandIns; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    *object = nullptr;
    // IRunnableObject is offered only on request. OleRun treats an object without it as running
    // already and succeeds, so Run is reached only when runnable is true.
    if (iid == IID_IUnknown || (iid == IID_IRunnableObject && m_behaviour.runnable)) {
      *object = static_cast<IRunnableObject*>(this);
      AddRef();
      return S_OK;
    }
    // No pointer goes with this answer, not even with S_OK. The cases that set S_OK fail at an
    // earlier step, so their expected HRESULT cannot have come from this query.
    if (iid == IID_IBootLibrary) return m_behaviour.queryBootLibrary;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is copied first, because the member is gone after the delete.
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetRunningClass(CLSID* clsid) override {
    *clsid = CLSID_BootLibrary;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Run(IBindCtx*) override { return m_behaviour.run; }
  BOOL STDMETHODCALLTYPE IsRunning() override { return FALSE; }
  HRESULT STDMETHODCALLTYPE LockRunning(BOOL, BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetContainedObject(BOOL) override { return S_OK; }

 private:
  StandInBehaviour m_behaviour;
  // Starts with the creator's reference, which CreateInstance drops again after its query.
  std::atomic<ULONG> m_references{1};
};

class StandInFactory final : public IClassFactory {
 public:
  explicit StandInFactory(const StandInBehaviour& behaviour) : m_behaviour(behaviour) {
    // While this registration stands, COM finds this class object before it looks up the DLL in
    // the registry. The cookie is needed to revoke it.
    EXPECT_EQ(CoRegisterClassObject(CLSID_BootLibrary, this, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie),
              S_OK);
  }
  ~StandInFactory() { CoRevokeClassObject(m_cookie); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  // The factory lives on the test's stack, so its lifetime follows the scope and not a count.
  // Release must never delete it; the destructor revokes the registration instead.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID iid, void** object) override {
    *object = nullptr;
    if (FAILED(m_behaviour.create)) return m_behaviour.create;
    auto* created = new StandIn(m_behaviour);
    const HRESULT hr = created->QueryInterface(iid, object);
    // After a successful query the caller holds the only reference. After a failed one this
    // release destroys the object at once.
    created->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  StandInBehaviour m_behaviour;
  DWORD m_cookie = 0;
};

TEST(CreationPath, AFailingStepRaisesItsHResult) {
  struct Case {
    const char* what;
    StandInBehaviour behaviour;
    HRESULT expected;
  };
  // The values are create, run, runnable and queryBootLibrary, in that order. The second case
  // needs runnable set, or OleRun would succeed without calling Run.
  const Case cases[] = {
      {"creation refused", {E_OUTOFMEMORY, S_OK, false, E_NOINTERFACE}, E_OUTOFMEMORY},
      {"OleRun fails", {S_OK, CO_E_SERVER_EXEC_FAILURE, true, S_OK}, CO_E_SERVER_EXEC_FAILURE},
      {"the query fails otherwise", {S_OK, S_OK, false, E_UNEXPECTED}, E_UNEXPECTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandInFactory factory(c.behaviour);
    try {
      ComBootLibrary::Create();
      ADD_FAILURE() << "no COM error";
    } catch (const ComError& error) {
      EXPECT_EQ(error.Hr(), c.expected);
    }
    EXPECT_EQ(liveStandIns, 0) << "the object was not released";
  }
}

// E_NOINTERFACE is the one failure that is not raised: creation gives a wrapper without an
// interface, and calls on it answer E_POINTER.
TEST(CreationPath, ENoInterfaceFromAnyStepLeavesAnEmptyObject) {
  struct Case {
    const char* what;
    StandInBehaviour behaviour;
  };
  const Case cases[] = {
      {"creation", {E_NOINTERFACE, S_OK, false, S_OK}},
      {"OleRun", {S_OK, E_NOINTERFACE, true, S_OK}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandInFactory factory(c.behaviour);
    try {
      const std::unique_ptr<ComBootLibrary> library = ComBootLibrary::Create();
      EXPECT_TRUE(library->IsEmpty());
      std::int32_t handle = 0;
      EXPECT_EQ(library->Open("\\usb\\COM9", &handle), E_POINTER);
    } catch (const ComError& error) {
      ADD_FAILURE() << "COM error 0x" << std::hex << static_cast<unsigned>(error.Hr());
    }
    // The library went out of scope with the try block, so this covers what the wrapper held as
    // well as what Create held.
    EXPECT_EQ(liveStandIns, 0) << "the object was not released";
  }
}

TEST(CreationPath, AClassWithoutTheInterfaceFailsEveryCallWithEPointer) {
  // The default behaviour creates and runs without error and answers E_NOINTERFACE only to the
  // last query.
  StandInFactory factory(StandInBehaviour{});
  const std::unique_ptr<ComBootLibrary> library = ComBootLibrary::Create();
  ASSERT_TRUE(library->IsEmpty());
  // Checked while the wrapper is still alive, so the IUnknown has to be released inside Create and
  // not by the wrapper's destructor.
  EXPECT_EQ(liveStandIns, 0) << "the IUnknown was kept";

  std::int32_t handle = 0;
  std::int32_t error = 0;
  std::uint32_t value = 0;
  char buffer[256];
  char* names[] = {buffer, nullptr};
  // All pointers passed from here on are valid, so E_POINTER comes from the empty wrapper and not
  // from an argument.
  EXPECT_EQ(library->Open("\\usb\\COM9", &handle), E_POINTER);
  EXPECT_EQ(library->ReadWord(1, &value, 0xFFFFF240, &error), E_POINTER);
  EXPECT_EQ(library->WriteWord(1, 0, 0, &error), E_POINTER);
  EXPECT_EQ(library->WriteBlock(1, 0, reinterpret_cast<const std::uint8_t*>(buffer), 1, &error), E_POINTER);
  EXPECT_EQ(library->Go(1, 0x202000, &error), E_POINTER);
  EXPECT_EQ(library->Scan(names), E_POINTER);
  EXPECT_EQ(library->Close(1), E_POINTER);
}

// The real object, created exactly as a client does, then called by slot.
class RealObject : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(
        CoCreateInstance(CLSID_BootLibrary, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&m_unknown)),
        S_OK);
    ASSERT_EQ(OleRun(m_unknown), S_OK);
    ASSERT_EQ(m_unknown->QueryInterface(IID_IBootLibrary, &object), S_OK);
  }
  void TearDown() override { ReleaseAll(); }
  // Gives back both references, the one from creation and the one from the query. Clearing the
  // pointers lets a test call this early and TearDown call it again without effect.
  void ReleaseAll() {
    if (object) static_cast<IUnknown*>(object)->Release();
    if (m_unknown) m_unknown->Release();
    object = nullptr;
    m_unknown = nullptr;
  }
  void* object = nullptr;

 private:
  IUnknown* m_unknown = nullptr;
};

TEST_F(RealObject, DeviceCallsReportTheirFailureAsAnErrorCode) {
  std::int32_t absent = 0;
  // A USB monitor name nothing answers to still gives a handle; its calls say why they fail.
  ASSERT_EQ(CallOpen(object, "\\usb\\COM8", &absent), S_OK);
  // Far away from the one handle this test has opened, so no device stands behind it.
  const std::int32_t neverOpened = absent + 1000;

  struct Case {
    const char* what;
    std::int32_t handle;
    std::int32_t expected;
  };
  for (const Case& c : {Case{"device absent", absent, DeviceError::kOpenFailed},
                        Case{"unknown handle", neverOpened, DeviceError::kBadHandle}}) {
    SCOPED_TRACE(c.what);
    std::int32_t error = 0;
    std::uint32_t value = 0;
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(CallWriteWord(object, c.handle, 0x00480100, 0xFFFFFF60, &error), S_OK);
    EXPECT_EQ(error, c.expected);
    // Reset before each call, so a code left by the previous call cannot pass for this one's.
    error = 0;
    EXPECT_EQ(CallWriteBlock(object, c.handle, 0x00202000, bytes, 4, &error), S_OK);
    EXPECT_EQ(error, c.expected);
    error = 0;
    EXPECT_EQ(CallReadWord(object, c.handle, &value, 0xFFFFF240, &error), S_OK);
    EXPECT_EQ(error, c.expected);
    error = 0;
    EXPECT_EQ(CallGo(object, c.handle, 0x00202000, &error), S_OK);
    EXPECT_EQ(error, c.expected);
  }
  // The same handle answered kOpenFailed while it was open; after the close it must turn into
  // kBadHandle.
  EXPECT_EQ(CallClose(object, absent), S_OK);
  std::int32_t error = 0;
  std::uint32_t value = 0;
  EXPECT_EQ(CallReadWord(object, absent, &value, 0xFFFFF240, &error), S_OK);
  EXPECT_EQ(error, DeviceError::kBadHandle) << "a closed handle still served";
}

TEST_F(RealObject, UnusedSlotsAnswerNotImplemented) {
  for (int slot : {10, 11, 14, 15, 16}) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(CallUnused(object, slot), E_NOTIMPL);
  }
}

TEST_F(RealObject, ScanWithoutDevicesEndsTheListAtOnce) {
  // A configured port that does not open is no device.
  SetEnvironmentVariableW(L"CASTOREL_SAMBA_PORTS", L"COM8");
  ScanTable table;
  EXPECT_EQ(CallScan(object, table.names), S_OK);
  // The variable belongs to the whole process, so it is put back before the checks and before any
  // later scan.
  SetEnvironmentVariableW(L"CASTOREL_SAMBA_PORTS", L"");
  EXPECT_EQ(table.names[0], nullptr);
  EXPECT_TRUE(table.GuardsIntact());
}

TEST_F(RealObject, TheDllStaysLoadedWhileAnObjectLives) {
  // Takes no reference on the DLL; it is loaded because the fixture has already created an object
  // from it.
  HMODULE dll = GetModuleHandleW(L"CastorelBoot.dll");
  ASSERT_NE(dll, nullptr);
  using CanUnload = HRESULT(STDAPICALLTYPE*)();
  const auto canUnload = reinterpret_cast<CanUnload>(reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")));
  ASSERT_NE(canUnload, nullptr);
  EXPECT_EQ(canUnload(), S_FALSE);

  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(CLSID_BootLibrary, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  ReleaseAll();
  factory->Release();
  // The objects and the class object are released by now, so the server lock is the only thing
  // left to keep the DLL in use.
  EXPECT_EQ(canUnload(), S_FALSE) << "a server lock did not count";

  ASSERT_EQ(CoGetClassObject(CLSID_BootLibrary, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  EXPECT_EQ(canUnload(), S_FALSE) << "a held class object did not count";
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory->Release();
  // Objects, class object and lock are all gone. The answer counts the whole process, so this also
  // needs every earlier test to have released its objects.
  EXPECT_EQ(canUnload(), S_OK);
}

// Each thread creates and uses its own object, whatever its apartment: the programming worker
// is a single-threaded apartment, and a multithreaded one must not need a proxy.
TEST(Apartments, AWorkerThreadOfEitherKindGetsAWorkingObject) {
  for (DWORD model : {COINIT_APARTMENTTHREADED, COINIT_MULTITHREADED}) {
    SCOPED_TRACE(model == COINIT_MULTITHREADED ? "multithreaded" : "single-threaded");
    // Both results start as failures, so a worker that returns early, without an apartment, fails
    // the checks below.
    HRESULT scanned = E_FAIL;
    bool empty = true;
    std::thread worker([&] {
      // Declared before the library, so it is destroyed after it: the COM object is released while
      // the apartment still exists.
      ComApartment apartment(model);
      if (FAILED(apartment.Hr())) return;
      try {
        std::unique_ptr<ComBootLibrary> library = ComBootLibrary::Create();
        // An object created in another apartment would need a proxy for IBootLibrary; without one
        // the query fails and the wrapper is empty.
        empty = library->IsEmpty();
        ScanTable table;
        scanned = library->Scan(table.names);
      } catch (const ComError& error) {
        scanned = error.Hr();
      }
    });
    // The worker writes to this frame's variables, so they may be read only after the join.
    worker.join();
    EXPECT_FALSE(empty);
    EXPECT_EQ(scanned, S_OK);
  }
}

// The thread against the real COM server, without a device: each run ends with one
// completion whose codes say what went wrong, and the thread's exit code is the result.
TEST(ProgrammingThread, WithoutADeviceTheRunStopsAfterTheChipIdRead) {
  struct Case {
    const char* what;
    const wchar_t* deviceName;
  };
  for (const Case& c : {Case{"a monitor no longer attached", L"\\usb\\COM8"}, Case{"no device name", nullptr}}) {
    SCOPED_TRACE(c.what);
    RecordingPage page;
    page.deviceName = c.deviceName;
    const DWORD exitCode = page.RunProgrammingThread();
    // Open succeeds even for an absent monitor, so the failure first shows in the error code of
    // the read that follows. It becomes both the thread's exit code and the completion's wParam,
    // while lParam keeps Open's S_OK.
    EXPECT_EQ(exitCode, static_cast<DWORD>(DeviceError::kOpenFailed));
    EXPECT_EQ(page.EventNames(), (std::vector<std::string>{"GET_DEVICE_NAME", "PROGRAMMING_DONE"}));
    const PageEvent* done = page.Find("PROGRAMMING_DONE");
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(static_cast<std::uint32_t>(done->wParam), static_cast<std::uint32_t>(DeviceError::kOpenFailed));
    EXPECT_EQ(static_cast<std::uint32_t>(done->lParam), static_cast<std::uint32_t>(S_OK));  // Open's HRESULT
  }
}

TEST(ProgrammingThread, AnUnregisteredLibraryEndsTheRunWithACOMError) {
  ASSERT_EQ(CallServerExport("DllUnregisterServer"), S_OK);
  RecordingPage page;
  page.deviceName = L"\\usb\\COM9";
  const DWORD exitCode = page.RunProgrammingThread();
  // Placed before the checks on the run, so the class is registered again for later tests whatever
  // they find.
  ASSERT_EQ(CallServerExport("DllRegisterServer"), S_OK);

  EXPECT_EQ(exitCode, 5u);
  // No GET_DEVICE_NAME here: the library is created before the page is asked for a name, so the
  // run ends without that question.
  EXPECT_EQ(page.EventNames(), (std::vector<std::string>{"PROGRAMMING_DONE"}));
  const PageEvent* done = page.Find("PROGRAMMING_DONE");
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->wParam, 5u);
  // Cut to 32 bits first, because FAILED tests the sign of a 32-bit HRESULT and lParam may be
  // wider.
  EXPECT_TRUE(FAILED(static_cast<HRESULT>(static_cast<std::uint32_t>(done->lParam))));
}

}  // namespace
