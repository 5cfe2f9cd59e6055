# Start-up of the .COM (tiny model: CS = DS = ES = SS = the PSP's segment, entry at 100h).
# Until the processor check has passed, only 8086 instructions are used, so that an
# older PC prints the message instead of crashing.
	.code16
	# The assembler refuses any later instruction here, and builds a far conditional
	# jump from 8086 ones, until the check has passed.
	.arch	i8086
	.section .startup, "ax"
	.globl _start
_start:
	# The 386 check. An 8086/8088 keeps FLAGS bits 12-15 set whatever is written;
	# a 286 in real mode keeps them clear; a 386 lets them be written.
	pushf
	pop	%ax
	mov	%ax, %cx
	and	$0x0FFF, %ax
	push	%ax
	popf
	pushf
	pop	%ax
	and	$0xF000, %ax
	cmp	$0xF000, %ax
	je	old_cpu
	mov	%cx, %ax
	or	$0x7000, %ax
	push	%ax
	popf
	pushf
	pop	%ax
	test	$0x7000, %ax
	jz	old_cpu
	push	%cx
	popf

	# The memory check: the block DOS gave the .COM must hold the image, .bss and
	# the stacks. The PSP's word at 02h is the segment just past the block.
	mov	%cs, %bx
	mov	0x0002, %ax
	sub	%bx, %ax
	cmp	$__program_paragraphs, %ax
	jb	no_memory

	# From here on the processor is a 386: the full ESP, upper half zero, because
	# the compiled code addresses the stack with 32-bit registers.
	.arch	i386
	cli
	mov	%cs, %ax
	mov	%ax, %ss
	movl	$__stack_top, %esp
	sti

	# DOS does not zero .bss or the stacks; the program's state starts from zero.
	cld
	mov	$__bss_start, %di
	mov	$__memory_end, %ecx
	sub	$__bss_start, %ecx
	xor	%al, %al
	rep stosb

	# Give back the memory beyond the program, so that DOS keeps it for others.
	mov	$__program_paragraphs, %bx
	mov	$0x4A, %ah
	int	$0x21
	jc	no_memory

	mov	%cs, ProgramSegment
	calll	DosProgramStart
	# DosProgramStart ends the program and never returns.

old_cpu:
	mov	$old_cpu_text, %dx
	jmp	refuse
no_memory:
	mov	$no_memory_text, %dx
refuse:
	mov	$0x09, %ah
	int	$0x21
	mov	$0x4C02, %ax		# exit code 2: this machine cannot run the program
	int	$0x21

	.section .rodata
old_cpu_text:
	.ascii	"Veska braucht einen 386er oder neueren Prozessor.\r\n$"
no_memory_text:
	.ascii	"Zu wenig freier Speicher f\x81r Veska.\r\n$"

	.section .note.GNU-stack, "", @progbits
