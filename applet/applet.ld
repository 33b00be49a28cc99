/* The applet runs from SRAM where the monitor's user area begins. */
ENTRY(applet_start)

MEMORY
{
    user_sram (rwx) : ORIGIN = 0x00202000, LENGTH = 0xE000
}

SECTIONS
{
    .text :
    {
        KEEP(*(.text.entry))
        *(.text .text.*)
        *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
        *(.rodata .rodata.*)
        . = ALIGN(4);
    } > user_sram

    .data : { *(.data .data.*) } > user_sram
    .bss (NOLOAD) : { *(.bss .bss.* COMMON) } > user_sram
    applet_image_end = .;

    /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) *(.comment) }
}

/* The file is uploaded as is: nothing may need initialising at run time. */
ASSERT(SIZEOF(.data) == 0, "the applet must not have initialised data")
ASSERT(SIZEOF(.bss) == 0, "the applet must not have zero-initialised data")
ASSERT(applet_mailbox == 0x00202004, "the mailbox must follow the first word")
