#include "qnv_assert.h"
#include "qnv_semihost.h"

void qnv_assert_failed(const char *file, int line)
{
    (void)line;
    qnv_semihost_write("assertion failed in ");
    qnv_semihost_write(file);
    qnv_semihost_write("\n");
    qnv_semihost_exit(1);
}
