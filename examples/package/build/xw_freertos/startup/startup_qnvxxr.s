/* QNVxxR reset entry for CrossWorks */
    .syntax unified
    .section .init, "ax"
    .global reset_handler
    .thumb_func
reset_handler:
    bl  _start
1:  b   1b
