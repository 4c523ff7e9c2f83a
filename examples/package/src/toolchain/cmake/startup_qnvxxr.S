/* QNVxxR startup for the GNU tools (CMake): the vector table, and the
   reset handler, which copies the initialised data to RAM, clears the
   zeroed data and calls main. A fault ends the run as failed. */
    .syntax unified
    .cpu    cortex-m3
    .thumb

    .section .vectors, "a"
    .word   _estack
    .word   reset_handler
    .word   fault_handler       /* NMI */
    .word   fault_handler       /* HardFault */
    .word   fault_handler       /* MemManage */
    .word   fault_handler       /* BusFault */
    .word   fault_handler       /* UsageFault */

    .text
    .global reset_handler
    .type   reset_handler, %function
reset_handler:
    ldr     r0, =_sidata
    ldr     r1, =_sdata
    ldr     r2, =_edata
1:  cmp     r1, r2
    bhs     2f
    ldr     r3, [r0], #4
    str     r3, [r1], #4
    b       1b
2:  ldr     r1, =_sbss
    ldr     r2, =_ebss
    movs    r3, #0
3:  cmp     r1, r2
    bhs     4f
    str     r3, [r1], #4
    b       3b
4:  bl      main
5:  b       5b

    .type   fault_handler, %function
fault_handler:
    movs    r0, #1
    bl      qnv_semihost_exit
