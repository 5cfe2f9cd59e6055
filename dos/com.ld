/* The layout of a tiny-model .COM: DOS loads the file at offset 100h of the PSP's
   segment and jumps to its first byte. .bss, the interrupt entries' stacks and the
   main stack follow the image in memory but are not in the file. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

ProgramStackBytes = 0x2000;

SECTIONS
{
  . = 0x100;
  .text : { *(.startup) *(.text .text.*) }
  __text_end = .;
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  /* Nothing runs static constructors in the .COM: the system's state is constant-initialised. */
  .init_array : { __init_array_start = .; *(.init_array*) *(.ctors*) __init_array_end = .; }
  __image_end = .;
  /* What position-independent code or a dynamic link would need: a .COM has no room for it. */
  .dynamic_link : { *(.got) *(.got.plt) *(.igot.plt) *(.plt) *(.iplt) *(.rel.*) *(.rela.*) *(.dynamic) *(.dynsym) *(.dynstr) *(.interp) }
  .bss (NOLOAD) : ALIGN(16) {
    __bss_start = .;
    *(.bss .bss.*) *(COMMON)
    . = ALIGN(16);
    . += ProgramStackBytes;
    __stack_top = .;
    __memory_end = .;
  }
  __program_paragraphs = (__memory_end + 15) / 16;

  /* The PSP's command tail: its length byte at 80h, the characters after it. */
  PspCommandTail = 0x80;

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.dtors*) }
}

ASSERT(_start == 0x100, "the .COM's entry must be at 100h")
ASSERT(__init_array_end == __init_array_start, "no static constructors in the .COM")
ASSERT(SIZEOF(.dynamic_link) == 0, "no GOT, PLT or dynamic relocation in the .COM")
ASSERT(__image_end <= 0xFFF0, "the .COM image must end below FFF0h")
/* Below 10000h, not up to it: ESP = 10000h would have its upper half set, and the
   compiled code's 32-bit stack addresses would leave the segment. */
ASSERT(__memory_end < 0x10000, "image, .bss and stacks must end below 10000h")
