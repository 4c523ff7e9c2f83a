/* QNVxxR vector table: the initial stack pointer, the reset handler and
   the fault handlers, placed at address 0 by the linker file. */
extern unsigned long _estack;
void reset_handler(void);
void fault_handler(void);

__attribute__((section(".vectors"), used))
void (* const vectors[])(void) = {
    (void (*)(void))&_estack,
    reset_handler,
    fault_handler,  /* NMI */
    fault_handler,  /* HardFault */
    fault_handler,  /* MemManage */
    fault_handler,  /* BusFault */
    fault_handler,  /* UsageFault */
};
