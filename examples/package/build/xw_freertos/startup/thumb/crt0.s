/* minimal C runtime start for thumb mode */
    .syntax unified
    .thumb
    .global _start
    .thumb_func
_start:
    bl  main
1:  b   1b
