// The program MurvexEx: the one application object, its start-up, its message loop and its exit.
#include "MurvexEx/CMurvexExApp.h"
#include "platform/process/Signals.h"

int main(int argc, char** argv) {
    // Before any thread exists, so that every thread leaves the requests to end to the application's watch.
    mx::BlockTerminationSignals();
    CMurvexExApp app;
    app.SetCommandLine(CCmdl::FromArguments(argc, argv));
    if (app.InitInstance())
        app.Run();
    return app.ExitInstance();
}
