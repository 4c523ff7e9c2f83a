/* port layer, MSVC flavour (host simulation only) */
#include "portmacro.h"

void port_start_scheduler(void)
{
    PORT_NOP();
}
