/*
 * Turns the numeric outcome of a programming run into English text for the user. Two constant
 * tables pair codes with sentences, one keyed by result code and one by HRESULT, and the same
 * linear search serves both. A COM-related result tries the HRESULT table first and then falls
 * back to the result table; a code found in neither gets a generic sentence with the number in it.
 * Nothing here changes at run time, so calls need no particular order and share no mutable state.
 */
#include "samba/result_explanation.h"

#include <cstdio>
#include <iterator>

#include "applet/applet_mailbox.h"
#include "samba/device_errors.h"
#include "samba/programming_errors.h"

namespace castorel {
namespace {

// One row of either table below. The two kinds of code stay in separate arrays, so a value is
// compared only with codes of its own kind even though both are 32-bit numbers.
struct Explanation {
  // Signed, so failure HRESULTs are stored as negative numbers: 0x80040154 becomes -2147221164.
  // The hexadecimal literal itself is above the int32_t maximum, and brace initialization rejects
  // such a narrowing, which is why those rows carry a cast while 0xF003 needs none.
  std::int32_t code;
  // Points at a string literal, which lives as long as the program, so whoever receives the
  // pointer has nothing to free. It must not be null in a row, because Find uses null to say that
  // no row matched.
  const char* text;
};

// Result codes of a run. The device's and the applet's codes share this space, so they all
// stand in one table.
constexpr Explanation kResults[] = {
    {0, "The firmware was written and the device was restarted with it."},
    {-1,
     "Windows could not prepare the connection to the boot library. Close other programs, "
     "restart the computer and try again."},
    {2,
     "The device in update mode is not a NUVRA VI640 or VI680 (its chip is not an "
     "AT91SAM7S256 or AT91SAM7S512). Connect only the device you want to update and try again."},
    {3,
     "No firmware image was loaded for this model. Put the model's firmware file into the "
     "firmware folder, start Castorel again and retry."},
    {4,
     "The flash-programming applet that comes with Castorel is missing or could not be read. "
     "Reinstall Castorel and try again."},
    {5,
     "The boot library reported an error. Disconnect the device, put it into update mode again "
     "and retry; if it happens again, reinstall Castorel."},
    {0xF003,
     "The firmware image is larger than this chip's flash, so it is probably for the other "
     "model. Choose the model that matches the device (VI640 or VI680) and try again."},
    {ProgrammingResult::kAppletBufferInvalid,
     "The flash-programming applet reported an unusable buffer. Reinstall Castorel; if it "
     "happens again, the device may be faulty."},
    {ProgrammingResult::kAppletWroteNothing,
     "The device stopped accepting firmware data, so the update cannot finish. Put the device "
     "into update mode again and retry."},
    {ProgrammingResult::kAppletWroteTooMuch,
     "The flash-programming applet reported more data written than it was given, so the result "
     "cannot be trusted. Put the device into update mode again and retry."},
    {ProgrammingResult::kOutOfMemory,
     "The computer ran out of memory during the update. Close other programs and try again."},
    {ProgrammingResult::kDeviceNameUnconvertible,
     "The device's name could not be passed to the boot library. Reconnect the device on "
     "another USB port and try again."},
    {ProgrammingResult::kInternalFailure,
     "The update stopped because of an unexpected internal failure. Put the device into update "
     "mode again and retry; if it happens again, reinstall Castorel."},
    {ProgrammingResult::kAppletTooSlow,
     "The device writes too little at a time, so the update would take hours. Put the device "
     "into update mode again and retry; if it happens again, the device may be faulty."},
    {DeviceError::kTimeout,
     "The device stopped answering. Check the USB cable, put the device into update mode "
     "again and retry."},
    {DeviceError::kPortLost,
     "The connection to the device was lost (it was unplugged or restarted). Reconnect it, "
     "put it into update mode again and retry."},
    {DeviceError::kOpenFailed,
     "The device's port could not be opened. Reconnect the device, check that you may use "
     "the port, and try again."},
    {DeviceError::kBadHandle,
     "The connection to the device was already closed. Put the device into update mode again "
     "and retry."},
    {DeviceError::kProtocol,
     "The device sent an answer that does not fit the update protocol. Reconnect the device, "
     "put it into update mode again and retry."},
    {DeviceError::kOutOfStep,
     "The device was still busy or answering something else and never got in step. Unplug "
     "it, put it into update mode again and retry."},
    {DeviceError::kPortBusy,
     "Another program is using the device's port. Close the other program and try again."},
    {DeviceError::kSilentAtOpen,
     "The device did not answer at all. It may still be waiting for the rest of an update "
     "that was interrupted. Switch the device off and on, put it into update mode again and "
     "retry."},
    {APPLET_STATUS_UNKNOWN_COMMAND,
     "The flash-programming applet did not understand a command. Reinstall Castorel and try "
     "again."},
    {APPLET_STATUS_BAD_ARGUMENT,
     "The flash-programming applet refused a request as invalid. Reinstall Castorel and try "
     "again."},
    {APPLET_STATUS_UNKNOWN_CHIP,
     "The flash-programming applet does not know this chip. Check that the device is a NUVRA "
     "VI640 or VI680."},
    {APPLET_STATUS_NO_BUFFER,
     "The device's memory has no room for the update's data. Restart the device in update "
     "mode and retry."},
    {APPLET_STATUS_BAD_REGION,
     "The flash-programming applet was asked to unlock a region the chip does not have, so "
     "the image does not suit this chip. Choose the model that matches the device."},
    {APPLET_STATUS_BEYOND_FLASH,
     "The image does not fit in this chip's flash, so it is probably for the other model. "
     "Choose the model that matches the device and try again."},
    {APPLET_STATUS_LOCKED,
     "Part of the device's flash is locked and could not be written. Put the device into "
     "update mode again and retry."},
    {APPLET_STATUS_PROGRAM_ERROR,
     "The device's flash reported a programming error. Retry the update; if it happens again, "
     "the device may be faulty."},
    {APPLET_STATUS_TIMEOUT,
     "The device's flash did not finish writing in time. Retry the update; if it happens "
     "again, the device may be faulty."},
    {APPLET_STATUS_VERIFY_FAILED,
     "A page written to the device's flash did not read back as written. Retry the update; if "
     "it happens again, the device may be faulty."},
    {APPLET_STATUS_STILL_LOCKED,
     "Part of the device's flash stayed locked after unlocking it. Put the device into update "
     "mode again and retry; if it happens again, the device may be faulty."},
};

// HRESULTs that say more than the result code alone, for a COM failure (5) or a COM start
// that failed (-1).
constexpr Explanation kHResults[] = {
    {static_cast<std::int32_t>(0x80040154),  // REGDB_E_CLASSNOTREG
     "The boot library is not registered on this computer. Reinstall Castorel and try again."},
    {static_cast<std::int32_t>(0x8007007E),  // ERROR_MOD_NOT_FOUND
     "The boot library's file is missing. Reinstall Castorel and try again."},
    {static_cast<std::int32_t>(0x800401F9),  // CO_E_ERRORINDLL
     "The boot library's file is damaged. Reinstall Castorel and try again."},
    {kENoInterface,
     "The installed boot library is not the one Castorel needs. Reinstall Castorel and try "
     "again."},
    {kEPointer,
     "The installed boot library is not the one Castorel needs. Reinstall Castorel and try "
     "again."},
    {static_cast<std::int32_t>(0x8007000E),  // E_OUTOFMEMORY
     "The computer ran out of memory. Close other programs and try again."},
    {static_cast<std::int32_t>(0x80010106),  // RPC_E_CHANGED_MODE
     "Windows could not prepare the connection to the boot library in this thread. Restart "
     "Castorel and try again."},
};

// Walks from begin up to, but not including, end and returns the text of the first row with this
// code. Row order therefore matters only for duplicates: if two rows had equal codes, the later
// one could never be reached. Keep that in mind when adding a row, since kResults mixes plain
// numbers with named constants and the compiler does not reject a repeat.
const char* Find(const Explanation* begin, const Explanation* end, std::int32_t code) {
  for (auto* row = begin; row != end; ++row) {
    if (row->code == code) return row->text;
  }
  // Also the answer for an empty range. The caller takes it as a cue to try its next source, not
  // as an error.
  return nullptr;
}

}  // namespace

// Goes from the most specific text to the most general. Result 5 with HRESULT 0x80040154 says that
// the boot library is not registered; result 5 with HRESULT 0 matches no HRESULT row and gets the
// general boot-library text. Result 3 with 0x80040154 still gets the text about the missing
// firmware image, because lastHr is ignored for results other than 5 and -1.
std::string ExplainResult(std::int32_t result, HResult lastHr) {
  // These two values repeat the bare -1 and 5 in kResults and must change together with them;
  // otherwise the HRESULT would refine the wrong result, or none.
  constexpr std::int32_t kComStartFailed = -1;
  constexpr std::int32_t kComError = 5;
  if (result == kComError || result == kComStartFailed) {
    if (const char* text = Find(std::begin(kHResults), std::end(kHResults), lastHr)) return text;
  }
  // Also reached by a COM result whose HRESULT has no row, so the rows for 5 and -1 must stay as
  // the fallback.
  if (const char* text = Find(std::begin(kResults), std::end(kResults), result)) return text;
  // The sentence has about 150 characters and the number adds at most eight hex digits, so 200
  // leaves room to spare. A longer wording would be cut at the end by snprintf, not overrun the
  // array.
  char text[200];
  // The cast gives %X the unsigned value it expects, so a negative code shows its bit pattern: -2
  // would appear as 0xFFFFFFFE.
  std::snprintf(text, sizeof text,
                "The update ended with an unexpected code (0x%X). Put the device into update mode "
                "again and retry; if it happens again, contact support with this code.",
                static_cast<std::uint32_t>(result));
  // The return type copies the characters into a std::string before the local array goes away.
  return text;
}

}  // namespace castorel
