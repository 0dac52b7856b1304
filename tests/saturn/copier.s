! The program that writes a scene into the Saturn's memory and spins: on the
! test disc (started by the disc's loader) and in the test ROM (started at
! reset). The scene is data, the records that follow the code (the test
! appends them to the assembled bytes), each starting on 4 bytes:
!
!   address (32 bits), count (32 bits, 1 to 0x3FFFFFFF), count 16-bit words
!       write the words to address, address + 2, ...; then fill to 4 bytes
!   address, 0x40000000 + count (count 1 to 0x3FFFFFFF), one 16-bit word
!       write that word count times from address on; then fill to 4 bytes
!       (a long run of one word in a few bytes: the ROM holds 512 KiB)
!   address, 0x80000000, mask (16 bits), value (16 bits)
!       wait until the 16-bit word at address, masked, equals value
!   0 (32 bits)
!       the end: spin
!
! Every access is 16 bits wide, as the VDPs' registers and memories take
! it; the test gives cache-through addresses. Interrupts are masked first:
! the BIOS's handlers, where there is a BIOS, have no part in the scene.
! The code reads its records and constants relative to its own place, so
! that it runs wherever it stands.
    .text
    .global _start
_start:
    mov.l   masked, r0
    ldc     r0, sr
    mova    records, r0
    mov     r0, r1
next:
    mov.l   @r1+, r2            ! the address; 0 ends the list
    tst     r2, r2
    bt      spin
    mov.l   @r1+, r3            ! the count, or the wait's mark
    cmp/pz  r3
    bf      wait
    mov.l   fill_mark, r0
    tst     r0, r3
    bf      fill
copy:
    mov.w   @r1+, r0
    mov.w   r0, @r2
    dt      r3
    bf/s    copy
    add     #2, r2
    add     #3, r1              ! on to the next 4-byte boundary
    mov     #-4, r0
    bra     next
    and     r0, r1
fill:
    xor     r0, r3              ! the count alone
    mov.w   @r1+, r0
again_fill:
    mov.w   r0, @r2
    dt      r3
    bf/s    again_fill
    add     #2, r2
    bra     next
    add     #2, r1              ! past the fill to 4 bytes
wait:
    mov.w   @r1+, r4            ! mask and value, both sign-extended alike
    mov.w   @r1+, r5
again:
    mov.w   @r2, r0
    and     r4, r0
    cmp/eq  r5, r0
    bf      again
    bra     next
    nop
spin:
    bra     spin
    nop
    .align 2
masked:
    .long   0x000000F0          ! SR with the interrupt mask at 15
fill_mark:
    .long   0x40000000
records:
