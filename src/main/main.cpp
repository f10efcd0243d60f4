// varnis-launcher: the desktop launcher.

#include "main/run.h"

int main() {
    varnis::run();
}
