! The disc header's code. The emulated BIOS copies the header to 0x06002000
! and starts it at 0x06002E00, its offset 0xE00; all it does is start the
! disc's first file, which the BIOS has loaded at 0x06004000.
    .text
    mov.l   program, r0
    jmp     @r0
    nop
    .align 2
program:
    .long   0x06004000
