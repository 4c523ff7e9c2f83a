#ifndef QNV_TYPES_H
#define QNV_TYPES_H

typedef unsigned char  qnv_u8;
typedef unsigned short qnv_u16;
typedef unsigned long  qnv_u32;
typedef int            qnv_bool;

#endif /* QNV_TYPES_H */
