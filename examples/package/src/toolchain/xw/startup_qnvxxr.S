/* QNVxxR startup, GNU assembler syntax (CrossWorks) */
    .syntax unified
    .thumb
    .section .vectors, "a"
    .word   _estack
    .word   reset_handler
    .text
    .thumb_func
    .global reset_handler
reset_handler:
    bl  main
1:  b   1b
