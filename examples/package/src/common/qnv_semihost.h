#ifndef QNV_SEMIHOST_H
#define QNV_SEMIHOST_H

#include "qnv_types.h"

/* Writes a text to the debugger's console. */
void qnv_semihost_write(const char *text);

/* Ends the run: the debugger (or an emulator) stops the program, as failed
   when `failed` is set. Does not return. */
void qnv_semihost_exit(qnv_bool failed);

#endif /* QNV_SEMIHOST_H */
