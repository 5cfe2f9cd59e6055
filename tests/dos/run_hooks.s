# The hooks and the EXEC call of the test suite's DOS helper RUN.COM.
	.code16
	.text

	# INT 1Ch, called by the BIOS's tick handler: counts ticks; at KeyTick it puts
	# KeyWord into the BIOS keyboard buffer, at BreakTick it raises INT 23h as DOS does
	# when it sees Ctrl-C.
	.globl	TickHook
TickHook:
	incw	%cs:TickCount
	push	%ax
	mov	%cs:TickCount, %ax
	cmp	%cs:KeyTick, %ax
	jne	1f
	call	put_key
1:	cmp	%cs:BreakTick, %ax
	jne	2f
	int	$0x23
2:	pop	%ax
	ljmp	*%cs:OldTickHook

put_key:
	push	%ds
	push	%bx
	push	%ax
	mov	$0x40, %ax
	mov	%ax, %ds
	mov	0x1C, %bx		# the buffer's tail
	mov	%bx, %ax
	add	$2, %ax
	cmp	0x82, %ax		# past the end: back to the start
	jb	3f
	mov	0x80, %ax
3:	cmp	0x1A, %ax		# full
	je	4f
	pushw	%cs:KeyWord
	popw	(%bx)
	mov	%ax, 0x1C
4:	pop	%ax
	pop	%bx
	pop	%ds
	ret

	# INT 21h: the size the program asks for when it resizes its memory block (AH=4Ah)
	# is kept. While FailWrites is set and the tick vector is not the one found at the
	# start (the program under test has installed its hardware), a write to standard
	# output writes nothing and reports no error: as DOS does on a full disk.
	.globl	DosHook
DosHook:
	cmp	$0x4A, %ah
	jne	1f
	mov	%bx, %cs:ResizedParagraphs
1:	cmpb	$0, %cs:FailWrites
	je	chain
	cmp	$0x40, %ah
	jne	chain
	cmp	$1, %bx
	jne	chain
	push	%ds
	push	%ax
	xor	%ax, %ax
	mov	%ax, %ds
	mov	0x20, %ax
	cmp	%cs:StartTickVector, %ax
	jne	installed
	mov	0x22, %ax
	cmp	%cs:StartTickVector+2, %ax
	jne	installed
	pop	%ax
	pop	%ds
chain:
	ljmp	*%cs:OldDosHook
installed:
	pop	%ax
	pop	%ds
	cmpb	$2, %cs:FailWrites
	je	critical
	xor	%ax, %ax
	push	%bp
	mov	%sp, %bp
	andw	$0xFFFE, 6(%bp)		# carry clear in the flags IRET takes back
	pop	%bp
	iret

	# As DOS 3.3 does when a character device fails a write: INT 24h with AH =
	# CriticalKind (a write, not a disk, and the answers allowed), DI = 0Ah (write
	# fault), BP:SI the device's header; its answer is kept. After "ignore" the write
	# returns as done, after any other answer it fails with error 53h, as after "fail".
critical:
	push	%bp
	push	%si
	push	%di
	mov	%cs:CriticalKind, %ah
	mov	$0x000A, %di
	mov	%cs, %bp
	mov	$failing_device, %si
	int	$0x24
	mov	%al, %cs:CriticalAnswer
	pop	%di
	pop	%si
	pop	%bp
	cmpb	$0, %cs:CriticalAnswer
	jne	failed
	mov	%cx, %ax		# ignored: every byte counts as written
	push	%bp
	mov	%sp, %bp
	andw	$0xFFFE, 6(%bp)
	pop	%bp
	iret
failed:
	mov	$0x53, %ax
	push	%bp
	mov	%sp, %bp
	orw	$1, 6(%bp)		# carry set in the flags IRET takes back
	pop	%bp
	iret

failing_device:
	.long	0xFFFFFFFF		# no next device
	.word	0x8000			# attributes: a character device
	.word	0, 0
	.ascii	"FAILING "

	# EXEC (INT 21h AX=4B00h) of ExecName with ExecBlock. DOS may change every
	# register but CS:IP, so all of them and SS:ESP are kept here.
	.globl	ExecProgram, ExecReturn
ExecProgram:
	pushal
	push	%ds
	push	%es
	push	%fs
	push	%gs
	mov	%esp, %cs:exec_esp
	mov	%ss, %cs:exec_ss
	mov	$ExecName, %dx
	mov	$ExecBlock, %bx
	mov	$0x4B00, %ax
	int	$0x21
ExecReturn:
	cli
	mov	%cs:exec_ss, %ss
	mov	%cs:exec_esp, %esp
	sti
	movw	$0, %cs:ExecError
	jnc	5f
	mov	%ax, %cs:ExecError
5:	pop	%gs
	pop	%fs
	pop	%es
	pop	%ds
	popal
	retl

	.bss
	.globl	TickCount, KeyTick, KeyWord, BreakTick, OldTickHook, FailWrites, StartTickVector, OldDosHook
	.globl	ExecName, ExecBlock, ExecError, CriticalAnswer, CriticalKind, ResizedParagraphs
	.p2align 2
OldTickHook:	.skip 4
OldDosHook:	.skip 4
StartTickVector: .skip 4
exec_esp:	.skip 4
TickCount:	.skip 2
KeyTick:	.skip 2
KeyWord:	.skip 2
BreakTick:	.skip 2
exec_ss:	.skip 2
ExecError:	.skip 2
ResizedParagraphs: .skip 2
ExecBlock:	.skip 14
FailWrites:	.skip 1
CriticalKind:	.skip 1
CriticalAnswer:	.skip 1
ExecName:	.skip 13

	.section .note.GNU-stack, "", @progbits
