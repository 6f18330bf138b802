/*
 * Both answers come from the application object's flags; without that object the shell is neither
 * closing nor ready.
 */
#include "MurvexEx/ShellState.h"

#include "MurvexEx/CMurvexExApp.h"

bool ShellIsClosing() {
    const CMurvexExApp* app = CMurvexExApp::Get();
    return app != nullptr && (app->m_bClosing != 0 || app->m_nShutdownRequest != 0);
}

bool ShellIsReady() {
    const CMurvexExApp* app = CMurvexExApp::Get();
    return app != nullptr && app->m_bStartupDone && !ShellIsClosing();
}
