# Entries of the system's hardware interrupt handlers. An interrupt can come while DOS
# or the BIOS runs on a stack of its own, so each entry saves the interrupted SS:ESP,
# switches to a private stack in the program's segment, saves every register (32-bit
# halves and segment registers too), sets DS = ES = SS, clears DF for the compiled
# code, calls the C++ handler and returns with IRET. InterruptDepth counts the handlers
# running, so that the foreground's safe points are told from a handler's.
	.code16
	.set	EntryCount, 4
	.set	EntryStackBytes, 2048

	.macro	ENTRY n
	.globl	InterruptEntry\n
InterruptEntry\n:
	mov	%ss, %cs:saved_ss+2*\n
	mov	%esp, %cs:saved_esp+4*\n
	mov	%cs:ProgramSegment, %ss
	movl	$entry_stacks+EntryStackBytes*(\n+1), %esp
	pushal
	push	%ds
	push	%es
	push	%fs
	push	%gs
	mov	%ss, %ax
	mov	%ax, %ds
	mov	%ax, %es
	cld
	incb	InterruptDepth
	calll	*InterruptEntryHandlers+4*\n
	# A handler may have enabled interrupts; none may come while the stacks change back.
	cli
	decb	InterruptDepth
	pop	%gs
	pop	%fs
	pop	%es
	pop	%ds
	popal
	mov	%cs:saved_ss+2*\n, %ss
	mov	%cs:saved_esp+4*\n, %esp
	iret
	.endm

	.text
	ENTRY	0
	ENTRY	1
	ENTRY	2
	ENTRY	3

	.section .rodata
	.globl	InterruptEntryOffsets
	.p2align 1
InterruptEntryOffsets:
	.word	InterruptEntry0, InterruptEntry1, InterruptEntry2, InterruptEntry3

	.bss
	.globl	InterruptEntryHandlers, InterruptDepth
InterruptDepth:
	.skip	1
	.p2align 2
InterruptEntryHandlers:
	.skip	4*EntryCount
saved_esp:
	.skip	4*EntryCount
saved_ss:
	.skip	2*EntryCount
	.p2align 4
entry_stacks:
	.skip	EntryStackBytes*EntryCount

	.section .note.GNU-stack, "", @progbits
