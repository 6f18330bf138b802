// The result page: the HTML report of the session just stored, shown once in a window over the main frame.
#pragma once

#include <string>

class CMurvexExApp;

// Shows the current core's newest "_M.html" of its last session when it differs from the page shown last;
// nothing while a session runs. True when a page was shown.
bool ShowLatestResultPage(CMurvexExApp& app);
// The page shown last (empty at start).
std::wstring LastResultPage();
