// The terminal program: takes no command line and reads no settings.
#include "FPrincipal.h"
#include "prelume_application.h"

int main(int argc, char** argv) {
    prelume::PrelumeApplication application(argc, argv);
    THome window;
    Home = &window;
    window.show();
    application.exec();
    return 0;
}
