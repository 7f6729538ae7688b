/* The stand-in game's address range: one zero-filled, uninitialised section
   that the linker script places first, at 0x401000, so that it covers every
   fixed address of the game (0x4951F0 up to 0x1BA7008 and a little more). */
    .section .gameimg,"bw"
    .globl _g_simGameImage
    .globl _g_simGameImageEnd
    .p2align 12
_g_simGameImage:
    .space 0x17B0000
_g_simGameImageEnd:
