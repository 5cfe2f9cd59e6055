# DOS's break and critical-error vectors (INT 23h, INT 24h). DOS calls them from inside
# one of its functions; both only take note and hand control back at once, so a
# break or a failing device never ends the program behind the system's back.
	.code16
	.set	FailAllowed, 0x08	# AH bits of INT 24h
	.set	IgnoreAllowed, 0x20
	.set	CriticalIgnore, 0	# answers in AL
	.set	CriticalFail, 3
	.text

	# Ctrl-C or Ctrl-Break: noted; the platform reports it as a waiting key. IRET
	# tells DOS to go on with the function it was doing.
	.globl	BreakEntry
BreakEntry:
	movb	$1, %cs:BreakPending
	iret

	# A critical error: AH tells disk or device, read or write and the answers allowed,
	# DI's low byte the error, BP:SI the device's header. Answered with "fail" (AL = 3),
	# so the DOS function returns an error instead of DOS asking the user. Where DOS
	# allows no fail it would turn one into its abort, which ends the program with the
	# hardware hooked: "ignore" then, and the error is reported all the same. With
	# neither allowed nothing safe is left, and "fail" stands.
	.globl	CriticalErrorEntry
CriticalErrorEntry:
	mov	%ah, %cs:CriticalErrorKind
	push	%ds
	push	%ax
	mov	%di, %ax
	mov	%al, %cs:CriticalErrorCode
	mov	%bp, %ax
	mov	%ax, %ds
	mov	4(%si), %ax
	mov	%ax, %cs:CriticalDeviceAttributes
	pop	%ax
	pop	%ds
	movb	$1, %cs:CriticalErrorSeen
	mov	$CriticalFail, %al
	test	$FailAllowed, %ah
	jnz	1f
	test	$IgnoreAllowed, %ah
	jz	1f
	mov	$CriticalIgnore, %al
1:	iret

	.bss
	.globl	BreakPending, CriticalErrorKind, CriticalErrorCode, CriticalErrorSeen
	.globl	CriticalDeviceAttributes, ProgramSegment
BreakPending:		.skip 1
CriticalErrorKind:	.skip 1
CriticalErrorCode:	.skip 1
CriticalErrorSeen:	.skip 1
	.p2align 1
CriticalDeviceAttributes: .skip 2
ProgramSegment:		.skip 2

	.section .note.GNU-stack, "", @progbits
