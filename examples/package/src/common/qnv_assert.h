#ifndef QNV_ASSERT_H
#define QNV_ASSERT_H

void qnv_assert_failed(const char *file, int line);
#define QNV_ASSERT(c) ((c) ? (void)0 : qnv_assert_failed(__FILE__, __LINE__))

#endif /* QNV_ASSERT_H */
