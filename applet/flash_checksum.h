/* CRC-32 of flash contents for the applet's checksum commands. */
#ifndef CASTOREL_FLASH_CHECKSUM_H
#define CASTOREL_FLASH_CHECKSUM_H

#include <stdint.h>

/* CRC-32 (IEEE 802.3, reflected, initial and final value 0xFFFFFFFF) of `count` bytes from
   `address`, as zlib's crc32() gives it. */
uint32_t checksum_of(uint32_t address, uint32_t count);

/* The same of the page at `address` (page-aligned, FLASH_PAGE_SIZE bytes). */
uint32_t page_checksum(uint32_t address);

#endif
