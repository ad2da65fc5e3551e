// The coroutine switch of language processes (x86-64, System V calling
// convention). A context (CoroutineContext in ProcessEntry.h) holds, at these
// offsets: 0 the resume point, 8 the stack pointer as it is after the switch
// routine has returned to its caller, 16-63 rbx, rbp, r12, r13, r14 and r15
// (what a called routine must preserve), 80 MXCSR and 84 the x87 control
// word. The stack bounds at 64 and 72 are the C++ side's business.
//
// Nothing here is instrumented by the sanitizers: the switch itself must not
// touch the shadow of either stack.

    .text

// The register words and the two control words of the caller, into the
// context at rdi.
.macro SAVE_REGISTERS
    movq %rbx, 16(%rdi)
    movq %rbp, 24(%rdi)
    movq %r12, 32(%rdi)
    movq %r13, 40(%rdi)
    movq %r14, 48(%rdi)
    movq %r15, 56(%rdi)
    stmxcsr 80(%rdi)
    fnstcw 84(%rdi)
.endm

// void QzSwitchContext(CoroutineContext* save, const CoroutineContext* load)
// Saves the caller into save and resumes load. Seen from the caller, the call
// returns when a later switch resumes save.
    .globl QzSwitchContext
    .type QzSwitchContext, @function
    .p2align 4
QzSwitchContext:
    popq %rax
    movq %rax, 0(%rdi)
    movq %rsp, 8(%rdi)
    SAVE_REGISTERS
    movq 16(%rsi), %rbx
    movq 24(%rsi), %rbp
    movq 32(%rsi), %r12
    movq 40(%rsi), %r13
    movq 48(%rsi), %r14
    movq 56(%rsi), %r15
    ldmxcsr 80(%rsi)
    fldcw 84(%rsi)
    movq 8(%rsi), %rsp
    jmpq *0(%rsi)
    .size QzSwitchContext, . - QzSwitchContext

// void QzStartContext(CoroutineContext* save, void* stackPointer, void (*entry)())
// Saves the caller into save, moves to the new stack and enters the entry
// routine with a zero return address: an entry never returns.
    .globl QzStartContext
    .type QzStartContext, @function
    .p2align 4
QzStartContext:
    popq %rax
    movq %rax, 0(%rdi)
    movq %rsp, 8(%rdi)
    SAVE_REGISTERS
    movq %rsi, %rsp
    xorl %ebp, %ebp
    pushq $0
    jmpq *%rdx
    .size QzStartContext, . - QzStartContext

// void QzCaptureRegisters(CoroutineContext* context)
// Writes only the register words (and the two control words) of the caller.
    .globl QzCaptureRegisters
    .type QzCaptureRegisters, @function
    .p2align 4
QzCaptureRegisters:
    SAVE_REGISTERS
    ret
    .size QzCaptureRegisters, . - QzCaptureRegisters

// A resume point that calls a routine on the resumed stack: the scheduler
// puts it in place of a process's resume point to run its close hook there.
// The stack pointer of a context is that of a returned call (16-byte
// aligned), so the call below sees the alignment a call expects.
    .globl QzCloseHookResume
    .type QzCloseHookResume, @function
    .p2align 4
QzCloseHookResume:
    andq $-16, %rsp
    callq QzRunCloseHook
    ud2
    .size QzCloseHookResume, . - QzCloseHookResume

    .section .note.GNU-stack, "", @progbits
