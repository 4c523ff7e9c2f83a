#ifndef QUORLINK_CFG_H
#define QUORLINK_CFG_H

#define QUORLINK_NODE_ID      1
#define QUORLINK_MASTER_ID    0
#define QUORLINK_MAX_FRAME    64
#define QUORLINK_RETRIES      3

#endif /* QUORLINK_CFG_H */
