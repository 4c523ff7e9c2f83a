/* QNVxxR reset and fault entries for CrossWorks: reset goes on to the C
   runtime start, a fault ends the run as failed. */
    .syntax unified
    .thumb
    .text
    .global reset_handler
    .type   reset_handler, %function
reset_handler:
    b       _start

    .global fault_handler
    .type   fault_handler, %function
fault_handler:
    movs    r0, #1
    bl      qnv_semihost_exit
