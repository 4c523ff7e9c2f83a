/* bare-metal application */
#include "appconfig.h"
#include "quorlink_cfg.h"

int main(void)
{
    unsigned long ticks = 0;

    for (;;) {
        ticks++;
        if (ticks == APP_BLINK_TICKS) {
            ticks = 0;
        }
    }
}
