// Every result code a programming run can end with, in one list: the run's fixed outcomes, the
// codes of its own, the monitor client's device errors and the flash applet's status words. They
// share one code space, so they stand together. No include guard: result_codes.h and
// result_codes.cpp each read the list with their own CASTOREL_RESULT_CODE.
//
// CASTOREL_RESULT_CODE(group, constant, value, name, short text, explanation)
//   group, constant  where the code is named in C++ (group::constant)
//   name             a stable lower-case tag for scripts
//   short text       what happened, as a clause ("the device did not answer in time")
//   explanation      what it means for the user and what to do, in whole sentences

// --- the outcomes of a run ---
CASTOREL_RESULT_CODE(ProgrammingResult, kSuccess, 0, "success", "the firmware was written and the chip reset",
                     "The firmware was written and the device was restarted with it.")
CASTOREL_RESULT_CODE(ProgrammingResult, kComInitFailed, -1, "com_init_failed", "the programming thread could not start",
                     "Windows could not prepare the connection to the boot library. Close other programs, "
                     "restart the computer and try again.")
CASTOREL_RESULT_CODE(ProgrammingResult, kChipNotAccepted, 2, "chip_not_accepted", "the chip is not an AT91SAM7S256/512",
                     "The device in update mode is not a NUVRA VI640 or VI680 (its chip is not an "
                     "AT91SAM7S256 or AT91SAM7S512). Connect only the device you want to update and try again.")
CASTOREL_RESULT_CODE(ProgrammingResult, kNoFirmware, 3, "no_firmware", "there is no firmware image",
                     "No firmware image was loaded for this model. Put the model's firmware file into the "
                     "firmware folder, start Castorel again and retry.")
CASTOREL_RESULT_CODE(ProgrammingResult, kAppletMissing, 4, "applet_missing", "the flash applet cannot be read",
                     "The flash-programming applet that comes with Castorel is missing or could not be read. "
                     "Reinstall Castorel and try again.")
CASTOREL_RESULT_CODE(ProgrammingResult, kComError, 5, "com_error", "a boot-library call failed",
                     "The boot library reported an error. Disconnect the device, put it into update mode again "
                     "and retry; if it happens again, reinstall Castorel.")
CASTOREL_RESULT_CODE(ProgrammingResult, kImageTooLarge, 0xF003, "image_too_large",
                     "the image is larger than the chip's flash",
                     "The firmware image is larger than this chip's flash, so it is probably for the other "
                     "model. Choose the model that matches the device (VI640 or VI680) and try again.")

// --- the run's own codes, in 0xF1xx ---
// The applet reported a buffer of no bytes, or one outside SRAM or over the applet itself.
CASTOREL_RESULT_CODE(ProgrammingResult, kAppletBufferInvalid, 0xF101, "applet_buffer_invalid",
                     "the flash applet reported an unusable buffer",
                     "The flash-programming applet reported an unusable buffer. Reinstall Castorel; if it "
                     "happens again, the device may be faulty.")
// The applet reported success but wrote no byte of the chunk; repeating would never finish.
CASTOREL_RESULT_CODE(ProgrammingResult, kAppletWroteNothing, 0xF102, "applet_wrote_nothing",
                     "the flash applet wrote nothing",
                     "The device stopped accepting firmware data, so the update cannot finish. Put the device "
                     "into update mode again and retry.")
// The applet reported more bytes written than the chunk held.
CASTOREL_RESULT_CODE(ProgrammingResult, kAppletWroteTooMuch, 0xF103, "applet_wrote_too_much",
                     "the flash applet reported more bytes than it was given",
                     "The flash-programming applet reported more data written than it was given, so the result "
                     "cannot be trusted. Put the device into update mode again and retry.")
// Memory for the run (the applet bytes, a text) could not be had.
CASTOREL_RESULT_CODE(ProgrammingResult, kOutOfMemory, 0xF104, "out_of_memory", "memory ran out",
                     "The computer ran out of memory during the update. Close other programs and try again.")
// The device name could not be converted to the boot library's narrow text.
CASTOREL_RESULT_CODE(ProgrammingResult, kDeviceNameUnconvertible, 0xF105, "device_name_unconvertible",
                     "the port name cannot be used",
                     "The device's name could not be passed to the boot library. Reconnect the device on "
                     "another USB port and try again.")
// Any other failure of the host or the platform.
CASTOREL_RESULT_CODE(ProgrammingResult, kInternalFailure, 0xF106, "internal_failure",
                     "an internal failure ended the run",
                     "The update stopped because of an unexpected internal failure. Put the device into update "
                     "mode again and retry; if it happens again, reinstall Castorel.")
// The run was asked to stop (a signal to the command-line tool) and stopped between two calls,
// before the reset: the flash may be partly written, the chip is still in its boot monitor.
CASTOREL_RESULT_CODE(ProgrammingResult, kInterrupted, 0xF108, "interrupted", "the run was stopped before it finished",
                     "The update was stopped before it finished, so the flash may be partly written; the "
                     "device is still in update mode. Run the same update again to complete it.")
// The command-line tool's end check: the device's own CRC-32 of the image's range is not the
// image's. Bytes went wrong between the host and the device's buffer (or a second program wrote
// to the same monitor); the device was not reset and waits in its boot monitor.
CASTOREL_RESULT_CODE(ProgrammingResult, kDeviceDiffers, 0xF109, "device_differs",
                     "the device holds different bytes than were sent",
                     "The device's own checksum of its flash does not match the firmware image, so some bytes "
                     "were damaged on the way or changed by another program. The device was not restarted and "
                     "is still in update mode. Close any other program that uses the port and run the same "
                     "update again.")
// The command-line tool left a device alone: a backup before the runs could not be made, so no
// device was written. Never the end of a programming run itself.
CASTOREL_RESULT_CODE(ProgrammingResult, kNotRun, 0xF110, "not_run", "the device was not written",
                     "Nothing was written to this device, because a backup before the update could not be made; "
                     "its flash is unchanged. Solve the problem named with the backup and run the same update "
                     "again.")

// --- the monitor client's device errors, in 0xE0xx ---
// They come back through the boot library's error-code out-parameter with a success HRESULT.
// No complete reply within the time limit: the device stalled or went silent.
CASTOREL_RESULT_CODE(DeviceError, kTimeout, 0xE001, "timeout", "the device did not answer in time",
                     "The device stopped answering. Check the USB cable, put the device into update mode "
                     "again and retry.")
// The port reported a hang-up or an I/O error: the device was unplugged or reset.
CASTOREL_RESULT_CODE(DeviceError, kPortLost, 0xE002, "port_lost", "the connection to the device was lost",
                     "The connection to the device was lost (it was unplugged or restarted). Reconnect it, "
                     "put it into update mode again and retry.")
// The device name maps to no port, or the port could not be opened.
CASTOREL_RESULT_CODE(DeviceError, kOpenFailed, 0xE003, "open_failed", "the device port could not be opened",
                     "The device's port could not be opened. Reconnect the device, check that you may use "
                     "the port, and try again.")
// The handle is not one that Open returned, or it was closed.
CASTOREL_RESULT_CODE(DeviceError, kBadHandle, 0xE004, "bad_handle", "the device handle is not open",
                     "The connection to the device was already closed. Put the device into update mode again "
                     "and retry.")
// The device sent bytes that fit no reply: the link is out of step.
CASTOREL_RESULT_CODE(DeviceError, kProtocol, 0xE005, "protocol", "the device sent an unexpected answer",
                     "The device sent an answer that does not fit the update protocol. Reconnect the device, "
                     "put it into update mode again and retry.")
// After opening, the device never answered in step with our commands (still busy with an
// interrupted run's work, or answering something else), so nothing it says can be trusted.
CASTOREL_RESULT_CODE(DeviceError, kOutOfStep, 0xE006, "out_of_step",
                     "the device did not get in step with the connection",
                     "The device was still busy or answering something else and never got in step. Unplug "
                     "it, put it into update mode again and retry.")
// Another program holds the port.
CASTOREL_RESULT_CODE(DeviceError, kPortBusy, 0xE007, "port_busy", "the device port is in use by another program",
                     "Another program is using the device's port. Close the other program and try again.")
// After opening, the device answered nothing at all for the whole time limit. A monitor still
// taking the rest of an upload that a killed session left unfinished swallows every command as
// data, and how long it waits is not known; only a power cycle ends it for sure.
CASTOREL_RESULT_CODE(DeviceError, kSilentAtOpen, 0xE008, "silent_at_open", "the device did not answer at all",
                     "The device did not answer at all. It may still be waiting for the rest of an update "
                     "that was interrupted. Switch the device off and on, put it into update mode again and "
                     "retry.")

// --- the flash applet's status words (applet/applet_mailbox.h) ---
CASTOREL_RESULT_CODE(AppletStatus, kUnknownCommand, APPLET_STATUS_UNKNOWN_COMMAND, "applet_unknown_command",
                     "the flash applet did not know a command",
                     "The flash-programming applet did not understand a command. Reinstall Castorel and try "
                     "again.")
CASTOREL_RESULT_CODE(AppletStatus, kBadArgument, APPLET_STATUS_BAD_ARGUMENT, "applet_bad_argument",
                     "the flash applet refused an argument",
                     "The flash-programming applet refused a request as invalid. Reinstall Castorel and try "
                     "again.")
CASTOREL_RESULT_CODE(AppletStatus, kUnknownChip, APPLET_STATUS_UNKNOWN_CHIP, "applet_unknown_chip",
                     "the flash applet does not know this chip",
                     "The flash-programming applet does not know this chip. Check that the device is a NUVRA "
                     "VI640 or VI680.")
CASTOREL_RESULT_CODE(AppletStatus, kNoBuffer, APPLET_STATUS_NO_BUFFER, "applet_no_buffer",
                     "the flash applet found no room for its buffer",
                     "The device's memory has no room for the update's data. Restart the device in update "
                     "mode and retry.")
CASTOREL_RESULT_CODE(AppletStatus, kBadRegion, APPLET_STATUS_BAD_REGION, "applet_bad_region",
                     "a lock region beyond the flash was named",
                     "The flash-programming applet was asked to unlock a region the chip does not have, so "
                     "the image does not suit this chip. Choose the model that matches the device.")
CASTOREL_RESULT_CODE(AppletStatus, kBeyondFlash, APPLET_STATUS_BEYOND_FLASH, "applet_beyond_flash",
                     "the image reaches beyond the flash",
                     "The image does not fit in this chip's flash, so it is probably for the other model. "
                     "Choose the model that matches the device and try again.")
CASTOREL_RESULT_CODE(AppletStatus, kLocked, APPLET_STATUS_LOCKED, "applet_locked", "a flash page is locked",
                     "Part of the device's flash is locked and could not be written. Put the device into "
                     "update mode again and retry.")
CASTOREL_RESULT_CODE(AppletStatus, kProgramError, APPLET_STATUS_PROGRAM_ERROR, "applet_program_error",
                     "the flash controller reported a programming error",
                     "The device's flash reported a programming error. Retry the update; if it happens again, "
                     "the device may be faulty.")
CASTOREL_RESULT_CODE(AppletStatus, kTimeout, APPLET_STATUS_TIMEOUT, "applet_timeout",
                     "the flash controller did not become ready",
                     "The device's flash did not finish writing in time. Retry the update; if it happens "
                     "again, the device may be faulty.")
CASTOREL_RESULT_CODE(AppletStatus, kVerifyFailed, APPLET_STATUS_VERIFY_FAILED, "applet_verify_failed",
                     "a programmed page does not hold the image",
                     "A page written to the device's flash did not read back as written. Retry the update; if "
                     "it happens again, the device may be faulty.")
CASTOREL_RESULT_CODE(AppletStatus, kStillLocked, APPLET_STATUS_STILL_LOCKED, "applet_still_locked",
                     "a lock region stayed locked",
                     "Part of the device's flash stayed locked after unlocking it. Put the device into update "
                     "mode again and retry; if it happens again, the device may be faulty.")
