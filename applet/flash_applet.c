/* Flash applet for the AT91SAM7S256 and AT91SAM7S512: programs the embedded
   flash on commands that the host leaves in the mailbox. */
#include <stdint.h>

#include "applet/applet_mailbox.h"
#include "applet/flash_checksum.h"

#define REG(address) (*(volatile uint32_t*)(address))

enum {
  PAGE_SIZE = FLASH_PAGE_SIZE,
  PAGE_WORDS = PAGE_SIZE / 4,
  PAGES_PER_PLANE = 1024,
  PAGES_PER_REGION = FLASH_LOCK_REGION_SIZE / PAGE_SIZE,
  REGIONS_PER_PLANE = PAGES_PER_PLANE / PAGES_PER_REGION,

  /* Below the caller's stack pointer: our own frames and a margin. */
  STACK_RESERVE = 1024,

  EFC_FMR = 0x0,
  EFC_FCR = 0x4,
  EFC_FSR = 0x8,

  FMR_NEBP = 1u << 7,
  FMR_FMCN_SHIFT = 16,
  FMR_FMCN_MASK = 0xFFu << 16,
  FCR_KEY = 0x5Au << 24,
  FCR_WRITE_PAGE = 0x1,
  FCR_CLEAR_LOCK_BIT = 0x4,
  FSR_FRDY = 1u << 0,
  FSR_LOCKE = 1u << 2,
  FSR_PROGE = 1u << 3,
  FSR_LOCKS_SHIFT = 16,

  /* A page takes 6 ms and an erase-all 15 ms; this bound is far beyond
     either at any clock the monitor runs at, and still ends a stuck wait. */
  READY_POLL_LIMIT = 1000000
};

struct mailbox {
  volatile uint32_t command;
  volatile uint32_t status;
  volatile uint32_t arg0;
  volatile uint32_t arg1;
  volatile uint32_t arg2;
};

struct flash_geometry {
  uint32_t size;
  uint32_t planes;
};

extern uint8_t applet_image_end[];

uint32_t applet_run(struct mailbox* mailbox, uint32_t caller_sp);

static uint32_t efc_base(uint32_t plane) { return EFC0_BASE + plane * EFC_STRIDE; }

static int read_geometry(struct flash_geometry* geometry) {
  const uint32_t family = REG(CHIP_ID_REGISTER) & CHIP_ID_FAMILY_MASK;
  if (family == CHIP_ID_SAM7S256) {
    geometry->size = 256u * 1024u;
    geometry->planes = 1;
    return 1;
  }
  if (family == CHIP_ID_SAM7S512) {
    geometry->size = 512u * 1024u;
    geometry->planes = 2;
    return 1;
  }
  return 0;
}

/* Returns the FSR bits seen while waiting: LOCKE and PROGE clear when FSR is
   read, so every read's error bits are kept. FRDY is missing on a timeout. */
static uint32_t wait_ready(uint32_t efc) {
  uint32_t seen = 0;
  for (uint32_t polls = 0; polls < READY_POLL_LIMIT; ++polls) {
    const uint32_t status = REG(efc + EFC_FSR);
    seen |= status & (FSR_LOCKE | FSR_PROGE);
    if (status & FSR_FRDY) return seen | FSR_FRDY;
  }
  return seen;
}

/* Issues a command to a ready controller and waits for its end. */
static uint32_t run_command(uint32_t efc, uint32_t page, uint32_t command) {
  REG(efc + EFC_FCR) = FCR_KEY | (page << 8) | command;
  const uint32_t seen = wait_ready(efc);
  if (seen & FSR_LOCKE) return APPLET_STATUS_LOCKED;
  if (seen & FSR_PROGE) return APPLET_STATUS_PROGRAM_ERROR;
  if (!(seen & FSR_FRDY)) return APPLET_STATUS_TIMEOUT;
  return APPLET_STATUS_OK;
}

static uint32_t initialise(struct mailbox* mailbox, uint32_t caller_sp) {
  struct flash_geometry geometry;
  if (mailbox->arg0 != 0) return APPLET_STATUS_BAD_ARGUMENT;
  if (!read_geometry(&geometry)) return APPLET_STATUS_UNKNOWN_CHIP;
  const uint32_t start = ((uint32_t)applet_image_end + PAGE_SIZE - 1) & ~(uint32_t)(PAGE_SIZE - 1);
  /* The caller's frames sit above its stack pointer; ours go below it. */
  const uint32_t stack_top = (caller_sp > start && caller_sp <= SRAM_TOP) ? caller_sp : SRAM_TOP;
  const uint32_t end = (stack_top - STACK_RESERVE) & ~(uint32_t)(PAGE_SIZE - 1);
  if (end <= start) return APPLET_STATUS_NO_BUFFER;
  mailbox->arg1 = start;
  mailbox->arg2 = end - start;
  return APPLET_STATUS_OK;
}

static uint32_t unlock_region(struct mailbox* mailbox) {
  struct flash_geometry geometry;
  if (!read_geometry(&geometry)) return APPLET_STATUS_UNKNOWN_CHIP;
  const uint32_t region = mailbox->arg0;
  if (region >= geometry.planes * REGIONS_PER_PLANE) return APPLET_STATUS_BAD_REGION;
  const uint32_t efc = efc_base(region / REGIONS_PER_PLANE);
  const uint32_t lock_bit = 1u << (FSR_LOCKS_SHIFT + region % REGIONS_PER_PLANE);
  if (!(wait_ready(efc) & FSR_FRDY)) return APPLET_STATUS_TIMEOUT;
  /* Lock bits stand few erase cycles: only a set bit is cleared. */
  if (!(REG(efc + EFC_FSR) & lock_bit)) return APPLET_STATUS_OK;

  /* The host sets FMCN for 1.5 us (page and erase commands); lock bits
     are timed in 1 us cycles. */
  const uint32_t mode = REG(efc + EFC_FMR);
  const uint32_t fmcn = (mode & FMR_FMCN_MASK) >> FMR_FMCN_SHIFT;
  const uint32_t fmcn_1us = (fmcn * 2 + 2) / 3;
  REG(efc + EFC_FMR) = (mode & ~(uint32_t)FMR_FMCN_MASK) | (fmcn_1us << FMR_FMCN_SHIFT);
  const uint32_t page = (region % REGIONS_PER_PLANE) * PAGES_PER_REGION;
  uint32_t status = run_command(efc, page, FCR_CLEAR_LOCK_BIT);
  REG(efc + EFC_FMR) = mode;
  if (status == APPLET_STATUS_OK && (REG(efc + EFC_FSR) & lock_bit)) status = APPLET_STATUS_STILL_LOCKED;
  return status;
}

/* Four words a turn: the loop's branches cost as much as the compares. */
static int page_equals(uint32_t page_address, const uint32_t* words) {
  const volatile uint32_t* flash = (const volatile uint32_t*)page_address;
  for (uint32_t i = 0; i < PAGE_WORDS; i += 4) {
    if (((flash[i] ^ words[i]) | (flash[i + 1] ^ words[i + 1]) | (flash[i + 2] ^ words[i + 2]) |
         (flash[i + 3] ^ words[i + 3])) != 0) {
      return 0;
    }
  }
  return 1;
}

static uint32_t program_page(uint32_t page, const uint32_t* words) {
  const uint32_t efc = efc_base(page / PAGES_PER_PLANE);
  if (!(wait_ready(efc) & FSR_FRDY)) return APPLET_STATUS_TIMEOUT;
  volatile uint32_t* latch = (volatile uint32_t*)(FLASH_BASE + page * PAGE_SIZE);
  for (uint32_t i = 0; i < PAGE_WORDS; i += 4) {
    latch[i] = words[i];
    latch[i + 1] = words[i + 1];
    latch[i + 2] = words[i + 2];
    latch[i + 3] = words[i + 3];
  }
  /* The second controller counts its pages from 0 again. */
  return run_command(efc, page % PAGES_PER_PLANE, FCR_WRITE_PAGE);
}

/* Page contents: flash bytes before the data (a write may begin inside a
   page that an earlier write filled in part), the data, then erased bytes. */
static void compose_page(uint32_t* words, uint32_t page_address, uint32_t first, const uint8_t* data, uint32_t length) {
  uint8_t* bytes = (uint8_t*)words;
  const volatile uint8_t* flash = (const volatile uint8_t*)page_address;
  uint32_t i = 0;
  for (; i < first; ++i) bytes[i] = flash[i];
  for (; i < first + length; ++i) bytes[i] = data[i - first];
  for (; i < PAGE_SIZE; ++i) bytes[i] = 0xFF;
}

static uint32_t write_flash(struct mailbox* mailbox) {
  struct flash_geometry geometry;
  const uint32_t source = mailbox->arg0;
  const uint32_t count = mailbox->arg1;
  const uint32_t offset = mailbox->arg2;
  mailbox->arg0 = 0;
  if (!read_geometry(&geometry)) return APPLET_STATUS_UNKNOWN_CHIP;
  if (source < SRAM_BASE || source > SRAM_TOP || count > SRAM_TOP - source) return APPLET_STATUS_BAD_ARGUMENT;
  if (offset > geometry.size || count > geometry.size - offset) return APPLET_STATUS_BEYOND_FLASH;

  /* Each page write must erase first: pages are written once, whatever they held. */
  for (uint32_t plane = 0; plane < geometry.planes; ++plane) {
    const uint32_t efc = efc_base(plane);
    const uint32_t mode = REG(efc + EFC_FMR);
    if (mode & FMR_NEBP) REG(efc + EFC_FMR) = mode & ~(uint32_t)FMR_NEBP;
  }

  uint32_t words[PAGE_WORDS];
  uint32_t done = 0;
  while (done < count) {
    const uint32_t at = offset + done;
    const uint32_t page = at / PAGE_SIZE;
    const uint32_t first = at % PAGE_SIZE;
    uint32_t length = PAGE_SIZE - first;
    if (length > count - done) length = count - done;
    const uint32_t page_address = FLASH_BASE + page * PAGE_SIZE;

    /* A whole page of aligned data is its own content: no copy. */
    const uint32_t* content = (const uint32_t*)(source + done);
    if (length != PAGE_SIZE || ((source + done) & 3) != 0) {
      compose_page(words, page_address, first, (const uint8_t*)(source + done), length);
      content = words;
    }
    /* An unchanged page costs neither time nor a write cycle. */
    if (!page_equals(page_address, content)) {
      uint32_t status = program_page(page, content);
      if (status == APPLET_STATUS_OK && !page_equals(page_address, content)) {
        status = APPLET_STATUS_VERIFY_FAILED;
      }
      if (status != APPLET_STATUS_OK) {
        mailbox->arg0 = done;
        mailbox->arg1 = page;
        return status;
      }
    }
    done += length;
    mailbox->arg0 = done;
  }
  return APPLET_STATUS_OK;
}

static int range_in_flash(const struct flash_geometry* geometry, uint32_t offset, uint32_t count) {
  return offset <= geometry->size && count <= geometry->size - offset;
}

static uint32_t checksum_range(struct mailbox* mailbox) {
  const uint32_t offset = mailbox->arg0;
  const uint32_t count = mailbox->arg1;
  struct flash_geometry geometry;
  if (!read_geometry(&geometry)) return APPLET_STATUS_UNKNOWN_CHIP;
  if (!range_in_flash(&geometry, offset, count)) return APPLET_STATUS_BEYOND_FLASH;
  mailbox->arg0 = checksum_of(FLASH_BASE + offset, count);
  return APPLET_STATUS_OK;
}

/* The list goes where a data buffer may: between the image and our stack reserve. */
static uint32_t checksum_pages(struct mailbox* mailbox, uint32_t caller_sp) {
  const uint32_t offset = mailbox->arg0;
  const uint32_t count = mailbox->arg1;
  const uint32_t list = mailbox->arg2;
  mailbox->arg0 = 0;
  struct flash_geometry geometry;
  if (!read_geometry(&geometry)) return APPLET_STATUS_UNKNOWN_CHIP;
  if (!range_in_flash(&geometry, offset, count)) return APPLET_STATUS_BEYOND_FLASH;
  const uint32_t first = offset / PAGE_SIZE;
  const uint32_t pages = count == 0 ? 0 : (offset + count - 1) / PAGE_SIZE + 1 - first;
  const uint32_t stack_top = caller_sp <= SRAM_TOP ? caller_sp : SRAM_TOP;
  const uint32_t end = stack_top - STACK_RESERVE;
  if ((list & 3) != 0 || list < (uint32_t)applet_image_end || list > end || pages > (end - list) / 4) {
    return APPLET_STATUS_BAD_ARGUMENT;
  }
  uint32_t* words = (uint32_t*)list;
  for (uint32_t i = 0; i < pages; ++i) words[i] = page_checksum(FLASH_BASE + (first + i) * PAGE_SIZE);
  mailbox->arg0 = pages;
  return APPLET_STATUS_OK;
}

uint32_t applet_run(struct mailbox* mailbox, uint32_t caller_sp) {
  uint32_t status;
  switch (mailbox->command) {
    case APPLET_COMMAND_INITIALISE: status = initialise(mailbox, caller_sp); break;
    case APPLET_COMMAND_UNLOCK: status = unlock_region(mailbox); break;
    case APPLET_COMMAND_WRITE: status = write_flash(mailbox); break;
    case APPLET_COMMAND_CHECKSUM: status = checksum_range(mailbox); break;
    case APPLET_COMMAND_PAGE_CHECKSUMS: status = checksum_pages(mailbox, caller_sp); break;
    default: status = APPLET_STATUS_UNKNOWN_COMMAND; break;
  }
  mailbox->status = status;
  return status;
}
