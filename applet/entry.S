@ First word and mailbox of the flash applet. The monitor calls the first
@ word; the code runs on the monitor's stack and returns with bx lr.
    .syntax unified
    .arm
    .section .text.entry, "ax"
    .global applet_start
applet_start:
    b       applet_entry

    .global applet_mailbox
applet_mailbox:
    .word   0       @ command
    .word   0       @ status
    .word   0       @ argument 0
    .word   0       @ argument 1
    .word   0       @ argument 2

applet_entry:
    mov     r1, sp              @ the caller's stack pointer bounds our data buffer
    push    {r4, lr}
    adr     r0, applet_mailbox
    bl      applet_run
    pop     {r4, lr}
    bx      lr
