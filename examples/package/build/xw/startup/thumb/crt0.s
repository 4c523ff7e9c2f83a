/* C runtime start for thumb mode: copies the initialised data to RAM,
   clears the zeroed data and calls main. */
    .syntax unified
    .thumb
    .text
    .global _start
    .type   _start, %function
_start:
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
