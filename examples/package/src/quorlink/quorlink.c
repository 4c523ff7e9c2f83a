#include "quorlink.h"
#include "quorlink_cfg.h"
#include "qnv_uart.h"

static qnv_u8 own_id;

void quorlink_init(qnv_u8 node_id)
{
    own_id = node_id;
}

qnv_bool quorlink_send(qnv_u8 dest, const qnv_u8 *data, qnv_u8 len)
{
    qnv_u8 i;
    if (len > QUORLINK_MAX_FRAME) return 0;
    qnv_uart_putc((char)own_id);
    qnv_uart_putc((char)dest);
    for (i = 0; i < len; i++) qnv_uart_putc((char)data[i]);
    return 1;
}
