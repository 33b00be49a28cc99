/* Mailbox of the flash applet, and the chip facts it relies on: shared by the applet (C, ARM)
   and host code (C++), so both address the same registers and accept the same chips. */
#ifndef CASTOREL_APPLET_MAILBOX_H
#define CASTOREL_APPLET_MAILBOX_H

/* The chip ID register, the mask that leaves one value per flash size (no revision, no SRAM
   size), the two accepted chips, the internal SRAM, the flash (its base, pages and 16 KB lock
   regions) and the first flash controller; the second controller follows at EFC_STRIDE. */
enum chip_fact {
  CHIP_ID_REGISTER = 0xFFFFF240,
  CHIP_ID_FAMILY_MASK = 0xFFF0FFE0,
  CHIP_ID_SAM7S256 = 0x27000940,
  CHIP_ID_SAM7S512 = 0x27000A40,
  SRAM_BASE = 0x00200000,
  SRAM_TOP = 0x00210000,
  FLASH_BASE = 0x00100000,
  FLASH_PAGE_SIZE = 256,
  FLASH_LOCK_REGION_SIZE = 16384,
  EFC0_BASE = 0xFFFFFF60,
  EFC_STRIDE = 0x10
};

/* The applet loads and starts at its first word; the mailbox words follow it. */
enum applet_address {
  APPLET_LOAD_ADDRESS = 0x00202000,
  APPLET_MAILBOX_COMMAND = 0x00202004,
  APPLET_MAILBOX_STATUS = 0x00202008,
  APPLET_MAILBOX_ARG0 = 0x0020200C,
  APPLET_MAILBOX_ARG1 = 0x00202010,
  APPLET_MAILBOX_ARG2 = 0x00202014
};

enum applet_command {
  /* in: arg0 = 0. out: arg1 = data buffer address, arg2 = its size in bytes */
  APPLET_COMMAND_INITIALISE = 0,
  /* in: arg0 = buffer address, arg1 = byte count, arg2 = flash offset. out: arg0 = bytes written */
  APPLET_COMMAND_WRITE = 2,
  /* in: arg0 = lock region index (16 KB regions) */
  APPLET_COMMAND_UNLOCK = 5,
  /* in: arg0 = flash offset, arg1 = byte count. out: arg0 = CRC-32 (IEEE) of those bytes */
  APPLET_COMMAND_CHECKSUM = 6,
  /* in: arg0 = flash offset, arg1 = byte count, arg2 = list address (SRAM, word-aligned).
     out: the list holds one CRC-32 word per page the range touches, each of the whole page;
     arg0 = the number of words */
  APPLET_COMMAND_PAGE_CHECKSUMS = 7
};

/* Status word after each command. The codes stay clear of the small values
   and of 0xF003 that the programming run uses for its own outcomes. When a
   write fails, arg1 holds the global number of the failing page. */
enum applet_status {
  APPLET_STATUS_OK = 0,
  APPLET_STATUS_UNKNOWN_COMMAND = 0x11,
  APPLET_STATUS_BAD_ARGUMENT = 0x12,  /* init arg0 not 0, or a buffer or list outside SRAM */
  APPLET_STATUS_UNKNOWN_CHIP = 0x13,  /* chip ID is neither SAM7S256 nor SAM7S512 */
  APPLET_STATUS_NO_BUFFER = 0x14,     /* SRAM leaves no room for a data buffer */
  APPLET_STATUS_BAD_REGION = 0x15,    /* lock region index beyond the flash */
  APPLET_STATUS_BEYOND_FLASH = 0x16,  /* offset + count exceeds the flash */
  APPLET_STATUS_LOCKED = 0x17,        /* the controller reported LOCKE */
  APPLET_STATUS_PROGRAM_ERROR = 0x18, /* the controller reported PROGE */
  APPLET_STATUS_TIMEOUT = 0x19,       /* the controller never became ready */
  APPLET_STATUS_VERIFY_FAILED = 0x1A, /* a programmed page differs from the data */
  APPLET_STATUS_STILL_LOCKED = 0x1B   /* the lock bit stayed set after clearing it */
};

#endif
