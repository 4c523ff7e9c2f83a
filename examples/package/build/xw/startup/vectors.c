/* QNVxxR vector table */
extern void reset_handler(void);
extern unsigned long __stack_end__;

__attribute__((section(".vectors")))
void (* const vectors[])(void) = {
    (void (*)(void))&__stack_end__,
    reset_handler,
};
