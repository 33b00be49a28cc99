// The program's document, frame and view in-process: start-up of a new document, the
// registered-message answers, the drive poll, the Bluetooth command's failure path and the
// firmware choice. The device search and the model question are replaced; the drive
// library is a stand-in whose letter the test sets.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/castorel_view.h"
#include "app/main_frame.h"
#include "app/shell_file_operation.h"
#include "app/window_messages.h"
#include "catalogue/castorel_doc.h"
#include "catalogue/device_identification.h"
#include "framework/doc_template.h"
#include "framework/win_app.h"
#include "res/resource.h"
#include "ui_helpers.h"

namespace fs = std::filesystem;
using castorel::InputDeviceInfo;

namespace {

class TestApp : public CWinApp {};
// One application object serves all tests, so each test has to take its template and main window
// out again.
TestApp g_app;

constexpr std::uint16_t kVendor = 0x1234;

// Answers each search with the same fixed list, in the order given; that order matters because the
// first match wins.
class FakeDevices : public castorel::HidDeviceSource {
 public:
  explicit FakeDevices(std::vector<InputDeviceInfo> devices) : m_devices(std::move(devices)) {}
  std::vector<InputDeviceInfo> Devices() const override { return m_devices; }

 private:
  std::vector<InputDeviceInfo> m_devices;
};

// Shows whether the user was asked at all. Both this and the answer are global because the
// document takes the question as a plain function pointer; SetUp resets them.
int g_askCount = 0;
castorel::DeviceType g_answer = castorel::kDeviceVI640;
castorel::DeviceType FakeAsk() {
  ++g_askCount;
  return g_answer;
}

// A device that can be read and matched. Both leading flags have to be true: the tests below clear
// one or the other and expect the device to be passed over.
InputDeviceInfo Hid(std::uint32_t vendor, std::uint32_t product) { return {true, true, vendor, product}; }

// Binary mode keeps the bytes as given, and the temporary stream closes before the function
// returns, so the file can be read at once.
void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// For failure messages only; characters that do not fit into a char are mangled.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The fixed first line, a blank line, then an explanation that names the file or folder.
// The one text of every image that cannot be had, its line feed included.
void ExpectOpenFailure(const std::wstring& text) { EXPECT_EQ(text, L"Cannot open firmware file\n") << Narrow(text); }

// Gives each test a folder of its own with a small set of images and makes it the current folder,
// because the document looks for firmware and updates relative to it. Open then starts the
// program's document, frame and view with the replacements already in place.
class DocumentTest : public ::testing::Test {
 protected:
  // Once for the whole suite, since the application object is shared.
  static void SetUpTestSuite() { g_app.InitInstance(); }

  void SetUp() override {
    m_oldDir = fs::current_path();
    m_dir = fs::temp_directory_path() / ("castorel-doc-" + std::to_string(::GetTickCount()));
    fs::create_directories(m_dir);
    // Must come before the files are written: their paths are relative and would otherwise land in
    // the folder the tests were started from.
    fs::current_path(m_dir);
    // The contents tell the images apart in the checks. The newest version is expected to be
    // current, whatever order the files were written in: the newer VI640 image is written first,
    // the newer VI680 image last.
    WriteFile("firmware/VI640_3_1_2.bin", "abc");
    WriteFile("firmware/VI640_2_9_9.bin", "older");
    WriteFile("firmware/VI680_1_0_0.bin", "680-1");
    WriteFile("firmware/VI680_2_0_1.bin", "680-2");
    WriteFile("updates/BT_1_2_3.DFU", "dfu");
    WriteFile("updates/FP_4_5_6.FPU", "fpu");
    ::SetEnvironmentVariableW(L"CASTOREL_TEST_DRIVE_LETTER", L"E");
    g_askCount = 0;
    g_answer = castorel::kDeviceVI640;
  }

  void TearDown() override {
    // Takes this test's template and main window out of the shared application object before the
    // next test starts.
    g_app.AddDocTemplate(nullptr);
    g_app.SetMainWnd(nullptr);
    // Closing the main frame ends the message loop; no later test may see that.
    MSG quit;
    while (::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    // Windows does not remove a folder that is a process's current one, so the old folder is
    // restored first. The error_code form then keeps a failed clean-up from throwing.
    fs::current_path(m_oldDir);
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
  }

  // Creates document, frame and view as start-up does; null when the new-document step failed.
  CCastorelDoc* Open(std::vector<InputDeviceInfo> devices, const std::wstring& libraryFolder = L"fake-drive\\") {
    const std::wstring folder = libraryFolder.empty() ? std::wstring() : ProgramFolder() + libraryFolder;
    // The factories are stored in the template and run later, in OpenNewDocument. The first one
    // therefore captures the device list and folder by value; references to the parameters and
    // locals would be dangling if it were run again after Open has returned.
    g_app.AddDocTemplate(std::make_unique<CSingleDocTemplate>(
        IDR_MAINFRAME,
        [devices, folder] {
          auto document = std::make_unique<CCastorelDoc>();
          // Source, question and library folder are set before the document is handed over,
          // because the new-document step already uses all three.
          document->SetDeviceSource(std::make_shared<FakeDevices>(devices), kVendor);
          document->SetAskDeviceType(&FakeAsk);
          document->SetLibraryFolder(folder);
          return document;
        },
        [] { return std::make_unique<CMainFrame>(); }, [] { return std::make_unique<CCastorelView>(); }));
    // Callers get a plain pointer they must not delete; the factory gave the document away in a
    // unique_ptr.
    return static_cast<CCastorelDoc*>(g_app.DocTemplate()->OpenNewDocument());
  }

  CMainFrame* Frame() const { return static_cast<CMainFrame*>(g_app.DocTemplate()->Frame()); }
  CCastorelView* View() const { return static_cast<CCastorelView*>(Frame()->GetActiveView()); }
  // Sent straight to the view, as a caller outside the document would do it. For several messages
  // the result is a pointer packed into an LRESULT, which the tests cast back.
  LRESULT Ask(UINT msg, WPARAM wp = 0) const { return ::SendMessageW(View()->m_hWnd, msg, wp, 0); }
  std::wstring Caption() const { return Frame()->GetText(); }

  fs::path m_oldDir;
  fs::path m_dir;
};

// "<null>" keeps a missing image apart from one with zero bytes.
std::string Bytes(const castorel::FirmwareView* view) {
  return view ? std::string(reinterpret_cast<const char*>(view->bytes), static_cast<size_t>(view->count)) : "<null>";
}

TEST_F(DocumentTest, NewDocumentIdentifiesLoadsAndAnswersTheRegisteredMessages) {
  CCastorelDoc* document = Open({Hid(kVendor, 0x640)});
  ASSERT_NE(document, nullptr);
  // The product number alone settled the model, so the user was not asked.
  EXPECT_EQ(g_askCount, 0);
  // The firmware version shows all three numbers, the two update files only the first two:
  // BT_1_2_3 becomes 1.2 and FP_4_5_6 becomes 4.5.
  EXPECT_EQ(Caption(), L"VI640 Fw: 3.1.2 BT: 1.2 FP: 4.5 - Castorel");
  EXPECT_EQ(document->m_drive, L"E:\\");
  EXPECT_TRUE(View()->m_bluetoothButton.IsWindowEnabled());

  EXPECT_EQ(Bytes(reinterpret_cast<const castorel::FirmwareView*>(Ask(castorel::GET_FIRMWARE))), "abc");
  EXPECT_STREQ(reinterpret_cast<const wchar_t*>(Ask(castorel::GET_FW_VERSION)), L"3.1.2");

  // Zero until a name has been set; a null name below brings that state back.
  EXPECT_EQ(Ask(castorel::GET_DEVICE_NAME), 0);
  const wchar_t name[] = L"\\usb\\ARM0";
  EXPECT_EQ(Ask(castorel::SET_DEVICE_NAME, reinterpret_cast<WPARAM>(name)), 1);
  EXPECT_STREQ(reinterpret_cast<const wchar_t*>(Ask(castorel::GET_DEVICE_NAME)), name);
  EXPECT_EQ(Ask(castorel::SET_DEVICE_NAME, 0), 1);
  EXPECT_EQ(Ask(castorel::GET_DEVICE_NAME), 0);
}

TEST_F(DocumentTest, NoMatchingDeviceAsksTheUser) {
  g_answer = castorel::kDeviceVI680;
  // Wrong vendor, unknown product, and a device whose information could not be read.
  CCastorelDoc* document = Open({Hid(0x9999, 0x640), Hid(kVendor, 0x700), {false, true, kVendor, 0x640}});
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(g_askCount, 1);
  // From here the user's answer counts as the model and selects which list of images is used.
  EXPECT_EQ(document->m_deviceType, castorel::kDeviceVI680);
  // Searching backwards from position 0 can only match at the start, so this checks how the
  // caption begins and leaves the rest open.
  EXPECT_EQ(Caption().rfind(L"VI680 Fw: 2.0.1 BT:", 0), 0u) << Caption();
  EXPECT_EQ(Bytes(document->m_firmwareImage.View()), "680-2");
}

TEST_F(DocumentTest, DeviceSearchTakesTheFirstMatch) {
  // Both devices would do; the position in the list decides, not the model.
  EXPECT_EQ(castorel::FindDeviceType({Hid(kVendor, 0x680), Hid(kVendor, 0x640)}, kVendor), castorel::kDeviceVI680);
  // Differs from the next device only in the second flag, which is enough for it to be skipped.
  EXPECT_EQ(castorel::FindDeviceType({{true, false, kVendor, 0x640}, Hid(kVendor, 0x640)}, kVendor),
            castorel::kDeviceVI640);
  EXPECT_FALSE(castorel::FindDeviceType({}, kVendor).has_value());

  struct Case {
    std::wstring text;
    std::optional<std::uint16_t> id;
  };
  // The prefix is optional in either case, and blanks around the number are ignored. A number with
  // more than four digits is refused as a whole, not cut to 16 bits, and a bare prefix or one
  // wrong digit gives no number either.
  for (const Case& c : std::vector<Case>{{L"0x1234", 0x1234},
                                         {L" abCD ", 0xABCD},
                                         {L"0X0eb8", 0x0EB8},
                                         {L"", std::nullopt},
                                         {L"12345", std::nullopt},
                                         {L"0x", std::nullopt},
                                         {L"12g4", std::nullopt}})
    EXPECT_EQ(castorel::ParseVendorId(c.text), c.id) << std::string(c.text.begin(), c.text.end());
}

TEST_F(DocumentTest, MissingDriveLibraryOrExportEndsTheNewDocumentAfterOneMessage) {
  struct Case {
    std::wstring folder;
    std::wstring message;
  };
  // A library planted in the current folder must not be taken for the missing one.
  fs::copy_file(fs::path(ProgramFolder()) / "fake-drive" / "GetNuvraDrives.dll", m_dir / "GetNuvraDrives.dll");
  const std::vector<Case> cases = {
      {L"no-such-folder\\", L"Cannot find library GetNuvraDrives.DLL"},
      {L"fake-drive-noexport\\", L"Cannot find entrypoint \"GetNuvraDriveLetter\" \r in GetNuvraDrives.DLL"},
  };
  for (const Case& c : cases) {
    // A new catcher for each case, in place before start-up, so the count of one holds per case.
    MessageBoxCatcher boxes;
    EXPECT_EQ(Open({Hid(kVendor, 0x640)}, c.folder), nullptr);
    // The box may appear only once messages are handled, so the queue is pumped until it has been
    // caught.
    ASSERT_TRUE(PumpUntil([&] { return !boxes.Boxes().empty(); }));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, c.message);
    EXPECT_EQ(boxes.Boxes()[0].caption, L"Castorel");
    // A failed start leaves neither a main window nor a frame behind that later code could take
    // for a running program.
    EXPECT_EQ(g_app.MainWnd(), nullptr);
    EXPECT_EQ(g_app.DocTemplate()->Frame(), nullptr);
  }
}

TEST_F(DocumentTest, ImageThatCannotBeOpenedIsReportedAndLeavesNoBytes) {
  CCastorelDoc* document = Open({Hid(kVendor, 0x640)});
  ASSERT_NE(document, nullptr);
  // The catalogue was filled at start-up and still lists the file, so selecting entry 1 points at
  // an image that is gone.
  fs::remove("firmware/VI640_2_9_9.bin");
  document->m_catalogue.m_current640 = 1;
  MessageBoxCatcher boxes;
  document->LoadFirmwareImage();
  document->UpdateTitle();
  ASSERT_TRUE(PumpUntil([&] { return !boxes.Boxes().empty(); }));
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  ExpectOpenFailure(boxes.Boxes()[0].text);
  EXPECT_EQ(Ask(castorel::GET_FIRMWARE), 0);  // the earlier image's bytes are gone
  // The caption follows the selection, not the success of the load: it names 2.9.9 although no
  // bytes are held.
  EXPECT_EQ(Caption().rfind(L"VI640 Fw: 2.9.9 ", 0), 0u) << Caption();

  WriteFile("firmware/VI640_2_9_9.bin", "");
  document->LoadFirmwareImage();
  EXPECT_EQ(Ask(castorel::GET_FIRMWARE), 0);  // an empty image is no image
  // Still the one box from before: an empty file leaves the document without an image but is not
  // reported.
  EXPECT_EQ(boxes.Boxes().size(), 1u);

  // Longer than a 32-bit count can say (sparse, so nothing is written): refused, not cut short.
  fs::resize_file("firmware/VI640_2_9_9.bin", std::uintmax_t{1} << 31);
  // The file is now 2147483648 bytes long, one more than a signed 32-bit count can hold.
  document->LoadFirmwareImage();
  // The first box stays in the record, so the new one is the second.
  ASSERT_TRUE(PumpUntil([&] { return boxes.Boxes().size() >= 2; }));
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  ExpectOpenFailure(boxes.Boxes()[1].text);
  EXPECT_EQ(Ask(castorel::GET_FIRMWARE), 0);
  fs::remove("firmware/VI640_2_9_9.bin");
}

TEST_F(DocumentTest, ImageIsReadWholeWhateverItsSize) {
  CCastorelDoc* document = Open({Hid(kVendor, 0x640)});
  ASSERT_NE(document, nullptr);
  // Larger than either flash still loads: the run is the one to say it does not fit.
  for (const std::size_t size : {std::size_t{0x80000}, std::size_t{0x80001}, std::size_t{1} << 20}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\x5A');
    // A different last byte exposes a read that stops early and fills up the rest, which a uniform
    // pattern would hide.
    bytes.back() = '\x17';
    WriteFile("firmware/VI640_3_1_2.bin", bytes);
    MessageBoxCatcher boxes;
    document->LoadFirmwareImage();  // a box would be shown, and caught, before this returns
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Bytes(reinterpret_cast<const castorel::FirmwareView*>(Ask(castorel::GET_FIRMWARE))), bytes);
  }

  // A folder named like the newest image is no image.
  fs::create_directories("firmware/VI640_9_0_0.bin");
  // The start-up scan ran before the folder existed. Scanning again into an empty catalogue makes
  // 9.0.0 the newest entry, so loading goes to the folder.
  document->m_catalogue = castorel::FirmwareCatalogue{};
  document->ScanCatalogue();
  MessageBoxCatcher boxes;
  document->LoadFirmwareImage();
  ASSERT_TRUE(PumpUntil([&] { return !boxes.Boxes().empty(); }));
  EXPECT_EQ(Ask(castorel::GET_FIRMWARE), 0);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  ExpectOpenFailure(boxes.Boxes()[0].text);
}

TEST_F(DocumentTest, EmptyCatalogueStartsWithoutImageAndNewRebuildsFromEmpty) {
  fs::remove_all("firmware");
  fs::remove_all("updates");
  // In place before Open, because start-up itself already reports the missing image.
  MessageBoxCatcher boxes;
  CCastorelDoc* document = Open({Hid(kVendor, 0x640)});
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(Caption(), L"VI640 Fw: none BT: none FP: none - Castorel");
  // Without an image the version is an empty text, not a null pointer, so a caller can read it
  // without a check.
  EXPECT_STREQ(reinterpret_cast<const wchar_t*>(Ask(castorel::GET_FW_VERSION)), L"");

  WriteFile("firmware/VI640_3_1_2.bin", "abc");
  WriteFile("updates/BT_1_2_3.DFU", "dfu");
  WriteFile("updates/FP_4_5_6.FPU", "fpu");
  ::SendMessageW(Frame()->m_hWnd, WM_COMMAND, ID_FILE_NEW, 0);
  ::SendMessageW(Frame()->m_hWnd, WM_COMMAND, ID_FILE_NEW, 0);
  // Two New commands have run by now; a scan that added to the earlier entries would have left
  // two.
  EXPECT_EQ(document->m_catalogue.m_images640.size(), 1u);  // not one per New
  EXPECT_EQ(Caption(), L"VI640 Fw: 3.1.2 BT: 1.2 FP: 4.5 - Castorel");
  EXPECT_EQ(Bytes(reinterpret_cast<const castorel::FirmwareView*>(Ask(castorel::GET_FIRMWARE))), "abc");
  ASSERT_TRUE(PumpUntil([&] { return !boxes.Boxes().empty(); }));
  // No image to open.
  ExpectOpenFailure(boxes.Boxes()[0].text);
}

TEST_F(DocumentTest, DrivePollEnablesBluetoothOnceTheDriveAppears) {
  ::SetEnvironmentVariableW(L"CASTOREL_TEST_DRIVE_LETTER", nullptr);
  // The letter was removed before start-up, so the document begins without a drive and the view
  // has to poll for one.
  CCastorelDoc* document = Open({Hid(kVendor, 0x640)});
  ASSERT_NE(document, nullptr);
  EXPECT_FALSE(View()->m_bluetoothButton.IsWindowEnabled());
  ::SendMessageW(View()->m_hWnd, WM_TIMER, CCastorelView::kDrivePollTimer, 0);
  // The timer message sent by hand makes one poll happen at once. With no letter to find, nothing
  // may change.
  EXPECT_TRUE(document->m_drive.empty());
  EXPECT_FALSE(View()->m_bluetoothButton.IsWindowEnabled());

  ::SetEnvironmentVariableW(L"CASTOREL_TEST_DRIVE_LETTER", L"F");
  // The view's own timer finds it.
  EXPECT_TRUE(PumpUntil([&] { return !document->m_drive.empty(); }, 5000));
  // The letter is turned into a root path with its backslash, ready for file names to be appended.
  EXPECT_EQ(document->m_drive, L"F:\\");
  EXPECT_TRUE(View()->m_bluetoothButton.IsWindowEnabled());
}

TEST_F(DocumentTest, BluetoothWithoutFeaturePackShowsImproperArgumentAndCopiesNothing) {
  // Removed before Open so that the start-up scan does not find it.
  fs::remove("updates/FP_4_5_6.FPU");
  CCastorelDoc* document = Open({Hid(kVendor, 0x640)});
  ASSERT_NE(document, nullptr);
  const fs::path drive = m_dir / "drive";
  fs::create_directories(drive);
  // Points the document at a folder of the test, so a copy would land there and not on a real
  // drive. The trailing backslash matches the form the document uses itself.
  document->m_drive = drive.wstring() + L"\\";
  MessageBoxCatcher boxes;
  ::SendMessageW(View()->m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_UPDATE_BLUETOOTH, BN_CLICKED), 0);
  ASSERT_TRUE(PumpUntil([&] { return !boxes.Boxes().empty(); }));
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, L"Encountered an improper argument.");
  // The base firmware is present, yet not even the target folder exists: both files have to be
  // found acceptable before the first copy starts.
  EXPECT_FALSE(fs::exists(drive / "system"));
  // A refused update leaves the button usable, so the user can try again once the files are there.
  EXPECT_TRUE(View()->m_bluetoothButton.IsWindowEnabled());
}

TEST_F(DocumentTest, BluetoothRefusesAnUpdateFileThatIsNotAnOrdinaryFile) {
  // A folder named like a newer base firmware becomes the current one; it must not be copied.
  fs::create_directories("updates/BT_9_0_0.DFU");
  // The scan goes by the name and does not notice that the entry is a folder; the refusal comes
  // only when the copy is about to start.
  CCastorelDoc* document = Open({Hid(kVendor, 0x640)});
  ASSERT_NE(document, nullptr);
  const fs::path drive = m_dir / "drive";
  fs::create_directories(drive);
  document->m_drive = drive.wstring() + L"\\";
  MessageBoxCatcher boxes;
  ::SendMessageW(View()->m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_UPDATE_BLUETOOTH, BN_CLICKED), 0);
  ASSERT_TRUE(PumpUntil([&] { return !boxes.Boxes().empty(); }));
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, L"Encountered an improper argument.");
  // The valid feature pack was not copied on its own either.
  EXPECT_FALSE(fs::exists(drive / "system"));
  EXPECT_TRUE(View()->m_bluetoothButton.IsWindowEnabled());
}

TEST_F(DocumentTest, BluetoothCopiesBothFilesThenAsksForARestartWithTheButtonDisabled) {
  CCastorelDoc* document = Open({Hid(kVendor, 0x640)});
  ASSERT_NE(document, nullptr);
  const fs::path drive = m_dir / "drive";
  fs::create_directories(drive);
  document->m_drive = drive.wstring() + L"\\";
  MessageBoxCatcher boxes;
  bool disabledWhenBoxCame = false;
  ::SendMessageW(View()->m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_UPDATE_BLUETOOTH, BN_CLICKED), 0);
  EXPECT_TRUE(boxes.Boxes().empty());  // posted: shown after the command
  // Read before any message is pumped, so this is the button's state at the moment the command
  // returned, ahead of the box.
  disabledWhenBoxCame = !View()->m_bluetoothButton.IsWindowEnabled();
  ASSERT_TRUE(PumpUntil([&] { return !boxes.Boxes().empty(); }));
  EXPECT_TRUE(disabledWhenBoxCame);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, L"Switch your NUVRA off and on again\r\rand wait for the update to complete");
  EXPECT_TRUE(fs::exists(drive / "system" / "BT_1_2_3.DFU"));
  EXPECT_TRUE(fs::exists(drive / "system" / "FP_4_5_6.FPU"));

  // The drive stays known, yet only a New with the drive present offers the button again.
  PumpMessages(1300);
  // Messages were handled for a while with the drive still known, which would have given a running
  // poll the chance to enable the button again.
  EXPECT_FALSE(View()->m_bluetoothButton.IsWindowEnabled());
  ::SendMessageW(Frame()->m_hWnd, WM_COMMAND, ID_FILE_NEW, 0);
  // New goes through the start-up steps again, finds the drive and offers the update once more.
  EXPECT_TRUE(View()->m_bluetoothButton.IsWindowEnabled());
}

TEST_F(DocumentTest, FrameHasWhiteMenuBarStatusPanesAndShrinksOnlyToTheForm) {
  CCastorelDoc* document = Open({Hid(kVendor, 0x640)});
  ASSERT_NE(document, nullptr);
  HWND frame = Frame()->m_hWnd;
  HMENU bar = ::GetMenu(frame);
  MENUINFO info{};
  info.cbSize = sizeof info;
  info.fMask = MIM_BACKGROUND;
  ASSERT_TRUE(::GetMenuInfo(bar, &info));
  // The very brush the frame keeps as a member. A menu stores only the handle, so the brush has to
  // live as long as the menu bar uses it.
  EXPECT_EQ(info.hbrBack, Frame()->m_menuBrush.Get());
  LOGBRUSH colour{};
  ASSERT_TRUE(::GetObjectW(info.hbrBack, sizeof colour, &colour));
  EXPECT_EQ(colour.lbColor, RGB(255, 255, 255));
  // The structure is zeroed, so the null checked below means that no brush was set for the
  // drop-down.
  MENUINFO fileMenu{};
  fileMenu.cbSize = sizeof fileMenu;
  fileMenu.fMask = MIM_BACKGROUND;
  ASSERT_TRUE(::GetMenuInfo(::GetSubMenu(bar, 0), &fileMenu));
  EXPECT_EQ(fileMenu.hbrBack, nullptr);  // drop-downs keep the system's colours
  // The Bluetooth item of the Open menu is enabled and does nothing.
  EXPECT_EQ(::GetMenuState(bar, ID_FILE_OPEN_BLUETOOTH, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED), 0u);

  // The child identifier under which the frame creates its status bar.
  HWND status = ::GetDlgItem(frame, 59393);
  ASSERT_NE(status, nullptr);
  // With a count of zero the message copies nothing and just returns the number of parts.
  EXPECT_EQ(::SendMessageW(status, SB_GETPARTS, 0, 0), 4);
  wchar_t pane[32] = {};
  ::SendMessageW(status, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(pane));
  EXPECT_STREQ(pane, L"Ready");

  // Larger than the form: the view shrinks to it. Smaller: the frame keeps its size.
  const SIZE form = View()->FormSize();
  ::SetWindowPos(frame, nullptr, 0, 0, form.cx + 300, form.cy + 300, SWP_NOMOVE | SWP_NOZORDER);
  ::SendMessageW(frame, WM_COMMAND, ID_FILE_NEW, 0);
  // The client area is compared, since that is what has to match the form; borders do not count.
  RECT view = View()->GetClientRect();
  EXPECT_EQ(view.right, form.cx);
  EXPECT_EQ(view.bottom, form.cy);
  ::SetWindowPos(frame, nullptr, 0, 0, form.cx / 2, form.cy / 2 + 80, SWP_NOMOVE | SWP_NOZORDER);
  // Measured after the resize instead of taken from the requested numbers, because the system may
  // enforce a minimum size.
  const RECT small = Frame()->GetWindowRect();
  ::SendMessageW(frame, WM_COMMAND, ID_FILE_OPEN_BLUETOOTH, 0);
  ::SendMessageW(frame, WM_COMMAND, ID_FILE_NEW, 0);
  const RECT after = Frame()->GetWindowRect();
  EXPECT_EQ(after.right - after.left, small.right - small.left);
  EXPECT_EQ(after.bottom - after.top, small.bottom - small.top);

  // With the drive known at the initial update no poll runs.
  EXPECT_TRUE(View()->m_bluetoothButton.IsWindowEnabled());
  // KillTimer fails for a timer that does not exist, so FALSE shows that no poll was started.
  EXPECT_FALSE(::KillTimer(View()->m_hWnd, CCastorelView::kDrivePollTimer));
}

TEST_F(DocumentTest, ShellOperationRunsOnlyWithAFittingRecord) {
  const std::vector<wchar_t> list = BuildPathList({L"a", L"bc"});
  // Each path ends with a null and one more null closes the list, six characters here. The length
  // is given because the literal would otherwise end at its first null.
  EXPECT_EQ(std::wstring(list.begin(), list.end()), std::wstring(L"a\0bc\0\0", 6));

  struct Case {
    BOOL flagsSet;
    UINT function;
    int sources;
    int destinations;
  };
  // Each record breaks one rule: flags not marked as set, no function, no source, no destination,
  // and a number of destinations that is neither one nor equal to the three sources.
  for (const Case& c : std::vector<Case>{{FALSE, FO_COPY, 1, 1},
                                         {TRUE, 0, 1, 1},
                                         {TRUE, FO_COPY, 0, 1},
                                         {TRUE, FO_COPY, 2, 0},
                                         {TRUE, FO_COPY, 3, 2}}) {
    CShellFileOperation operation;
    for (int i = 0; i < c.sources; ++i) operation.AddSourceFile((m_dir / "missing").wstring());
    for (int i = 0; i < c.destinations; ++i) operation.AddDestFile((m_dir / "out").wstring());
    operation.m_operation.wFunc = c.function;
    // Keeps the shell from opening dialogs, so an operation that did start would not stop the test
    // run.
    operation.m_operation.fFlags = FOF_NOCONFIRMMKDIR | FOF_NOERRORUI | FOF_SILENT;
    operation.m_flagsSet = c.flagsSet;
    // Starts as TRUE, so the check below proves that Execute writes FALSE and does not just leave
    // the variable alone.
    BOOL started = TRUE;
    EXPECT_FALSE(operation.Execute(&started));
    EXPECT_FALSE(started);
  }
}

TEST_F(DocumentTest, FirmwareChoiceMakesTheChosenImageCurrentAndCancelChangesNothing) {
  CCastorelDoc* document = Open({Hid(kVendor, 0x640)});
  ASSERT_NE(document, nullptr);
  // The selection dialog is modal and does not return until it is closed, so its handling is
  // queued first and runs from the dialog's own message loop. The lambda copies the two pointers,
  // so the variables behind them have to outlive the dialog. The button press is posted, which
  // lets this function finish before the dialog closes.
  const auto choose = [](int entry, int button, std::vector<std::wstring>* shown, int* preselected) {
    RunLater([=] {
      // #32770 is the window class of standard dialogs; the title tells this one from others.
      HWND dialog = ::FindWindowW(L"#32770", L"Select your firmware version");
      ASSERT_NE(dialog, nullptr);
      HWND combo = ::GetDlgItem(dialog, IDC_FIRMWARE_LIST);
      *preselected = static_cast<int>(::SendMessageW(combo, CB_GETCURSEL, 0, 0));
      const int count = static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0));
      for (int i = 0; i < count; ++i) {
        wchar_t text[64] = {};
        ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        shown->push_back(text);
      }
      ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(entry), 0);
      ::PostMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(button), 0);
    });
  };

  std::vector<std::wstring> shown;
  // Neither a valid index nor CB_ERR, which is -1, so a value that was never filled in stands out.
  int preselected = -2;
  // Moves the selection to the older image and then cancels, so a dialog that applied the
  // selection at once would be caught.
  choose(1, IDCANCEL, &shown, &preselected);
  // The handler is called directly here; the second round goes through the menu command and so
  // covers its routing as well.
  Frame()->OnOpenFirmware();
  EXPECT_EQ(document->m_catalogue.m_current640, 0);
  EXPECT_EQ(Bytes(document->m_firmwareImage.View()), "abc");

  // The first round filled the list; without this the entries would appear twice.
  shown.clear();
  choose(1, IDOK, &shown, &preselected);
  ::SendMessageW(Frame()->m_hWnd, WM_COMMAND, ID_FILE_OPEN_FIRMWARE, 0);
  // Newest first, with the names shown without their extension.
  EXPECT_EQ(shown, (std::vector<std::wstring>{L"VI640_3_1_2", L"VI640_2_9_9"}));
  // The dialog opens on the current image, which also confirms that the cancelled choice left no
  // trace.
  EXPECT_EQ(preselected, 0);
  EXPECT_EQ(document->m_catalogue.m_current640, 1);
  // The chosen image is loaded at once, and the caption below follows it.
  EXPECT_EQ(Bytes(document->m_firmwareImage.View()), "older");
  EXPECT_EQ(Caption().rfind(L"VI640 Fw: 2.9.9 ", 0), 0u) << Caption();
}

}  // namespace
