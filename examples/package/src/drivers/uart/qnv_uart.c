#include "qnv_uart.h"

#define QNV_UART_BAUD  (*(volatile qnv_u32 *)0x40020000UL)
#define QNV_UART_DATA  (*(volatile qnv_u32 *)0x40020004UL)

void qnv_uart_init(qnv_u32 baud)
{
    QNV_UART_BAUD = 48000000UL / baud;
}

void qnv_uart_putc(char c)
{
    QNV_UART_DATA = (qnv_u32)(unsigned char)c;
}
