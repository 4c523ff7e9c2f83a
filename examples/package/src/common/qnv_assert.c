#include "qnv_assert.h"

void qnv_assert_failed(const char *file, int line)
{
    (void)file;
    (void)line;
    for (;;) {
    }
}
