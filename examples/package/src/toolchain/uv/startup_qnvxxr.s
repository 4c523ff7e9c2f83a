; QNVxxR startup, uVision assembler syntax
                AREA    STACK, NOINIT, READWRITE, ALIGN=3
Stack_Mem       SPACE   0x800
__initial_sp
                AREA    RESET, DATA, READONLY
                EXPORT  __Vectors
__Vectors       DCD     __initial_sp
                DCD     Reset_Handler
                AREA    |.text|, CODE, READONLY
Reset_Handler   PROC
                IMPORT  main
                B       main
                ENDP
                END
