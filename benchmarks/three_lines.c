/* The yardstick for ds2782-sim's start-up and run: a static C program that
 * prints the same three lines and nothing else. */
#include <stdio.h>

int main(void)
{
    printf("DS2782 I2C Test Routine \n");
    printf("temp byte high %x, low %X \n", 0x19u, 0x60u);
    printf("temp is %f degrees C \n", 25.375);
    return 0;
}
