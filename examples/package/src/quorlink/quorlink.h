#ifndef QUORLINK_H
#define QUORLINK_H

#include "qnv_types.h"

void quorlink_init(qnv_u8 node_id);
qnv_bool quorlink_send(qnv_u8 dest, const qnv_u8 *data, qnv_u8 len);

#endif /* QUORLINK_H */
