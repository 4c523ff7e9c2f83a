#ifndef QNV_UART_H
#define QNV_UART_H

#include "qnv_types.h"

void qnv_uart_init(qnv_u32 baud);
void qnv_uart_putc(char c);

#endif /* QNV_UART_H */
