// Start-up of the program; filled in with the frame.
#include "i18n.h"

int main() {
    vd::i18n::Init();
    return 0;
}
