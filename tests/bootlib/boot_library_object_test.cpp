// The COM object over a recording device: every slot reaches the device with its arguments,
// pointer checks happen before the device is touched, Scan output is bounded.

#include "bootlib/boot_library_object.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "bootlib/module_lifetime.h"
#include "tests/bootlib/raw_slots.h"

namespace {

using namespace bootlib_test;
using castorel::HResult;

// Puts a recording device behind the COM object and checks what crosses between the two. The
// fixture hands the device over to the object but keeps a raw pointer to it; a test sets the
// device's answers through that pointer, calls the object by vtable slot, and compares HRESULTs,
// out values and the call log. The log and the destroyed flag belong to the fixture, so they can
// still be read once the object has deleted its device. An empty log is the proof that a call was
// answered without reaching the device.
std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
  return text;
}

// Records each call as text and answers from its fields.
class RecordingDevice final : public castorel::BootLibrary {
 public:
  RecordingDevice(std::vector<std::string>& log, bool& destroyed) : m_log(log), m_destroyed(destroyed) {}
  ~RecordingDevice() override { m_destroyed = true; }

  // Each method returns this after logging its call, so a failing value still leaves a log entry
  // and written out values.
  HResult hr = S_OK;
  std::int32_t errorCode = 0;
  std::int32_t handle = 0x42;
  std::uint32_t word = 0x270B0A40;
  std::function<void()> throwing;                // runs first in every call when set
  std::function<void(char** names)> scanAnswer;  // fills the device-side table

  HResult Close(std::int32_t h) override { return Record("Close " + Hex(h)); }
  HResult Open(const char* name, std::int32_t* h) override {
    *h = handle;
    // Building the text needs a non-null name, and the line above a non-null handle; the
    // missing-pointer test relies on the object checking both first.
    return Record(std::string("Open ") + name);
  }
  // The value comes before the address here, while WriteBlock takes the address first. Both are
  // 32-bit integers, so a swap would compile; the "@" before the address in the log makes it
  // visible.
  HResult WriteWord(std::int32_t h, std::uint32_t value, std::uint32_t address, std::int32_t* error) override {
    *error = errorCode;
    return Record("WriteWord " + Hex(h) + " " + Hex(value) + " @" + Hex(address));
  }
  HResult WriteBlock(std::int32_t h, std::uint32_t address, const std::uint8_t* bytes, std::int32_t count,
                     std::int32_t* error) override {
    *error = errorCode;
    std::string data;
    // Hex does not pad, so the bytes DE AD 01 are logged as "DEAD1".
    for (int i = 0; i < count; ++i) data += Hex(bytes[i]);
    return Record("WriteBlock " + Hex(h) + " @" + Hex(address) + " " + data);
  }
  HResult ReadWord(std::int32_t h, std::uint32_t* value, std::uint32_t address, std::int32_t* error) override {
    *value = word;
    *error = errorCode;
    return Record("ReadWord " + Hex(h) + " @" + Hex(address));
  }
  HResult Go(std::int32_t h, std::uint32_t address, std::int32_t* error) override {
    *error = errorCode;
    return Record("Go " + Hex(h) + " @" + Hex(address));
  }
  HResult Scan(char** names) override {
    // The table is filled before Record runs, so a Scan that throws may already have changed the
    // device-side entries.
    if (scanAnswer) scanAnswer(names);
    return Record("Scan");
  }

 private:
  HResult Record(std::string call) {
    // Out values are already written at this point. A throw leaves before the log entry is added
    // and before hr is returned.
    if (throwing) throwing();
    m_log.push_back(std::move(call));
    return hr;
  }
  std::vector<std::string>& m_log;
  bool& m_destroyed;
};

class BootLibraryObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto device = std::make_unique<RecordingDevice>(log, destroyed);
    // Taken before the move below, which empties the unique_ptr. The pointer is valid only while
    // the object lives.
    m_device = device.get();
    ASSERT_EQ(castorel::CreateBootLibraryObject(std::move(device), IID_IBootLibrary, reinterpret_cast<void**>(&object)),
              S_OK);
  }
  void TearDown() override {
    // Gives back the reference from creation. A test that drops the last reference itself must set
    // object to null, or this would release a deleted object.
    if (object) object->Release();
  }
  RecordingDevice& Device() { return *m_device; }

  std::vector<std::string> log;
  bool destroyed = false;
  IBootLibrary* object = nullptr;

 private:
  RecordingDevice* m_device = nullptr;
};

TEST_F(BootLibraryObjectTest, EachSlotReachesTheDeviceWithItsArgumentsAndAnswers) {
  std::int32_t handle = 0;
  EXPECT_EQ(CallOpen(object, "\\usb\\COM9", &handle), S_OK);
  EXPECT_EQ(handle, 0x42);

  // The device's error code travels through its own out parameter, apart from the HRESULT: the
  // call answers S_OK although the device reports 0xE001.
  Device().errorCode = 0xE001;
  // Starts at a value the device never answers, so the check shows that the slot wrote it.
  std::int32_t error = -7;
  EXPECT_EQ(CallWriteWord(object, 0x42, 0x00480100, 0xFFFFFF60, &error), S_OK);
  EXPECT_EQ(error, 0xE001);

  Device().errorCode = 0;
  const std::uint8_t bytes[] = {0xDE, 0xAD, 0x01};
  EXPECT_EQ(CallWriteBlock(object, 0x42, 0x00202000, bytes, 3, &error), S_OK);
  // The variable still held 0xE001 from the previous call, so a zero must be written too, not only
  // failures.
  EXPECT_EQ(error, 0);

  std::uint32_t value = 0;
  EXPECT_EQ(CallReadWord(object, 0x42, &value, 0xFFFFF240, &error), S_OK);
  EXPECT_EQ(value, 0x270B0A40u);

  EXPECT_EQ(CallGo(object, 0x42, 0x00202000, &error), S_OK);
  ScanTable table;
  EXPECT_EQ(CallScan(object, table.names), S_OK);
  EXPECT_EQ(CallClose(object, 0x42), S_OK);

  const std::vector<std::string> expected = {"Open \\usb\\COM9",
                                             "WriteWord 42 480100 @FFFFFF60",
                                             "WriteBlock 42 @202000 DEAD1",
                                             "ReadWord 42 @FFFFF240",
                                             "Go 42 @202000",
                                             "Scan",
                                             "Close 42"};
  EXPECT_EQ(log, expected);
}

TEST_F(BootLibraryObjectTest, FailingHResultsPassThroughUnchanged) {
  Device().hr = static_cast<HResult>(0x80070005);
  std::int32_t handle = 0;
  std::int32_t error = 0;
  std::uint32_t value = 0;
  EXPECT_EQ(CallOpen(object, "COM9", &handle), static_cast<HRESULT>(0x80070005));
  EXPECT_EQ(CallReadWord(object, 1, &value, 0, &error), static_cast<HRESULT>(0x80070005));
  EXPECT_EQ(CallClose(object, 1), static_cast<HRESULT>(0x80070005));
}

TEST_F(BootLibraryObjectTest, UnusedSlotsAnswerNotImplementedWithoutTouchingTheDevice) {
  // These are the gaps between the used positions 7 to 9, 12, 13, 17 and 18. They are called with
  // the object pointer alone; under 32-bit stdcall the callee removes its arguments, so a slot
  // declared with more would upset the stack.
  for (int slot : {10, 11, 14, 15, 16}) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(CallUnused(object, slot), E_NOTIMPL);
  }
  EXPECT_TRUE(log.empty());
}

TEST_F(BootLibraryObjectTest, MissingPointersAreRefusedBeforeTheDevice) {
  std::int32_t handle = 0;
  std::int32_t error = 0;
  std::uint32_t value = 0;
  const std::uint8_t byte = 0;
  struct Case {
    const char* what;
    std::function<HRESULT()> call;
  };
  // Each case leaves out exactly one pointer and passes the others valid, so E_POINTER can only
  // come from the one named.
  const Case cases[] = {
      {"Open without name", [&] { return CallOpen(object, nullptr, &handle); }},
      {"Open without handle", [&] { return CallOpen(object, "COM9", nullptr); }},
      {"WriteWord without error", [&] { return CallWriteWord(object, 1, 0, 0, nullptr); }},
      {"WriteBlock without bytes", [&] { return CallWriteBlock(object, 1, 0, nullptr, 4, &error); }},
      {"WriteBlock without error", [&] { return CallWriteBlock(object, 1, 0, &byte, 1, nullptr); }},
      {"ReadWord without value", [&] { return CallReadWord(object, 1, nullptr, 0, &error); }},
      {"ReadWord without error", [&] { return CallReadWord(object, 1, &value, 0, nullptr); }},
      {"Go without error", [&] { return CallGo(object, 1, 0, nullptr); }},
      {"Scan without table", [&] { return CallScan(object, nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), E_POINTER);
  }
  EXPECT_TRUE(log.empty());
}

TEST_F(BootLibraryObjectTest, ExceptionsOfTheDeviceBecomeHResults) {
  std::int32_t error = 0;
  // std::bad_alloc is itself a std::exception, so a general handler placed ahead of its own would
  // turn this answer into E_FAIL.
  Device().throwing = [] { throw std::bad_alloc(); };
  EXPECT_EQ(CallGo(object, 1, 0x202000, &error), E_OUTOFMEMORY);
  Device().throwing = [] { throw std::runtime_error("port gone"); };
  EXPECT_EQ(CallGo(object, 1, 0x202000, &error), E_FAIL);
  ScanTable table;
  EXPECT_EQ(CallScan(object, table.names), E_FAIL);
  // The entry pointed at a buffer before the call, so null shows that the object ended the list on
  // the failure path as well.
  EXPECT_EQ(table.names[0], nullptr);  // a caller ignoring the failure sees no device
}

TEST_F(BootLibraryObjectTest, ScanCopiesNamesInOrderAndEndsTheListWithNull) {
  Device().scanAnswer = [](char** names) {
    std::strcpy(names[0], "\\usb\\COM9");
    std::strcpy(names[1], "\\usb\\ARM0");
    names[2] = nullptr;
  };
  ScanTable table;
  // Remembered before the call, because the table itself is what Scan may change.
  char* const third = table.names[3];
  ASSERT_EQ(CallScan(object, table.names), S_OK);
  EXPECT_STREQ(table.names[0], "\\usb\\COM9");
  EXPECT_STREQ(table.names[1], "\\usb\\ARM0");
  EXPECT_EQ(table.names[2], nullptr);
  EXPECT_EQ(table.names[3], third);  // entries after the terminator are left alone
  EXPECT_TRUE(table.GuardsIntact());
}

TEST_F(BootLibraryObjectTest, ScanNeverWritesMoreThan255CharactersAndANul) {
  // Static, so the lambda can use it without a capture and its characters outlive the device call,
  // until the object has copied them.
  static const std::string longName(1000, 'L');
  Device().scanAnswer = [](char** names) {
    std::memset(names[0], 'A', 256);                 // a full buffer without terminator
    // Replaces the pointer instead of filling the buffer. The object has to follow the new pointer
    // and copy from it; handing it on would give the caller 1000 characters instead of 255.
    names[1] = const_cast<char*>(longName.c_str());  // a name of the device's own
    names[2] = nullptr;
  };
  ScanTable table;
  ASSERT_EQ(CallScan(object, table.names), S_OK);
  EXPECT_EQ(std::string(table.names[0]), std::string(255, 'A'));
  EXPECT_EQ(std::string(table.names[1]), std::string(255, 'L'));
  EXPECT_EQ(table.names[2], nullptr);
  EXPECT_TRUE(table.GuardsIntact());
}

TEST_F(BootLibraryObjectTest, ScanWithTwentyNamesFillsEveryBufferAndWritesNothingBeyond) {
  Device().scanAnswer = [](char** names) {
    // All 20 entries are used and no null follows. The caller's table has a 21st entry holding the
    // sentinel's address, and GuardsIntact fails if a terminator is written there.
    for (int i = 0; i < 20; ++i) std::snprintf(names[i], 256, "\\usb\\ARM%d", i);
  };
  ScanTable table;
  ASSERT_EQ(CallScan(object, table.names), S_OK);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(std::string(table.names[i]), "\\usb\\ARM" + std::to_string(i));
  EXPECT_TRUE(table.GuardsIntact());
}

TEST_F(BootLibraryObjectTest, AnswersForItsThreeInterfacesOnly) {
  for (const IID* iid : {&IID_IUnknown, &IID_IDispatch, &IID_IBootLibrary}) {
    void* other = nullptr;
    ASSERT_EQ(object->QueryInterface(*iid, &other), S_OK);
    // One pointer serves all three interfaces, which is also what makes the cast from void* on the
    // next line valid.
    EXPECT_EQ(other, static_cast<void*>(object));
    // Each successful query adds a reference; without this the release in TearDown would not be
    // the last one.
    static_cast<IUnknown*>(other)->Release();
  }
  // Starts non-null, so the check below proves that a refused query clears the pointer.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(object->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);

  UINT typeInfos = 7;
  EXPECT_EQ(object->GetTypeInfoCount(&typeInfos), S_OK);
  EXPECT_EQ(typeInfos, 0u);
}

TEST_F(BootLibraryObjectTest, LastReleaseDestroysTheDeviceAndAllowsUnloading) {
  // The fixture's object keeps the module in use. The answer covers the whole process, so an
  // object left over from an earlier test would make the last check fail.
  EXPECT_FALSE(castorel::module_lifetime::CanUnload());
  object->AddRef();
  // Two references are held here, so this one only brings the count back to one and the device
  // must survive it.
  object->Release();
  EXPECT_FALSE(destroyed);
  object->Release();
  object = nullptr;
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(castorel::module_lifetime::CanUnload());
}

}  // namespace
